// The document's commands: opening through the open dialog, value units, the enabling of the commands,
// and the VOI viewing mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "document_fixture.h"
#include "document/doc_access.h"
#include "platform/prompts.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
using platform::PromptScript;
using testing_support::TempDir;

namespace {

// Each voxel gets a byte-sized value, e.g. (1,2,3) gives 1 + 26 + 87 = 114. Crop uses the same
// formula to predict what the VOI pages hold.
uint16_t Ramp(int x, int y, int z) { return uint16_t((x + 13 * y + 29 * z) % 256); }

// Each test gets a document whose host reports a main window and whose preferences put temporary
// files in the test's own folder.
class CommandsTest : public DocumentTest {
 protected:
  // The document only hands its main window on (to prompts and progress windows): a token stands for it.
  char windowToken = 0;
  std::unique_ptr<CPallaskopDoc> doc;
  TempDir dir;
  void SetUp() override {
    host.mainWindow = reinterpret_cast<QWidget*>(&windowToken);
    doc = std::make_unique<CPallaskopDoc>(&host, DocumentServices{});
    doc->EditPrefs([&](Preferences& p) {
      p.sTempDir = dir.Path();
      p.bShowRefShadow = 0;
    });
  }
};

// A three-image series is opened first, so the test can show that a refused or cancelled dialog
// leaves that dataset and its 2D mode in place.
TEST_F(CommandsTest, TheOpenDialogRefusesWhileBusyAndLeavesTheDatasetOnCancel) {
  const Series series = WriteTiffSeries(dir.Path(), "kept", 3, 6, 5, 1, Ramp);
  ASSERT_EQ(doc->OpenDataset(series.first.c_str(), -1, 0, 4, false, false), kOpenDone);
  std::string messages;
  // A busy worker count and the reading flag each make the dialog refuse on their own, with the
  // same message; each is reset before the next check.
  MutableJobs(*doc).WorkerBusy = 8;
  EXPECT_FALSE(doc->OpenDatasetWithDialog(messages, 0));
  EXPECT_EQ(messages, "It is already busy reading.");
  MutableJobs(*doc).WorkerBusy = 0;
  MutableBusy(*doc).ReadingFlag = 1;
  EXPECT_FALSE(doc->OpenDatasetWithDialog(messages, 0));
  EXPECT_EQ(messages, "It is already busy reading.");
  MutableBusy(*doc).ReadingFlag = 0;
  {
    // The scripted answers hold only within this block, and the file prompt is cancelled.
    PromptScript script;
    script.Cancel(platform::PromptKind::kFile);
    EXPECT_FALSE(doc->OpenDatasetWithDialog(messages, 0));
    EXPECT_EQ(messages, "File opening is aborted/cancelled.");
    ASSERT_EQ(script.Asked().size(), 1u);
    // The request proposes the current file name and its folder with a trailing slash.
    const auto& request = script.Asked()[0].file;
    EXPECT_EQ(request.title, " Load image/dataset");
    EXPECT_EQ(request.fileName, series.first);
    EXPECT_EQ(request.initialFolder, dir.Path() + "/");
  }
  EXPECT_EQ(doc->Dataset().sFileName, series.first);
  EXPECT_EQ(doc->Dataset().ViewingMode, kView2D);
}

// Both series hold values 1000 to 1500 across their six columns; they differ only in image count.
TEST_F(CommandsTest, TheOpenDialogAsksAgainForAnEmptyNameAndKeepsThePreviewWindowOnlyForSingleFiles) {
  const Series single = WriteTiffSeries(dir.Path(), "one", 1, 6, 5, 2, [](int x, int, int) { return uint16_t(1000 + 100 * x); });
  const Series series = WriteTiffSeries(dir.Path(), "many", 3, 6, 5, 2, [](int x, int, int) { return uint16_t(1000 + 100 * x); });
  std::string messages;
  {
    PromptScript script;
    // The empty first answer makes the dialog ask again, hence two recorded prompts.
    script.AnswerFile({""}).AnswerFile({single.first});
    EXPECT_TRUE(doc->OpenDatasetWithDialog(messages, 0));
    EXPECT_EQ(script.Asked().size(), 2u);
  }
  EXPECT_EQ(doc->Dataset().ViewingMode, kView2D);
  // The single file keeps its preview window, whose high end lies above 1000 with a low end of 0.
  const float previewHigh = doc->View().fWindowHigh;
  EXPECT_GT(previewHigh, 1000.0f);  // the preview's range is kept
  EXPECT_EQ(doc->View().fWindowLow, 0.0f);
  {
    PromptScript script;
    script.AnswerFile({series.first});
    EXPECT_TRUE(doc->OpenDatasetWithDialog(messages, 0));
  }
  // A TIFF series gets the window of all its images, not of the one the preview read.
  EXPECT_NE(doc->View().fWindowHigh, previewHigh);
  EXPECT_EQ(doc->Dataset().sFileName, series.first);
}

// Each of the three unit commands sets ValueUnit and publishes the value-mapping and the
// range-label changes, in that order.
TEST_F(CommandsTest, ValueUnitsAndTheirEnabling) {
  struct Unit {
    void (CPallaskopDoc::*command)();
    int32_t unit;
  };
  for (const Unit u : {Unit{&CPallaskopDoc::OnValueUnitAttenuation, kUnitAttenuation},
                       Unit{&CPallaskopDoc::OnValueUnitHounsfield, kUnitHounsfield},
                       Unit{&CPallaskopDoc::OnValueUnitGrey, kUnitGrey}}) {
    // The subscriber records into host.calls, so the list is cleared after subscribing and holds
    // only the command's events.
    RecordingSubscriber events(&host.calls);
    doc->Subscribe(&events);
    host.calls.clear();
    (doc.get()->*u.command)();
    doc->Unsubscribe(&events);
    EXPECT_EQ(doc->View().ValueUnit, u.unit);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"DisplayChanged value-mapping", "DisplayChanged range-label"}));
  }

  struct Case {
    const char* name;
    int32_t type;
    int8_t inversion;
    float conversionMin, conversionMax, huSlope;
    int32_t loaded, rgb, mode;
    bool composed;  // overlay mode with a 24-bit bitmap in the 2D pane
    bool attenuation, hounsfield, grey;
  };
  // The table expects attenuation only with a non-zero inversion and a conversion minimum below
  // the maximum, and Hounsfield only with a non-zero slope and a positive inversion. Projections
  // allow grey only, and an RGB volume allows none.
  const Case cases[] = {
      {"cross-sections with ranges, in 3D", 20, 1, 0.0f, 0.5f, 2.0f, 1, 0, 2, false, true, true, true},
      {"inverted range", 22, -1, 0.0f, 0.5f, 0.0f, 1, 0, 2, false, true, false, true},
      {"no conversion range", 20, 1, 0.5f, 0.5f, 2.0f, 1, 0, 2, false, false, true, true},
      {"range not valid", 20, 0, 0.0f, 0.5f, 2.0f, 1, 0, 2, false, false, true, true},
      {"single image", 5, 1, 0.0f, 0.5f, 2.0f, 0, 0, 1, false, true, false, true},
      {"projections", 10, 1, 0.0f, 0.5f, 2.0f, 1, 0, 2, false, false, false, true},
      {"RGB volume", 41, 0, 0.0f, 0.0f, 0.0f, 1, 1, 2, false, false, false, false},
      {"composed overlay in 2D", 20, 1, 0.0f, 0.5f, 2.0f, 0, 0, 1, true, true, true, false},
  };
  // The composition leaves a 24-bit bitmap in the 2D pane; an overlay mode with a grey bitmap is no composition.
  host.PaneOf(DocPane::k2D).dib.Create(ISize{4, 4}, 24, ColorScaleType(0), 0, 255, -1, -1, 50, 0, nullptr);
  // Each case sets every field it reads, so the outcome does not depend on the cases before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MutableDataset(*doc).dsInfoOrig.iDatasetType = c.type;
    MutableDataset(*doc).recRecord.valueInversion = c.inversion;
    MutableDataset(*doc).recRecord.conversionMinimum = c.conversionMin;
    MutableDataset(*doc).recRecord.conversionMaximum = c.conversionMax;
    MutableDataset(*doc).recRecord.huSlope = c.huSlope;
    MutableDataset(*doc).b3DLoaded = c.loaded;
    MutableDataset(*doc).bRgbVolume = uint8_t(c.rgb);
    MutableDataset(*doc).ViewingMode = c.mode;
    MutableDataset(*doc).bOverlay = c.composed ? 1 : 0;
    EXPECT_EQ(doc->OnUpdateValueUnitAttenuation().enable, c.attenuation);
    EXPECT_EQ(doc->OnUpdateValueUnitHounsfield().enable, c.hounsfield);
    EXPECT_EQ(doc->OnUpdateValueUnitGrey().enable, c.grey);
  }
  // Overlay stays on from the last case, but with an 8-bit bitmap the 2D pane is not a
  // composition, so grey is enabled again.
  host.PaneOf(DocPane::k2D).dib.Create(ISize{4, 4}, 8, ColorScaleType(0), 0, 255, -1, -1, 50, 0, nullptr);
  EXPECT_TRUE(doc->OnUpdateValueUnitGrey().enable) << "overlay mode, grey 2D pane";
  // The check marks follow ValueUnit: only the current unit's command is checked.
  MutableDataset(*doc).bOverlay = 0;
  MutableView(*doc).ValueUnit = kUnitHounsfield;
  EXPECT_TRUE(doc->OnUpdateValueUnitHounsfield().check);
  EXPECT_FALSE(doc->OnUpdateValueUnitGrey().check);
}

