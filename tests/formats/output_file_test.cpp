#include "formats/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ended_writer.h"
#include "formats/bmp.h"
#include "formats/curve_file.h"
#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "formats/tiff.h"
#include "file_size_limit.h"
#include "picture_fixtures.h"
#include "pipe_reader.h"
#include "platform/file.h"
#include "platform/shared_file.h"
#include "test_support.h"

using testing_support::FileSizeLimit;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The writers a user saves a picture or a curve with, each onto `path`; 1 on success. `err` gets the
// writer's code (the curve writer has none).
struct PictureSave {
  const char* name;
  std::function<int(const std::string& path, int32_t& err)> save;
};

std::vector<PictureSave> PictureSaves(const std::vector<uint8_t>& big) {
  return {
      {"tiff", [&big](const std::string& path, int32_t& err) {
         return WriteTiff(path.c_str(), big.data(), 2, 1024, 1024, 1, 1, 0, nullptr, nullptr, nullptr, &err);
       }},
      {"bmp", [&big](const std::string& path, int32_t& err) {
         return WriteBmp(path.c_str(), big.data(), 1024, 1024, 1, 1, 0, nullptr, nullptr, &err, 1);
       }},
      {"curve", [](const std::string& path, int32_t&) {
         std::vector<float> y(30000);
         for (size_t i = 0; i < y.size(); ++i) y[i] = float(i) * 0.5f;
         return int(WriteCurveFile(path, 1, int32_t(y.size()), y.data(), {y.data()}, nullptr, 1));
       }},
  };
}

}  // namespace

TEST(OutputFile, AFailedSaveLeavesTheOldFileAsItWas) {
  TempDir dir;
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const std::vector<uint8_t> pixels = picture_fixtures::Pattern(512 * 512, 1);  // compresses to well over 4 KB
  // A 16-bit 1024 x 1024 TIFF goes to the disk from its rows, past the buffer; the limit cuts one of
  // those calls short and fails the next.
  const std::vector<uint8_t> big = picture_fixtures::Pattern(1024 * 1024 * 2, 1);
  for (const char* name : {"slice.bmp", "slice.png", "slice.jpg", "slice.tif"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    WriteBytes(path, old.data(), old.size());
    int ok = 0;
    int32_t err = 0;
    {
      const FileSizeLimit limit(4096);
      const std::string n = name;
      ok = n.ends_with(".bmp")   ? WriteBmp(path.c_str(), pixels.data(), 512, 512, 1, 1, 0, nullptr, nullptr, &err, 1)
           : n.ends_with(".tif") ? WriteTiff(path.c_str(), big.data(), 2, 1024, 1024, 1, 1, 0, nullptr, nullptr,
                                             nullptr, &err)
                                 : WriteGdiplusImage(path.c_str(), 100, true, pixels.data(), 512, 512, 1, 1, nullptr,
                                                     false, &err);
    }
    EXPECT_EQ(ok, 0);
    EXPECT_GT(err, 0);  // the file-layer cause of the refused write
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "a temporary file was left behind";
    std::filesystem::remove(path);
  }
}

TEST(OutputFile, ANewFileAppearsOnlyWhole) {
  TempDir dir;
  const std::vector<uint8_t> big = picture_fixtures::Pattern(1024 * 1024 * 2, 1);
  {
    SCOPED_TRACE("a failed save of a new file leaves nothing");
    const FileSizeLimit limit(4096);
    int32_t err = 0;
    EXPECT_EQ(WriteTiff(dir.File("new.tif").c_str(), big.data(), 2, 1024, 1024, 1, 1, 0, nullptr, nullptr, nullptr,
                        &err),
              0);
    EXPECT_GT(err, 0);
  }
  EXPECT_EQ(EntriesIn(dir.Path()), 0u);
  {
    SCOPED_TRACE("a file that takes the name while the new one is written is replaced by it");
    const std::string path = dir.File("taken.raw");
    OutputFile out(path);
    ASSERT_EQ(out.Create(), 0);
    out.Write("new", 3);
    WriteBytes(path, "other", 5);
    out.Commit();
    EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "a temporary file was left behind";
  }
}

TEST(OutputFile, AReplacedFileKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir.File("kept.bmp");
  const std::vector<uint8_t> pixels(4 * 4, 1);
  WriteBytes(path, "x", 1);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), 4, 4, 1, 1, 0, nullptr, nullptr, nullptr, 1), 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadBytes(path).size(), 54u + 1024 + 16);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
  // A new file gets what the umask leaves of 0666, whatever the umask is.
  for (const mode_t mask : {mode_t{027}, mode_t{002}}) {
    const mode_t previous = ::umask(mask);
    const std::string fresh = dir.File("fresh" + std::to_string(mask) + ".bmp");
    const int ok = WriteBmp(fresh.c_str(), pixels.data(), 4, 4, 1, 1, 0, nullptr, nullptr, nullptr, 1);
    ::umask(previous);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
  }
}

