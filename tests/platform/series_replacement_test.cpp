// The replacement of an earlier series: whole at every step, undone when a move is refused, taken up
// by the next save after a kill, serialised between processes, and the clean-up of staging folders.
#include "platform/series_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "platform/paths.h"
#include "platform/shared_file.h"
#include "rename_fault.h"
#include "files_of_every_kind.h"
#include "half_replaced_folder.h"
#include "mounted_disk.h"
#include "test_support.h"
#include "traced_process.h"
#include "watched_child.h"

namespace platform {

// A failing check shows an interrupted save that keeps earlier files as a save tells it: why, and where.
void PrintTo(const KeptEarlierFiles& kept, std::ostream* out) { *out << KeptEarlierFilesText({kept}); }

}  // namespace platform

namespace {

using platform::SeriesReplacement;
using platform::StagingFolder;
using testing_support::ReadText;
using testing_support::WriteText;

constexpr const char* kPrefix = ".test-saving-";
constexpr const char* kChildFolder = "PK_TEST_REPLACE_INTO";  // set for this binary run as the child

std::string ImageName(int i, const std::string& stem = "Bone1") { return stem + std::to_string(10000 + i) + ".tif"; }

// A series "tag" of `count` images and its log, written into `folder`.
void WriteSeries(const std::string& folder, const std::string& tag, int count, const std::string& stem = "Bone1") {
  for (int i = 0; i < count; ++i) WriteText(platform::JoinPath(folder, ImageName(i, stem)), tag + std::to_string(i));
  WriteText(platform::JoinPath(folder, stem + ".log"), "series=" + tag + "\ncount=" + std::to_string(count) + "\n");
}

using testing_support::SeriesHeldIn;

std::set<std::string> Entries(const std::string& folder) { return testing_support::FolderEntries(folder); }
std::string Holds(const std::string& folder) { return SeriesHeldIn(folder); }

platform::EarlierSeries ListEarlier(const std::string& folder, const std::string& stem = "Bone1") {
  platform::EarlierSeries earlier;
  earlier.log = platform::JoinPath(folder, stem + ".log");
  for (const platform::FoundFile& f : platform::FindFiles(folder, stem + "?????.tif"))
    earlier.others.push_back(platform::JoinPath(folder, f.name));
  return earlier;
}

// A whole save of series `tag` into `folder` through the replacement; 0 or the errno (`failure` set).
int Replace(const std::string& folder, const std::string& tag, int count, std::string& failure,
            std::string* notice = nullptr, const std::string& stem = "Bone1") {
  SeriesReplacement replacement;
  int error = replacement.Begin(folder, kPrefix, stem + ".log", failure);
  if (error == 0) {
    WriteSeries(replacement.StagingPath(), tag, count, stem);
    const platform::ReplacementOutcome outcome =
        replacement.Commit([&] { return ListEarlier(folder, stem); }, stem + ".log");
    error = outcome.error;
    if (!outcome.Through()) failure = platform::ReplacementText(outcome);
    else if (notice) *notice = platform::ReplacementText(outcome);
  }
  replacement.Discard();
  return error;
}

// A whole save of series B into `folder`, as the body of a child process: 0 or the errno.
std::function<int()> SaveOfB(const std::string& folder) {
  return [folder] {
    std::string failure;
    return Replace(folder, "B", 2, failure);
  };
}

// A save into `folder` that fails while it writes (it puts nothing in place): the interrupted saves it
// tells of, whose earlier files stay.
std::vector<platform::KeptEarlierFiles> KeptByAFailingSave(const std::string& folder) {
  SeriesReplacement failing;
  std::string failure;
  EXPECT_EQ(failing.Begin(folder, kPrefix, "Bone1.log", failure), 0) << failure;
  failing.Discard();
  return failing.Kept();
}

// A fresh folder "scan" on the exFAT disk that `disk` mounts for the test; "" when it cannot be mounted
// (the case is skipped, saying why).
std::string FolderOnExfat(std::optional<testing_support::MountedDisk>& disk, const std::string& what) {
  disk.emplace(testing_support::MountedDisk::Kind::kExfat);
  if (!disk->Why().empty()) {
    std::printf("[  SKIPPED ] %s: %s\n", what.c_str(), disk->Why().c_str());
    return {};
  }
  const std::string folder = disk->Path() + "/scan";
  EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
  return folder;
}

// This binary run by a test as the child that saves series B (under strace, which ends it at a step).
const bool kRunAsChild = [] {
  const char* folder = std::getenv(kChildFolder);
  if (!folder) return false;
  std::string failure;
  const int error = Replace(folder, "B", 2, failure);
  std::fputs(failure.c_str(), stdout);
  std::fflush(stdout);
  std::_Exit(error == 0 ? 0 : 1);
}();

class SeriesReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSeries(dir_.Path(), "A", 4);
    WriteText(dir_.File("notes.txt"), "the user's");
  }
  // Series B saved by this binary as a child under strace with `inject` (strace's fault injection).
  testing_support::ToolResult SaveInChild(const std::string& inject) {
    return SaveInChildTraced({"-o", "/dev/null", "-e", "inject=" + inject});
  }
  // The same with strace's `options` (an account of the calls named, say).
  testing_support::ToolResult SaveInChildTraced(std::vector<std::string> options) {
    const testing_support::ScopedEnv child(kChildFolder, dir_.Path());
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
    options.insert(options.begin(), {"strace", "-f", "-qq"});
    options.push_back(self);
    return testing_support::RunTool(options);
  }
  // The `k`-th call of `calls` in a save of B over what the folder holds now that `match` picks (the
  // save is made; the folder is then A again).
  testing_support::TracedCall CallOfASave(const std::string& calls, int k,
                                          const std::function<bool(const std::vector<std::string>&)>& match) {
    const std::string account = dir_.File(".account");
    const testing_support::ToolResult run = SaveInChildTraced({"-o", account, "-e", "trace=" + calls});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const testing_support::TracedCall call = testing_support::FindTracedCall(ReadText(account), k, match);
    ::unlink(account.c_str());
    ResetToA();
    return call;
  }
  // The folder as SetUp left it: A whole beside the user's notes, whatever a save left.
  void ResetToA() {
    for (const std::string& name : Entries(dir_.Path()))
      if (name != "notes.txt") testing_support::RunTool({"rm", "-rf", dir_.File(name)});
    WriteSeries(dir_.Path(), "A", 4);
  }
  // A save of B killed at its second move in (A aside, one file of B in): its staging folder ("" when
  // it could not be made so).
  std::string SaveKilledAtSecondMoveIn() {
    if (secondIn_.number == 0)
      secondIn_ = CallOfASave("rename,renameat,renameat2", 2, testing_support::MovesInto(dir_.Path(), kPrefix));
    const testing_support::ToolResult run =
        SaveInChild(secondIn_.name + ":signal=SIGKILL:when=" + std::to_string(secondIn_.number));
    EXPECT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
    const std::vector<std::string> killed = StagingFolders();
    EXPECT_EQ(killed.size(), 1u);
    return secondIn_.number > 0 && run.exitCode == 128 + SIGKILL && killed.size() == 1 ? killed[0] : std::string();
  }
  // The staging folders in the folder (hidden folders of the test's prefix).
  std::vector<std::string> StagingFolders() const {
    std::vector<std::string> found;
    for (const platform::FoundFile& f : platform::FindFiles(dir_.Path(), std::string(kPrefix) + "*"))
      if (f.isFolder) found.push_back(dir_.File(f.name));
    return found;
  }
  testing_support::TempDir dir_;
  testing_support::TracedCall secondIn_;
};