// Every case starts from a loaded volume down-sampled by 2 in VOI mode and changes one condition;
// check follows enable, because the mode is already VOI.
TEST_F(CommandsTest, VoiViewingModeIsOfferedForDownSampledUnrotatedPagedVolumesOnly) {
  struct Case {
    const char* name;
    std::function<void(CPallaskopDoc&)> change;
    bool enable;
  };
  const Case cases[] = {
      {"down-sampled on disk", [](CPallaskopDoc&) {}, true},
      {"not down-sampled", [](CPallaskopDoc& d) { MutableDataset(d).iResizeX = 1; }, false},
      {"rotated", [](CPallaskopDoc& d) { MutableView(d).orient.RotateAboutOwnAxis(0.2f, 2); }, false},
      {"in memory",
       [](CPallaskopDoc& d) {
         MutableDataset(d).pVolume = std::make_unique<VolumeBuffer>();
         d.Dataset().pVolume->AllocateVolume(2, 2, 2, 1, 0, 0, 0, 2, 2, 2, 1);
         MutableDataset(d).bVolumeInRam = 1;
       },
       false},
      {"linked in a session",
       [](CPallaskopDoc& d) { MutableLink(d).LinkOn = 1, MutableLink(d).linkOwn.SessionCode = 101; }, false},
      {"workers running", [](CPallaskopDoc& d) { MutableJobs(d).WorkerBusy = 1; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document per case keeps one case's change out of the next.
    CPallaskopDoc d(&host);
    MutableDataset(d).b3DLoaded = 1;
    MutableDataset(d).iResizeX = 2;
    MutableDataset(d).ViewingMode = kView3DVoi;
    c.change(d);
    const CommandState state = d.OnUpdateVoiViewingMode();
    EXPECT_EQ(state.enable, c.enable);
    EXPECT_EQ(state.check, c.enable);
    // Cleared before d goes out of scope, so its destruction starts with no worker marked busy.
    MutableJobs(d).WorkerBusy = 0;
  }
}

// The 8 images of 16×12 are opened down-sampled by 2 in X and Y, giving a loaded width of 8; the
// VOI pages then hold full-resolution voxels.
class VoiModeTest : public CommandsTest {
 protected:
  Series series;
  void SetUp() override {
    CommandsTest::SetUp();
    series = WriteTiffSeries(dir.Path(), "vol", 8, 16, 12, 1, Ramp);
    // Set before OpenDataset, so the open uses these factors.
    MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2;
    ASSERT_EQ(doc->OpenDataset(series.first.c_str(), 1, 0, 4, false, false), kOpenDone);
    ASSERT_EQ(doc->Dataset().iVolWidth, 8);
  }
  // The full-resolution crop the VOI pages must hold.
  static std::vector<uint8_t> Crop(int x0, int y0, int z0, int w, int h, int d) {
    // Bytes run with X fastest, then Y, then Z, the order the pages are compared in.
    std::vector<uint8_t> bytes;
    for (int z = z0; z < z0 + d; ++z)
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) bytes.push_back(uint8_t(Ramp(x, y, z)));
    return bytes;
  }
};

// The point is given in down-sampled coordinates and the VOI is 8×6×8 full-resolution voxels. For
// point (7,5), full resolution gives (14,10), and the origin is pushed back to (8,6) so that 8+8 =
// 16 and 6+6 = 12 end at the series edge.
TEST_F(VoiModeTest, TheVoiAroundThePointIsLoadedAtFullResolutionAndClosedOnLeaving) {
  struct Case {
    int poiX, poiY, poiZ;
    int originX, originY;
  };
  // Near the start the VOI starts at 0; near the end it is pushed back inside the series.
  for (const Case c : {Case{0, 0, 0, 0, 0}, Case{4, 3, 4, 5, 4}, Case{7, 5, 7, 8, 6}}) {
    SCOPED_TRACE(testing::Message() << c.poiX << "," << c.poiY);
    MutableView(*doc).iPoiX = c.poiX, MutableView(*doc).iPoiY = c.poiY, MutableView(*doc).iPoiZ = c.poiZ;
    host.calls.clear();
    doc->OnVoiViewingMode();
    ASSERT_EQ(doc->Dataset().ViewingMode, kView3DVoi);
    // All 8 images fit in the VOI depth of 8, so the Z origin stays 0 and the point's Z is
    // unchanged.
    EXPECT_EQ(doc->Dataset().iVoiSlicesLoaded, 8);
    EXPECT_EQ(PageBytes(MutableDataset(*doc).memSecond), Crop(c.originX, c.originY, 0, 8, 6, 8));
    // The status shows the full-resolution origin; the position controls show the point relative
    // to the VOI, e.g. 14 - 8 = 6 and 10 - 6 = 4.
    EXPECT_EQ(host.CallsStartingWith("SetStatusText 1").back(),
              "SetStatusText 1|VOI at (" + std::to_string(c.originX) + ", " + std::to_string(c.originY) + ",0)");
    EXPECT_EQ(host.CallsStartingWith("UpdatePositionControls").back(),
              "UpdatePositionControls 1 " + std::to_string(2 * c.poiX - c.originX) + " " +
                  std::to_string(2 * c.poiY - c.originY) + " " + std::to_string(c.poiZ) + " -1");
    // The document moves the point into the VOI itself (the host call only shows it).
    EXPECT_EQ(std::vector<int>({doc->View().iPoiX, doc->View().iPoiY, doc->View().iPoiZ}),
              std::vector<int>({2 * c.poiX - c.originX, 2 * c.poiY - c.originY, c.poiZ}));
    // None of the three cross-section panes shows a ROI while in VOI mode.
    for (DocPane pane : {DocPane::kTra, DocPane::kCor, DocPane::kSag})
      EXPECT_EQ(PaneRoiText(*doc, pane), "PaneRoi " + RecordingHost::PaneName(pane) + " state=0 only");

    // Back to the overview at the same place.
    host.calls.clear();
    // A second call leaves VOI mode: the mode returns to 3D, the pages are freed, and the point
    // goes back to its down-sampled coordinates.
    doc->OnVoiViewingMode();
    EXPECT_EQ(doc->Dataset().ViewingMode, kView3D);
    EXPECT_EQ(doc->Dataset().memSecond.PageCount(), 0);
    EXPECT_EQ(host.CallsStartingWith("SetStatusText 1").back(), "SetStatusText 1|3D(disk):2D resize(2)");
    EXPECT_EQ(host.CallsStartingWith("UpdatePositionControls").back(),
              "UpdatePositionControls 1 " + std::to_string(c.poiX) + " " + std::to_string(c.poiY) + " " +
                  std::to_string(c.poiZ) + " -1");
    EXPECT_EQ(std::vector<int>({doc->View().iPoiX, doc->View().iPoiY, doc->View().iPoiZ}),
              std::vector<int>({c.poiX, c.poiY, c.poiZ}));
  }
}

}  // namespace

