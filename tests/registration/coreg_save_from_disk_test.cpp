// The save at original resolution through the reslicing engine and the document's reader (the hooks the
// pane gives it), over an earlier save of target, reference and difference into the same folder: ended
// by the system at each rename, refused a rename, and stopped half way, the folder never holds a series
// that mixes the two saves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "coreg_save_fixtures.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "progress_script.h"
#include "registration/coreg_disk_hooks.h"
#include "rename_fault.h"

namespace {

using namespace coreg_fixtures;

const char* const kSeries[] = {"tar__Tar", "ref__Ref", "tar__Diff"};

// Two 16-bit sources of 16 x 12 x 10 on disk, saved at original resolution in the original data range
// (TIFF) with their difference.
class CoRegSaveFromDisk : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(v.WriteSources()); }

  // All 10 slices as registered; or the second save: a VOI of the slices 2..5 with the target shifted by
  // 2 pixels, so that its images and logs differ from the first's and the first's other images are surplus.
  CoRegSaveOutcome Save(bool second) {
    CoRegSavePlan plan = PlanOf(v.s, v.Out(), {second ? 1 : 0, 1, 1, 0, 1, 1});
    if (second) {
      plan.box.voi = true;
      plan.box.start = {0, 0, 2};
      plan.box.size = {16, 12, 4};
    }
    v.s.regTransform.shiftX = second ? 2.0f : 0.0f;
    return SaveOriginalResolution(v.s, plan, DocumentResliceHooks(doc, v.s.rgbToGrey));
  }
  // Saves and returns what the folder holds; the save must succeed.
  std::map<std::string, std::string> Saved(bool second) {
    const CoRegSaveOutcome out = Save(second);
    EXPECT_EQ(out.failures, 0) << out.errors;
    return SeriesDigests(v.Out());
  }
  // The folder's hidden entries: staging folders and locks that a save left.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(v.Out()))
      if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().filename().string());
    return names;
  }
  static std::map<std::string, std::string> Of(const std::map<std::string, std::string>& folder, const char* series) {
    std::map<std::string, std::string> files;
    for (const auto& [name, digest] : folder)
      if (name.rfind(series, 0) == 0) files[name] = digest;
    return files;
  }

  // The numbers of the series' images.
  static std::vector<int> Numbers(const std::map<std::string, std::string>& folder, const std::string& series) {
    std::vector<int> numbers;
    for (const auto& [name, digest] : folder) {
      int number = -1;
      if (name.rfind(series, 0) == 0 && name.size() == series.size() + 8 && name.ends_with(".tif") &&
          std::sscanf(name.c_str() + series.size(), "%4d", &number) == 1)
        numbers.push_back(number);
    }
    return numbers;
  }

  DiskSave v{2};
  CPallaskopDoc doc{nullptr};
  ProgressScript quiet;  // the engine's progress windows, never stopped
};

// The second save ended by the system at each rename it makes, over the first: at every one each series
// in the folder is the first save's whole, the second's whole, or without a log; the next save run to
// its end leaves exactly what the second leaves in a folder of its own, the difference made from the new
// target and reference.
TEST_F(CoRegSaveFromDisk, ASaveEndedAtAnyRenameLeavesEachSeriesEarlierNewOrWithoutLog) {
  PK_REQUIRE_TOOL("strace");
  const auto second = Saved(true);
  ASSERT_EQ(second.size(), 3u * 4 + 3 + 2);  // images, logs and the resliced series' navigation images
  const auto first = Saved(false);
  ASSERT_EQ(first.size(), 3u * 10 + 3 + 2);
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("ended at rename " + std::to_string(n));
    ASSERT_EQ(Saved(false), first);
    const auto outcome = testing_support::RunWithRenameFault(n, "signal=SIGKILL", [&] {
      return Save(true).failures == 0 ? 0 : 1;
    });
    ASSERT_TRUE(outcome.started);
    if (outcome.Exited(0)) break;
    ASSERT_TRUE(outcome.Killed()) << outcome.status;
    const auto now = SeriesDigests(v.Out());
    for (const char* series : kSeries) {
      const auto files = Of(now, series);
      EXPECT_TRUE(files == Of(first, series) || files == Of(second, series) || !files.count(series + std::string(".log")))
          << series << ": " << files.size() << " files";
    }
    EXPECT_EQ(Saved(true), second);
    ASSERT_LT(n, 300);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(n, 3 * 4 + 3);  // the moves into place alone
  EXPECT_TRUE(Leftovers().empty());
}