TEST_F(SeriesReplacementTest, ReplacesTheEarlierSeriesWholeAndLeavesOtherFilesAndNothingOfItsOwn) {
  std::string failure;
  ASSERT_EQ(Replace(dir_.Path(), "B", 2, failure), 0) << failure;
  EXPECT_EQ(Holds(dir_.Path()), "B");
  EXPECT_EQ(ReadText(dir_.File("notes.txt")), "the user's");
  EXPECT_EQ(Entries(dir_.Path()), (std::set<std::string>{"Bone1.log", ImageName(0), ImageName(1), "notes.txt"}));
}

// The system ends the save at each rename of its commit in turn (the journal's, each earlier file's
// move aside, each new file's move in; strace counts each call apart): the folder holds A whole, B whole
// or no log, and the next save first finishes or undoes the interrupted one, then leaves exactly its own.
TEST_F(SeriesReplacementTest, KilledAtEveryStepLeavesAWholeSeriesOrNoLogAndTheNextSaveExactlyItsOwn) {
  PK_REQUIRE_TOOL("strace");
  int kills = 0;
  for (const char* call : {"rename", "renameat", "renameat2"}) {
    for (int step = 1;; ++step) {
      SCOPED_TRACE(std::string("killed at ") + call + " " + std::to_string(step));
      const testing_support::ToolResult run =
          SaveInChild(std::string(call) + ":signal=SIGKILL:when=" + std::to_string(step));
      const std::string held = Holds(dir_.Path());
      if (run.exitCode == 0) {
        EXPECT_EQ(held, "B");
        break;
      }
      ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
      ++kills;
      EXPECT_TRUE(held == "A" || held == "B" || held == "no log") << held;
      std::string failure;
      ASSERT_EQ(Replace(dir_.Path(), "B", 2, failure), 0) << failure;
      EXPECT_EQ(Entries(dir_.Path()),
                (std::set<std::string>{"Bone1.log", ImageName(0), ImageName(1), "notes.txt"}));
      ASSERT_LT(step, 40) << "the child never finished";
      WriteSeries(dir_.Path(), "A", 4);
    }
  }
  // The journal's rename, 5 moves aside, 3 moves in and the staging folder's rename before its removal:
  // each was a kill.
  EXPECT_EQ(kills, 10);
}

