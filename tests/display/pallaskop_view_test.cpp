// The view with a recording frame: pane visibility per viewing mode, input locks, the message
// handlers (highlight, point of interest, zoom request, profile curve), the profile curves, the
// commands with their states, background drags and the wheel, and fitting into a tiny client.
#include "display/pallaskop_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "../document/document_fixture.h"
#include "recording_view_frame.h"
#include "display/view_messages.h"
#include "ui/curve_set.h"

namespace {

// The fixture builds a document around `host`, which records the calls it receives as strings; the
// frame gets nine profile curves before the view is created.
class ViewTest : public DocumentTest {
 protected:
  // Curve 0 serves as the profile and curves 1 to 8 as channel curves, so exactly nine are needed
  // before the view binds them.
  void SetUp() override {
    doc = MakeDocument(&host);
    curves.aCurves.resize(9);
    frame.profileCurves = &curves;
    view = std::make_unique<CPallaskopView>(doc.get(), &frame);
    view->resize(400, 300);
    view->show();
  }
  // A 3D dataset of 100 x 80 x 60 in viewing mode 2 with COR and SAG shown.
  void Load3D() {
    CPallaskopDoc& d = *doc;
    MutableDataset(d).ViewingMode = 2;
    MutableDataset(d).b3DLoaded = 1;
    d.EditPrefs([&](Preferences& p) { p.bShowCoronal = p.bShowSagittal = 1; });
    MutableDataset(d).iVolWidth = 100;
    MutableDataset(d).iVolHeight = 80;
    MutableDataset(d).iNrSlice = 60;
    MutableDataset(d).fPixelSizeX = MutableDataset(d).fPixelSizeY = MutableDataset(d).fPixelSizeZ = 5;
    MutableDataset(d).bMultiSlice = 1;
    d.EditPrefs([&](Preferences& p) {
      p.bAlternativeLayout = 1;  // COR below TRA
      p.bFitToScreen = 0;
    });
    MutableView(d).iZoomPercent = 100;
    view->ResetPanes();
  }
  // Exact match against any recorded call, in any position.
  bool Called(const std::string& line) const {
    return std::find(host.calls.begin(), host.calls.end(), line) != host.calls.end();
  }
  // Wheel and mouse events go to the scroll area's viewport, where it receives them.
  void Wheel(int delta) {
    QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &e);
  }
  // The event's button is always the left one; `held` is passed as the buttons held, NoButton for
  // a release.
  void Mouse(QEvent::Type type, QPoint p, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(p), view->viewport()->mapToGlobal(QPointF(p)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &e);
  }

  // `view` is declared last, so it is destroyed first, while the document, curves and frame it
  // points to still exist; `frame` can take `host` because base members are built before these.
  std::unique_ptr<CPallaskopDoc> doc;
  CurveSet curves;
  RecordingViewFrame frame{host};
  std::unique_ptr<CPallaskopView> view;
};

// Order TRA, COR, SAG, 2D, Info, matching the `shown` field of the cases.
std::array<bool, 5> Shown(CPallaskopView& v) {
  return {!v.paneTra.isHidden(), !v.paneCor.isHidden(), !v.paneSag.isHidden(), !v.pane2D.isHidden(),
          !v.paneInfo.isHidden()};
}

}  // namespace

