#include "formats/output_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/bmp.h"
#include "formats/jpeg_png.h"
#include "picture_fixtures.h"
#include "test_support.h"

using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

// Lets writes beyond `bytes` fail with EFBIG for the lifetime of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace

TEST(OutputFile, AFailedSaveLeavesTheOldFileAsItWas) {
  TempDir dir;
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const std::vector<uint8_t> pixels = picture_fixtures::Pattern(512 * 512, 1);  // compresses to well over 4 KB
  for (const char* name : {"slice.bmp", "slice.png", "slice.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    WriteBytes(path, old.data(), old.size());
    int ok = 0;
    int32_t err = 0;
    {
      const FileSizeLimit limit(4096);
      ok = std::string(name).ends_with(".bmp")
               ? WriteBmp(path.c_str(), pixels.data(), 512, 512, 1, 1, 0, nullptr, nullptr, &err, 1)
               : WriteGdiplusImage(path.c_str(), 100, true, pixels.data(), 512, 512, 1, 1, nullptr, false, &err);
    }
    EXPECT_EQ(ok, 0);
    EXPECT_GT(err, 0);  // the file-layer cause of the refused write
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "a temporary file was left behind";
    std::filesystem::remove(path);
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
