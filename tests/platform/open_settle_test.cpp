// Opening a dataset of a folder where a save was interrupted: the open first finishes or undoes that
// save as the next save into the folder would, under the folder's lock, and says nothing of it; where it
// cannot (the folder changed since, a read-only disk, another save under way) it changes nothing and
// says what it found. The saves are real and killed for real (strace), as is the open's own settle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "files_of_every_kind.h"
#include "half_replaced_folder.h"
#include "mounted_disk.h"
#include "platform/paths.h"
#include "platform/series_replacement.h"
#include "rename_fault.h"
#include "test_support.h"
#include "traced_process.h"
#include "watched_child.h"

namespace {

using platform::FolderAtOpen;
using platform::StagingFolder;
using testing_support::ReadText;
using testing_support::WriteText;

constexpr const char* kPrefix = ".open-saving-";

using testing_support::WriteSeries;

std::string Image(int i) { return testing_support::SeriesImage(i); }

std::set<std::string> Entries(const std::string& folder) { return testing_support::FolderEntries(folder); }

class OpenSettleTest : public ::testing::Test {
 protected:
  void SetUp() override { Fill(dir_.Path()); }
  // The data folder: A (4 images and its log) beside the user's notes.
  void Fill(const std::string& folder) {
    folder_ = folder;
    WriteSeries(folder_, "A", 4);
    WriteText(platform::JoinPath(folder_, "notes.txt"), "the user's");
  }
  std::string File(const std::string& name) const { return platform::JoinPath(folder_, name); }

  // A whole save of `tag` through the replacement, as every save of the program makes it.
  int Save(const std::string& tag, int count) const {
    return testing_support::SaveSeries(folder_, kPrefix, tag, count);
  }

  // A save of B (2 images) over A killed at its `k`-th move into the folder: A aside in its staging
  // folder, k - 1 images of B in the folder, no log. Its staging folder ("" when it did not end so).
  std::string KillBAtMoveIn(int k) {
    const testing_support::TracedCall call =
        testing_support::MoveInOfASave(folder_, kPrefix, "B", 2, k, dir_.File(".account"));
    Reset();
    EXPECT_GT(call.number, 0) << "the save moved no " << k << "th file in";
    EXPECT_TRUE(testing_support::SaveKilledAt(folder_, kPrefix, "B", 2, call));
    const std::vector<platform::FoundFile> staging = platform::FindFiles(folder_, std::string(kPrefix) + "*");
    EXPECT_EQ(staging.size(), 1u);
    return HasFailure() || staging.size() != 1 ? "" : File(staging[0].name);
  }
  // The folder as Fill left it, whatever a save or an open left there.
  void Reset() {
    for (const std::string& name : Entries(folder_))
      if (name != "notes.txt") testing_support::RunTool({"rm", "-rf", File(name)});
    WriteSeries(folder_, "A", 4);
  }

  std::string Holds() const { return testing_support::SeriesHeldIn(folder_); }
  std::set<std::string> WholeA() const { return {"Bone1.log", Image(0), Image(1), Image(2), Image(3), "notes.txt"}; }

