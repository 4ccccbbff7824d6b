#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "files_of_every_kind.h"
#include "mounted_disk.h"
#include "pipe_reader.h"
#include "platform/paths.h"
#include "rename_fault.h"
#include "test_support.h"
#include "watched_child.h"

using testing_support::ReadBytes;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

namespace {

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The names in `folder` (temporary files included).
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const platform::FoundFile& file : platform::FindFiles(folder, "*")) names.push_back(file.name);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 131 + seed + (i >> 12));
  return data;
}

}  // namespace

TEST(CopyFile, CopiesIntoANewFileWithTheNewFileMode) {
  TempDir dir;
  const auto data = Pattern(3 << 20, 7);
  testing_support::WriteBytes(dir.File("scan.log"), data.data(), data.size());
  ASSERT_EQ(::chmod(dir.File("scan.log").c_str(), 0400), 0);
  EXPECT_EQ(platform::CopyFile(dir.File("scan.log"), dir.File("new.log"), false), 0);
  EXPECT_EQ(ReadBytes(dir.File("new.log")), data);
  EXPECT_EQ(ModeOf(dir.File("new.log")), platform::NewFileMode());
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"new.log", "scan.log"}));
  // The mode follows the umask of the moment, whatever it is.
  for (const mode_t mask : {mode_t{027}, mode_t{002}}) {
    const mode_t previous = ::umask(mask);
    const std::string to = dir.File("new" + std::to_string(mask) + ".log");
    const int error = platform::CopyFile(dir.File("scan.log"), to, false);
    ::umask(previous);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ModeOf(to), 0666u & ~mask);
  }
}

