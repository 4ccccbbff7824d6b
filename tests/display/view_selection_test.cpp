// The view's VOI selection and rotation over a document of 100 x 80 x 40 voxels with a recording frame and
// scripted prompts: the three ROIs kept together, the status text, the numeric prompts, VOI files in a log
// and a list file (read back by Python's configparser), and turning the view by commands, messages and
// Euler angles.
#include <QApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "../document/document_fixture.h"
#include "recording_view_frame.h"
#include "../document/view_fixtures.h"
#include "dataset/settings.h"
#include "display/pallaskop_view.h"
#include "document/doc_access.h"
#include "document/view_rotation.h"
#include "voi_export/model/voi_list_file.h"
#include "platform/paths.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/prompt_service.h"

namespace {

bool Same(const IRect& a, const IRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
#define EXPECT_RECT(actual, l, t, r, b)                                                                   \
  EXPECT_TRUE(Same(actual, IRect{l, t, r, b})) << #actual << " = (" << (actual).left << "," << (actual).top \
                                               << ")-(" << (actual).right << "," << (actual).bottom << ")"

class ViewSelectionTest : public DocumentTest {
 protected:
  void SetUp() override {
    doc = MakeDocument(&host);
    CPallaskopDoc& d = *doc;
    MutableDataset(d).ViewingMode = kView3D;
    MutableDataset(d).b3DLoaded = 1;
    MutableDataset(d).iVolWidth = 100, MutableDataset(d).iVolHeight = 80, MutableDataset(d).iNrSlice = 40;
    MutableDataset(d).fPixelSizeX = MutableDataset(d).fPixelSizeY = MutableDataset(d).fPixelSizeZ = 5;
    MutableDataset(d).iSeqStep = 1;
    MutableView(d).iRoiState = 1;
    MutableView(d).iPoiX = 30, MutableView(d).iPoiY = 30, MutableView(d).iPoiZ = 10;
    MutableDataset(d).sFileName = dir.File("scan_0001.tif");
    view = std::make_unique<CPallaskopView>(doc.get(), &frame);
    SetRoi(view->paneTra, {0, 0, 100, 80}, 100, 80);
    SetRoi(view->paneCor, {0, 0, 100, 40}, 100, 40);
    SetRoi(view->paneSag, {0, 0, 40, 80}, 40, 80);
  }
  static void SetRoi(CImageWinEx& pane, IRect rect, int32_t w, int32_t h) {
    const ISize size{w, h};
    pane.Model().roi.shape = kRoiRectangle;
    pane.Model().roi.SetState(1, 1, &rect, &size);
  }
  std::string StatusPane2() const {
    std::string last;
    for (const std::string& call : host.calls)
      if (call.rfind("SetStatusText 2|", 0) == 0) last = call.substr(16);
    return last;
  }
  const CRoi& Roi(CImageWinEx& pane) { return pane.Model().roi; }

  testing_support::TempDir dir;
  std::unique_ptr<CPallaskopDoc> doc;
  RecordingViewFrame frame{host};
  std::unique_ptr<CPallaskopView> view;
};

// x 10..60, y 20..50, z 5..25; reported with resize factors 2, 2, 1; moving the COR ROI moves the TRA ROI's
// and the SAG ROI's horizontal extents only.
TEST_F(ViewSelectionTest, AVoiIsThreeRectanglesThatMoveTogether) {
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2;
  view->SetVoiRects(10, 60, 20, 50, 5, 25);
  EXPECT_RECT(Roi(view->paneTra).rect, 10, 30, 60, 60);
  EXPECT_RECT(Roi(view->paneCor).rect, 10, 15, 60, 35);
  EXPECT_RECT(Roi(view->paneSag).rect, 5, 30, 25, 60);
  EXPECT_EQ(StatusPane2(), "VOI (100x60x20)@(20,40,5)");
  // The point of interest (30, 30, 10) lies inside: all three ROIs editable.
  EXPECT_EQ(Roi(view->paneTra).state, 1);
  EXPECT_EQ(Roi(view->paneSag).state, 1);

  view->paneCor.Model().roi.SetRect({20, 5, 70, 30});
  view->SyncRoiRects(1);
  EXPECT_RECT(Roi(view->paneTra).rect, 20, 30, 70, 60);
  EXPECT_RECT(Roi(view->paneSag).rect, 10, 30, 35, 60);
  EXPECT_EQ(StatusPane2(), "VOI (100x60x25)@(40,40,10)");

  // A point of interest outside the volume leaves the others alone.
  MutableView(*doc).iPoiX = 100;
  view->paneTra.Model().roi.SetRect({0, 30, 50, 60});
  view->SyncRoiRects(0);
  EXPECT_RECT(Roi(view->paneCor).rect, 20, 5, 70, 30);

  MutableView(*doc).iRoiState = 0;
  view->UpdateSelectionStatus(0);
  EXPECT_EQ(StatusPane2(), "");
}

TEST_F(ViewSelectionTest, TheRoiPromptSetsTheBoxOrSaysWhy) {
  MutableDataset(*doc).ViewingMode = kView2D;
  SetRoi(view->pane2D, {0, 0, 50, 50}, 100, 100);
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {"5 7", "10 20"});
    view->ModifyVoiOrRoi();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].values.caption, "Modify ROI manually");
    EXPECT_EQ(script.Asked()[0].values.message, "The ROI is defined on matrix (X x Y): 100 x 100");
    EXPECT_EQ(script.Asked()[0].values.label[0], "ROI offset (0, 50) ");
    EXPECT_EQ(script.Asked()[0].values.value[1], "50  50");
  }
  EXPECT_RECT(Roi(view->pane2D).rect, 5, 73, 15, 93);
  EXPECT_EQ(StatusPane2(), "ROI (10x20)@(5,7)");

  platform::PromptScript script;
  script.AnswerValues(platform::kIdOk).AnswerMessage(platform::kIdOk).AnswerValues(platform::kIdOk, {"1 2", "3 4"});
  view->ModifyVoiOrRoi();
  ASSERT_EQ(script.Asked().size(), 3u);
  EXPECT_EQ(script.Asked()[1].message.text, "\nThe ROI is not modified.\nTry again?");
  EXPECT_EQ(script.Asked()[1].message.title, "Attention!");
  EXPECT_RECT(Roi(view->pane2D).rect, 1, 94, 4, 98);
}