TEST_F(ViewTest, PaneVisibilityPerViewingMode) {
  struct Case {
    int mode;
    bool loaded, reading, cor, sag, info;
    const char* file;
    std::array<bool, 5> shown;
  };
  // Fields in order: mode, 3D loaded, reading, show COR, show SAG, info pane on, file name,
  // expected panes; the two mode-1 rows differ only in the file name.
  const Case cases[] = {
      {0, true, false, true, true, true, "abcd", {false, false, false, false, false}},
      {1, false, false, false, false, false, "abcd", {false, false, false, true, false}},
      {1, false, false, false, false, false, "abc", {false, false, false, false, false}},
      {2, true, false, true, true, true, "", {true, true, true, false, true}},
      {2, true, true, true, true, true, "", {true, false, false, false, false}},
      {3, false, true, true, false, false, "", {true, false, false, false, false}},
      {2, true, false, false, true, false, "", {true, false, true, false, false}},
      {4, false, false, true, true, true, "", {false, false, false, true, false}},
      {6, false, false, false, false, false, "", {false, false, false, true, false}},
      {5, false, true, true, false, true, "", {true, true, false, false, false}},
      {7, false, false, false, true, true, "", {true, false, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MutableDataset(*doc).ViewingMode = c.mode;
    MutableDataset(*doc).b3DLoaded = c.loaded;
    MutableBusy(*doc).ReadingFlag = c.reading;
    doc->EditPrefs([&](Preferences& p) {
      p.bShowCoronal = c.cor;
      p.bShowSagittal = c.sag;
    });
    MutableDataset(*doc).annotation.paneOn = c.info ? 1 : 0;
    MutableDataset(*doc).sFileName = c.file;
    view->UpdatePaneVisibility();
    EXPECT_EQ(Shown(*view), c.shown);
  }
}

TEST_F(ViewTest, ResetAndLayoutPlaceTheThreeViews) {
  Load3D();
  EXPECT_EQ(view->paneCor.Model().iPaneType, kPaneXZ);
  EXPECT_EQ(view->paneSag.Model().iPaneType, kPaneZY);
  EXPECT_EQ(view->paneInfo.Model().iPaneType, kPaneInfo);
  EXPECT_EQ(view->paneCor.Model().dib.GetDimensions().cy, 60);
  EXPECT_EQ(view->paneSag.Model().dib.GetDimensions().cx, 60);
  // At 100% zoom the 100 x 80 TRA image is shown 100 x 80, 5 pixels from the left.
  EXPECT_EQ(view->paneTra.geometry(), QRect(5, view->paneTra.y(), 100, 80));
  // 5 margin + 100 width + 5 gap puts SAG at x = 110.
  EXPECT_EQ(view->paneSag.geometry().left(), 110);
  // QRect::bottom is top + height - 1, hence the + 1 before the 5-pixel gap that puts COR below
  // TRA.
  EXPECT_EQ(view->paneCor.geometry().top(), view->paneTra.geometry().bottom() + 1 + 5);
  EXPECT_TRUE(Called("SetStatusText 5|Zoom 100%"));
  EXPECT_TRUE(Called("UpdateScaleBar 1 5"));
}

TEST_F(ViewTest, FitIntoAClientWithoutRoomChangesNothing) {
  Load3D();
  doc->EditPrefs([&](Preferences& p) { p.bFitToScreen = 1; });
  MutableView(*doc).iZoomPercent = 100;
  view->resize(12, 12);
  // Calls recorded by the resize are dropped, so only those made by LayoutPanes are inspected.
  host.calls.clear();
  view->LayoutPanes();
  EXPECT_EQ(doc->View().iZoomPercent, 100);
  for (const std::string& call : host.calls) EXPECT_EQ(call.find("Zoom"), std::string::npos) << call;
}

TEST_F(ViewTest, LockPaneInputLeavesThe2DPaneFree) {
  // With only the second flag set, the three 3D panes get a non-zero lock mask and the 2D pane
  // none; a call with only the first flag set clears them again.
  view->LockPaneInput(false, true, false, false, false);
  EXPECT_NE(view->paneTra.Model().iLockMask, 0);
  EXPECT_NE(view->paneCor.Model().iLockMask, 0);
  EXPECT_NE(view->paneSag.Model().iLockMask, 0);
  EXPECT_EQ(view->pane2D.Model().iLockMask, 0);
  EXPECT_TRUE(view->InputLocked());
  view->LockPaneInput(true, false, false, false, false);
  EXPECT_EQ(view->paneTra.Model().iLockMask, 0);
  EXPECT_FALSE(view->InputLocked());
}

TEST_F(ViewTest, HighlightFollowsThePaneType) {
  Load3D();
  // WParam 1 lights COR and not TRA; 4 leaves both COR and SAG dark.
  platform::SendWindowMessage(view.get(), view_messages::UpdateHighlightStatus(), 1, 0);
  EXPECT_EQ(view->paneCor.Model().bHighlighted, 1);
  EXPECT_EQ(view->paneTra.Model().bHighlighted, 0);
  platform::SendWindowMessage(view.get(), view_messages::UpdateHighlightStatus(), 4, 0);
  EXPECT_EQ(view->paneCor.Model().bHighlighted, 0);
  EXPECT_EQ(view->paneSag.Model().bHighlighted, 0);
  MutableDataset(*doc).ViewingMode = 1;
  platform::SendWindowMessage(view.get(), view_messages::UpdateHighlightStatus(), 0, 0);
  EXPECT_EQ(view->paneTra.Model().bHighlighted, 0);
}

TEST_F(ViewTest, PointOfInterestPerViewingMode) {
  int32_t xy[2] = {11, 22};
  // Each send clears the call log and the point, and passes 33 as the WParam, which is the z of
  // the point.
  const auto send = [&](uint32_t message, platform::LParam l) {
    host.calls.clear();
    MutableView(*doc).iPoiX = MutableView(*doc).iPoiY = MutableView(*doc).iPoiZ = 0;
    return platform::SendWindowMessage(view.get(), message, 33, l);
  };
  // These modes neither set the point nor make any frame call.
  for (const int mode : {0, 1, 4, 6}) {
    MutableDataset(*doc).ViewingMode = mode;
    send(view_messages::UpdateImageView(), reinterpret_cast<platform::LParam>(xy));
    EXPECT_EQ(doc->View().iPoiX, 0) << mode;
    EXPECT_TRUE(host.calls.empty()) << mode;
  }
  // Modes 2 and 3 stop the animation and hand the point to the document (which, without a volume,
  // keeps no point); a null pair is ignored before anything happens.
  for (const int mode : {2, 3}) {
    MutableDataset(*doc).ViewingMode = mode;
    for (const uint32_t message : {view_messages::UpdateImageView(), view_messages::UpdatePKImageView()}) {
      EXPECT_EQ(send(message, reinterpret_cast<platform::LParam>(xy)), 0);
      EXPECT_TRUE(Called("StopAnimation 0"));
    }
    send(view_messages::UpdateImageView(), 0);
    EXPECT_TRUE(host.calls.empty());
  }
  for (const int mode : {5, 7}) {
    MutableDataset(*doc).ViewingMode = mode;
    send(view_messages::UpdateImageView(), reinterpret_cast<platform::LParam>(xy));
    // Modes 5 and 7 pass x and y from the pair and z from the WParam to the frame.
    EXPECT_TRUE(Called("ShowRegistrationPoint 11 22 33")) << mode;
  }
}

TEST_F(ViewTest, LayerShiftGoesToTheVisibleRegistrationPane) {
  // dx = -0.005 pixels in the COR view (wParam -5 x 4 + 1), dy = 0.250.
  const auto send = [&](int mode, int64_t w) {
    MutableDataset(*doc).ViewingMode = mode;
    host.calls.clear();
    platform::SendWindowMessage(view.get(), view_messages::ShiftImageView(), platform::WParam(w), 250);
  };
  // Neither registration pane is visible yet, so this first send must produce no call.
  send(5, -5 * 4 + 1);
  EXPECT_TRUE(host.calls.empty());  // the 3D registration pane is not visible
  host.visiblePanes = {FramePane::kRegistration2D, FramePane::kRegistration3D};
  send(5, -5 * 4 + 1);
  // Mode 5 goes to the 3D registration with pane code 1, dx = -5 / 1000 and dy = 250 / 1000.
  EXPECT_EQ(host.calls, std::vector<std::string>{"NudgeRegistration 3 1 -0.005 0.250"});
  send(4, -5 * 4 + 1);  // the 2D registration takes the X-Y view's shift only
  EXPECT_TRUE(host.calls.empty());
  // 7 * 4 carries pane code 0 and dx = 0.007.
  send(4, 7 * 4);
  EXPECT_EQ(host.calls, std::vector<std::string>{"NudgeRegistration 2 0 0.007 0.250"});
  // These modes send nothing, even though both registration panes are visible.
  for (const int mode : {1, 2, 3, 6, 7}) {
    send(mode, 7 * 4);
    EXPECT_TRUE(host.calls.empty()) << mode;
  }
}

TEST_F(ViewTest, LayoutGivesThePanesTheScaleBarAndTheViewBars) {
  Load3D();
  // The first scale bar value is the pixel size of 5 set by Load3D.
  EXPECT_FLOAT_EQ(doc->Dataset().annotation.scaleBar[0], 5.0f);
  EXPECT_FLOAT_EQ(doc->Dataset().annotation.scaleBar[1], 1.0f);
  for (CImageWinEx* pane : {&view->paneTra, &view->paneCor, &view->paneSag}) {
    EXPECT_EQ(pane->Model().bAnnotationBar, 1);
    EXPECT_EQ(pane->Model().pAnnotation, &doc->Dataset().annotation);
  }
  EXPECT_EQ(view->paneInfo.Model().bAnnotationBar, 0);
  MutableDataset(*doc).ViewingMode = 1;  // a 2D image without a file name: the empty layout hides the bar
  MutableDataset(*doc).iWidth2D = 50;
  MutableDataset(*doc).iHeight2D = 40;
  MutableDataset(*doc).fPixelSize2DX = MutableDataset(*doc).fPixelSize2DY = 5;
  MutableDataset(*doc).sFileName = "a";
  view->LayoutPanes();
  EXPECT_EQ(doc->Dataset().annotation.scaleBar[0], 0.0f);
  EXPECT_EQ(doc->Dataset().annotation.scaleBar[1], 0.0f);
}

TEST_F(ViewTest, MatchedColourBarLabelsTheColourLimits) {
  Load3D();
  MutableDataset(*doc).imgInfo.biBitCount = 16;
  MutableView(*doc).fWindowLow = 0;
  MutableView(*doc).fWindowHigh = 2550;
  MutableDataset(*doc).annotation.paneOn = 1;
  host.colourLow = 10;
  host.colourHigh = 200;
  // expected[0] is formatted without the colour limits, expected[1] with them; both have four
  // texts, and only the first two are compared.
  std::string expected[2][4];
  for (const int limits : {0, 1})
    ASSERT_TRUE(doc->FormatDisplayRange(expected[limits][0], expected[limits][1], expected[limits][2],
                                        expected[limits][3], limits != 0));
  // The two versions must differ, or the choice per option below could not be seen.
  ASSERT_NE(expected[0][0], expected[1][0]);
  for (const int option : {0, 1, 2, 3}) {
    MutableDataset(*doc).annotation.colorBarOption = option;
    view->ApplyValueMapping(false);
    // Options 0 and 2 label the colour limits set on the host (10 and 200); options 1 and 3 use
    // the texts formatted without them.
    const int limits = option == 0 || option == 2 ? 1 : 0;
    EXPECT_EQ(doc->Dataset().annotation.rangeTexts[0], expected[limits][0]) << option;
    EXPECT_EQ(doc->Dataset().annotation.rangeTexts[1], expected[limits][1]) << option;
  }
}

TEST_F(ViewTest, ZoomRequestStepsTheZoom) {
  Load3D();
  // The steps fit 10 percent per unit, with a negative LParam zooming in: 100 - 10 * (-3) = 130,
  // then 130 - 10 * 2 = 110; 0 changes nothing.
  platform::SendWindowMessage(view.get(), view_messages::ModifyZoomAll(), 0, -3);
  EXPECT_EQ(doc->View().iZoomPercent, 130);
  platform::SendWindowMessage(view.get(), view_messages::ModifyZoomAll(), 0, 2);
  EXPECT_EQ(doc->View().iZoomPercent, 110);
  platform::SendWindowMessage(view.get(), view_messages::ModifyZoomAll(), 0, 0);
  EXPECT_EQ(doc->View().iZoomPercent, 110);
}

TEST_F(ViewTest, ProfileCurveStates) {
  Load3D();
  view->BindProfileCurves(false);
  struct Case {
    int a;
    bool paneVisible;
    int points;
    bool visibleAfter;
    bool curveKept;
  };
  const Case cases[] = {
      {40, true, 200, true, false},   // a new line: the old profile goes, the pane stays for the new one
      {20, false, 200, false, false}, // re-sampled while the pane is closed: dropped
      {20, true, 200, true, true},    // re-sampled with the pane open: shown
      {10, true, 200, false, false},  // cleared: the pane hides
      {0, false, 200, true, true},    // a profile of 200 points opens the pane
      {0, true, 3, false, true},      // 3 points are too few: the pane hides
      {0, false, 2, false, true},
  };
  // Each case sets the frame's visible panes, the point count of curve 0 and fresh kept lines on
  // COR and TRA before sending a + 1 as the WParam.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " visible " + std::to_string(c.paneVisible) + " points " +
                 std::to_string(c.points));
    host.visiblePanes.clear();
    if (c.paneVisible) host.visiblePanes.insert(FramePane::kProfile);
    curves.aCurves[0].AllocatePoints(c.points, true);
    view->paneCor.Model().pKeptLine =
        std::make_unique<CROILine>(ISize{100, 60}, IPoint{1, 1}, IPoint{50, 50}, 1, 1, 1);
    view->paneTra.Model().pKeptLine =
        std::make_unique<CROILine>(ISize{100, 80}, IPoint{1, 1}, IPoint{50, 50}, 1, 1, 1);
    platform::SendWindowMessage(view.get(), view_messages::UpdateCurveWindow(), platform::WParam(c.a + 1), 0);
    EXPECT_EQ(host.IsPaneVisible(FramePane::kProfile), c.visibleAfter);
    EXPECT_EQ(curves.aCurves[0].HasPoints(), c.curveKept);
    // Whatever the case, the TRA pane's kept line is gone after the message.
    EXPECT_EQ(view->paneTra.Model().pKeptLine, nullptr);  // the other panes' lines go
  }
}

