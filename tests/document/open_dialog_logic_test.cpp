// The open dialog's decisions: down-sampling factors, and what a selected file fills in.
#include <gtest/gtest.h>

#include "document/open_dialog_logic.h"
#include "platform/prompts.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
using platform::PromptScript;
using testing_support::TempDir;

namespace {

TEST(ResizeFactor, OverallAndPerAxisFactors) {
  struct Case {
    uint64_t voxels, budget;
    float px, py, pz;
    int32_t factor;
  };
  const Case cases[] = {
      {1000, 1000, 1, 1, 1, 1},
      {8000, 1000, 1, 1, 1, 2},
      {8000, 1000, 1, 1, 2, 3},            // cbrt(16) rounds to 3; axes 3, 3, 2 leave 444 voxels
      {8000000000ull, 4096ull * 4096 * 4096, 1, 1, 1, 1},  // within a budget beyond 32 bits
      {8000000000ull, 512ull * 512 * 512, 1, 1, 1, 4},     // 8e9 voxels: counts beyond 32 bits
      {27000, 1000, 0, 0, 0, 3},           // no pixel sizes: the plain cube root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.voxels << " in " << c.budget);
    EXPECT_EQ(CalcResizeFactor(c.voxels, c.budget, c.px, c.py, c.pz), c.factor);
  }
  int32_t x = 0, y = 0, z = 0;
  CalcAxisResizeFactors(&x, &y, &z, 3, 1, 1, 2);
  EXPECT_EQ((std::array<int32_t, 3>{x, y, z}), (std::array<int32_t, 3>{3, 3, 2}));
  CalcAxisResizeFactors(&x, &y, &z, 1, 1, 1, 2);
  EXPECT_EQ((std::array<int32_t, 3>{x, y, z}), (std::array<int32_t, 3>{1, 1, 1}));
  CalcAxisResizeFactors(&x, &y, &z, 4, 0, 1, 2);
  EXPECT_EQ((std::array<int32_t, 3>{x, y, z}), (std::array<int32_t, 3>{4, 4, 4}));
}

uint16_t Flat(int, int, int) { return 100; }

class OpenDialogLogicTest : public ::testing::Test {
 protected:
  TempDir dir;
  OpenDialogLogic dialog;
  void SetUp() override { dialog.InitDialog(); }
};

TEST_F(OpenDialogLogicTest, ASelectedSeriesFillsOpenAsAndTheSizes) {
  const Series series = WriteTiffSeries(dir.Path(), "s", 12, 20, 10, 1, Flat);
  dialog.iVoxelBudget = 1000;  // 2400 voxels: down-sampling is proposed
  dialog.bAlwaysDownsample = 1;
  EXPECT_TRUE(dialog.UpdateSelection(series.first));
  EXPECT_EQ(dialog.sImageSize, "Image size: 12x20x10");
  EXPECT_EQ(dialog.openAsItems, (std::vector<std::string>{"3D view", "2D view"}));
  EXPECT_EQ(dialog.openAsSelection, 1);  // 2D unless loading in 3D is automatic
  EXPECT_TRUE(dialog.openAsEnabled);
  EXPECT_EQ(dialog.Digits(), 4);
  EXPECT_EQ(dialog.bResize, 1);
  EXPECT_EQ(dialog.iResizeFactor, 2);
  EXPECT_EQ(dialog.sNewSize, "New size:  6x10x5");
  dialog.openAsSelection = 0;
  dialog.FileOk(series.first);
  EXPECT_EQ(dialog.IsOpenAs2D(), 0);
  int32_t x = 0, y = 0, z = 0;
  EXPECT_EQ(dialog.GetResizeFactors(&x, &y, &z), 2);
  EXPECT_EQ(x, 2);
  // Not pre-checked without "always down-sample"; unchecked, every factor is 1.
  OpenDialogLogic other;
  other.InitDialog();
  other.iVoxelBudget = 1000;
  other.bAlwaysDownsample = 0;
  EXPECT_TRUE(other.UpdateSelection(series.first));
  EXPECT_EQ(other.bResize, 0);
  EXPECT_EQ(other.spinPosition, 2);
  EXPECT_EQ(other.GetResizeFactors(&x, &y, &z), 1);
}

TEST_F(OpenDialogLogicTest, SingleFilesAndUnknownKindsOpenIn2DOnly) {
  const Series single = WriteTiffSeries(dir.Path(), "one", 1, 8, 6, 1, Flat);
  EXPECT_TRUE(dialog.UpdateSelection(single.first));
  EXPECT_EQ(dialog.sImageSize, "Image size: 8x6");
  EXPECT_EQ(dialog.openAsItems, std::vector<std::string>{"2D view"});
  EXPECT_FALSE(dialog.resizeEnabled);
  dialog.FileOk(single.first);
  EXPECT_EQ(dialog.IsOpenAs2D(), 1);
  testing_support::WriteText(dir.Path() + "/notes.txt", "x");
  EXPECT_FALSE(dialog.UpdateSelection(dir.Path() + "/notes.txt"));
  EXPECT_EQ(dialog.sImageSize, "");
  EXPECT_FALSE(dialog.openAsEnabled);
}

// "Open as" picked by the user holds for every series examined after it that can be viewed in 3D, also
// past a single image and for a name examined only at file OK; without a pick each series gets its
// default.
TEST_F(OpenDialogLogicTest, TheOpenAsPickHoldsForEverySeriesThatCanBeViewedIn3D) {
  const Series bone = WriteTiffSeries(dir.Path(), "bone", 3, 8, 6, 1, Flat);
  const Series tooth = WriteTiffSeries(dir.Path(), "tooth", 4, 8, 6, 1, Flat);
  const Series single = WriteTiffSeries(dir.Path(), "one", 1, 8, 6, 1, Flat);
  dialog.OnSelectionChanged(bone.first);
  EXPECT_EQ(dialog.openAsSelection, 1) << "2D without a pick";
  dialog.OnOpenAsChosen(0);
  dialog.OnSelectionChanged(single.first);
  EXPECT_EQ(dialog.openAsItems, std::vector<std::string>{"2D view"});
  dialog.FileOk(tooth.first);  // named without a selection change
  EXPECT_EQ(dialog.sLastPath, tooth.first);
  EXPECT_EQ(dialog.openAsSelection, 0);
  EXPECT_EQ(dialog.IsOpenAs2D(), 0);
  dialog.OnOpenAsChosen(1);
  dialog.FileOk(bone.first);
  EXPECT_EQ(dialog.IsOpenAs2D(), 1);
  dialog.OnOpenAsChosen(0);
  dialog.FileOk(single.first);
  EXPECT_EQ(dialog.IsOpenAs2D(), 1) << "a single image opens in 2D";
}

TEST_F(OpenDialogLogicTest, ANavigationImageIsOnlyWarnedAbout) {
  WriteTiffSeries(dir.Path(), "bone_spr", 1, 8, 6, 1, Flat);
  const std::string file = dir.Path() + "/bone_spr.tif";
  std::rename((dir.Path() + "/bone_spr0000.tif").c_str(), file.c_str());
  PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  EXPECT_TRUE(dialog.UpdateSelection(file));
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "Warning: the selected file is one of the intermediate/navigation file(_spr.). ");
  EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
}

}  // namespace