// A move the system refuses: the folder is A whole again and the failure says so with the system's reason.
TEST_F(SeriesReplacementTest, RefusedMoveLeavesTheEarlierSeriesWholeAndNamesTheReason) {
  for (const std::string& immutable : {std::string("Bone1.log"), ImageName(0), ImageName(3)}) {
    SCOPED_TRACE(immutable);
    const std::string path = dir_.File(immutable);
    if (testing_support::RunTool({"chattr", "+i", path}).exitCode != 0) GTEST_SKIP() << "chattr +i refused";
    std::string failure;
    const int error = Replace(dir_.Path(), "B", 2, failure);
    testing_support::RunTool({"chattr", "-i", path});
    EXPECT_EQ(error, EPERM);
    EXPECT_NE(failure.find(path + " Possible reason: Operation not permitted."), std::string::npos) << failure;
    EXPECT_NE(failure.find("The earlier files are in place again."), std::string::npos) << failure;
    EXPECT_EQ(Holds(dir_.Path()), "A");
  }
}

// Every rename from the fourth on fails with an I/O error, the undo's too: the folder shows no log, the
// earlier files are kept, and the next save puts them back before it replaces them.
TEST_F(SeriesReplacementTest, UndoThatIsRefusedKeepsTheEarlierFilesForTheNextSave) {
  PK_REQUIRE_TOOL("strace");
  const testing_support::ToolResult run = SaveInChild("rename,renameat,renameat2:error=EIO:when=4+");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Possible reason: Input/output error."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the next save into this folder puts them back"), std::string::npos) << run.out;
  EXPECT_EQ(Holds(dir_.Path()), "no log");
  std::string failure;
  ASSERT_EQ(Replace(dir_.Path(), "B", 2, failure), 0) << failure;
  EXPECT_EQ(Holds(dir_.Path()), "B");
}

// Twelve saves at once, A and B alternating: one of them whole, no lock file or staging folder left;
// and a save whose output another one replaced after its start says so.
TEST_F(SeriesReplacementTest, ConcurrentSavesEndWithOneWholeSeriesAndSayWhenTheOutputChanged) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(testing_support::RunInChildProcesses(12, [&](int i) {
      std::string failure;
      return Replace(dir_.Path(), i % 2 ? "A" : "B", i % 2 ? 4 : 2, failure) == 0;
    }));
    const std::string held = Holds(dir_.Path());
    EXPECT_TRUE(held == "A" || held == "B") << held;
  }

  SeriesReplacement slow;
  std::string failure, notice;
  ASSERT_EQ(slow.Begin(dir_.Path(), kPrefix, "Bone1.log", failure), 0);
  ASSERT_EQ(Replace(dir_.Path(), "B", 2, failure, &notice), 0) << failure;
  EXPECT_EQ(notice, "");
  WriteSeries(slow.StagingPath(), "A", 4);
  const platform::ReplacementOutcome outcome = slow.Commit([&] { return ListEarlier(dir_.Path()); }, "Bone1.log");
  ASSERT_TRUE(outcome.Through()) << platform::ReplacementText(outcome);
  EXPECT_EQ(platform::ReplacementText(outcome),
            "Another save changed " + dir_.File("Bone1.log") + " while this one ran: this save's files replace it.");
  slow.Discard();
  EXPECT_EQ(Holds(dir_.Path()), "A");
}

