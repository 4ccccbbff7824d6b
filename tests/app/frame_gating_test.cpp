// The sorting command on the main frame: a list-mode scan opened in 2D, "Image-based Sorting On a Listmode
// Scan" shows the pane with the ROI on the 2D pane, a second command hides it, and a dataset that cannot
// be sorted shows nothing.
#include <QApplication>
#include <QTest>
#include <QTimerEvent>
#include <gtest/gtest.h>

#include "../document/volume_fixtures.h"
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "display/model/voi_selection.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "projection_tools/gating_dlg.h"
#include "test_support.h"
#include "ui/sizing_control_bar_g.h"

namespace {

uint16_t Blob(int x, int y, int z) { return uint16_t((x - 30) * (x - 30) + (y - 30) * (y - 30) < 80 ? 40000 + z * 97 : 9000); }

class FrameGatingTest : public ::testing::Test {
 protected:
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data;
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;

  void SetUp() override {
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    QApplication::processEvents();
  }
  void TearDown() override { frame.SetDocument(nullptr); }
  // 4 frames of 24 projections of 80 x 64, 16-bit, and the scan's log.
  std::string ListModeScan() {
    for (int k = 0; k < 4; ++k)
      volume_fixtures::WriteTiffSeries(data.Path(), "scan~000" + std::to_string(k) + "~", 24, 80, 64, 2, Blob);
    testing_support::WriteText(data.Path() + "/scan.log",
                               "[System]\nScanner=TARVOLT1172A\n[Acquisition]\nRotation Step (deg)=7.5\n"
                               "Use 360 Rotation=NO\nObject to Source (mm)=100\nImage Pixel Size (um)=100\n"
                               "List mode=4\n");
    return data.Path() + "/scan~0000~0000.tif";
  }
};

TEST_F(FrameGatingTest, TheCommandShowsThePaneWithItsRoiAndASecondOneHidesIt) {
  platform::PromptScript quiet;
  ASSERT_EQ(doc.OpenDataset(ListModeScan().c_str(), -1, 0, 4, false, false), kOpenDone);
  ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);
  ASSERT_TRUE(frame.Commands().Issue(32937));
  QApplication::processEvents();
  EXPECT_TRUE(frame.IsPaneVisible(FramePane::kGatingSort));
  EXPECT_TRUE(doc.View().bGatingActive);
  EXPECT_TRUE(doc.View().bRoiShown);
  const GatingRoiList& list = doc.View().gatingRois;
  ASSERT_EQ(list.NrStep, 5);
  // The 2D pane shows the ROI of step 0, exactly the rows the curve sums.
  const CRoi& roi = frame.View()->pane2D.Model().roi;
  EXPECT_EQ(roi.state, 1);
  const IRect expected = PaneRectOfCorner(list, list.pStepX[0], list.pStepY[0]);
  EXPECT_EQ(roi.rect.left, expected.left);
  EXPECT_EQ(roi.rect.top, expected.top);
  EXPECT_EQ(roi.rect.right, expected.right);
  EXPECT_EQ(roi.rect.bottom, expected.bottom);

  // The status line names the ROI shown, and follows it to the next benchmark step and back.
  const auto status = [&](int32_t step) {
    return RoiStatusText(PaneRectOfCorner(list, list.pStepX[size_t(step)], list.pStepY[size_t(step)]), 64);
  };
  EXPECT_EQ(frame.StatusPaneText(2), status(0));
  auto* pane = frame.findChild<CGatingDlg*>();
  ASSERT_NE(pane, nullptr);
  GatingRoiList moved = list;  // step 1 elsewhere than step 0
  moved.pStepX[1] = moved.pStepX[0] + 7;
  moved.pStepY[1] = moved.pStepY[0] + 3;
  doc.SetGatingRois(moved);
  pane->OnNextBenchmark();
  EXPECT_EQ(frame.StatusPaneText(2), status(1));
  pane->OnPreviousBenchmark();
  EXPECT_EQ(frame.StatusPaneText(2), status(0));

