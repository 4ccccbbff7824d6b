// Readers never wait on a file that is not a regular file: a named pipe that nobody writes, a socket, a
// device, a folder. Each open runs in a watched child, so a wait shows as a failure, not a hung test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "file_size_limit.h"
#include "pipe_reader.h"
#include "platform/file.h"
#include "platform/open_for_reading.h"
#include "platform/paths.h"
#include "test_support.h"
#include "watched_child.h"

using testing_support::TempDir;

namespace {

// A Unix socket bound at `name` in `folder`; the descriptor stays open while the object lives.
class BoundSocket {
 public:
  BoundSocket(const std::string& folder, const std::string& name) : shortName_(folder) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = shortName_.File(name);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Bound() const { return bound_; }

 private:
  testing_support::ShortFolderName shortName_;
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace

// The kinds a dataset's file could be instead of a regular file, each refused at once by the open, the
// whole-file read and the copy, with what it is told; nothing is copied. A folder is refused as the file
// functions expect (access denied), the others as invalid files.
TEST(OpenForReading, AFileThatIsNotARegularFileIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_TRUE(testing_support::MakeNamedPipe(dir.File("pipe.log")));
  const BoundSocket socket(dir.Path(), "socket.log");
  ASSERT_TRUE(socket.Bound());
  ASSERT_EQ(::symlink("/dev/zero", dir.File("zero.log").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File("folder.log").c_str(), 0755), 0);
  const struct {
    const char* name;
    int cause;
    int error;
    const char* kind;
  } cases[] = {
      {"pipe.log", platform::kCauseInvalidFile, EINVAL, "a named pipe, not a regular file"},
      {"socket.log", platform::kCauseInvalidFile, EINVAL, "a socket, not a regular file"},
      {"zero.log", platform::kCauseInvalidFile, EINVAL, "a device, not a regular file"},
      {"folder.log", platform::kCauseAccessDenied, EISDIR, "a folder, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    const testing_support::ChildOutcome outcome = testing_support::RunWatched([&] {
      // A reader that does not stop at a device must not take the machine's memory or disk with it.
      testing_support::LimitAddressSpaceGrowth(size_t{256} << 20);
      const testing_support::FileSizeLimit limit(1 << 20);
      platform::File file;
      std::string contents = "kept";
      const int opened = file.Open(path, platform::OpenMode::kRead);
      const int whole = platform::ReadWholeFile(path, contents);
      const int copied = platform::CopyFile(path, dir.File("copy.log"), true);
      return std::to_string(opened) + " " + std::to_string(whole) + " " + std::to_string(copied) + " [" + contents +
             "]";
    });
    ASSERT_TRUE(outcome.ended) << "the reader waited";
    EXPECT_EQ(outcome.text, std::to_string(c.cause) + " " + std::to_string(c.cause) + " " + std::to_string(c.error) +
                                " []");
    EXPECT_FALSE(platform::PathExists(dir.File("copy.log")));
    EXPECT_EQ(platform::NonRegularFileText(path), c.kind);
    EXPECT_EQ(platform::ReasonWithFileKind("invalid file", path), std::string("invalid file (") + c.kind + ")");
  }
  // A regular file opens as before, its descriptor blocking; it is described as nothing special.
  testing_support::WriteText(dir.File("scan.log"), "[System]\r\n");
  platform::File file;
  ASSERT_EQ(file.Open(dir.File("scan.log"), platform::OpenMode::kRead), platform::kCauseNone);
  EXPECT_EQ(::fcntl(file.Descriptor(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(platform::NonRegularFileText(dir.File("scan.log")), "");
  EXPECT_EQ(platform::ReasonWithFileKind("file not found", dir.File("gone.log")), "file not found");
}

// A symbolic link loop opens as no file: what the reader says of it is completed with the system's reason.
// A link to a missing file is a missing file, which the readers report themselves.
TEST(OpenForReading, ALinkLoopIsToldWithTheSystemsReason) {
  TempDir dir;
  ASSERT_EQ(::symlink("b.log", dir.File("a.log").c_str()), 0);
  ASSERT_EQ(::symlink("a.log", dir.File("b.log").c_str()), 0);
  ASSERT_EQ(::symlink("gone.log", dir.File("dangling.log").c_str()), 0);
  testing_support::WriteText(dir.File("scan.log"), "[System]\r\n");
  platform::File file;
  EXPECT_EQ(file.Open(dir.File("a.log"), platform::OpenMode::kRead), platform::kCauseGeneric);
  EXPECT_EQ(platform::UnreachableFileText(dir.File("a.log")), "Too many levels of symbolic links");
  EXPECT_EQ(platform::ReasonWithFileKind("generic error", dir.File("a.log")),
            "generic error (Too many levels of symbolic links)");
  for (const char* name : {"dangling.log", "scan.log", "gone.log"}) {
    EXPECT_EQ(platform::UnreachableFileText(dir.File(name)), "") << name;
    EXPECT_EQ(platform::ReasonWithFileKind("file not found", dir.File(name)), "file not found") << name;
  }
}

// A writing open of a named pipe that no program reads fails at once instead of waiting for a reader.
TEST(OpenForReading, AWritingOpenOfANamedPipeWithoutAReaderDoesNotWait) {
  TempDir dir;
  ASSERT_TRUE(testing_support::MakeNamedPipe(dir.File("out.txt")));
  const testing_support::ChildOutcome outcome = testing_support::RunWatched([&] {
    platform::File file;
    return std::to_string(file.Open(dir.File("out.txt"), platform::OpenMode::kCreate));
  });
  ASSERT_TRUE(outcome.ended) << "the writer waited for a reader";
  EXPECT_NE(outcome.text, "0");
  EXPECT_TRUE(testing_support::IsNamedPipe(dir.File("out.txt")));
}