// Rows handed over whole (large images: straight to the disk, many a call; small ones through the
// buffer) land in the file in the order given, after what was buffered, whatever their stride.
TEST(OutputFile, RowsLandInTheOrderGivenAfterTheBufferedBytes) {
  TempDir dir;
  const struct {
    int64_t rows, rowBytes, stride;
  } cases[] = {{3000, 700, 703}, {3000, 700, 700}, {120, 700, 703}, {5, 7, 9}, {1, 2 << 20, 2 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows * c.rowBytes);
    const std::vector<uint8_t> image = picture_fixtures::Pattern(size_t(c.rows * c.stride), 1);
    const std::string path = dir.File("rows.raw");
    {
      OutputFile out(path);
      ASSERT_EQ(out.Create(), 0);
      out.Write("head", 4);
      // Bottom row first, as the TIFF writer hands its rows over.
      out.WriteRows(image.data() + (c.rows - 1) * c.stride, -c.stride, c.rows, size_t(c.rowBytes));
      out.Write("tail", 4);
      out.Commit();
    }
    std::vector<uint8_t> expected = {'h', 'e', 'a', 'd'};
    for (int64_t row = c.rows - 1; row >= 0; --row)
      expected.insert(expected.end(), image.begin() + row * c.stride, image.begin() + row * c.stride + c.rowBytes);
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    EXPECT_TRUE(ReadBytes(path) == expected);
  }
}

// A file without any write permission bit is read-only for every user, root included.
TEST(OutputFile, AReadOnlyFileIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.File("locked.bmp");
  const std::vector<uint8_t> pixels(4 * 4, 1);
  WriteBytes(path, "x", 1);
  ASSERT_EQ(::chmod(path.c_str(), 0440), 0);
  int32_t err = 0;
  EXPECT_EQ(WriteBmp(path.c_str(), pixels.data(), 4, 4, 1, 1, 0, nullptr, nullptr, &err, 1), 0);
  EXPECT_EQ(err, 5);
  EXPECT_EQ(ReadBytes(path).size(), 1u);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "a temporary file was left behind";

  // Write bits that are not ours refuse as well: another user's 0644 file, seen by an unprivileged user.
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_TRUE(testing_support::RunInChildProcesses(1, [&](int) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
    int32_t childErr = 0;
    return WriteBmp(path.c_str(), pixels.data(), 4, 4, 1, 1, 0, nullptr, nullptr, &childErr, 1) == 0 &&
           childErr == 5;
  }));
  EXPECT_EQ(ReadBytes(path).size(), 1u);
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

// A save to a path that is a symbolic link changes the file the link names and leaves the link in place,
// as an edit of that file in any other program would.
TEST(OutputFile, ASaveThroughALinkReplacesItsTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("data"));
  const std::string target = dir.File("data/slice.bmp"), link = dir.File("slice.bmp");
  WriteBytes(target, "x", 1);
  ASSERT_EQ(::symlink("data/slice.bmp", link.c_str()), 0);
  const std::vector<uint8_t> pixels(4 * 4, 1);
  ASSERT_EQ(WriteBmp(link.c_str(), pixels.data(), 4, 4, 1, 1, 0, nullptr, nullptr, nullptr, 1), 1);
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadBytes(target).size(), 54u + 1024 + 16);
  EXPECT_EQ(EntriesIn(dir.File("data")), 1u);
}

