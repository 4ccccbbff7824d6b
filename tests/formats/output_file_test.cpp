#include "formats/output_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/bmp.h"
#include "formats/jpeg_png.h"
#include "formats/tiff.h"
#include "file_size_limit.h"
#include "picture_fixtures.h"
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