TEST_F(ViewTest, ProfileLengthText) {
  Load3D();
  view->BindProfileCurves(false);
  curves.aCurves[0].AllocatePoints(200, true);
  host.calls.clear();
  platform::SendWindowMessage(view.get(), view_messages::UpdateCurveWindow(), 0, 0);
  // 200 pixels at pixel size 5 give 1000 um; the range runs from 0 to 199, one less than the point
  // count.
  EXPECT_TRUE(Called("SetProfileLengthText| 1000.000um (200pixels)"));
  EXPECT_TRUE(Called("SetProfileRange 0 199 0 255 0"));
  view->paneTra.Model().fPixelSizeX = 0.5f;
  platform::SendWindowMessage(view.get(), view_messages::UpdateCurveWindow(), 0, 0);
  // With an X pixel size of 0.5, 200 pixels give 100 um, shown here as 100000 nm.
  EXPECT_TRUE(Called("SetProfileLengthText| 100000.000nm (200pixels)"));
  view->paneTra.Model().fPixelSizeX = view->paneTra.Model().fPixelSizeY = 100;
  platform::SendWindowMessage(view.get(), view_messages::UpdateCurveWindow(), 0, 0);
  // At 100 in both directions, 200 pixels give 20000 um, shown as 20 mm.
  EXPECT_TRUE(Called("SetProfileLengthText| 20.000mm (200pixels)"));
}

