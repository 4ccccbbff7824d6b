// The open dialog, offscreen: its panel follows the selection, its filters ignore case.
#include "app/open_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <cstdio>
#include <cstdlib>

#include "../document/volume_fixtures.h"
#include "qt_wait.h"

using namespace volume_fixtures;
using testing_support::TempDir;

namespace {

uint16_t Flat(int, int, int) { return 100; }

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
