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

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "platform/paths.h"
#include "platform/shared_file.h"
#include "test_support.h"
#include "traced_process.h"

namespace {

using platform::SeriesReplacement;
using platform::StagingFolder;
using testing_support::ReadText;
using testing_support::WriteText;

constexpr const char* kPrefix = ".test-saving-";
constexpr const char* kChildFolder = "PK_TEST_REPLACE_INTO";  // set for this binary run as the child

std::string ImageName(int i) { return "Bone1" + std::to_string(10000 + i) + ".tif"; }

// A series "tag" of `count` images and its log, written into `folder`.
void WriteSeries(const std::string& folder, const std::string& tag, int count) {
  for (int i = 0; i < count; ++i) WriteText(platform::JoinPath(folder, ImageName(i)), tag + std::to_string(i));
  WriteText(platform::JoinPath(folder, "Bone1.log"), "series=" + tag + "\ncount=" + std::to_string(count) + "\n");
}

// The names in `folder` (hidden ones too).
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const platform::FoundFile& f : platform::FindFiles(folder, "*")) names.insert(f.name);
  return names;
}

// "A" or "B" when the folder holds exactly that series whole beside the user's notes, "no log" when
// it holds no log (it does not open as a dataset), else what it holds.
std::string Holds(const std::string& folder) {
  std::set<std::string> names;
  for (const std::string& name : Entries(folder))
    if (name[0] != '.') names.insert(name);  // a staging folder or lock file a kill left is not the dataset
  if (!names.count("Bone1.log")) return "no log";
  const std::string log = ReadText(platform::JoinPath(folder, "Bone1.log"));
  const std::string tag = log.substr(7, 1);
  const int count = std::atoi(log.c_str() + log.find("count=") + 6);
  std::set<std::string> expected = {"Bone1.log", "notes.txt"};
  bool whole = true;
  for (int i = 0; i < count; ++i) {
    expected.insert(ImageName(i));
    whole = whole && names.count(ImageName(i)) && ReadText(platform::JoinPath(folder, ImageName(i))) == tag + std::to_string(i);
  }
  if (whole && names == expected) return tag;
  std::string mix = "mixed:";
  for (const std::string& name : names) mix += " " + name;
  return mix;
}

platform::EarlierSeries ListEarlier(const std::string& folder) {
  platform::EarlierSeries earlier;
  earlier.log = platform::JoinPath(folder, "Bone1.log");
  for (const platform::FoundFile& f : platform::FindFiles(folder, "Bone1?????.tif"))
    earlier.others.push_back(platform::JoinPath(folder, f.name));
  return earlier;
}

// A whole save of series `tag` into `folder` through the replacement; 0 or the errno (`failure` set).
int Replace(const std::string& folder, const std::string& tag, int count, std::string& failure,
            std::string* notice = nullptr) {
  SeriesReplacement replacement;
  if (const int error = replacement.Begin(folder, kPrefix, "Bone1.log", failure); error != 0) return error;
  WriteSeries(replacement.StagingPath(), tag, count);
  const platform::ReplacementOutcome outcome = replacement.Commit([&] { return ListEarlier(folder); }, "Bone1.log");
  if (!outcome.Through()) failure = platform::ReplacementText(outcome);
  else if (notice) *notice = platform::ReplacementText(outcome);
  replacement.Discard();
  return outcome.error;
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
    const testing_support::ScopedEnv child(kChildFolder, dir_.Path());
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
    return testing_support::RunTool({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=" + inject, self});
  }
  testing_support::TempDir dir_;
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
  // The journal's rename, 5 moves aside and 3 moves in: each was a kill.
  EXPECT_EQ(kills, 9);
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

  StagingFolder running;
  ASSERT_EQ(running.Begin(dir_.Path(), kPrefix), 0);
  WriteText(running.Path() + "/Bone10000.tif", "being written");

  StagingFolder::RemoveAbandoned(dir_.Path(), kPrefix);
  EXPECT_FALSE(platform::PathExists(abandoned[0]));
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

}  // namespace