// A caught signal (its handler without SA_RESTART) that interrupts a save's wait for the folder does not
// fail the save: the wait goes on and takes the lock once its holder lets go.
TEST_F(SeriesReplacementTest, AWaitForTheFolderThatASignalInterruptsGoesOnAndTakesTheLock) {
  // The child is made before the lock is taken: a child forked from the holder would share its lock.
  int go[2], handled[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(handled, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(120);  // a watchdog: a wait that never ends fails the test instead of hanging it
    static int told;
    told = handled[1];
    struct sigaction action {};
    action.sa_handler = [](int) {
      const char c = 's';
      if (::write(told, &c, 1) != 1) ::_exit(100);
    };
    ::sigaction(SIGUSR1, &action, nullptr);
    char c = 0;
    if (::read(go[0], &c, 1) != 1) ::_exit(101);
    platform::FolderReplacementLock waiting;
    const int error = waiting.Acquire(dir_.Path());
    waiting.Release();
    ::_exit(error);
  }
  ::close(go[0]);
  ::close(handled[1]);
  platform::FolderReplacementLock held;
  const int taken = held.Acquire(dir_.Path());
  const bool told = ::write(go[1], "g", 1) == 1;
  ::close(go[1]);
  int status = -1;
  const bool waits = taken == 0 && told &&
      testing_support::EndedOrWaitingForLock(child, dir_.File(platform::FolderReplacementLock::kFileName), status) &&
      status == -1;
  if (waits) {
    EXPECT_EQ(::kill(child, SIGUSR1), 0);
    char c = 0;
    EXPECT_EQ(::read(handled[0], &c, 1), 1);  // the handler ran: the wait was interrupted
  } else {
    ::kill(child, SIGKILL);
  }
  ::close(handled[0]);
  held.Release();
  if (status == -1)
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  ASSERT_TRUE(waits) << "the second holder did not wait: " << taken << " " << status;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "Acquire ended with " << status;
  EXPECT_FALSE(platform::IsFile(dir_.File(platform::FolderReplacementLock::kFileName)));
}

// Only the program's own abandoned staging folders go: not a user's folder of a matching name (no
// mark), not another user's, not one a running save holds, and a journalled one only after its
// replacement is settled.
TEST_F(SeriesReplacementTest, CleanUpRemovesOnlyTheProgramsOwnAbandonedStagingFolders) {
  const std::string userFolder = dir_.File(".test-saving-usr123"), readOnly = dir_.File(".test-saving-ro1234");
  ASSERT_EQ(::mkdir(userFolder.c_str(), 0755), 0);
  WriteText(userFolder + "/notes.txt", "kept");
  ASSERT_EQ(::mkdir(readOnly.c_str(), 0755), 0);
  WriteText(readOnly + "/" + StagingFolder::kMarkName, "not the program's text\n");
  ::chmod(readOnly.c_str(), 0555);

  // Staging folders of saves that ended without cleaning up: one of this user, one handed to another.
  std::string abandoned[2];
  for (std::string& path : abandoned) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_TRUE(testing_support::RunInChildProcesses(1, [&](int) {
      StagingFolder staging;
      if (staging.Begin(dir_.Path(), kPrefix) != 0) return false;
      WriteText(staging.Path() + "/Bone10000.tif", "left");
      const std::string name = staging.Path();
      if (::write(pipeFds[1], name.data(), name.size()) != ssize_t(name.size())) return false;
      std::_Exit(0);  // ended without cleaning up, as the system ends a save
    }));
    ::close(pipeFds[1]);
    char buffer[4096];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);
    ASSERT_GT(n, 0);
    path.assign(buffer, size_t(n));
  }
  const std::string otherUsers = abandoned[1];
  for (const char* name : {"", "/Bone10000.tif", "/.pallaskop-staging"})
    ASSERT_EQ(::lchown((otherUsers + name).c_str(), 4242, 4242), 0);

  // A user's backup of an abandoned staging folder, mark and all: the mark is not the backup's own.
  const std::string backup = dir_.File(".test-saving-bak123");
  ASSERT_EQ(testing_support::RunTool({"cp", "-a", abandoned[0], backup}).exitCode, 0);

  StagingFolder running;
  ASSERT_EQ(running.Begin(dir_.Path(), kPrefix), 0);
  WriteText(running.Path() + "/Bone10000.tif", "being written");

  StagingFolder::RemoveAbandoned(dir_.Path(), kPrefix);
  EXPECT_FALSE(platform::PathExists(abandoned[0]));
  EXPECT_EQ(ReadText(backup + "/Bone10000.tif"), "left");
  EXPECT_EQ(ReadText(userFolder + "/notes.txt"), "kept");
  EXPECT_TRUE(platform::IsFile(readOnly + "/" + StagingFolder::kMarkName));
  EXPECT_TRUE(platform::IsFile(otherUsers + "/Bone10000.tif"));
  EXPECT_EQ(ReadText(running.Path() + "/Bone10000.tif"), "being written");
  running.Discard();
  EXPECT_FALSE(platform::PathExists(running.Path()));
  ::chmod(readOnly.c_str(), 0755);
}

// The shared writer's removal of temporaries that writers ended before their rename left: another
// user's file of that name stays.
TEST_F(SeriesReplacementTest, LeftoverTemporariesOfAnotherUserStay) {
  const std::string mine = dir_.File(".Bone1.log.~000000"), theirs = dir_.File(".Bone1.log.~000001");
  WriteText(mine, "left by a killed writer");
  WriteText(theirs, "another user's");
  ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
  platform::RemoveLeftoverTemps(dir_.Path(), "Bone1.log");
  EXPECT_FALSE(platform::PathExists(mine));
  EXPECT_TRUE(platform::PathExists(theirs));
}