TEST(CopyFile, RefusesErrorsAndLeavesTheTargetAsItWas) {
  TempDir dir;
  WriteText(dir.File("a.log"), "source");
  WriteText(dir.File("b.log"), "old");
  WriteText(dir.File("ro.log"), "read-only");
  ASSERT_EQ(::chmod(dir.File("ro.log").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  const struct {
    const char* from;
    const char* to;
    bool overwrite;
    int error;
  } cases[] = {
      {"a.log", "b.log", false, EEXIST},        // existing target without overwrite
      {"missing.log", "c.log", true, ENOENT},   // no source
      {"a.log", "ro.log", true, EACCES},        // read-only target, also for root
      {"a.log", "sub", true, EISDIR},           // a folder is no file to replace
      {"sub", "c.log", true, EISDIR},           // nor a file to copy
      {"a.log", "nofolder/c.log", true, ENOENT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::CopyFile(dir.File(c.from), dir.File(c.to), c.overwrite), c.error) << c.from << " " << c.to;
  }
  EXPECT_EQ(ReadText(dir.File("b.log")), "old");
  EXPECT_EQ(ReadText(dir.File("ro.log")), "read-only");
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a.log", "b.log", "ro.log", "sub"}));
}

// A copy onto its own source, under any name that reaches the same file, would truncate it.
TEST(CopyFile, RefusesTheSourceItselfByPathLinkOrInode) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
  WriteText(dir.File("scan.log"), "[System]\nScanner=1\n");
  ASSERT_EQ(::symlink(dir.File("scan.log").c_str(), dir.File("sub/link.log").c_str()), 0);
  ASSERT_EQ(::link(dir.File("scan.log").c_str(), dir.File("hard.log").c_str()), 0);
  for (const std::string& to : {dir.File("scan.log"), dir.File("sub/../scan.log"), dir.File("sub/link.log"),
                                dir.File("hard.log"), dir.File("./scan.log")})
    for (bool overwrite : {false, true}) EXPECT_EQ(platform::CopyFile(dir.File("scan.log"), to, overwrite), EINVAL) << to;
  // ... and the other way round: from the link onto the file it names.
  EXPECT_EQ(platform::CopyFile(dir.File("sub/link.log"), dir.File("scan.log"), true), EINVAL);
  EXPECT_EQ(ReadText(dir.File("scan.log")), "[System]\nScanner=1\n");
}

TEST(CopyFile, AReplacedFileKeepsItsModeAndALinkStaysALink) {
  TempDir dir;
  WriteText(dir.File("a.log"), "new contents");
  ASSERT_EQ(::chmod(dir.File("a.log").c_str(), 0600), 0);
  WriteText(dir.File("b.log"), "old");
  ASSERT_EQ(::chmod(dir.File("b.log").c_str(), 0640), 0);
  EXPECT_EQ(platform::CopyFile(dir.File("a.log"), dir.File("b.log"), true), 0);
  EXPECT_EQ(ReadText(dir.File("b.log")), "new contents");
  EXPECT_EQ(ModeOf(dir.File("b.log")), 0640u);

  WriteText(dir.File("target.log"), "old");
  ASSERT_EQ(::chmod(dir.File("target.log").c_str(), 0604), 0);
  ASSERT_EQ(::symlink("target.log", dir.File("link.log").c_str()), 0);
  EXPECT_EQ(platform::CopyFile(dir.File("a.log"), dir.File("link.log"), true), 0);
  struct stat st {};
  ASSERT_EQ(::lstat(dir.File("link.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadText(dir.File("target.log")), "new contents");
  EXPECT_EQ(ModeOf(dir.File("target.log")), 0604u);
}

TEST(CopyFile, AFullDiskKeepsTheOldFile) {
  testing_support::SmallDisk disk("1m");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  TempDir dir;
  const auto big = Pattern(2 << 20, 3);
  testing_support::WriteBytes(dir.File("big.log"), big.data(), big.size());
  const std::string old = disk.Path() + "/scan.log";
  WriteText(old, "old log");
  const int error = platform::CopyFile(dir.File("big.log"), old, true);
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(ReadText(old), "old log");
  EXPECT_EQ(Names(disk.Path()), std::vector<std::string>{"scan.log"});
}

// exFAT through its FUSE driver holds no owner or mode of its own: every file shows the mounting user's
// (root's, open to every user with "umask=0"), and a change of mode by any other user is refused
// (EPERM). The driver keeps a file removed while open as a ".fuse_hidden" file until its last descriptor
// closes. A copy of a log over an existing one goes through, another user's too (the mode the disk cannot
// hold is dropped), and one that a file-size limit refuses fails with the old log whole; each leaves
// just the log in its folder while the copying process still lives (a child of its own for each).
TEST(CopyFile, OnExfatACopyOverALogGoesThroughOrFailsAndLeavesNothingHidden) {
  testing_support::MountedDisk disk(testing_support::MountedDisk::Kind::kExfat, "umask=0");
  if (!disk.Why().empty()) GTEST_SKIP() << disk.Why();
  ASSERT_EQ(disk.MountedType(), "fuseblk");
  testing_support::OpenToOtherUsers(disk.Path(), true);
  const std::string folder = disk.Path() + "/scan", source = disk.Path() + "/new.log", target = folder + "/scan.log";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  const std::string fresh(300, 'n');
  WriteText(source, fresh);
  const struct {
    const char* what;
    bool asOtherUser;
    bool sizeLimited;  // files of at most 100 bytes
    int error;
  } copies[] = {
      {"by root", false, false, 0},
      {"by another user", true, false, 0},
      {"refused by a file-size limit", false, true, EFBIG},
  };
  for (const auto& copy : copies) {
    SCOPED_TRACE(copy.what);
    WriteText(target, "old log");
    const testing_support::ChildOutcome run = testing_support::RunWatched([&] {
      std::optional<testing_support::FileSizeLimit> limit;
      if (copy.sizeLimited) limit.emplace(100);
      if (copy.asOtherUser && !testing_support::BecomeOtherUser()) return std::string("not the other user");
      std::string said = std::to_string(platform::CopyFile(source, target, true)) + ":";
      for (const std::string& name : Names(folder)) said += " " + name;
      return said;
    });
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.text, std::to_string(copy.error) + ": scan.log");
    EXPECT_EQ(ReadText(target), copy.error ? "old log" : fresh);
  }
}

// A mode change that the disk refuses for another reason (an I/O error, a full disk; strace fails the
// call) fails the copy: the old log stays, and no temporary.
TEST(CopyFile, AModeChangeRefusedByTheDiskFailsTheCopy) {
  PK_REQUIRE_TOOL("strace");
  TempDir dir;
  WriteText(dir.File("new.log"), "new log");
  const std::pair<int, const char*> refusals[] = {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}};
  for (const auto& [error, name] : refusals) {
    SCOPED_TRACE(name);
    WriteText(dir.File("scan.log"), "old log");
    testing_support::TracedChild child;
    ASSERT_TRUE(child.Start({"-o", "/dev/null", "-e", "trace=fchmod", "-e", std::string("inject=fchmod:error=") + name},
                            [&] { return platform::CopyFile(dir.File("new.log"), dir.File("scan.log"), true); }));
    EXPECT_TRUE(child.Finish().Exited(error));
    EXPECT_EQ(ReadText(dir.File("scan.log")), "old log");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"new.log", "scan.log"}));
  }
}