  // The numeric edit writes the same entry back; the size applies to every step.
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {"3  4", "20  10"});
    frame.View()->ModifyVoiOrRoi();
    ASSERT_FALSE(script.Asked().empty());
    EXPECT_EQ(script.Asked()[0].values.caption, "ROI for gating: size will be adpated for all");
  }
  EXPECT_EQ(list.pStepX[0], 3);
  EXPECT_EQ(list.pStepY[0], 4);
  EXPECT_EQ(list.iRoiWidth, 20);
  EXPECT_EQ(list.iRoiHeight, 10);

  ASSERT_TRUE(frame.Commands().Issue(32937));
  QApplication::processEvents();
  EXPECT_FALSE(frame.IsPaneVisible(FramePane::kGatingSort));
  EXPECT_FALSE(doc.View().bRoiShown);
  EXPECT_EQ(doc.View().gatingRois.NrStep, 5);  // kept for the next start
}

// The animation shows one projection after the other: the pane, its step text and the status line follow
// each; the bar's own close box (docked) ends the ROI display.
TEST_F(FrameGatingTest, ThePaneFollowsTheAnimationAndTheCloseBoxEndsTheRoi) {
  platform::PromptScript quiet;
  ASSERT_EQ(doc.OpenDataset(ListModeScan().c_str(), -1, 0, 4, false, false), kOpenDone);
  ASSERT_TRUE(frame.Commands().Issue(32937));
  QApplication::processEvents();
  auto* pane = frame.findChild<CGatingDlg*>();
  ASSERT_NE(pane, nullptr);
  ASSERT_EQ(pane->iCurrentPosition, 0);
  frame.StartAnimation();
  ASSERT_TRUE(frame.AnimationRunning());
  for (int32_t tick = 1; tick <= 2; ++tick) {
    QTimerEvent timer(frame.AnimationControl().TimerId());
    QApplication::sendEvent(&frame, &timer);
    const int32_t shown = doc.GatingPosition();
    ASSERT_NE(shown, 0) << tick;
    EXPECT_EQ(pane->iCurrentPosition, shown) << tick;
    EXPECT_EQ(pane->Control(kGcStepEdit)->property("text").toString().toStdString(),
              platform::FormatC("%d^(>1/5)", shown));
    EXPECT_EQ(frame.StatusPaneText(2), RoiStatusText(frame.View()->pane2D.Model().roi.rect, 64));
  }
  frame.StopAnimation(0);

  auto* bar = static_cast<CSizingControlBarG*>(frame.Bar(FramePane::kGatingSort));
  frame.addDockWidget(Qt::RightDockWidgetArea, bar);
  bar->setFloating(false);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_TRUE(bar->isVisible());
  ASSERT_TRUE(doc.View().bRoiShown);
  QTest::mousePress(bar->Caption(), Qt::LeftButton, {}, bar->CloseBoxRect().center());
  QTest::mouseRelease(bar->Caption(), Qt::LeftButton, {}, bar->CloseBoxRect().center());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(doc.View().bRoiShown);
  EXPECT_FALSE(doc.View().bGatingEdit);
  EXPECT_LT(frame.View()->pane2D.Model().roi.state, 1);
  EXPECT_EQ(frame.StatusPaneText(2), "");
}

TEST_F(FrameGatingTest, AScanThatCannotBeSortedShowsNothing) {
  volume_fixtures::WriteTiffSeries(data.Path(), "plain", 4, 16, 16, 2, Blob);
  platform::PromptScript quiet;
  ASSERT_EQ(doc.OpenDataset((data.Path() + "/plain0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
  ASSERT_TRUE(frame.Commands().Issue(32937));
  EXPECT_FALSE(frame.IsPaneVisible(FramePane::kGatingSort));
  EXPECT_FALSE(doc.View().bGatingActive);
}

}  // namespace
