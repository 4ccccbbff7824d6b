// The "3D dist" pane over a document in 3D viewing: adding points at the cross-hair, the list and its
// distances, going to a point, removing, saving and loading point lists, and the pane's window.
#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "document/distance_geometry.h"
#include "platform/prompts.h"
#include "test_support.h"
#include "ui/beep.h"
#include "view_fixtures.h"
#include "voi_export/distance_dlg.h"
#include "voi_export/voi_services.h"

using namespace view_fixtures;

namespace {

class DistancePaneTest : public ViewDocumentTest {
 protected:
  void SetUp() override {
    Load(Source::kMemory8);
    MutableDataset(*doc).iVolWidth = W, MutableDataset(*doc).iVolHeight = H, MutableDataset(*doc).iNrSlice = D;
    MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 10;
    MutableDataset(*doc).iSeqFirst = 40000, MutableDataset(*doc).iSeqStep = 1, MutableDataset(*doc).iSeqCount = D;
    MutableDataset(*doc).imgInfo.biWidth = W, MutableDataset(*doc).imgInfo.biHeight = H;
    MutableDataset(*doc).sFileName = dir.File("scan40000.tif");
    MutableDataset(*doc).nSeqDigits = 5;
    InstallVoiServices(*doc, [this] { return &dialog.Pane(); });
    previousBeep = SetBeepHook([this](int f, int ms) { beeps.push_back(f * 1000 + ms); });
  }
  void TearDown() override { SetBeepHook(previousBeep); }

  void Poi(int x, int y, int z) { MutableView(*doc).iPoiX = x, MutableView(*doc).iPoiY = y, MutableView(*doc).iPoiZ = z; }
  DistancePointsPane& pane() { return dialog.Pane(); }
  std::vector<std::string> Column(int c) const {
    std::vector<std::string> texts;
    for (int i = 0; i < dialog.list->topLevelItemCount(); ++i)
      texts.push_back(dialog.list->topLevelItem(i)->text(c).toStdString());
    return texts;
  }