TEST_F(ViewTest, BindProfileCurvesAndClearProfile) {
  view->BindProfileCurves(false);
  // Every image pane shares curve 0 as its profile and curves 1 to 8 as its channel curves.
  for (CImageWinEx* pane : view->ImagePanes()) {
    EXPECT_EQ(pane->Model().pProfileCurve, &curves.aCurves[0]);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(pane->Model().pChannelCurves[i], &curves.aCurves[i + 1]);
  }
  EXPECT_EQ(view->pane2D.Model().pCompareCurve, &curves.aCurves[1]);
  curves.aCurves[0].AllocatePoints(50, true);
  host.visiblePanes.insert(FramePane::kProfile);
  view->pane2D.Model().pKeptLine = std::make_unique<CROILine>(ISize{10, 10}, IPoint{1, 1}, IPoint{5, 5}, 1, 1, 1);
  // false empties the profile and drops kept lines but leaves the profile pane open; true also
  // hides it.
  view->ClearProfile(false);
  EXPECT_FALSE(curves.aCurves[0].HasPoints());
  EXPECT_TRUE(host.IsPaneVisible(FramePane::kProfile));
  EXPECT_EQ(view->pane2D.Model().pKeptLine, nullptr);
  view->ClearProfile(true);
  EXPECT_FALSE(host.IsPaneVisible(FramePane::kProfile));
}