namespace {

// Two gated bins of 8 images each, whose names differ only in the gate index.
TEST_F(CommandsTest, AShortLaterBinEndsTheVoiModeLikeAnEmptyOne) {
  for (int gate = 0; gate < 2; ++gate)
    WriteTiffSeries(dir.Path(), "g~#0" + std::to_string(gate) + "02~", 8, 16, 12, 1, Ramp);
  // The down-sampling by 2 is set before the open, so the VOI would need a full-resolution read.
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = 2;
  {
    PromptScript script;
    script.AnswerMessage(platform::kIdYes).AnswerMessage(platform::kIdYes);  // projections in 3D, both bins
    ASSERT_EQ(doc->OpenDataset((dir.Path() + "/g~#0002~0000.tif").c_str(), 1, 0, 4, false, true), kOpenDone);
  }
  ASSERT_EQ(doc->Dataset().nBins, 2);
  // Removing the sixth image of the second bin leaves that bin short, and the VOI read hits the
  // gap.
  std::filesystem::remove(dir.Path() + "/g~#0102~0005.tif");
  PromptScript script;
  script.AnswerMessage(platform::kIdOk);  // the reader's report of the missing image
  host.calls.clear();
  // The failed read ends VOI mode as an empty bin would: the mode stays 3D, the second page set
  // and the first bin's pages hold no pages, and no position update is made.
  doc->OnVoiViewingMode();
  EXPECT_EQ(doc->Dataset().ViewingMode, kView3D);
  EXPECT_EQ(doc->Dataset().memSecond.PageCount(), 0);
  EXPECT_EQ(doc->Dataset().pMemBins2[0].PageCount(), 0);
  EXPECT_TRUE(host.CallsStartingWith("UpdatePositionControls").empty());
}

}  // namespace