  C3DDistDlg dialog{[this] { return doc.get(); }};
  std::vector<int> beeps;
  BeepHook previousBeep;
};

TEST_F(DistancePaneTest, AddedPointsAreKeptAtFullResolutionAndListedWithTheirDistances) {
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2, MutableDataset(*doc).iResizeZ = 1;
  Poi(0, 0, 10);
  doc->OnAddDistancePoint();
  EXPECT_TRUE(host.visiblePanes.count(FramePane::kDistance3D));  // shown with the first point
  Poi(3, 4, 10);  // 6 and 8 full-resolution pixels away: 100 um
  doc->OnAddDistancePoint();
  ASSERT_EQ(doc->View().distancePoints.size(), 2u);
  const DistancePoint second = doc->View().distancePoints[1];
  EXPECT_EQ(second.x, 6);
  EXPECT_EQ(second.y, 8);
  EXPECT_EQ(second.z, 40010);
  EXPECT_EQ(host.calls.back(), "SetStatusText 2|3D-dist origin: (6,8,40010)");
  // The new point is highlighted and the cross-hair went there.
  EXPECT_EQ(Column(0), (std::vector<std::string>{"   1: (0, 0, 40010)", "* 2: (6, 8, 40010)"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"100.000 um", " 0 "}));
  EXPECT_EQ(dialog.SelectedRow(), 1);
  // Clicking the first row moves the cross-hair there.
  Poi(5, 5, 5);
  pane().OnPointClick(0);
  EXPECT_EQ(doc->View().iPoiX, 0);
  EXPECT_EQ(doc->View().iPoiZ, 10);
  EXPECT_EQ(Column(1)[1], "100.000 um");

  // While the document reads, no point is added and the status text is cleared.
  MutableBusy(*doc).ReadingFlag = 1;
  doc->OnAddDistancePoint();
  EXPECT_EQ(doc->View().distancePoints.size(), 2u);
  EXPECT_EQ(host.calls.back(), "SetStatusText 2|");
}

TEST_F(DistancePaneTest, APointOutsideTheVoiBeepsAndLeavesTheCrossHair) {
  MutableDataset(*doc).ViewingMode = kView3DVoi;
  MutableDataset(*doc).iVoiOriginX = 100, MutableDataset(*doc).iVoiOriginY = 50, MutableDataset(*doc).iVoiOriginZ = 4;
  MutableView(*doc).distancePoints = {{110, 60, 40006, 0}, {90, 60, 40006, 0}};
  Poi(1, 1, 1);
  pane().GoToPoint(1);
  EXPECT_EQ(beeps, std::vector<int>{4000100});
  EXPECT_EQ(doc->View().iPoiX, 1);
  EXPECT_EQ(pane().Highlighted(), 1);
  // The point inside the VOI is gone to without a beep.
  pane().GoToPoint(0);
  EXPECT_EQ(beeps.size(), 1u);
  EXPECT_EQ(pane().Highlighted(), 0);
}

TEST_F(DistancePaneTest, ThreeHundredPointsRefillAndRemovingThePointsHighlightFallsBack) {
  std::vector<DistancePoint> points;
  for (int i = 0; i < 300; ++i) points.push_back({i % W, i % H, 40000 + i % D, 0});
  MutableView(*doc).distancePoints = points;
  pane().GoToPoint(299);
  EXPECT_EQ(dialog.list->topLevelItemCount(), 300);
  EXPECT_EQ(pane().Highlighted(), 299);
  EXPECT_EQ(Column(0)[299].substr(0, 5), "*300:");

  // Removing the highlighted point 0 highlights the next one, which becomes point 0.
  pane().GoToPoint(0);
  dialog.list->topLevelItem(0)->setSelected(true);
  dialog.remove->click();
  EXPECT_EQ(doc->View().distancePoints.size(), 299u);
  EXPECT_EQ(pane().Highlighted(), 0);
  EXPECT_EQ(Column(0)[0], "* 1: (1, 1, 40001)");
  EXPECT_EQ(doc->View().iPoiX, 1);

  // Removing the last remaining point leaves an empty list and does not move the cross-hair.
  MutableView(*doc).distancePoints.resize(1);
  pane().FillPointList(0);
  Poi(7, 7, 7);
  pane().OnRemovePoint(0);
  EXPECT_TRUE(doc->View().distancePoints.empty());
  EXPECT_EQ(dialog.list->topLevelItemCount(), 0);
  EXPECT_EQ(doc->View().iPoiX, 7);
}

TEST_F(DistancePaneTest, PointListsSaveAndLoadWithHighSequenceNumbers) {
  MutableView(*doc).distancePoints = {{3, 4, 40000, 0}, {0, 0, 40022, 0}};
  pane().FillPointList(0);
  const std::string path = dir.File("scan_PointList.csv");
  {
    platform::PromptScript script;
    script.AnswerFile({path}).AnswerMessage(platform::kIdOk);
    dialog.saveAs->click();
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[0].file.fileName, path);  // the dataset's own list is proposed
    EXPECT_EQ(script.Asked()[1].message.text, "\n2 points is recorded in " + path + ".");
    EXPECT_EQ(script.Asked()[1].message.title, "Succeeded!");
  }
  // Loaded back in place of the list, sequence 40000 and above survive.
  MutableView(*doc).distancePoints.clear();
  std::string messages;
  EXPECT_EQ(pane().LoadPointList(true, &path, messages), 2) << messages;
  ASSERT_EQ(doc->View().distancePoints.size(), 2u);
  EXPECT_EQ(doc->View().distancePoints[1].z, 40022);
  EXPECT_EQ(doc->View().iPoiZ, 0);  // went to point 0

  // "Load ...", No to keeping the points, a list whose points all lie outside the dataset's sequence
  // range (another dataset's): the list stays as it was, the cross-hair too, and the box says why.
  MutableDataset(*doc).iSeqFirst = 0;
  Poi(5, 5, 5);
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo).AnswerFile({path}).AnswerMessage(platform::kIdOk);
    dialog.load->click();
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[0].message.text, "There are 2 points on the list. Do you want to keep them during loading?");
    EXPECT_EQ(script.Asked()[2].message.text,
              "The 2 point(s) in " + path + " lie outside this dataset.\nThe list is left as it was.");
  }
  EXPECT_EQ(doc->View().distancePoints.size(), 2u);
  EXPECT_EQ(dialog.list->topLevelItemCount(), 2);
  EXPECT_EQ(doc->View().iPoiZ, 5);

  // The command finds the dataset's own list while the pane is hidden and the list empty, and asks.
  MutableDataset(*doc).iSeqFirst = 40000;
  MutableView(*doc).distancePoints.clear();
  host.visiblePanes.clear();
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdYes);
  doc->OnAddDistancePoint();
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "2 Point(s) have been defined for this dataset.\nLoad them instead of recording the point giving by the "
            "cross-hair?");
  EXPECT_EQ(doc->View().distancePoints.size(), 2u);
  EXPECT_TRUE(host.visiblePanes.count(FramePane::kDistance3D));
}