// Anything at the lock file's name that is not the program's empty lock file refuses the save at once,
// naming the file and what it is, and nothing of the folder changes (a named pipe or a device made the
// save wait for ever at full speed). Each save runs in a child under a watchdog that fails a hang.
TEST_F(SeriesReplacementTest, ALockFileNameHeldByAnythingElseRefusesTheSaveAtOnceAndNamesIt) {
  testing_support::OpenToOtherUsers(dir_.Path(), false);
  const std::string lock = dir_.File(platform::FolderReplacementLock::kFileName);
  const std::set<std::string> before = Entries(dir_.Path());
  struct Case {
    const char* what;
    std::function<std::string()> make;
    bool asOtherUser;
  };
  std::vector<Case> cases;
  for (const testing_support::SpecialFile& special : testing_support::kSpecialFiles)
    cases.push_back({special.what,
                     [&, kind = special.kind] {
                       return testing_support::MakeSpecialFile(dir_.Path(), platform::FolderReplacementLock::kFileName, kind);
                     },
                     special.kind == testing_support::SpecialFile::kOtherUsersFile});
  cases.push_back({"a file with contents", [&] { WriteText(lock, "a user's notes"); return std::string(); }, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (const std::string why = c.make(); !why.empty()) {
      std::printf("[  SKIPPED ] %s: %s\n", c.what, why.c_str());
      continue;
    }
    const std::set<std::string> held = Entries(dir_.Path());
    const testing_support::ChildOutcome run = testing_support::RunWatched([&] {
      if (c.asOtherUser && !testing_support::BecomeOtherUser()) return std::string("not the other user");
      std::string failure;
      return (Replace(dir_.Path(), "B", 2, failure) == 0 ? "saved. " : "failed. ") + failure;
    }, 120);
    EXPECT_TRUE(run.ended) << "the save waited for ever";
    EXPECT_EQ(run.text.find("failed. Failed to prepare the output folder: " + lock + " is " + c.what), 0u) << run.text;
    EXPECT_EQ(Holds(dir_.Path()), "A");
    EXPECT_EQ(Entries(dir_.Path()), held);
    if (std::string(c.what) == "a file with contents") {
      EXPECT_EQ(ReadText(lock), "a user's notes");
    }
    testing_support::RunTool({"rm", "-rf", lock});
    EXPECT_EQ(Entries(dir_.Path()), before);
  }
}

// A save killed at its second move in (A aside, one file of B in); then the folder changes by hand or
// by another save. The next save leaves the folder as it is (it moves no file the journal does not
// know by its identity) and says where the earlier files are kept, by the real path, and what ends the
// notice; once the user removes that folder, the killed save's staging folder goes, untold.
TEST_F(SeriesReplacementTest, AFolderChangedSinceAnInterruptedSaveIsLeftAsItIsAndTheNextSaveSaysWhereTheFilesAre) {
  PK_REQUIRE_TOOL("strace");
  const struct {
    const char* what;
    std::function<void()> change;
    const char* holds;  // what the folder holds after the change
  } changes[] = {
      // The moved file of B is written over in place (same inode, same size: its time tells it apart).
      {"the earlier files copied back by hand", [&] { WriteSeries(dir_.Path(), "A", 4); }, "A"},
      {"a file of another save in place of the moved one",
       [&] {
         ::unlink(dir_.File(ImageName(0)).c_str());
         WriteText(dir_.File(ImageName(0)), "C0");
       },
       "no log"},
      {"the user removes the dataset's files", [&] { ::unlink(dir_.File(ImageName(0)).c_str()); }, "no log"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    const std::string killed = SaveKilledAtSecondMoveIn();
    ASSERT_FALSE(killed.empty());
    const std::string keptIn = platform::CanonicalPath(killed + "/" + StagingFolder::kAsideName);
    c.change();
    std::set<std::string> changed = Entries(dir_.Path());
    changed.erase(platform::FolderReplacementLock::kFileName);  // the killed save's: the next one removes it
    const std::set<std::string> keptFiles = Entries(keptIn);
    const auto failingSave = [&] { return platform::KeptEarlierFilesText(KeptByAFailingSave(dir_.Path())); };
    for (int save = 0; save < 2; ++save) {  // a later save says it again
      EXPECT_EQ(failingSave(),
                "A save into this folder was interrupted and the folder was changed since: the earlier files it "
                "replaced are kept, as they were, in " +
                    keptIn + ". Remove that folder once they are no longer needed; this notice then ends.");
      EXPECT_EQ(Entries(dir_.Path()), changed);
      EXPECT_EQ(Holds(dir_.Path()), c.holds);
      EXPECT_EQ(Entries(keptIn), keptFiles);
    }
    EXPECT_EQ(keptFiles.size(), 5u);  // A's log and images
    ASSERT_EQ(testing_support::RunTool({"rm", "-r", keptIn}).exitCode, 0);
    EXPECT_EQ(failingSave(), "");
    changed.erase(platform::NameOf(killed));
    EXPECT_EQ(Entries(dir_.Path()), changed);
    EXPECT_EQ(Holds(dir_.Path()), c.holds);
    ResetToA();
  }
}

// A save killed at its second move in (A aside, one file of B in); the user then copies the earlier files
// whose names are free back from where they are kept (cp -p: each its name, size and time, another
// inode). Where the file system keeps inode numbers, the next saves tell those copies from the earlier
// files the journal names: the folder is told as changed and left as it is, the user's copies and the
// file of B where they are.
TEST_F(SeriesReplacementTest, EarlierFilesTheUserCopiedBackAreToldFromTheJournalsByTheirInodes) {
  PK_REQUIRE_TOOL("strace");
  const int folderFd = ::open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool inodesKept = platform::KeepsInodeNumbers(folderFd);
  ::close(folderFd);
  if (!inodesKept) GTEST_SKIP() << "TMPDIR's file system makes its inode numbers up";
  const std::string killed = SaveKilledAtSecondMoveIn();
  ASSERT_FALSE(killed.empty());
  const std::string keptIn = platform::CanonicalPath(killed + "/" + StagingFolder::kAsideName);
  for (const std::string& name : Entries(keptIn)) {
    if (!platform::PathExists(dir_.File(name))) {
      ASSERT_EQ(testing_support::RunTool({"cp", "-p", platform::JoinPath(keptIn, name), dir_.Path()}).exitCode, 0);
    }
  }
  const auto inodes = [&] {
    std::map<std::string, ino_t> found;
    for (const std::string& name : Entries(dir_.Path())) {
      struct stat st {};
      if (name != platform::FolderReplacementLock::kFileName && ::lstat(dir_.File(name).c_str(), &st) == 0)
        found[name] = st.st_ino;
    }
    return found;
  };
  const std::map<std::string, ino_t> copiedBack = inodes();
  ASSERT_EQ(copiedBack.size(), 7u);  // A's log and last three images, B's first, the notes, the staging folder
  for (int save = 0; save < 2; ++save) {
    EXPECT_EQ(KeptByAFailingSave(dir_.Path()),
              (std::vector<platform::KeptEarlierFiles>{{keptIn, platform::KeptEarlierFiles::Why::kFolderChanged}}));
    EXPECT_EQ(inodes(), copiedBack);
    EXPECT_EQ(ReadText(dir_.File(ImageName(0))), "B0");
    EXPECT_EQ(Entries(keptIn).size(), 5u);
  }
}

// A staging folder whose journal cannot be read, or that an earlier version of the program made (its mark
// names no folder, or only the folder's device and inode: one of another inode is not known for this
// folder's own), keeps the folder of the interrupted save, and every later save says where its earlier
// files are and why. A mark of the earlier version that names this folder's inode (the disk attached
// again under another device number) is the program's: its replacement is undone and it goes.
TEST_F(SeriesReplacementTest, AnUnreadableJournalOrAnEarlierVersionsFolderIsToldByEveryLaterSave) {
  PK_REQUIRE_TOOL("strace");
  const std::string markText = "A staging folder of Pallaskop: the program removes it once abandoned.\n";
  const auto markOfInode = [&](const std::string& folder, long long offset) {
    struct stat st {};
    ::stat(folder.c_str(), &st);
    return markText + "folder 4242 " + std::to_string((long long)st.st_ino + offset) + "\n";
  };
  const std::string versionOne = std::string("Pallaskop replacement 1\naside\tBone1.log\naside\t") + ImageName(0) +
                                 "\nin\t" + ImageName(0) + "\nin\tBone1.log\nend\n";
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> journal;      // the journal's text from the save's
    std::function<std::string(const std::string&)> mark;         // the mark's text for the staging folder
    const char* why;  // the notice's cause, "" for a folder that is settled
  } cases[] = {
      {"a damaged journal", [](const std::string& text) { return text.substr(0, text.size() / 2); }, nullptr,
       "A save into this folder was interrupted and its journal cannot be read"},
      {"the first version", [&](const std::string&) { return versionOne; }, [&](const std::string&) { return markText; },
       "A save into this folder by an earlier version of this program was interrupted"},
      {"the second version, another inode", nullptr, [&](const std::string& f) { return markOfInode(f, 1); },
       "A save into this folder by an earlier version of this program was interrupted"},
      {"the second version, this inode", nullptr, [&](const std::string& f) { return markOfInode(f, 0); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string killed = SaveKilledAtSecondMoveIn();
    ASSERT_FALSE(killed.empty());
    const std::string journal = killed + "/" + StagingFolder::kJournalName;
    if (c.journal) WriteText(journal, c.journal(ReadText(journal)));
    if (c.mark) WriteText(killed + "/" + StagingFolder::kMarkName, c.mark(killed));
    const std::string keptIn = platform::CanonicalPath(killed + "/" + StagingFolder::kAsideName);
    for (int save = 0; save < 2; ++save) {
      std::string failure, notice;
      ASSERT_EQ(Replace(dir_.Path(), "B", 2, failure, &notice), 0) << failure;
      EXPECT_EQ(Holds(dir_.Path()), "B");
      if (*c.why) {
        EXPECT_EQ(notice, std::string(c.why) + ": the earlier files it replaced are kept, as they were, in " + keptIn +
                              ". Remove that folder once they are no longer needed; this notice then ends.");
        EXPECT_EQ(Entries(keptIn).size(), 5u);
      } else {
        EXPECT_EQ(notice, "");
        EXPECT_EQ(StagingFolders(), std::vector<std::string>{});
      }
    }
    ResetToA();
  }
}

// A copy of the whole folder (cp -a: every file a new inode, times kept as the disk keeps them) taken
// after a save was killed half way, below TMPDIR and onto an exFAT disk, which keeps whole seconds of the
// nanoseconds the journal names: the copy's staging folder is known by its name, and the next save into
// the copy puts the earlier series back whole and says nothing of it, even when it fails.
TEST_F(SeriesReplacementTest, AnInterruptedSaveIsPutRightInACopyOfItsFolder) {
  PK_REQUIRE_TOOL("strace");
  ASSERT_FALSE(SaveKilledAtSecondMoveIn().empty());
  for (const bool onExfat : {false, true}) {
    SCOPED_TRACE(onExfat ? "copied onto exFAT" : "copied below TMPDIR");
    testing_support::TempDir elsewhere;
    std::optional<testing_support::MountedDisk> disk;
    const std::string copy = onExfat ? FolderOnExfat(disk, "copied onto exFAT") : elsewhere.File("copy");
    if (copy.empty()) continue;
    const testing_support::ToolResult copied = testing_support::RunTool({"cp", "-a", dir_.Path() + "/.", copy});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    ASSERT_EQ(Holds(copy), "no log");
    EXPECT_EQ(KeptByAFailingSave(copy), std::vector<platform::KeptEarlierFiles>{});
    EXPECT_EQ(Holds(copy), "A");
    EXPECT_EQ(Entries(copy), (std::set<std::string>{"Bone1.log", ImageName(0), ImageName(1), ImageName(2),
                                                     ImageName(3), "notes.txt"}));
  }
}

// A save killed right after its journal was written, before anything moved; the user then changes the
// earlier log (another tool adds a record to it). The staging folder keeps no earlier file: the next
// save removes it and says nothing of it.
TEST_F(SeriesReplacementTest, AnInterruptedSaveThatMovedNothingGoesUntoldWhenTheFolderChanged) {
  PK_REQUIRE_TOOL("strace");
  const testing_support::TracedCall firstAside =
      CallOfASave("rename,renameat,renameat2", 1, [](const std::vector<std::string>& paths) {
        return paths.size() >= 2 && paths.back().find(std::string("/") + StagingFolder::kAsideName + "/") != std::string::npos;
      });
  ASSERT_GT(firstAside.number, 0);
  const testing_support::ToolResult run =
      SaveInChild(firstAside.name + ":signal=SIGKILL:when=" + std::to_string(firstAside.number));
  ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
  ASSERT_EQ(StagingFolders().size(), 1u);
  WriteText(dir_.File("Bone1.log"), ReadText(dir_.File("Bone1.log")) + "poi=12,30,4\n");
  EXPECT_EQ(KeptByAFailingSave(dir_.Path()), std::vector<platform::KeptEarlierFiles>{});
  EXPECT_EQ(StagingFolders(), std::vector<std::string>{});
  EXPECT_EQ(Holds(dir_.Path()), "A");
}

// Modification times as file systems keep them after the disk is mounted again: truncated to their
// resolution, never rounded up, never a different second.
TEST(ModificationTimes, AreTheSameAtTheResolutionTheDiskKeeps) {
  constexpr long long s = 1000000000LL;
  const struct {
    long long now, recorded;
    bool same;
  } cases[] = {
      {1700000001 * s + 234567891, 1700000001 * s + 234567891, true},  // kept to the nanosecond
      {1700000001 * s, 1700000001 * s + 234567891, true},              // whole seconds (exFAT through FUSE, small ext4)
      {1700000000 * s, 1700000001 * s + 234567891, true},              // two seconds (FAT)
      {1700000001 * s + 230000000, 1700000001 * s + 234567891, true},  // ten milliseconds (exFAT)
      {1700000001 * s + 234567800, 1700000001 * s + 234567891, true},  // a hundred nanoseconds (NTFS)
      {1700000002 * s, 1700000001 * s + 234567891, false},             // rounded up
      {1700000001 * s + 234567892, 1700000001 * s + 234567891, false},  // another time
      {1700000001 * s + 234567891, 1700000001 * s, false},              // finer than what was seen
      {1699999998 * s, 1700000001 * s, false},                          // two seconds apart
      {-2 * s, -1 * s - 5, true},                                       // before 1970, two seconds
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::SameModificationTime(c.now, c.recorded), c.same) << c.now << " for " << c.recorded;
}

// A kill between the removal of a staging folder's mark and of the folder (its last step) leaves an
// empty hidden folder, renamed to the removal's name before anything of it went: the next save removes
// it, and the folder then holds exactly the save's own files. On exFAT too, which refuses a rename
// without replacing (EINVAL): there the removal checks the name and renames apart, or the folder would
// keep its staging name, which no later save takes for a removal's leftover.
TEST_F(SeriesReplacementTest, AnEmptyStagingFolderAKillLeftGoesWithTheNextSave) {
  PK_REQUIRE_TOOL("strace");
  for (const bool onExfat : {false, true}) {
    SCOPED_TRACE(onExfat ? "on exFAT" : "below TMPDIR");
    std::optional<testing_support::MountedDisk> disk;
    const std::string folder = onExfat ? FolderOnExfat(disk, "on exFAT") : dir_.Path();
    if (folder.empty()) continue;
    if (onExfat) {
      WriteSeries(folder, "A", 4);
      WriteText(folder + "/notes.txt", "the user's");
    }
    EXPECT_TRUE(testing_support::RunKilledAt({"rmdir", 1}, SaveOfB(folder)).Killed());
    EXPECT_EQ(Holds(folder), "B");
    // What the kill left: the staging folder by the removal's name.
    std::vector<std::string> hidden;
    for (const std::string& name : Entries(folder))
      if (name[0] == '.') hidden.push_back(name);
    ASSERT_EQ(hidden.size(), 1u) << "no empty folder was left, or more";
    EXPECT_TRUE(StagingFolder::IsStagingName(hidden[0], StagingFolder::kRemovingPrefix + std::string(kPrefix)))
        << hidden[0];
    std::string failure;
    EXPECT_EQ(Replace(folder, "B", 2, failure), 0) << failure;
    EXPECT_EQ(Entries(folder), (std::set<std::string>{"Bone1.log", ImageName(0), ImageName(1), "notes.txt"}));
  }
}

// A save into a folder that holds no earlier series (it moves nothing aside), killed at its third move in:
// two of its images are in place, its log is not. Another program then writes over one of them. The next
// save, one that fails while it writes, takes back the killed save's image that is as it left it, and the
// staging folder goes, untold: the folder holds the user's files alone, nothing hidden.
TEST_F(SeriesReplacementTest, AKilledSaveThatMovedNothingAsideTakesBackTheFilesAsItLeftThem) {
  PK_REQUIRE_TOOL("strace");
  const std::string folder = dir_.File("first");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  WriteText(folder + "/notes.txt", "the user's");
  testing_support::TempDir said;
  const std::string account = testing_support::RenamesOf(SaveOfB(folder), said.File("account"));
  const testing_support::TracedCall thirdIn =
      testing_support::FindTracedCall(account, 3, testing_support::MovesInto(folder, kPrefix));
  ASSERT_GT(thirdIn.number, 0);
  for (const std::string& name : {ImageName(0), ImageName(1), std::string("Bone1.log")})
    ASSERT_EQ(::unlink(platform::JoinPath(folder, name).c_str()), 0) << name;
  ASSERT_TRUE(testing_support::RunKilledAt(thirdIn, SaveOfB(folder)).Killed());
  ASSERT_EQ(Holds(folder), "no log");
  const std::string edited = platform::JoinPath(folder, ImageName(1));
  ASSERT_EQ(ReadText(edited), "B1");
  WriteText(edited, "edited by another program");
  EXPECT_EQ(KeptByAFailingSave(folder), std::vector<platform::KeptEarlierFiles>{});
  EXPECT_EQ(Entries(folder), (std::set<std::string>{ImageName(1), "notes.txt"}));
  EXPECT_EQ(ReadText(edited), "edited by another program");
}

// Killed after its last move in (the new log in place), before its journal goes: the replacement is
// finished. A later save of another series in the same folder settles it as finished, never undoes it.
TEST_F(SeriesReplacementTest, AReplacementKilledAfterItsLastMoveStaysFinishedWhenAnotherSeriesIsSaved) {
  PK_REQUIRE_TOOL("strace");
  const testing_support::TracedCall journalGoes =
      CallOfASave("unlinkat", 1, [](const std::vector<std::string>& paths) {
        return !paths.empty() && paths.back() == StagingFolder::kJournalName;
      });
  ASSERT_GT(journalGoes.number, 0);
  const testing_support::ToolResult run =
      SaveInChild(journalGoes.name + ":signal=SIGKILL:when=" + std::to_string(journalGoes.number));
  ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
  ASSERT_EQ(Holds(dir_.Path()), "B");
  std::string failure;
  ASSERT_EQ(Replace(dir_.Path(), "S", 3, failure, nullptr, "Skull"), 0) << failure;
  for (const std::string& name : {ImageName(0, "Skull"), ImageName(1, "Skull"), ImageName(2, "Skull"), std::string("Skull.log")})
    EXPECT_EQ(::unlink(dir_.File(name).c_str()), 0) << name;
  EXPECT_EQ(Holds(dir_.Path()), "B");
  EXPECT_EQ(Entries(dir_.Path()), (std::set<std::string>{"Bone1.log", ImageName(0), ImageName(1), "notes.txt"}));
}

// A save of C (6 images over A's 4) held at its first move in; a file is put at the name of C's last
// image meanwhile. The save goes on: the move that would take that name is refused rather than the file
// lost, the save fails saying so, and A is whole again beside the file.
TEST_F(SeriesReplacementTest, AFilePutInANewFilesWayDuringACommitIsKeptAndTheSaveFailsSayingSo) {
  PK_REQUIRE_TOOL("strace");
  testing_support::TempDir said;
  const auto saveC = [&] {
    std::string failure;
    const int error = Replace(dir_.Path(), "C", 6, failure);
    WriteText(said.File("failure"), failure);
    return error == 0 ? 0 : 1;
  };
  const testing_support::TracedCall firstIn = testing_support::FindTracedCall(
      testing_support::RenamesOf(saveC, said.File("account")), 1, testing_support::MovesInto(dir_.Path(), kPrefix));
  ASSERT_GT(firstIn.number, 0);
  ResetToA();
  testing_support::TracedChild child;
  ASSERT_TRUE(testing_support::HoldAt(child, firstIn, saveC));
  const std::string inTheWay = dir_.File(ImageName(5));
  WriteText(inTheWay, "the user's");
  ASSERT_EQ(::kill(child.Pid(), SIGCONT), 0);
  EXPECT_TRUE(child.Finish().Exited(1));
  const std::string failure = ReadText(said.File("failure"));
  EXPECT_NE(failure.find(inTheWay + " Possible reason: File exists."), std::string::npos) << failure;
  EXPECT_NE(failure.find("The earlier files are in place again."), std::string::npos) << failure;
  EXPECT_EQ(ReadText(inTheWay), "the user's");
  ::unlink(inTheWay.c_str());
  EXPECT_EQ(Holds(dir_.Path()), "A");
}

}  // namespace