// A typed offset of 7, 8, 9 with resize 2 in x and y is x 3 and y 4 (integer division).
TEST_F(ViewSelectionTest, TheVoiPromptDividesByTheResizeFactors) {
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2;
  view->SetVoiRects(10, 60, 20, 50, 5, 25);
  platform::PromptScript script;
  script.AnswerValues(platform::kIdOk, {"7 8 9", "20 20 10"});
  view->ModifyVoiOrRoi();
  ASSERT_EQ(script.Asked().size(), 1u);
  const platform::ValuePromptRequest& asked = script.Asked()[0].values;
  EXPECT_EQ(asked.caption, "Modify VOI, or save-to/load-from file");
  EXPECT_EQ(asked.message, "VOI is defined on (XxYxZ): 200x160x40");
  EXPECT_EQ(asked.value[0], "20  40  5");
  EXPECT_EQ(asked.checkText[0], "Load VOI from a file");
  EXPECT_TRUE(asked.showCheck[1]);
  EXPECT_RECT(Roi(view->paneTra).rect, 3, 66, 13, 76);
  EXPECT_RECT(Roi(view->paneSag).rect, 9, 66, 19, 76);
  EXPECT_RECT(Roi(view->paneCor).rect, 3, 21, 13, 31);
}

// Saving into the dataset's log writes the record and keeps every other byte; saving a list file writes
// one that configparser reads; loading either sets the same rectangles again.
TEST_F(ViewSelectionTest, AVoiIsSavedToAndLoadedFromALogAndAListFile) {
  PK_REQUIRE_PYTHON("configparser");
  view->SetVoiRects(10, 60, 20, 50, 5, 25);
  const std::string log = dir.File("scan_.log");
  const std::string logText = "[System]\r\nScanner=TARVOLT1172\r\n[Reconstruction]\r\nPixel Size (um)=5.000\r\n";
  testing_support::WriteText(log, logText);
  const std::string vlf = dir.File("box.VLF");
  for (const std::string& path : {log, vlf}) {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {}, {0, 1}).AnswerFile({path});
    view->ModifyVoiOrRoi();
    ASSERT_EQ(script.Asked().size(), 2u) << path;
    EXPECT_EQ(script.Asked()[1].file.fileName, log);
    EXPECT_EQ(script.Asked()[1].file.title, "Keep VOI in a log file or save in a VLF file (*.vlf)");
  }
  const std::string written = testing_support::ReadText(log);
  EXPECT_EQ(written, logText +
                         "[Last-used Parameters]\r\nLast-used General VOI=50.000000, 100.000000, 25.000000; "
                         "250.000000, 150.000000, 100.000000; 500.000000, 400.000000, 200.000000\r\n");
  const auto parsed = testing_support::RunTool({testing_support::kPython, "-c", R"(
import configparser, sys
c = configparser.ConfigParser(); c.optionxform = str
c.read(sys.argv[1])
print(c['Last-used Parameters']['Last-used General VOI'])
v = configparser.ConfigParser(); v.optionxform = str
v.read(sys.argv[2])
d = v['Image Dimension For VOI']
print(d['Global Image Width'], d['Global Image Height'], d['Global Image Slices'], d['Global Pixel Size In Micron Z'])
print(v['VOI List']['ROI 0 Dimension'], v['VOI List']['Number of VOI'])
)", log, vlf});
  EXPECT_EQ(parsed.out,
            "50.000000, 100.000000, 25.000000; 250.000000, 150.000000, 100.000000; 500.000000, 400.000000, 200.000000\n"
            "100 80 40 5.000000\n"
            "0 50 30 20 10 20 5 1\n")
      << parsed.err;

  for (const std::string& path : {log, vlf}) {
    view->SetVoiRects(0, 10, 0, 10, 0, 10);
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {}, {1, 0}).AnswerFile({path});
    view->ModifyVoiOrRoi();
    EXPECT_EQ(script.Asked().size(), 2u) << path;
    EXPECT_RECT(Roi(view->paneTra).rect, 10, 30, 60, 60);
    EXPECT_RECT(Roi(view->paneCor).rect, 10, 15, 60, 35);
  }
}