TEST_F(DistancePaneTest, SavingWithoutPointsOrIntoAReadOnlyFileSaysSo) {
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  dialog.saveAs->click();
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text, "There is no point recorded!");

  MutableView(*doc).distancePoints = {{3, 4, 40000, 0}};
  const std::string path = dir.File("locked.csv");
  testing_support::WriteText(path, "old");
  chmod(path.c_str(), 0444);
  script.AnswerFile({path}).AnswerMessage(platform::kIdOk);
  dialog.saveAs->click();
  EXPECT_EQ(script.Asked().back().message.text,
            "Failed saving point information in file: \n" + path + ".\nError. No point is recorded.");
  EXPECT_EQ(testing_support::ReadText(path), "old");

  // A file of the open dataset is refused with the same texts and keeps its bytes.
  const std::string image = doc->Dataset().sFileName;
  testing_support::WriteText(image, "image bytes");
  script.AnswerFile({image}).AnswerMessage(platform::kIdOk);
  dialog.saveAs->click();
  EXPECT_EQ(script.Asked().back().message.text,
            "Failed saving point information in file: \n" + image + ".\nError. No point is recorded.");
  EXPECT_EQ(testing_support::ReadText(image), "image bytes");
}

TEST_F(DistancePaneTest, TheViewCommandTogglesThePaneOnlyWhenItHasSomethingToShow) {
  doc->OnViewDistancePoints();
  EXPECT_FALSE(host.visiblePanes.count(FramePane::kDistance3D));  // no point
  MutableView(*doc).distancePoints = {{3, 4, 40000, 0}};
  doc->OnViewDistancePoints();
  EXPECT_TRUE(host.visiblePanes.count(FramePane::kDistance3D));
  doc->OnViewDistancePoints();
  EXPECT_FALSE(host.visiblePanes.count(FramePane::kDistance3D));
  MutableDataset(*doc).ViewingMode = kView3DVoi;
  MutableView(*doc).fInPlaneAngle = 10;
  doc->OnViewDistancePoints();
  EXPECT_FALSE(host.visiblePanes.count(FramePane::kDistance3D));
}

TEST_F(DistancePaneTest, TheWindowKeepsItsButtonsAboveTheBottomAsItGrows) {
  C3DDistDlg d([this] { return doc.get(); });
  d.show();
  const int gap = d.text->geometry().top() - d.list->geometry().bottom();
  d.resize(400, 420);
  QApplication::processEvents();
  EXPECT_EQ(d.height() - (d.saveAs->y() + d.saveAs->height()), 20);
  EXPECT_EQ(d.text->geometry().top() - d.list->geometry().bottom(), gap);
  d.resize(400, 100);  // too small: the list keeps at least 30 pixels and nothing moves
  QApplication::processEvents();
  EXPECT_GE(d.list->height(), 30);
  EXPECT_EQ(d.height() - (d.saveAs->y() + d.saveAs->height()), 20 + 100 - 420);
}

// Narrower than its template, the window takes the list and the text to the right margin and spreads
// the buttons over the list's width; wide again, everything is back at the template's places.
TEST_F(DistancePaneTest, TheWindowFitsItsControlsAcrossANarrowWidth) {
  C3DDistDlg d([this] { return doc.get(); });
  d.show();
  QApplication::processEvents();
  const auto places = [&d] {
    std::vector<QRect> r{d.list->geometry(), d.text->geometry()};
    for (QPushButton* b : {d.remove, d.removeAll, d.load, d.saveAs}) r.push_back(b->geometry());
    return r;
  };
  const std::vector<QRect> laidOut = places();
  for (const int width : {345, 250, 120}) {
    SCOPED_TRACE(width);
    d.resize(width, d.height());
    QApplication::processEvents();
    const int margin = laidOut[0].left();
    EXPECT_EQ(d.list->geometry().right() + 1, width - margin);
    EXPECT_EQ(d.text->geometry().right() + 1, width - margin);
    QPushButton* row[] = {d.remove, d.removeAll, d.load, d.saveAs};
    EXPECT_EQ(row[0]->x(), margin);
    EXPECT_LE(row[3]->geometry().right() + 1, width - margin);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(row[i]->y(), laidOut[size_t(2 + i)].y());
      EXPECT_LE(row[i]->width(), laidOut[2].width());
      if (i > 0) EXPECT_GE(row[i]->x(), row[i - 1]->geometry().right() + 3);  // a gap of at least 2 pixels
    }
  }
  d.resize(laidOut[0].right() + 40, d.height());
  QApplication::processEvents();
  EXPECT_EQ(places(), laidOut);
}

}  // namespace