TEST_F(ViewTest, CommandStates) {
  struct Case {
    int mode;
    int zoom;
    bool fit;
    int id;
    bool enabled, checked;
  };
  // Zoom-in is disabled in mode 0; zoom-out is disabled at 1% and enabled at 2%; actual size is
  // checked and disabled at 100% without fit; navigate is enabled in mode 1 only.
  const Case cases[] = {
      {0, 100, false, kCmdZoomIn, false, false},    {1, 100, false, kCmdZoomIn, true, false},
      {1, 1, false, kCmdZoomOut, false, false},     {1, 2, false, kCmdZoomOut, true, false},
      {0, 100, false, kCmdFitOnScreen, false, false}, {2, 100, true, kCmdFitOnScreen, true, true},
      {2, 100, false, kCmdActualSize, false, true}, {2, 90, false, kCmdActualSize, true, false},
      {2, 100, true, kCmdActualSize, true, false},  {1, 100, false, kCmdNavigate, true, false},
      {2, 100, false, kCmdNavigate, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " mode " + std::to_string(c.mode));
    MutableDataset(*doc).ViewingMode = c.mode;
    MutableView(*doc).iZoomPercent = c.zoom;
    doc->EditPrefs([&](Preferences& p) { p.bFitToScreen = c.fit; });
    const ViewCommandState s = view->OnUpdateCommand(c.id, false);
    EXPECT_TRUE(s.handled);
    EXPECT_EQ(s.enabled, c.enabled);
    EXPECT_EQ(s.checked, c.checked);
  }
  // An id the view does not know is reported as not handled.
  EXPECT_FALSE(view->OnUpdateCommand(12345, false).handled);
}