  testing_support::TempDir dir_;
  std::string folder_;
};

// An open of A's folder: without anything of a save there it writes nothing (the folder's time stays);
// after a save of B killed half way it puts A back whole and says nothing, as the next save would; when
// the user removed the image of B the killed save put there, the folder changed since: it is left as it
// is, and the open says where A's files are kept and that the folder may hold part of that save.
TEST_F(OpenSettleTest, AnOpenPutsAKilledSaveRightFirstOrSaysWhereTheEarlierFilesAre) {
  PK_REQUIRE_TOOL("strace");
  const struct {
    const char* what;
    bool kill;
    std::function<void()> change;
    const char* holds;  // after the open
    bool told;
  } cases[] = {
      {"nothing of a save", false, {}, "A", false},
      {"a killed save", true, {}, "A", false},
      {"a killed save, then the user removes its image", true, [&] { ::unlink(File(Image(0)).c_str()); }, "no log",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string killed = c.kill ? KillBAtMoveIn(2) : "";
    ASSERT_FALSE(HasFailure());
    if (c.change) c.change();
    std::set<std::string> before = Entries(folder_);
    before.erase(platform::FolderReplacementLock::kFileName);  // the killed save's: any later holder removes it
    struct stat was {}, is {};
    ASSERT_EQ(::stat(folder_.c_str(), &was), 0);

    const FolderAtOpen found = platform::SettleBeforeOpen(folder_);
    EXPECT_EQ(Holds(), c.holds);
    EXPECT_EQ(found.putRight, c.kill && !c.told);
    EXPECT_FALSE(found.saveUnderWay);
    if (!c.kill) {
      ASSERT_EQ(::stat(folder_.c_str(), &is), 0);
      EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec) << "the folder was written";
      EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec) << "the folder was written";
    }
    if (c.told) {
      const std::string keptIn = platform::CanonicalPath(killed + "/" + StagingFolder::kAsideName);
      EXPECT_EQ(platform::FolderAtOpenText(found),
                folder_ + " may hold part of an interrupted save, which could not be put right before this open. " +
                    "A save into this folder was interrupted and the folder was changed since: the earlier files it "
                    "replaced are kept, as they were, in " + keptIn +
                    ". Remove that folder once they are no longer needed; this notice then ends.");
      EXPECT_EQ(Entries(folder_), before);
      EXPECT_EQ(Entries(keptIn).size(), 5u) << "A's log and images";
    } else {
      EXPECT_EQ(platform::FolderAtOpenText(found), "");
      EXPECT_EQ(Entries(folder_), WholeA());
    }
    Reset();
  }
}