// A VOI drawn on a volume twice as large asks to continue and is halved; a record without dimensions fails
// the load instead of dividing by zero; a name with another ending never becomes a list file.
TEST_F(ViewSelectionTest, LoadedVoisAreCheckedAndOnlyLogAndVlfFilesAreWritten) {
  const std::string vlf = dir.File("large.vlf");
  const float pixels[3] = {5, 5, 5};
  const int32_t origin[3] = {20, 40, 10}, size[3] = {100, 60, 40}, dims[3] = {200, 160, 80};
  std::string messages;
  ASSERT_TRUE(WriteVoiFile(messages, vlf, pixels, origin, size, dims, nullptr));
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {}, {1, 0}).AnswerFile({vlf}).AnswerMessage(platform::kIdOk);
    view->ModifyVoiOrRoi();
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[2].message.text,
              "The loaded VOI has different global dimensions (200 x 160 x 80 instead of 100 x 80 x 40. Will be "
              "proportionally resized.  \nContinue?");
  }
  EXPECT_RECT(Roi(view->paneTra).rect, 10, 30, 60, 60);
  EXPECT_RECT(Roi(view->paneSag).rect, 5, 30, 25, 60);

  // Without pixel sizes the list file's voxels scale by 0: dimensions of 0.
  WriteIniString(vlf, kVoiDimensionSection, "Global Pixel Size In Micron X", nullptr);
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {}, {1, 0}).AnswerFile({vlf}).AnswerMessage(platform::kIdOk);
    view->ModifyVoiOrRoi();
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[2].message.text,
              "Failed to load VOI from file: large.vlf. \nPossible reason: invalid image dimensions in the VOI "
              "record.\n");
    EXPECT_EQ(script.Asked()[2].message.title, "Error!");
  }
  EXPECT_RECT(Roi(view->paneTra).rect, 10, 30, 60, 60);

  const std::string image = dir.File("scan0001.tif");
  testing_support::WriteText(image, "II*\0 not a VOI file");
  platform::PromptScript script;
  script.AnswerValues(platform::kIdOk, {}, {0, 1}).AnswerFile({image}).AnswerMessage(platform::kIdOk);
  view->ModifyVoiOrRoi();
  ASSERT_EQ(script.Asked().size(), 3u);
  EXPECT_EQ(script.Asked()[2].message.text,
            "Failed saving voi. Possible reason: \n\nOnly log and vlf files are accepted.\n");
  EXPECT_EQ(testing_support::ReadText(image), "II*\0 not a VOI file");
}