// A named pipe that another program reads, given as the target of a save, gets the bytes the file would
// have got and stays a pipe; without a reader the save fails at once with a reason that says so, and a
// reader that goes away part-way fails the save instead of ending the program. Every writer takes the
// one rule (the curve writer too). Nothing is left beside the pipe.
TEST(OutputFile, ANamedPipeIsWrittenAsItStandsAndStays) {
  const std::vector<uint8_t> big = picture_fixtures::Pattern(1024 * 1024 * 2, 3);
  for (const PictureSave& writer : PictureSaves(big)) {
    SCOPED_TRACE(writer.name);
    TempDir dir;
    const std::string file = dir.File("as_a_file"), pipe = dir.File("pipe");
    int32_t err = 0;
    ASSERT_EQ(writer.save(file, err), 1);
    ASSERT_TRUE(testing_support::MakeNamedPipe(pipe));
    {
      testing_support::PipeReader reader(pipe);
      ASSERT_TRUE(reader.Open());
      EXPECT_EQ(writer.save(pipe, err), 1);
      EXPECT_EQ(reader.Finish(), ReadBytes(file));
    }
    EXPECT_TRUE(testing_support::IsNamedPipe(pipe));
    // Nobody reads: a failure at once, never a wait for a reader.
    platform::SetLastWriteError(0);
    err = 0;
    EXPECT_EQ(writer.save(pipe, err), 0);
    if (std::string(writer.name) != "curve") {
      EXPECT_GT(err, 0);
      EXPECT_NE(WriteFailureReason(err).find("named pipe"), std::string::npos) << WriteFailureReason(err);
    }
    EXPECT_TRUE(testing_support::IsNamedPipe(pipe));
    // The reader leaves after the first bytes.
    {
      testing_support::PipeReader reader(pipe, 1);
      ASSERT_TRUE(reader.Open());
      EXPECT_EQ(writer.save(pipe, err), 0);
      EXPECT_GE(reader.Finish().size(), 1u);
    }
    EXPECT_TRUE(testing_support::IsNamedPipe(pipe));
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"as_a_file", "pipe"}));
  }
}

// A save ended by the system before its rename leaves its temporary beside the file; the next save of
// that file removes it, while another file's temporary and the temporary of a save of the same file
// still under way stay (that save then completes).
TEST(OutputFile, ALeftoverOfAnEndedSaveGoesWithTheNextSaveOfThatFile) {
  TempDir dir;
  const std::vector<uint8_t> big = picture_fixtures::Pattern(1024 * 1024 * 2, 5);
  const std::string path = dir.File("slice.tif"), other = dir.File("other.tif");
  const auto leftovers = [&](const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& n : NamesIn(dir.Path()))
      if (n.rfind("." + name + ".~", 0) == 0) found.push_back(n);
    return found;
  };
  int32_t err = 0;
  for (const std::string& target : {path, other})
    ASSERT_EQ(WriteTiff(target.c_str(), big.data(), 2, 1024, 1024, 1, 1, 0, nullptr, nullptr, nullptr, &err), 1);
  OutputFile underWay(path);  // a save of the same file that has begun
  ASSERT_EQ(underWay.Create(), 0);
  underWay.Write("late", 4);
  const std::vector<std::string> itsTemporary = leftovers("slice.tif");
  ASSERT_EQ(itsTemporary.size(), 1u);
  // Saves that replace the files are ended part-way through their new bytes.
  for (const std::string& target : {path, other})
    ASSERT_TRUE(testing_support::EndedAtTheSizeLimit(1 << 20, [&] {
      int32_t childErr = 0;
      WriteTiff(target.c_str(), big.data(), 2, 1024, 1024, 2, 2, 0, nullptr, nullptr, nullptr, &childErr);
    }));
  ASSERT_EQ(leftovers("slice.tif").size(), 2u);
  ASSERT_EQ(leftovers("other.tif").size(), 1u);
  const std::vector<uint8_t> before = ReadBytes(path);

  ASSERT_EQ(WriteTiff(path.c_str(), big.data(), 2, 1024, 1024, 3, 3, 0, nullptr, nullptr, nullptr, &err), 1);
  EXPECT_NE(ReadBytes(path), before);
  EXPECT_EQ(leftovers("slice.tif"), itsTemporary) << "only the save under way keeps its temporary";
  EXPECT_EQ(leftovers("other.tif").size(), 1u);

  underWay.Commit();
  EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'l', 'a', 't', 'e'}));
  EXPECT_TRUE(leftovers("slice.tif").empty());
  // A new file of a name whose leftover is there takes it away as well.
  std::filesystem::remove(other);
  ASSERT_EQ(WriteTiff(other.c_str(), big.data(), 2, 1024, 1024, 1, 1, 0, nullptr, nullptr, nullptr, &err), 1);
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"other.tif", "slice.tif"}));
}