// The open's own settle ended by the system at each of its steps in turn (every rename, unlink and rmdir
// it makes): the folder holds A whole or no log, never a mix of two saves, and the next open finishes
// the settle, says nothing and leaves nothing hidden.
TEST_F(OpenSettleTest, AnOpenKilledAtEachStepOfItsSettleLeavesNoMixAndTheNextOpenFinishesIt) {
  PK_REQUIRE_TOOL("strace");
  int kills = 0;
  for (const std::string call : {"rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir"}) {
    for (int step = 1;; ++step) {
      SCOPED_TRACE("killed at " + call + " " + std::to_string(step));
      ASSERT_NE(KillBAtMoveIn(2), "");
      testing_support::TracedChild open;
      ASSERT_TRUE(open.Start({"-o", "/dev/null", "-e", "trace=" + call, "-e",
                              "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(step)},
                             [&] { return platform::FolderAtOpenText(platform::SettleBeforeOpen(folder_)).empty() ? 0 : 1; }));
      const testing_support::RenameFaultOutcome outcome = open.Finish();
      const std::string held = Holds();
      if (!outcome.Killed()) {
        EXPECT_TRUE(outcome.Exited(0));
        EXPECT_EQ(held, "A");
        EXPECT_EQ(Entries(folder_), WholeA());
        break;
      }
      ++kills;
      EXPECT_TRUE(held == "A" || held == "no log") << held;
      const FolderAtOpen next = platform::SettleBeforeOpen(folder_);
      EXPECT_EQ(platform::FolderAtOpenText(next), "");
      EXPECT_EQ(Holds(), "A");
      EXPECT_EQ(Entries(folder_), WholeA());
      ASSERT_LT(step, 40) << "the open never finished";
    }
  }
  // The undo's moves (one image of B back, A's five files back), the staging folder's rename, the
  // unlinks of B's files, the mark, the lock file, and the folder's removal.
  EXPECT_GE(kills, 10);
}

// A folder whose lock another running save holds (it puts its files in place) is left to that save: the
// open does not wait and changes nothing, and it says that a save into the folder is under way; one whose
// lock file's name something else holds (a named pipe) is left as it is too, and the open says what holds
// it. Once the lock can be taken, the next open puts the folder right.
TEST_F(OpenSettleTest, AnOpenLeavesAFolderUnderAnotherSavesLockAsItIsAndSaysSo) {
  PK_REQUIRE_TOOL("strace");
  ASSERT_NE(KillBAtMoveIn(2), "");
  platform::FolderReplacementLock held;
  ASSERT_EQ(held.Acquire(folder_), 0);
  const std::set<std::string> before = Entries(folder_);
  const FolderAtOpen found = platform::SettleBeforeOpen(folder_);
  EXPECT_TRUE(found.saveUnderWay);
  EXPECT_EQ(platform::FolderAtOpenText(found), "A save into " + folder_ +
                                                   " is under way: what opens is what that folder holds now, before "
                                                   "that save ends.");
  EXPECT_EQ(Entries(folder_), before);
  EXPECT_EQ(Holds(), "no log");
  held.Release();

  // A named pipe at the lock file's name (the releasing save removed its file): the open changes nothing
  // and says what holds that name.
  const std::string lock = File(platform::FolderReplacementLock::kFileName);
  ASSERT_EQ(testing_support::MakeSpecialFile(folder_, platform::FolderReplacementLock::kFileName,
                                             testing_support::SpecialFile::kNamedPipe),
            "");
  const std::string said = platform::FolderAtOpenText(platform::SettleBeforeOpen(folder_));
  EXPECT_EQ(said.rfind("This open cannot put " + folder_ + " right: " + lock +
                           " is a named pipe, not the empty lock file this program makes there; nothing was changed. " +
                           folder_ + " holds part of an interrupted save",
                       0),
            0u)
      << said;
  EXPECT_EQ(Entries(folder_), before);
  ASSERT_EQ(::unlink(lock.c_str()), 0);
  EXPECT_EQ(platform::FolderAtOpenText(platform::SettleBeforeOpen(folder_)), "");
  EXPECT_EQ(Entries(folder_), WholeA());
}

// The open's undo of a killed save refused: every rename failing with an I/O error, or a file the user
// put into the staging folder at the name a new file goes back to (the earlier file then cannot take its
// name in the folder again). Either way the folder shows no log, and the notice names the refused move and
// what its reason means for a later try, with the folder that keeps the earlier files; after the I/O
// error the next open puts the folder right, while the taken name is told again by every later open.
TEST_F(OpenSettleTest, AnOpenWhoseUndoIsRefusedSaysTrulyWhetherALaterOneCanPutTheFilesBack) {
  PK_REQUIRE_TOOL("strace");
  const struct {
    const char* what;
    bool ioError;
    const char* reason;
    const char* after;
  } cases[] = {
      {"an I/O error", true, "Input/output error", "every later save or open of this folder tries again to put them back"},
      {"a name taken", false, "File exists",
       "a later save or open of this folder puts them back only once that name is free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string killed = KillBAtMoveIn(2);
    ASSERT_NE(killed, "");
    if (!c.ioError) WriteText(killed + "/" + Image(0), "the user's own");
    const testing_support::TempDir elsewhere;
    const std::string said = elsewhere.File("said");
    testing_support::TracedChild open;
    ASSERT_TRUE(open.Start({"-o", "/dev/null", "-e", "trace=renameat2", "-e",
                            std::string("inject=renameat2:error=") + (c.ioError ? "EIO" : "ENOSYS") + ":when=" +
                                (c.ioError ? "1+" : "1000")},
                           [&] {
                             WriteText(said, platform::FolderAtOpenText(platform::SettleBeforeOpen(folder_)));
                             return 0;
                           }));
    ASSERT_TRUE(open.Finish().Exited(0));
    const std::string refused = File(Image(0));
    EXPECT_EQ(ReadText(said),
              folder_ + " may hold part of an interrupted save, which could not be put right before this open. "
                        "A save into this folder was interrupted and its earlier files could not all be put back (" +
                  refused + ": " + c.reason + "): the earlier files it replaced are kept, as they were, in " +
                  platform::CanonicalPath(killed + "/" + StagingFolder::kAsideName) + "; " + c.after +
                  ". Remove that folder once they are no longer needed; this notice then ends.");
    EXPECT_EQ(Holds(), "no log");
    const FolderAtOpen next = platform::SettleBeforeOpen(folder_);
    EXPECT_EQ(next.kept.empty(), c.ioError);
    EXPECT_EQ(Holds(), c.ioError ? "A" : "no log");
    Reset();
  }
}

// A save killed half way whose staging folder is another user's: an open that can look into it changes
// nothing and says where that user's earlier files are kept and who puts them back; an open by a user
// who cannot look into it (the folder is its maker's alone) changes nothing and says what the folder may
// hold. The save's own user's next open puts the folder right.
TEST_F(OpenSettleTest, AnOpenLeavesAnotherUsersInterruptedSaveAsItIsAndSaysSo) {
  PK_REQUIRE_TOOL("strace");
  if (::geteuid() != 0) GTEST_SKIP() << "another user's files need root";
  testing_support::OpenToOtherUsers(folder_, true);
  const std::string killed = KillBAtMoveIn(2);
  ASSERT_NE(killed, "");
  ::unlink(File(platform::FolderReplacementLock::kFileName).c_str());  // the killed save's: any holder removes it
  const std::set<std::string> before = Entries(folder_);

  // Root looks into a staging folder it hands to another user.
  ASSERT_EQ(testing_support::RunTool({"chown", "-R", "4242:4242", killed}).exitCode, 0);
  EXPECT_EQ(platform::FolderAtOpenText(platform::SettleBeforeOpen(folder_)),
            folder_ + " may hold part of an interrupted save, which could not be put right before this open. A "
                      "save of another user into this folder was interrupted: the earlier files it replaced are kept, "
                      "as they were, in " + platform::CanonicalPath(killed + "/" + StagingFolder::kAsideName) +
                      "; that user's next save or open of this folder puts them back. Remove that folder once they "
                      "are no longer needed; this notice then ends.");
  EXPECT_EQ(Entries(folder_), before);

  // Another user cannot look into the staging folder, which is root's again.
  ASSERT_EQ(testing_support::RunTool({"chown", "-R", "0:0", killed}).exitCode, 0);
  const testing_support::ChildOutcome other = testing_support::RunWatched([&] {
    if (!testing_support::BecomeOtherUser()) return std::string("not the other user");
    return platform::FolderAtOpenText(platform::SettleBeforeOpen(folder_));
  });
  EXPECT_TRUE(other.ended);
  EXPECT_EQ(other.text, killed + " is where another user's save into " + folder_ +
                            " writes its files, and this user cannot look into it: while that save runs, or if it "
                            "was interrupted, the folder may hold part of it, and the earlier files it replaced are "
                            "kept there until that user's next save or open of the folder.");
  EXPECT_EQ(Entries(folder_), before);
  EXPECT_EQ(Holds(), "no log");

  EXPECT_EQ(platform::FolderAtOpenText(platform::SettleBeforeOpen(folder_)), "");
  EXPECT_EQ(Entries(folder_), WholeA());
}

// A disk that comes back read-only after a save into it was killed half way: the open changes nothing
// and says that the folder holds part of that save, where the earlier files are (a save over A), or
// where the rest of it is (a first save into an empty folder). Mounted again writable, the next open
// puts the folder right and says nothing.
TEST_F(OpenSettleTest, AnOpenOfAReadOnlyDiskChangesNothingAndSaysWhatTheFolderHolds) {
  PK_REQUIRE_TOOL("strace");
  testing_support::MountedDisk disk(testing_support::MountedDisk::Kind::kExt4);
  if (!disk.Why().empty()) GTEST_SKIP() << disk.Why();
  const std::string data = disk.Path() + "/bone";
  ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
  Fill(data);
  for (const bool overA : {true, false}) {
    SCOPED_TRACE(overA ? "a save over A" : "a first save");
    Reset();
    if (!overA) {
      for (const std::string& name : Entries(folder_))
        if (name != "notes.txt") ::unlink(File(name).c_str());
    }
    const std::string killed = overA ? KillBAtMoveIn(2) : "";
    if (!overA) {
      // With nothing to put aside, the second move in is the second file of B.
      const testing_support::TracedCall call =
          testing_support::MoveInOfASave(folder_, kPrefix, "B", 2, 2, dir_.File(".account"));
      for (const std::string& name : Entries(folder_))
        if (name != "notes.txt") testing_support::RunTool({"rm", "-rf", File(name)});
      ASSERT_TRUE(testing_support::SaveKilledAt(folder_, kPrefix, "B", 2, call));
    }
    ASSERT_FALSE(HasFailure());
    const std::vector<platform::FoundFile> staging = platform::FindFiles(folder_, std::string(kPrefix) + "*");
    ASSERT_EQ(staging.size(), 1u);
    const std::string stagingPath = File(staging[0].name);
    ASSERT_EQ(Holds(), "no log");
    ASSERT_EQ(disk.MountAgain(true), "");
    const std::set<std::string> before = Entries(folder_);

    const FolderAtOpen found = platform::SettleBeforeOpen(folder_);
    EXPECT_EQ(found.unwritable, EROFS);
    EXPECT_EQ(Entries(folder_), before);
    const std::string text = platform::FolderAtOpenText(found);
    if (overA) {
      EXPECT_EQ(text, folder_ + " holds part of an interrupted save, which could not be put right before this "
                                "open. A save into this folder was interrupted and the folder cannot be written now "
                                "(Possible reason: Read-only file system.): the earlier files it replaced are kept, "
                                "as they were, in " +
                          platform::CanonicalPath(stagingPath + "/" + StagingFolder::kAsideName) +
                          "; the first save or open of this folder that can write there puts them back. Remove "
                          "that folder once they are no longer needed; this notice then ends.");
    } else {
      EXPECT_EQ(text, folder_ + " holds part of an interrupted save, which could not be put right before this "
                                "open: the folder cannot be written now (Possible reason: Read-only file system.). "
                                "The rest of that save is in " +
                          stagingPath +
                          "; the first save or open of this folder that can write there puts the folder back as it "
                          "was before that save.");
    }

    ASSERT_EQ(disk.MountAgain(false), "");
    EXPECT_EQ(platform::FolderAtOpenText(platform::SettleBeforeOpen(folder_)), "");
    EXPECT_EQ(Holds(), overA ? "A" : "no log");
    EXPECT_EQ(Entries(folder_), overA ? WholeA() : std::set<std::string>{"notes.txt"});
  }
}

// An I/O error while a save that went through removed its earlier files left them in what its removal
// had renamed its staging folder to, the mark gone: the next open, or the next save, removes all of it.
TEST_F(OpenSettleTest, WhatARemovalLeftOnAnIoErrorGoesWithTheNextOpenOrSave) {
  PK_REQUIRE_TOOL("strace");
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "an open" : "a save");
    Reset();
    // The first unlink of a file in the hidden folder of earlier files.
    const std::string account = dir_.File(".account");
    testing_support::TracedChild traced;
    ASSERT_TRUE(traced.Start({"-o", account, "-e", "trace=unlink,unlinkat"}, [&] { return Save("B", 2); }));
    traced.Finish();
    const testing_support::TracedCall firstEarlier = testing_support::FindTracedCall(
        ReadText(account), 1, [](const std::vector<std::string>& paths) {
          return !paths.empty() && paths.back().rfind("Bone1", 0) == 0;
        });
    ::unlink(account.c_str());
    ASSERT_GT(firstEarlier.number, 0);
    Reset();
    testing_support::TracedChild failing;
    ASSERT_TRUE(failing.Start({"-o", "/dev/null", "-e", "trace=" + firstEarlier.name, "-e",
                               "inject=" + firstEarlier.name + ":error=EIO:when=" + std::to_string(firstEarlier.number)},
                              [&] { return Save("B", 2); }));
    ASSERT_TRUE(failing.Finish().Exited(0));
    ASSERT_EQ(Holds(), "B");
    const std::vector<platform::FoundFile> left =
        platform::FindFiles(folder_, std::string(StagingFolder::kRemovingPrefix) + "*");
    ASSERT_EQ(left.size(), 1u) << "the removal left nothing";

    if (open) {
      EXPECT_EQ(platform::FolderAtOpenText(platform::SettleBeforeOpen(folder_)), "");
    } else {
      ASSERT_EQ(Save("B", 2), 0);
    }
    EXPECT_EQ(Holds(), "B");
    EXPECT_EQ(Entries(folder_), (std::set<std::string>{"Bone1.log", Image(0), Image(1), "notes.txt"}));
  }
}

}  // namespace