// A record whose box runs past its own dimensions (its end beyond 32 bits) fails the load and leaves
// the rectangles: in a log as in a list file.
TEST_F(ViewSelectionTest, ALoadedBoxBeyondItsOwnDimensionsFailsTheLoad) {
  view->SetVoiRects(10, 60, 20, 50, 5, 25);
  const std::string log = dir.File("scan_.log"), vlf = dir.File("box.vlf");
  testing_support::WriteText(log, "[Last-used Parameters]\r\nLast-used General VOI=10737418235,0,0;50,50,50;500,400,200\r\n");
  const float pixels[3] = {5, 5, 5};
  const int32_t origin[3] = {0, 0, 0}, size[3] = {1, 1, 1}, dims[3] = {100, 80, 40};
  std::string messages;
  ASSERT_TRUE(WriteVoiFile(messages, vlf, pixels, origin, size, dims, nullptr));
  ASSERT_TRUE(WriteIniString(vlf, "VOI List", "ROI 0 Dimension", "0 1 1 1 2147483647 0 0"));
  for (const std::string& path : {log, vlf}) {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {}, {1, 0}).AnswerFile({path}).AnswerMessage(platform::kIdOk);
    view->ModifyVoiOrRoi();
    ASSERT_EQ(script.Asked().size(), 3u) << path;
    EXPECT_EQ(script.Asked()[2].message.text,
              "Failed to load VOI from file: " + platform::NameOf(path) +
                  ". \nPossible reason: the VOI lies outside the image dimensions in the VOI record.\n");
    EXPECT_RECT(Roi(view->paneTra).rect, 10, 30, 60, 60);
    EXPECT_RECT(Roi(view->paneCor).rect, 10, 15, 60, 35);
  }
}

class ViewRotationTest : public view_fixtures::ViewDocumentTest {
 protected:
  void SetUp() override {
    MutableDataset(*doc).iNrSlice = D;
    MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 5;
    view = std::make_unique<CPallaskopView>(doc.get(), &frame);
  }
  void Highlight(CImageWinEx& pane) {
    for (CImageWinEx* p : view->ImagePanes()) p->Model().bHighlighted = p == &pane;
  }
  RecordingViewFrame frame{host};
  std::unique_ptr<CPallaskopView> view;
};

TEST_F(ViewRotationTest, CommandsTurnTheHighlightedViewAndResetBringsThePointBack) {
  Load(view_fixtures::Source::kMemory8);
  MutableView(*doc).iPoiX = 10, MutableView(*doc).iPoiY = 5, MutableView(*doc).iPoiZ = 7;
  Highlight(view->paneTra);
  EXPECT_TRUE(view->OnUpdateCommand(kCmdRotateLeft90, false).enabled);
  for (int32_t id : {kCmdRotateLeft90, kCmdRotateLeft90, kCmdRotateLeft90, kCmdRotateRight90})
    EXPECT_TRUE(view->OnCommand(id));
  EXPECT_FLOAT_EQ(doc->View().fInPlaneAngle, 180);
  EXPECT_FALSE(IsFrameTilted(doc->View().orient));
  EXPECT_TRUE(view->OnUpdateCommand(kCmdResetRotation, false).enabled);

  view->OnCommand(kCmdResetRotation);
  view->RotateImageView(30000, 0, nullptr);
  EXPECT_FLOAT_EQ(doc->View().fInPlaneAngle, 30);
  view->OnCommand(kCmdResetRotation);
  EXPECT_FLOAT_EQ(doc->View().fInPlaneAngle, 0);
  EXPECT_FALSE(IsFrameRotated(doc->View().orient));
  EXPECT_EQ(doc->View().iPoiX, 10);
  EXPECT_EQ(doc->View().iPoiY, 5);
  EXPECT_FALSE(view->OnUpdateCommand(kCmdResetRotation, false).enabled);

  // The drag-start notice changes nothing; without a highlighted view the 3D commands do nothing.
  const OrientationFrame before = doc->View().orient;
  view->RotateImageView(45000, 10001, nullptr);
  EXPECT_FLOAT_EQ(doc->View().orient.rotation.w, before.rotation.w);
  Highlight(view->paneInfo);
  EXPECT_FALSE(view->OnUpdateCommand(kCmdRotate180, false).enabled);
}

// With resize factors 2, 2, 1 a z voxel of the cut is half an x voxel: the point of interest keeps its place
// in the volume through a tilt (a quarter turn about y moves its 2.25 x-voxel offset above the centre onto
// the x axis; the bare pixel sizes would make it 4) and comes back after the turn back.
TEST_F(ViewRotationTest, ThePointOfInterestKeepsItsPlaceWithUnequalResizeFactors) {
  Load(view_fixtures::Source::kMemory8);
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2;
  MutableDataset(*doc).fPixelSizeX = MutableDataset(*doc).fPixelSizeY = MutableDataset(*doc).fPixelSizeZ = 10;
  MutableView(*doc).iPoiX = 18, MutableView(*doc).iPoiY = 14, MutableView(*doc).iPoiZ = 15;
  Highlight(view->paneCor);
  view->OnCommand(kCmdRotateLeft90);
  ASSERT_TRUE(IsFrameTilted(doc->View().orient));
  EXPECT_EQ(std::abs(doc->View().iPoiX - 18), 2) << doc->View().iPoiX;
  EXPECT_EQ(doc->View().iPoiY, 14);
  EXPECT_EQ(doc->View().iPoiZ, 11);
  view->OnCommand(kCmdRotateRight90);
  EXPECT_EQ(doc->View().iPoiX, 18);
  EXPECT_EQ(doc->View().iPoiY, 14);
  EXPECT_LE(std::abs(doc->View().iPoiZ - 15), 1);
}