TEST_F(ViewTest, NavigateIsNeverUpdatedInTheIdlePass) {
  MutableDataset(*doc).ViewingMode = 1;
  host.calls.clear();
  // With the idle flag set, navigate is not handled and no frame call is made; only the explicit
  // update stops the animation.
  EXPECT_FALSE(view->OnUpdateCommand(kCmdNavigate, true).handled);
  EXPECT_TRUE(host.calls.empty());
  view->OnUpdateCommand(kCmdNavigate, false);
  EXPECT_TRUE(Called("StopAnimation 100"));
  host.calls.clear();
  view->OnCommand(kCmdNavigate);
  // The command stops the animation before asking the frame to navigate.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"StopAnimation 100", "QuickNavigate -1"}));
}

TEST_F(ViewTest, ZoomCommandsClearFit) {
  Load3D();
  doc->EditPrefs([&](Preferences& p) { p.bFitToScreen = 1; });
  view->OnCommand(kCmdFitOnScreen);
  MutableView(*doc).iZoomPercent = 15;
  // Zooming in from 15% gives 20% and switches fit off, as does actual size below.
  view->OnCommand(kCmdZoomIn);
  EXPECT_EQ(doc->View().iZoomPercent, 20);
  EXPECT_EQ(doc->Prefs().bFitToScreen, 0);
  doc->EditPrefs([&](Preferences& p) { p.bFitToScreen = 1; });
  view->OnCommand(kCmdActualSize);
  EXPECT_EQ(doc->View().iZoomPercent, 100);
  EXPECT_EQ(doc->Prefs().bFitToScreen, 0);
}

TEST_F(ViewTest, WheelZoomsOneStepEachWay) {
  Load3D();
  Wheel(-120);
  EXPECT_EQ(doc->View().iZoomPercent, 110);
  // A delta of 240 still moves a single step, so only the sign counts; 0 leaves the zoom
  // unchanged.
  Wheel(240);
  EXPECT_EQ(doc->View().iZoomPercent, 100);
  Wheel(0);
  EXPECT_EQ(doc->View().iZoomPercent, 100);
}

TEST_F(ViewTest, BackgroundDrags) {
  Load3D();
  // The layout fits the client: no drag.
  Mouse(QEvent::MouseButtonPress, QPoint(390, 290), Qt::LeftButton);
  EXPECT_FALSE(view->Dragging());
  Mouse(QEvent::MouseButtonRelease, QPoint(390, 290), Qt::NoButton);
  // Zoomed: an automatic drag scrolls and ends in normal mode.
  MutableView(*doc).iZoomPercent = 400;
  view->LayoutPanes();
  const int x0 = view->horizontalScrollBar()->value(), y0 = view->verticalScrollBar()->value();
  Mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
  // 102 is the automatic drag started by a press while the content is larger than the client.
  EXPECT_EQ(view->InteractionMode(), 102);
  Mouse(QEvent::MouseMove, QPoint(80, 90), Qt::LeftButton);
  // Scrolling runs against the pointer: a move of (-20, -10) raises the scroll values by 20 and
  // 10.
  EXPECT_EQ(view->horizontalScrollBar()->value(), x0 + 20);
  EXPECT_EQ(view->verticalScrollBar()->value(), y0 + 10);
  Mouse(QEvent::MouseButtonRelease, QPoint(80, 90), Qt::NoButton);
  EXPECT_EQ(view->InteractionMode(), 0);
  // In hand mode the drag returns to hand mode; the panes hand their mouse to the view.
  view->OnCommand(kCmdHandMode);
  EXPECT_EQ(view->paneTra.Model().iHandMode, 1);
  Mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
  // In hand mode the press gives mode 2 and the release returns to 1, not 0.
  EXPECT_EQ(view->InteractionMode(), 2);
  Mouse(QEvent::MouseButtonRelease, QPoint(100, 100), Qt::NoButton);
  EXPECT_EQ(view->InteractionMode(), 1);
  // With automatic hand mode disabled a press outside hand mode does nothing.
  view->OnCommand(kCmdHandMode);
  doc->EditPrefs([&](Preferences& p) { p.bNoAutoHandMode = 1; });
  Mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
  // With automatic hand mode disabled, a press outside hand mode starts no drag and leaves the
  // mode at 0.
  EXPECT_FALSE(view->Dragging());
  EXPECT_EQ(view->InteractionMode(), 0);
}