// An earlier image the user made immutable, one that the second save leaves surplus and one that a new
// difference image replaces: the move that would take it is refused, the save fails with the system's
// reason, and the folder holds the first save whole again, nothing of the second's left.
TEST_F(CoRegSaveFromDisk, ARefusedRenameLeavesTheEarlierSeriesWholeAndSaysWhy) {
  const auto first = Saved(false);
  for (const char* image : {"tar__Tar0009.tif", "tar__Diff0003.tif"}) {
    SCOPED_TRACE(image);
    const std::string path = v.Out() + image;
    if (testing_support::RunTool({"chattr", "+i", path}).exitCode != 0) GTEST_SKIP() << "chattr +i refused";
    const CoRegSaveOutcome out = Save(true);
    testing_support::RunTool({"chattr", "-i", path});
    EXPECT_GT(out.failures, 0);
    EXPECT_NE(out.errors.find(path + " Possible reason: Operation not permitted. The earlier files are in place again."),
              std::string::npos)
        << out.errors;
    EXPECT_EQ(out.errors.find(".coreg-saving-"), std::string::npos) << out.errors;
    EXPECT_EQ(out.stateText,
              "Save target OK. Save reference OK. Difference image: 4 files saved. Nothing of this save has been kept.");
    EXPECT_TRUE(out.series.empty());
    EXPECT_TRUE(out.firstWritten.empty());
    EXPECT_EQ(SeriesDigests(v.Out()), first);
    EXPECT_TRUE(Leftovers().empty());
  }
}

// Stopped half way through the reference over an earlier save: until the Stop the folder holds the
// earlier save whole; then the whole new target, and the reference and difference images written before
// the Stop as series of their own, under logs that say so; none of the earlier images stays among them.
TEST_F(CoRegSaveFromDisk, AStopHalfWayOverAnEarlierSaveKeepsWhatItWroteUnderLogsSayingSo) {
  const auto first = Saved(false);
  std::map<std::string, std::string> atTheStop;
  CoRegSaveOutcome out;
  {
    ProgressScript stop(8, 2);  // the reference's window
    stop.WhenStopped([&] { atTheStop = SeriesDigests(v.Out()); });
    v.s.regTransform.shiftX = 2.0f;
    out = SaveOriginalResolution(v.s, PlanOf(v.s, v.Out(), {0, 1, 1, 0, 1, 1}),
                                 DocumentResliceHooks(doc, v.s.rgbToGrey));
  }
  EXPECT_EQ(atTheStop, first);
  EXPECT_TRUE(out.cancelled);
  const auto now = SeriesDigests(v.Out());
  // The whole target of this save: every image moved by the shift.
  const auto target = Of(now, "tar__Tar");
  EXPECT_EQ(target.size(), 10u + 2);
  for (int k = 0; k < 10; ++k) {
    const std::string name = platform::FormatC("tar__Tar%04d.tif", k);
    EXPECT_NE(target.at(name), first.at(name)) << name;
  }
  EXPECT_NE(platform::ReadProfileString(v.Out() + "tar__Tar.log", "Image conversion", "Conversion description", "")
                .find("Transform: 20.000000, 0.000000, 0.000000,"),
            std::string::npos);
  // The stopped reference and its difference: the same numbers from 0, no earlier image after them.
  const std::vector<int> reference = Numbers(now, "ref__Ref");
  ASSERT_GE(reference.size(), 2u);
  ASSERT_LT(reference.size(), 10u);
  EXPECT_EQ(reference.front(), 0);
  EXPECT_EQ(reference.back(), int(reference.size()) - 1);
  EXPECT_EQ(Numbers(now, "tar__Diff"), reference);
  const int k = int(reference.size());
  for (const char* series : {"ref__Ref", "tar__Diff"}) {
    const std::string description =
        platform::ReadProfileString(v.Out() + series + ".log", "Image conversion", "Conversion description", "");
    EXPECT_NE(description.find(platform::FormatC("Stopped by the user: %d images, %s0000.tif to %s%04d.tif.", k, series,
                                                 series, k - 1)),
              std::string::npos)
        << description;
  }
  EXPECT_EQ(out.stateText, platform::FormatC("User cancel. Save target OK. Save reference stopped: %d images kept with "
                                             "their log. Difference image: %d files saved.",
                                             k, k));
  EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
