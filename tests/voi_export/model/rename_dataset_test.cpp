#include "voi_export/model/rename_dataset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>

#include "dataset/recognition.h"
#include "formats/bmp.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "file_size_limit.h"
#include "test_support.h"

using testing_support::ReadBytes;
using testing_support::FileSizeLimit;
using testing_support::TempDir;

namespace {

// A numbered series of small files, each with bytes of its own, and a log.
std::map<std::string, std::vector<uint8_t>> WriteSeries(const std::string& prefix, int first, int count, int step,
                                                        int digits, const char* ext = "tif") {
  std::map<std::string, std::vector<uint8_t>> files;
  for (int i = 0; i < count; ++i) {
    const int n = first + i * step;
    const std::string path = platform::FormatC("%s%0*d.%s", prefix.c_str(), digits, n, ext);
    std::vector<uint8_t> bytes(100 + size_t(i));
    for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = uint8_t(n * 7 + b);
    testing_support::WriteBytes(path, bytes.data(), bytes.size());
    files[path] = bytes;
  }
  testing_support::WriteText(prefix + ".log", "[System]\r\n");
  return files;
}

// The sha256 of every file of a folder, by name.
std::map<std::string, std::string> Digests(const std::string& folder) {
  std::map<std::string, std::string> digests;
  for (const platform::FoundFile& f : platform::FindFiles(folder, "*")) {
    if (f.isFolder) continue;
    const auto r = testing_support::RunTool({"sha256sum", platform::JoinPath(folder, f.name)});
    digests[f.name] = r.out.substr(0, 64);
  }
  return digests;
}

RenameRequest Copy(const std::string& sourceFile, const std::string& destination, int first, int count) {
  RenameRequest r;
  r.source = sourceFile;
  r.destination = destination;
  r.first = first, r.count = count, r.step = 1;
  return r;
}

// Runs `request` in a forked child that kills itself as file k (from 0) is about to start; true when
// the child died by that signal.
bool RunKilledBeforeFile(const RenameRequest& request, int k) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    int started = 0;
    RenameCallbacks kill;
    kill.progress = [&](int32_t, int32_t) {
      if (started++ == k) ::kill(::getpid(), SIGKILL);
      return true;
    };
    RunRename(request, kill);
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

TEST(RenameDataset, CopiesRenumberAndKeepTheBytes) {
  struct Case {
    const char* name;
    int shift;
    bool invert;
    uint8_t digits;
    std::vector<std::pair<int, std::string>> expected;  // source number, destination name
  };
  const Case cases[] = {
      {"shift 50, inverted", 50, true, 4, {{0, "out0149.tif"}, {99, "out0050.tif"}, {40, "out0109.tif"}}},
      {"plain", 0, false, 4, {{0, "out0000.tif"}, {99, "out0099.tif"}}},
      {"8 digits", 9990, false, 8, {{0, "out00009990.tif"}, {99, "out00010089.tif"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src, dst;
    auto files = WriteSeries(src.File("bone"), 0, 100, 1, 4);
    files.erase(src.File("bone0050.tif"));  // a gap: skipped, and kept in the destination
    platform::RemoveFile(src.File("bone0050.tif"));
    RenameRequest r = Copy(src.File("bone0000.tif"), dst.File("out"), 0, 100);
    r.shift = c.shift, r.invert = c.invert, r.destinationDigits = c.digits;
    const RenameOutcome outcome = RunRename(r);
    EXPECT_EQ(outcome.failures, 0) << outcome.summary;
    EXPECT_EQ(outcome.result, 100);
    for (const auto& [n, name] : c.expected)
      EXPECT_EQ(ReadBytes(dst.File(name)), files[platform::FormatC("%s%04d.tif", src.File("bone").c_str(), n)]) << name;
    EXPECT_EQ(platform::FindFiles(dst.Path(), "*.tif").size(), 99u);
    EXPECT_TRUE(platform::IsFile(dst.File("out.log")));
    EXPECT_EQ(platform::FindFiles(src.Path(), "*").size(), 100u);  // the source is untouched
    // Independent comparison of one pair.
    const auto cmp = testing_support::RunTool({"cmp", src.File("bone0000.tif"), dst.File(c.expected[0].second)});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out;
  }
}

TEST(RenameDataset, ARenamedSeriesIsRecognisedWithItsNewNumbers) {
  TempDir src, dst;
  // Real images, so that recognition reads them.
  for (int n = 10; n < 30; ++n) {
    std::vector<uint8_t> pixels(16 * 8, uint8_t(n));
    int32_t err = 0;
    WriteBmp(platform::FormatC("%s%04d.bmp", src.File("scan").c_str(), n).c_str(), pixels.data(), 16, 8, 10, 10, 256,
             nullptr, nullptr, &err, 1);
  }
  RenameRequest r = Copy(src.File("scan0010.bmp"), dst.File("moved"), 10, 20);
  r.move = true, r.shift = 9990, r.destinationDigits = 8;
  const RenameOutcome outcome = RunRename(r);
  ASSERT_EQ(outcome.failures, 0) << outcome.summary;
  // The summary names the last file written with its folder.
  EXPECT_EQ(outcome.summary, "Done between file 10 and 29. Destination: \n" + dst.File("moved00010019.bmp") + " ");
  EXPECT_TRUE(platform::FindFiles(src.Path(), "*.bmp").empty());
  EXPECT_FALSE(platform::PathExists(src.File("scan_renaming.txt")));  // the journal goes with the summary

  DatasetInfo info{};
  std::string messages;
  ASSERT_EQ(IdentifyDataset(dst.File("moved00010000.bmp"), &info, messages, 1, nullptr, nullptr, nullptr, 8, 0), 1)
      << messages;
  EXPECT_EQ(info.iTotalSeq, 20);
  EXPECT_EQ(info.iFirstSeq, 10000);
  EXPECT_NE(info.iDatasetType, 0);
}

TEST(RenameDataset, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<RenameRequest(const TempDir&)> request;
    std::string summary;
  };
  const std::string identical =
      "Input and output filenames are identical.\nThis will cause file corruption.\nPlease modify either output "
      "folder or prefix.";
  const Case cases[] = {
      // The chosen "rat" became "rat_", the source's own prefix: a shifted copy would overwrite unread sources.
      {"same prefix, shifted", [](const TempDir& d) {
         RenameRequest r = Copy(d.File("rat_0000.tif"), d.File("rat_"), 0, 12);
         r.shift = 3;
         return r;
       },
       identical},
      {"same prefix, moved", [](const TempDir& d) {
         RenameRequest r = Copy(d.File("rat_0000.tif"), d.File("rat_"), 0, 12);
         r.move = true;
         return r;
       },
       identical},
      // An 8-digit source "scan" beside a 4-digit target "scan0000": the same names.
      {"8 digits under a 4-digit prefix", [](const TempDir& d) {
         RenameRequest r = Copy(d.File("scan00000000.tif"), d.File("scan0000"), 0, 12);
         r.sourceDigits = 8, r.move = true;
         return r;
       },
       identical},
      {"step 0", [](const TempDir& d) {
         RenameRequest r = Copy(d.File("rat_0000.tif"), d.File("other"), 0, 12);
         r.step = 0;
         return r;
       },
       "Invalid sequence step: 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    WriteSeries(d.File("rat_"), 0, 12, 1, 4);
    WriteSeries(d.File("scan"), 0, 12, 1, 8);
    const auto before = Digests(d.Path());
    const RenameOutcome outcome = RunRename(c.request(d));
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(outcome.summary, c.summary);
    EXPECT_EQ(Digests(d.Path()), before);
  }
}

TEST(RenameDataset, FailuresAreListedAndTheRunStopsAfterTheEleventh) {
  TempDir src, dst;
  WriteSeries(src.File("a?b"), 0, 15, 1, 4);
  WriteSeries(src.File("axb"), 0, 15, 1, 4);  // '?' is a character, not a wildcard
  for (int n = 0; n < 15; ++n) {
    const std::string locked = platform::FormatC("%s%04d.tif", dst.File("out").c_str(), n);
    testing_support::WriteText(locked, "locked");
    chmod(locked.c_str(), 0444);
  }
  RenameRequest r = Copy(src.File("a?b0000.tif"), dst.File("out"), 0, 15);
  r.move = true;
  const RenameOutcome outcome = RunRename(r);
  EXPECT_EQ(outcome.failures, 11);
  EXPECT_EQ(outcome.result, 0);
  std::string lines;
  for (int n = 0; n < 11; ++n) lines += platform::FormatC("\nFailed to clear for file %d: access denied", n);
  EXPECT_EQ(outcome.summary, "Failed to rename/copy any file. \n" + lines);
  EXPECT_EQ(platform::FindFiles(src.Path(), "*.tif").size(), 30u);  // both series stay

  // A copy onto one read-only file fails for that number alone.
  TempDir out2;
  const std::string locked = out2.File("c0003.tif");
  testing_support::WriteText(locked, "locked");
  chmod(locked.c_str(), 0444);
  const RenameOutcome copy = RunRename(Copy(src.File("a?b0000.tif"), out2.File("c"), 0, 5));
  EXPECT_EQ(copy.summary, "Done between file 0 and 4 with failures in betweeen. \n\nFailed to copy file 3: error code 5");
  EXPECT_EQ(copy.result, 5);
  EXPECT_EQ(platform::FindFiles(out2.Path(), "c?????.tif").size(), 0u);
  EXPECT_EQ(testing_support::ReadText(locked), "locked");
}

// The companions go with the images: a log already at the destination (another dataset's) is replaced,
// never left to pair with the moved images. One that cannot be moved or copied is a failure of the
// summary, named after its file; the images go all the same.
TEST(RenameDataset, CompanionsGoWithTheImagesOrAreFailuresOfTheSummary) {
  struct Case {
    const char* name;
    bool move;
    bool readOnlyLog;      // the other dataset's log may not be written
    rlim_t sizeLimit;      // a file-size limit during the run; 0 for none
    std::string failures;  // the failure lines expected
  };
  const Case cases[] = {
      {"move onto another dataset's log", true, false, 0, ""},
      {"copy onto another dataset's log", false, false, 0, ""},
      {"move onto a read-only log", true, true, 0, "\nFailed to clear for file bone.log: access denied"},
      {"copy of a side image beyond the file-size limit", false, false, 4096,
       "\nFailed to copy file bone_spr.tif: error code 27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src, dst;
    WriteSeries(src.File("bone"), 0, 5, 1, 4);
    const std::vector<uint8_t> side(10000, 7);
    testing_support::WriteBytes(src.File("bone_spr.tif"), side.data(), side.size());
    testing_support::WriteText(dst.File("out.log"), "[Other]\r\n");
    if (c.readOnlyLog) chmod(dst.File("out.log").c_str(), 0444);
    RenameRequest r = Copy(src.File("bone0000.tif"), dst.File("out"), 0, 5);
    r.move = c.move;
    RenameOutcome outcome;
    {
      std::optional<FileSizeLimit> limit;
      if (c.sizeLimit) limit.emplace(c.sizeLimit);
      outcome = RunRename(r);
    }
    const std::string done = "Done between file 0 and 4";
    EXPECT_EQ(outcome.summary, c.failures.empty() ? done + ". Destination: \n" + dst.File("out0004.tif") + " "
                                                  : done + " with failures in betweeen. \n" + c.failures);
    EXPECT_EQ(outcome.failures, c.failures.empty() ? 0 : 1);
    EXPECT_EQ(outcome.result, 5);
    EXPECT_EQ(platform::FindFiles(dst.Path(), "out000?.tif").size(), 5u);
    EXPECT_EQ(testing_support::ReadText(dst.File("out.log")), c.readOnlyLog ? "[Other]\r\n" : "[System]\r\n");
    EXPECT_EQ(platform::IsFile(src.File("bone.log")), !c.move || c.readOnlyLog);
    EXPECT_EQ(platform::IsFile(dst.File("out_spr.tif")), c.sizeLimit == 0);
    EXPECT_EQ(platform::FindFiles(dst.Path(), "*").size(), c.sizeLimit == 0 ? 7u : 6u);  // no partial file left
  }
}

// A run that did nothing never says "Done": it names the series it did not find, or the Stop. The runs of
// several bins tell one summary, in which an earlier bin's failure is not lost behind the last "Done".
TEST(RenameDataset, TheSummaryNeverCallsNothingDone) {
  TempDir src, dst;
  WriteSeries(src.File("bone"), 0, 3, 1, 4);
  const RenameOutcome none = RunRename(Copy(src.File("bon0000.tif"), dst.File("out"), 0, 3));
  EXPECT_EQ(none.summary, "Failed to rename/copy any file. \n\nNo file of " + src.File("bon????.tif") + " was found.");
  EXPECT_EQ(none.result, 0);
  RenameCallbacks stop;
  stop.progress = [](int32_t, int32_t) { return false; };
  EXPECT_EQ(RunRename(Copy(src.File("bone0000.tif"), dst.File("out"), 0, 3), stop).summary,
            "Failed to rename/copy any file. \n\nUser interruption. ");

  TempDir out;
  for (int bin = 0; bin < 2; ++bin) WriteSeries(src.File(platform::FormatC("g~%04d~", bin)), 0, 3, 1, 4);
  const std::string locked = out.File("g~0000~0001.tif");
  testing_support::WriteText(locked, "locked");
  chmod(locked.c_str(), 0444);
  std::vector<RenameOutcome> runs;
  for (int bin = 0; bin < 2; ++bin) {
    const std::string tag = platform::FormatC("g~%04d~", bin);
    runs.push_back(RunRename(Copy(src.File(tag + "0000.tif"), out.File(tag), 0, 3)));
  }
  runs.push_back(none);
  EXPECT_EQ(RenameSummary(runs), "Done between file 0 and 2 with failures in betweeen. \n\nFailed to copy file 1: error code 5");
  runs.erase(runs.begin());
  EXPECT_EQ(RenameSummary(runs), "Done between file 0 and 2. Destination: \n" + out.File("g~0001~0002.tif") + " ");
}

TEST(RenameDataset, ErrorCodes) {
  const std::pair<int, int32_t> cases[] = {{EACCES, 5}, {EPERM, 5}, {EROFS, 5}, {ENOENT, 2}, {ENOSPC, 112}, {EIO, EIO}};
  for (const auto& [error, code] : cases) EXPECT_EQ(RenameErrorCode(error), code) << error;
}

TEST(RenameDataset, ClearingListsBothDigitCountsTheLogAndSideFilesOnly) {
  TempDir d;
  WriteSeries(d.File("out"), 0, 3, 1, 4);
  WriteSeries(d.File("out"), 0, 2, 1, 8);
  testing_support::WriteText(d.File("out_spr.bmp"), "x");
  testing_support::WriteText(d.File("out_spr.tif"), "the side image a run of TIFF images writes");
  testing_support::WriteText(d.File("out00001.tif"), "5 digits: not a series of the clearing");
  testing_support::WriteText(d.File("outer0001.tif"), "another prefix");
  testing_support::WriteText(d.File("out0001.bmp"), "another format");
  std::set<std::string> names;
  for (const std::string& f : ClearingFiles(d.File("out"), "TIF")) names.insert(platform::NameOf(f));
  EXPECT_EQ(names, (std::set<std::string>{"out0000.tif", "out0001.tif", "out0002.tif", "out00000000.tif",
                                          "out00000001.tif", "out.log", "out_spr.bmp", "out_spr.tif"}));
}

// A move killed after k of n files leaves every number under its old or its new name, with its bytes, and
// the journal of the whole plan; running the same request again finishes and removes the journal. Within
// one file system and across one (a copy and a delete per file).
class RenameKillTest : public ::testing::TestWithParam<bool> {};

TEST_P(RenameKillTest, AKilledMoveFinishesWhenRunAgain) {
  const bool crossing = GetParam();
  testing_support::SmallDisk disk("4m");
  if (crossing && !disk.Mounted()) GTEST_SKIP() << disk.Why();
  constexpr int n = 8;
  for (const int k : {0, 1, n / 2, n - 1}) {
    SCOPED_TRACE(k);
    TempDir src, local;
    const std::string destination = crossing ? disk.Path() + "/moved" : local.File("moved");
    const auto files = WriteSeries(src.File("bone"), 0, n, 1, 4);
    RenameRequest r = Copy(src.File("bone0000.tif"), destination, 0, n);
    r.move = true;

    ASSERT_TRUE(RunKilledBeforeFile(r, k));

    const std::string journal = src.File("bone_renaming.txt");
    const std::vector<RenamePair> pairs = ReadRenameJournal(journal);
    ASSERT_EQ(pairs.size(), size_t(3 + n));  // the companions and every file
    int both = 0, moved = 0;
    for (int i = 0; i < n; ++i) {
      const std::string from = platform::FormatC("%s%04d.tif", src.File("bone").c_str(), i);
      const std::string to = platform::FormatC("%s%04d.tif", destination.c_str(), i);
      EXPECT_EQ(pairs[size_t(3 + i)].from, from);
      EXPECT_EQ(pairs[size_t(3 + i)].to, to);
      const bool old = platform::IsFile(from), now = platform::IsFile(to);
      ASSERT_TRUE(old || now) << i;
      both += old && now;
      moved += now;
      EXPECT_EQ(ReadBytes(now ? to : from), files.at(from)) << i;
    }
    EXPECT_LE(both, 1);
    EXPECT_EQ(moved, k);

    const RenameOutcome again = RunRename(r);
    EXPECT_EQ(again.failures, 0) << again.summary;
    EXPECT_FALSE(platform::PathExists(journal));
    for (int i = 0; i < n; ++i) {
      const std::string from = platform::FormatC("%s%04d.tif", src.File("bone").c_str(), i);
      EXPECT_FALSE(platform::IsFile(from)) << i;
      EXPECT_EQ(ReadBytes(platform::FormatC("%s%04d.tif", destination.c_str(), i)), files.at(from)) << i;
    }
    for (const platform::FoundFile& f : platform::FindFiles(platform::FolderOf(destination), "*"))
      if (!f.isFolder) platform::RemoveFile(platform::JoinPath(platform::FolderOf(destination), f.name));
  }
}

INSTANTIATE_TEST_SUITE_P(WithinAndAcrossFileSystems, RenameKillTest, ::testing::Bool());

TEST(RenameDataset, AKilledCopyLeavesOnlyCompleteFiles) {
  TempDir src, dst;
  const auto files = WriteSeries(src.File("bone"), 0, 6, 1, 4);
  ASSERT_TRUE(RunKilledBeforeFile(Copy(src.File("bone0000.tif"), dst.File("copy"), 0, 6), 3));
  const auto found = platform::FindFiles(dst.Path(), "*");
  EXPECT_EQ(found.size(), 4u);  // three images and the log, each complete
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ReadBytes(platform::FormatC("%s%04d.tif", dst.File("copy").c_str(), i)),
              files.at(platform::FormatC("%s%04d.tif", src.File("bone").c_str(), i)));
  EXPECT_EQ(platform::FindFiles(src.Path(), "*").size(), 7u);
}

// A list-mode scan's frames ("scan~FFFF~") have no logs of their own: the scan's log ("scan.log") describes
// them. Copied or moved frame by frame under a new prefix, the copy gets it as "lmren.log" and is
// recognised as the scan was, with its acquisition record; a move leaves the log with the frames not yet
// moved and takes it with the last.
TEST(RenameDataset, TheFramesOfAScanTakeTheScansLog) {
  constexpr int kFrames = 3, kImages = 4;
  const std::string log = "[System]\r\nScanner=TARVOLT1172A\r\n[Acquisition]\r\nObject to Source (mm)=100\r\nUse 360 Rotation=YES\r\n"
                          "Rotation Step (deg)=45\r\nImage Pixel Size (um)=10\r\n";
  const auto recognised = [](const std::string& file, AcquisitionRecord& acquisition) {
    DatasetInfo info{};
    std::string messages;
    EXPECT_EQ(IdentifyDataset(file, &info, messages, 1, &acquisition, nullptr, nullptr, 4, 1), 1) << messages;
    return info;
  };
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    TempDir src, dst;
    for (int frame = 0; frame < kFrames; ++frame)
      for (int n = 0; n < kImages; ++n) {
        std::vector<uint8_t> pixels(8 * 4, uint8_t(10 * frame + n));
        int32_t err = 0;
        WriteBmp(platform::FormatC("%s~%04d~%04d.bmp", src.File("scan").c_str(), frame, n).c_str(), pixels.data(), 8,
                 4, 10, 10, 256, nullptr, nullptr, &err, 1);
      }
    testing_support::WriteText(src.File("scan.log"), log);
    AcquisitionRecord before{}, after{};
    const DatasetInfo original = recognised(src.File("scan~0001~0000.bmp"), before);
    ASSERT_EQ(original.iDatasetType, kDatasetShadowListMode);
    for (int frame = 0; frame < kFrames; ++frame) {
      const std::string segment = platform::FormatC("~%04d~", frame);
      RenameRequest r = Copy(src.File("scan" + segment + "????.bmp"), dst.File("lmren" + segment), 0, kImages);
      r.move = move;
      const RenameOutcome outcome = RunRename(r);
      ASSERT_EQ(outcome.failures, 0) << outcome.summary;
      EXPECT_EQ(testing_support::ReadText(dst.File("lmren.log")), log);
      // The scan's log stays as long as a frame of it is left to be moved.
      EXPECT_EQ(platform::IsFile(src.File("scan.log")), !move || frame + 1 < kFrames) << frame;
    }
    const DatasetInfo copy = recognised(dst.File("lmren~0001~0000.bmp"), after);
    EXPECT_EQ(copy.iDatasetType, kDatasetShadowListMode);
    EXPECT_EQ(copy.nBins, original.nBins);
    EXPECT_EQ(copy.iTotalSeq, original.iTotalSeq);
    EXPECT_EQ(after.rotationStep, before.rotationStep);
    EXPECT_EQ(after.objectToSource, 100.0f);
    EXPECT_EQ(platform::FindFiles(dst.Path(), "*").size(), size_t(kFrames * kImages + 1));
  }
}

// A destination that is not a regular file (a named pipe another program reads) is never replaced nor
// opened: the run is refused with its name before anything changes, whether it is an image's name or the
// log's, in a copy and in a move.
TEST(RenameDataset, APipeAtTheDestinationRefusesTheRunAndStays) {
  for (const char* name : {"out0002.tif", "out.log"})
    for (const bool move : {false, true}) {
      SCOPED_TRACE(std::string(name) + (move ? " move" : " copy"));
      TempDir src, dst;
      const auto files = WriteSeries(src.File("bone"), 0, 5, 1, 4);
      const std::string pipe = dst.File(name);
      ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
      // Held open for reading without waiting: a writer would neither block nor go unseen.
      const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      RenameRequest r = Copy(src.File("bone0000.tif"), dst.File("out"), 0, 5);
      r.move = move;
      const RenameOutcome outcome = RunRename(r);
      EXPECT_TRUE(outcome.refused);
      EXPECT_EQ(outcome.summary,
                "Cannot rename/copy onto " + pipe + ": it is a named pipe, not a regular file.\nNo file is changed.");
      struct stat st {};
      ASSERT_EQ(stat(pipe.c_str(), &st), 0);
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      char byte = 0;
      EXPECT_LE(read(reader, &byte, 1), 0) << "something was written into the pipe";
      close(reader);
      EXPECT_EQ(platform::FindFiles(dst.Path(), "*").size(), 1u);
      for (const auto& [path, bytes] : files) EXPECT_EQ(ReadBytes(path), bytes);
    }
}