// A copy ended by the system at each of its steps in turn (every open, copy of bytes, write and rename
// it makes; strace counts each call apart) leaves the target whole: the old file or the new one, never a
// mix; one that runs to its end leaves the new one.
TEST(CopyFile, AKilledCopyLeavesTheOldOrTheNewFile) {
  PK_REQUIRE_TOOL("strace");
  TempDir dir;
  const auto fresh = Pattern(24 << 20, 1);
  const auto old = Pattern(24 << 20, 2);
  testing_support::WriteBytes(dir.File("new.raw"), fresh.data(), fresh.size());
  int kills = 0;
  for (const std::string call : {"openat", "copy_file_range", "write", "rename"}) {
    for (int step = 1;; ++step) {
      SCOPED_TRACE("killed at " + call + " " + std::to_string(step));
      testing_support::WriteBytes(dir.File("target.raw"), old.data(), old.size());
      testing_support::TracedChild copy;
      ASSERT_TRUE(copy.Start({"-o", "/dev/null", "-e", "trace=" + call, "-e",
                              "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(step)},
                             [&] { return platform::CopyFile(dir.File("new.raw"), dir.File("target.raw"), true); }));
      const testing_support::RenameFaultOutcome outcome = copy.Finish();
      const auto now = ReadBytes(dir.File("target.raw"));
      EXPECT_TRUE(now == old || now == fresh);
      if (!outcome.Killed()) {
        EXPECT_TRUE(outcome.Exited(0));
        EXPECT_TRUE(now == fresh);
        break;
      }
      ++kills;
      ASSERT_LT(step, 100) << "the copy never finished";
    }
  }
  EXPECT_GT(kills, 2);  // the temporary's open, the copy of its bytes and its rename at least
}

// A copy onto a named pipe that another program reads gives it the bytes and leaves the pipe; with no
// reader the copy fails at once (ENXIO), and a reader that leaves part-way fails it (EPIPE) without
// ending the program.
TEST(CopyFile, ANamedPipeTargetIsWrittenAsItStands) {
  TempDir dir;
  const auto bytes = Pattern(1 << 20, 7);
  testing_support::WriteBytes(dir.File("scan.raw"), bytes.data(), bytes.size());
  const std::string pipe = dir.File("pipe");
  ASSERT_TRUE(testing_support::MakeNamedPipe(pipe));
  {
    testing_support::PipeReader reader(pipe);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(platform::CopyFile(dir.File("scan.raw"), pipe, true), 0);
    EXPECT_EQ(reader.Finish(), bytes);
  }
  EXPECT_EQ(platform::CopyFile(dir.File("scan.raw"), pipe, true), ENXIO);
  {
    testing_support::PipeReader reader(pipe, 1);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(platform::CopyFile(dir.File("scan.raw"), pipe, true), EPIPE);
  }
  EXPECT_TRUE(testing_support::IsNamedPipe(pipe));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"pipe", "scan.raw"}));
}

TEST(MakeFolder, MakesMissingParentsWithTheMode) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  EXPECT_EQ(platform::MakeFolder(dir.File("a/b//c"), 0777), 0);
  EXPECT_TRUE(platform::IsFolder(dir.File("a/b/c")));
  EXPECT_EQ(ModeOf(dir.File("a/b")), 0755u);
  EXPECT_EQ(platform::MakeFolder(dir.File("a/b/c/"), 0777), 0);  // already there
  EXPECT_EQ(platform::MakeFolder(dir.File("p"), 0700), 0);
  EXPECT_EQ(ModeOf(dir.File("p")), 0700u);
  ::umask(mask);
  WriteText(dir.File("file"), "x");
  EXPECT_EQ(platform::MakeFolder(dir.File("file"), 0777), ENOTDIR);
  EXPECT_EQ(platform::MakeFolder(dir.File("file/sub"), 0777), ENOTDIR);
  EXPECT_EQ(platform::MakeFolder("", 0777), ENOENT);
}