// Reference points are kept at full resolution: with down-sampling 2, 2, 1 and sequence numbers from
// 100, a quarter turn and back brings each one back within one loaded voxel; a point beyond the loaded
// volume is not turned.
TEST_F(ViewRotationTest, FullResolutionReferencePointsComeBackAfterATurnAndBack) {
  Load(view_fixtures::Source::kMemory8);
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2;
  MutableDataset(*doc).iSeqFirst = 100, MutableDataset(*doc).iSeqStep = 1;
  MutableDataset(*doc).iVolWidth = W, MutableDataset(*doc).iVolHeight = H;
  const std::vector<DistancePoint> points = {{30, 20, 110, 0}, {41, 33, 103, 0}, {36, 50, 114, 0},
                                             {2 * W + 5, 4, 105, 0}};
  MutableView(*doc).distancePoints = points;
  Highlight(view->paneCor);
  view->OnCommand(kCmdRotateLeft90);
  ASSERT_TRUE(IsFrameTilted(doc->View().orient));
  EXPECT_NE(doc->View().distancePoints[0].z, points[0].z);  // turned
  view->OnCommand(kCmdRotateRight90);
  const std::vector<DistancePoint>& back = doc->View().distancePoints;
  ASSERT_EQ(back.size(), points.size());
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    EXPECT_LE(std::abs(back[i].x - points[i].x), 2) << i;
    EXPECT_LE(std::abs(back[i].y - points[i].y), 2) << i;
    EXPECT_LE(std::abs(back[i].z - points[i].z), 1) << i;
  }
  EXPECT_EQ(back[3].x, points[3].x);
  EXPECT_EQ(back[3].y, points[3].y);
  EXPECT_EQ(back[3].z, points[3].z);
}

// A tilt of a paged volume asks to load it into memory; Cancel leaves `orient` as it was but refreshes.
TEST_F(ViewRotationTest, ATiltOfAPagedVolumeAsksAndCancelLeavesTheFrame) {
  Load(view_fixtures::Source::kPages16);
  Highlight(view->paneCor);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdCancel);
  view->OnCommand(kCmdRotateLeft90);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "3D rotation requires data being stored in memory.\n 16-bit pixels will be converted into 8-bit using "
            "current range.\n Load it from temp buffer? ");
  EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
  EXPECT_FALSE(IsFrameRotated(doc->View().orient));
  EXPECT_EQ(doc->View().ViewsToRefresh & 7, 0);  // the views were cut again (and the request cleared)
}

// The Euler prompt's tilt refused at the memory question: `orient` goes back to the untilted frame, so the
// paged volume can still be cut.
TEST_F(ViewRotationTest, ARefusedEulerTiltLeavesAPagedVolumeCuttable) {
  Load(view_fixtures::Source::kPages16);
  platform::PromptScript script;
  script.AnswerValues(platform::kIdOk, {"330", "40", "0"}).AnswerMessage(platform::kIdCancel);
  view->OnCommand(kCmdRotateAny);
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[0].values.caption, "Image rotation (defined by Euler angles)");
  EXPECT_FALSE(IsFrameTilted(doc->View().orient));
  EXPECT_EQ(doc->SetPointOfInterest(3, 4, 5, 0, 255, 0), 1);
}

// A rotation that arrives while extraction workers run (under the pump) waits for their join.
TEST_F(ViewRotationTest, ARotationDuringAnExtractionTakesEffectAfterTheJoin) {
  Load(view_fixtures::Source::kMemory8);
  {
    platform::LongOperationScope extraction;
    MutableJobs(*doc).WorkerBusy.store(7);
    view->OnRotateImageView(90000, 0);
    EXPECT_FALSE(IsFrameRotated(doc->View().orient));
    MutableJobs(*doc).WorkerBusy.store(0);
  }
  QApplication::processEvents();
  EXPECT_TRUE(IsFrameRotated(doc->View().orient));
  EXPECT_FLOAT_EQ(doc->View().fInPlaneAngle, 90);
}

}  // namespace
