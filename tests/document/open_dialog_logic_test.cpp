// The open dialog's decisions: down-sampling factors, and what a selected file fills in.
#include <gtest/gtest.h>

#include "document/open_dialog_logic.h"
#include "platform/qt/prompt_service.h"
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
  dialog.FileOk();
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
  dialog.FileOk();
  EXPECT_EQ(dialog.IsOpenAs2D(), 1);
  testing_support::WriteText(dir.Path() + "/notes.txt", "x");
  EXPECT_FALSE(dialog.UpdateSelection(dir.Path() + "/notes.txt"));
  EXPECT_EQ(dialog.sImageSize, "");
  EXPECT_FALSE(dialog.openAsEnabled);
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

// ---- the dialog itself, offscreen ----

#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>

#include "document/open_dialog.h"
#include "qt_wait.h"

namespace {

// The names the dialog lists in its folder under the current filter.
QStringList Listed(COpenDialog& dialog) {
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  QStringList names;
  if (!view) return names;
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row)
    names << view->model()->index(row, 0, root).data().toString();
  names.sort();
  return names;
}

TEST(OpenDialog, ThePanelFollowsTheSelectionAndFiltersIgnoreCase) {
  TempDir dir;
  WriteTiffSeries(dir.Path(), "SCAN", 3, 20, 10, 1, Flat);
  for (int i = 0; i < 3; ++i) {
    const std::string from = dir.Path() + "/SCAN" + FormatSequenceIndex(i, 4, 0) + ".tif";
    std::rename(from.c_str(), (dir.Path() + "/SCAN" + FormatSequenceIndex(i, 4, 0) + ".TIF").c_str());
  }
  WriteTiffSeries(dir.Path(), "film", 1, 8, 6, 1, Flat);
  std::rename((dir.Path() + "/film0000.tif").c_str(), (dir.Path() + "/film.iif").c_str());
  testing_support::WriteText(dir.Path() + "/notes.txt", "x");

  OpenDialogLogic logic;
  logic.InitDialog();
  platform::FileDialogRequest request;
  request.title = OpenDialogLogic::Title();
  request.initialFolder = dir.Path();
  request.filter = OpenDialogLogic::Filter();
  request.filterIndex = 5;
  COpenDialog dialog(logic, request);
  dialog.resize(760, 620);
  dialog.show();
  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  testing_support::ProcessEventsUntil([&] { return Listed(dialog).size() >= 3; });
  EXPECT_EQ(dialog.selectedNameFilter(), "TIFF files (*.tif)");
  EXPECT_EQ(Listed(dialog), (QStringList{"SCAN0000.TIF", "SCAN0001.TIF", "SCAN0002.TIF"}));
  dialog.selectNameFilter(dialog.nameFilters().front());
  testing_support::ProcessEventsUntil([&] { return Listed(dialog).size() >= 4; });
  EXPECT_EQ(Listed(dialog), (QStringList{"SCAN0000.TIF", "SCAN0001.TIF", "SCAN0002.TIF", "film.iif"}));

  // The user clicks a file of the series.
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row)
    if (view->model()->index(row, 0, root).data().toString() == "SCAN0001.TIF")
      view->setCurrentIndex(view->model()->index(row, 0, root));
  testing_support::ProcessEventsUntil([&] { return !dialog.imageSize->text().isEmpty(); }, 3000);
  ASSERT_EQ(logic.sLastPath, dir.Path() + "/SCAN0001.TIF");
  EXPECT_EQ(dialog.imageSize->text(), "Image size: 3x20x10");
  EXPECT_EQ(dialog.openAs->count(), 2);
  EXPECT_EQ(dialog.openAs->itemText(0), "3D view");
  EXPECT_EQ(dialog.openAs->currentText(), "2D view");
  EXPECT_TRUE(dialog.openAs->isEnabled());
  if (const char* shots = std::getenv("PK_SCREENSHOTS")) dialog.grab().save(QString(shots) + "/open_dialog.png");
}

}  // namespace
