// A click in a pane of a loaded volume, end to end through the view: what the document asks of its host
// and which events it sends, and what the view makes of the events.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

#include "../document/document_fixture.h"
#include "recording_view_frame.h"
#include "../document/view_fixtures.h"
#include "display/pallaskop_view.h"
#include "display/view_messages.h"
#include "platform/qt/window_messages.h"

namespace {

class ViewEventsTest : public view_fixtures::ViewDocumentTest {
 protected:
  void SetUp() override {
    MutableDataset(*doc).iNrSlice = D;
    MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 5;
    view = std::make_unique<CPallaskopView>(doc.get(), &frame);
    doc->Subscribe(&events);
  }
  void TearDown() override { doc->Unsubscribe(&events); }
  // What a left click at (x, y) in the TRA pane showing slice z sends to the view.
  void ClickTra(int x, int y, int z) {
    int32_t xy[2] = {x, y};
    platform::SendWindowMessage(view.get(), view_messages::UpdateImageView(), platform::WParam(z),
                                reinterpret_cast<platform::LParam>(xy));
  }
  RecordingSubscriber events;
  RecordingViewFrame frame{host};
  std::unique_ptr<CPallaskopView> view;
};

TEST_F(ViewEventsTest, AClickInTheTraPaneMakesFewHostCallsAndOneEventOfEachKind) {
  Load(view_fixtures::Source::kMemory8);
  host.calls.clear();
  ClickTra(10, 5, 7);
  EXPECT_EQ(std::vector<int>({doc->View().iPoiX, doc->View().iPoiY, doc->View().iPoiZ}), std::vector<int>({10, 5, 7}));
  // The view asks the frame for the animation's stop and writes the selection status; it takes the
  // slices from the document itself (tests/app/frame_view_test.cpp shows them in the panes).
  EXPECT_EQ(host.calls, (std::vector<std::string>{"StopAnimation 0", "SetStatusText 2|"}));
  EXPECT_EQ(events.events,
            (std::vector<std::string>{"BusyChanged 1", "SlicesCut 7", "BusyChanged 0", "PointMoved 11"}));
  // The view took the point from the document.
  EXPECT_EQ(view->paneTra.Model().iSliceIndex, 7);
  EXPECT_EQ(view->paneCor.Model().iSliceIndex, 5);
  EXPECT_EQ(view->paneSag.Model().iSliceIndex, 10);
  EXPECT_FALSE(view->InputLocked());
}

// The label is the gate's of the held bin: here bins 0 and 1 hold gates 1 and 2 of three (the real loads
// of such sets are in tests/app/frame_pane_setup_test.cpp and tests/app/frame_gates_test.cpp).
TEST_F(ViewEventsTest, TheBinLabelFollowsTheBinEvent) {
  Load(view_fixtures::Source::kMemory8);
  DatasetState& ds = MutableDataset(*doc);
  ds.sChannelLabels = {"first", "early", "late"};
  ds.nBins = 2;
  ds.nBinsTotal = 3;
  ds.binPresent[0] = 2;
  ds.binPresent[1] = 3;
  ASSERT_TRUE(view->paneTra.Model().InitOverlayText(2));
  IDocumentEvents& subscriber = *view;  // as the document tells it
  subscriber.BinChanged(1);
  EXPECT_EQ(view->paneTra.Model().sOverlayText[0], "late");
  subscriber.BinChanged(0);
  EXPECT_EQ(view->paneTra.Model().sOverlayText[0], "early");
  subscriber.BinChanged(9);  // a bin that is not held has no label
  EXPECT_EQ(view->paneTra.Model().sOverlayText[0], "");
}

// The colour scale reaches the panes as DisplayChanged: the type on all four, the tables of the views
// with the limits (here the TRA pane, the one the click filled), a type of -10 keeping each pane's own.
TEST_F(ViewEventsTest, ThePanesTakeTheColourScaleTheDocumentTells) {
  Load(view_fixtures::Source::kMemory8);
  view->ResetPanes();
  ClickTra(10, 5, 7);
  doc->SetColorScale(20, 10, 200, 60);
  EXPECT_EQ(view->pane2D.Model().dib.ColorMapType(), ColorScaleType(20));
  EXPECT_EQ(view->paneSag.Model().dib.ColorMapType(), ColorScaleType(20));
  const CDib& tra = view->paneTra.Model().dib;
  EXPECT_EQ(std::vector<int>({int(tra.ColorMapType()), tra.WindowLow(), tra.WindowHigh()}),
            std::vector<int>({20, 10, 200}));
  doc->SetColorScale(-10, 20, 180, -1);
  EXPECT_EQ(std::vector<int>({int(tra.ColorMapType()), tra.WindowLow(), tra.WindowHigh()}),
            std::vector<int>({20, 20, 180}));
}

// A close empties the panes only when it releases the volume.
TEST_F(ViewEventsTest, ACloseThatReleasesTheVolumeEmptiesThePanes) {
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "released" : "kept");
    Load(view_fixtures::Source::kMemory8);
    view->ResetPanes();
    ClickTra(10, 5, 7);
    ASSERT_TRUE(view->PaneHasImage(DocPane::kTra));
    ASSERT_TRUE(doc->CloseDataset(release ? 1 : 0, 1, 0));
    EXPECT_EQ(view->PaneHasImage(DocPane::kTra), !release);
  }
}

// The ROIs the document sets reach the pane they name; a hidden one keeps its box.
TEST_F(ViewEventsTest, ThePanesShowTheRoisTheDocumentSets) {
  Load(view_fixtures::Source::kMemory8);
  view->ResetPanes();
  PaneRoiSetting roi;
  roi.state = 1;
  roi.editable = true;
  roi.box = {2, 3, 10, 12};
  const auto shown = [&](const CImageWinEx& pane) {
    const CRoi& r = pane.Model().roi;
    return std::vector<int>({r.state, r.editable, r.rect.left, r.rect.top, r.rect.right, r.rect.bottom});
  };
  doc->SetPaneRoi(DocPane::kTra, roi);
  EXPECT_EQ(shown(view->paneTra), std::vector<int>({1, 1, 2, 3, 10, 12}));
  roi.box = {1, 1, 4, 5};
  doc->SetPaneRoi(DocPane::k2D, roi);
  EXPECT_EQ(shown(view->pane2D), std::vector<int>({1, 1, 1, 1, 4, 5}));
  EXPECT_EQ(shown(view->paneTra), std::vector<int>({1, 1, 2, 3, 10, 12})) << "only the pane named";
  PaneRoiSetting hidden;
  hidden.state = 0;
  hidden.stateOnly = true;
  doc->SetPaneRoi(DocPane::kTra, hidden);
  EXPECT_EQ(shown(view->paneTra), std::vector<int>({0, 0, 2, 3, 10, 12}));
}

}  // namespace
