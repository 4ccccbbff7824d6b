// The image-control pane's position controls without a window: slider positions and button texts, the
// sluggish-slider rule, busy sliders, the T slider's choice of bin, quick navigation and the SPR click.
#include <gtest/gtest.h>

#include "nav_pane_support.h"
#include "document/doc_access.h"

namespace {

TEST_F(NavPaneTest, SlidersAreInvertedAndButtonsShowFileNumbers) {
  Volume(100, 80, 200);
  logic.UpdatePositionControls(true, 10, 20, 199, -1);
  EXPECT_EQ(controls[kNavSliderZ].pos, 0);   // the top shows slice 199
  EXPECT_EQ(controls[kNavSliderY].pos, 59);
  EXPECT_EQ(controls[kNavSliderX].pos, 89);
  logic.OnVScroll(kNavSliderZ, kScrollThumbPosition, 0);
  EXPECT_EQ(services.calls.back(), "SetPointOfInterest 50 40 199 1 0 1");
  logic.OnVScroll(kNavSliderZ, kScrollThumbPosition, 199);
  EXPECT_EQ(services.calls.back(), "SetPointOfInterest 50 40 0 1 0 1");
  EXPECT_TRUE(services.Called("SetStatusText 3|"));

  // Out-of-range values stand for the point of interest.
  logic.UpdatePositionControls(true, -1, 500, 200, -1);
  EXPECT_EQ(controls[kNavButtonX].text, "50");
  EXPECT_EQ(controls[kNavButtonY].text, "40");
  EXPECT_EQ(controls[kNavButtonZ].text, "100");
  EXPECT_EQ(controls[kNavButtonT].text, "---");

  struct Case {
    int32_t mode, resize, first, step, x, z;
    const char* xText;
    const char* zText;
  };
  for (const Case& c : {Case{kView3D, 2, 100, 3, 7, 5, "14", "130"}, Case{kView3DVoi, 2, 100, 3, 7, 5, "37", "205"}}) {
    Volume(100, 80, 60, c.first, c.step);
    MutableDataset(*doc).ViewingMode = c.mode;
    MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = MutableDataset(*doc).iResizeZ = c.resize;
    MutableDataset(*doc).iVoiOriginX = 30, MutableDataset(*doc).iVoiOriginY = 0, MutableDataset(*doc).iVoiOriginZ = 30;
    MutableDataset(*doc).iVoiWidth = 100, MutableDataset(*doc).iVoiHeight = 80, MutableDataset(*doc).iVoiDepth = 60;
    logic.UpdatePositionControls(true, c.x, 1, c.z, -1);
    EXPECT_EQ(controls[kNavButtonX].text, c.xText) << c.mode;
    EXPECT_EQ(controls[kNavButtonZ].text, c.zText) << c.mode;
  }
}

TEST_F(NavPaneTest, WithoutADatasetEveryButtonReadsDashes) {
  for (int32_t id : {kNavButtonT, kNavButtonX, kNavButtonY, kNavButtonZ}) controls[id].text = "12";
  logic.UpdatePositionControls(true, 1, 2, 3, 0);
  for (int32_t id : {kNavButtonT, kNavButtonX, kNavButtonY, kNavButtonZ}) EXPECT_EQ(controls[id].text, "---");
  EXPECT_FALSE(controls[kNavSliderX].enabled);
  EXPECT_FALSE(controls[kNavSliderZ].enabled);
  logic.OnVScroll(kNavSliderZ, kScrollLineUp, 3);
  logic.QuickNavigate(kNavAxisZ);  // asks nothing
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(NavPaneTest, SluggishSlidersWaitForTheEndOfTracking) {
  Volume(10, 10, 10);
  for (int32_t avoid : {0, 1}) {
    doc->EditPrefs([&](Preferences& p) { p.bAvoidSluggishSliders = avoid; });
    for (int32_t code = 0; code <= 8; ++code) {
      services.calls.clear();
      logic.OnVScroll(kNavSliderX, code, 2);
      const bool waits = avoid && (code == kScrollThumbTrack || code == kScrollTop || code == kScrollBottom);
      EXPECT_EQ(services.Called("SetPointOfInterest 7 5 5 1 0 1"), !waits) << avoid << " code " << code;
      EXPECT_TRUE(services.Called("StopAnimation 0"));
    }
  }
  // While the document reads, the sliders do nothing.
  MutableBusy(*doc).ReadingFlag = 1;
  services.calls.clear();
  logic.OnVScroll(kNavSliderX, kScrollEndScroll, 2);
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(NavPaneTest, BusySlidersSpringBack) {
  Volume(10, 20, 30);
  logic.LockNavControls(true);
  logic.OnVScroll(kNavSliderY, kScrollLineDown, 3);
  EXPECT_EQ(controls[kNavSliderY].pos, 9);  // the current y, 10
  EXPECT_FALSE(services.Called("SetPointOfInterest 5 16 15 1 0 1"));
  logic.LockNavControls(false);
  // An extraction still running holds only the Z slider.
  MutableJobs(*doc).WorkerBusy = 1;
  logic.OnVScroll(kNavSliderZ, kScrollLineDown, 3);
  EXPECT_EQ(controls[kNavSliderZ].pos, 14);
  logic.OnVScroll(kNavSliderY, kScrollLineDown, 3);
  EXPECT_TRUE(services.Called("SetPointOfInterest 5 16 15 1 0 1"));
  EXPECT_FALSE(services.Called("SetPointOfInterest 5 10 26 1 0 1"));
}

TEST_F(NavPaneTest, TSliderChoosesTheFirstHeldBinAtOrAfterTheGate) {
  Volume(10, 10, 10);
  Bins({0, 2, 4}, 6);  // held bins 0, 1, 2 show gates 0, 2, 4
  MutableView(*doc).iCurFrame = 0;
  struct Case {
    int32_t gate;
    const char* call;
  };
  for (const Case& c : {Case{1, "SetPointOfInterest 5 5 5 1 1 1"}, Case{2, "SetPointOfInterest 5 5 5 1 1 1"},
                        Case{3, "SetPointOfInterest 5 5 5 1 2 1"}, Case{5, "SetPointOfInterest 5 5 5 1 2 1"}}) {
    services.calls.clear();
    logic.OnVScroll(kNavSliderT, kScrollThumbPosition, 6 - c.gate - 1);
    EXPECT_EQ(services.calls.back(), c.call) << c.gate;
  }
  // Gate 0 is the current bin's: the slider goes back to it.
  services.calls.clear();
  logic.OnVScroll(kNavSliderT, kScrollThumbPosition, 5);
  EXPECT_EQ(services.calls, std::vector<std::string>{"StopAnimation 0"});
  EXPECT_EQ(controls[kNavSliderT].pos, 5);

  // The button shows the gate of the bin shown; a bin not held shows the current one's.
  MutableView(*doc).iCurFrame = 2;
  logic.UpdatePositionControls(true, -1, -1, -1, 1);
  EXPECT_EQ(controls[kNavButtonT].text, "2");
  EXPECT_EQ(controls[kNavSliderT].pos, 3);
  logic.UpdatePositionControls(true, -1, -1, -1, 7);
  EXPECT_EQ(controls[kNavButtonT].text, "4");
}

TEST_F(NavPaneTest, TwoDimensionalSlidersLoadImagesAndGates) {
  Series2D(10, 50, 3);
  MutableView(*doc).iCurSeq = 20;
  MutableView(*doc).iCurFrame = 1;
  logic.UpdatePositionControls(true, -1, -1, 20, 1);
  EXPECT_EQ(controls[kNavSliderZ].pos, 40);
  EXPECT_EQ(controls[kNavButtonZ].text, "20");
  EXPECT_EQ(controls[kNavButtonX].text, "---");
  EXPECT_EQ(controls[kNavButtonT].text, "1");
  EXPECT_EQ(controls[kNavSliderT].pos, 1);
  // Z acts on every notification, even a drag with sluggish sliders avoided.
  doc->EditPrefs([&](Preferences& p) { p.bAvoidSluggishSliders = 1; });
  logic.OnVScroll(kNavSliderZ, kScrollThumbTrack, 45);
  EXPECT_EQ(services.calls.back(), "ImageNumberShown 20");
  EXPECT_TRUE(services.Called("UpdateTitle 1 15 -1 0 -1 1"));
  logic.OnVScroll(kNavSliderT, kScrollEndScroll, 0);  // gate 2
  EXPECT_EQ(services.calls.back(), "UpdateTitle 1 20 1 1 2 1");
}

// Setting the controls only shows: it never calls the document back (the host's UpdatePositionControls
// runs inside a document call).
TEST_F(NavPaneTest, SettingThePositionControlsCallsNothing) {
  Series2D(0, 99, 4);
  const size_t before = services.calls.size();
  logic.UpdatePositionControls(true, -1, -1, 33, -1);
  Volume(10, 10, 10);
  logic.UpdatePositionControls(true, 1, 2, 3, -1);
  EXPECT_EQ(controls[kNavButtonX].text, "1");
  EXPECT_EQ(services.calls.size(), before) << testing::PrintToString(services.calls);
  EXPECT_EQ(doc->View().ViewsToRefresh, 0);
}

TEST_F(NavPaneTest, QuickNavigation2DReportsInvalidEntries) {
  Series2D(0, 99, 4);
  MutableDataset(*doc).dsInfoOrig.iSeqStep = 2;
  MutableView(*doc).iCurSeq = 10, MutableView(*doc).iCurFrame = 1;
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {"10", "4"}).AnswerMessage(platform::kIdOk);
    logic.QuickNavigate(kNavAxisT);
    ASSERT_EQ(script.Asked().size(), 2u);
    const platform::ValuePromptRequest& ask = script.Asked()[0].values;
    EXPECT_EQ(ask.caption, "Quick navigation to a specific image");
    EXPECT_EQ(ask.message, "Dataset loaded: [0, 99] of 100 X 80. Seq. step: 2. #Gates: 4");
    EXPECT_EQ(ask.label[0], "Load image Z(sequence number): ");
    EXPECT_EQ(ask.label[1], "Load image T(gate number): ");
    EXPECT_EQ(ask.value[1], "1");
    EXPECT_EQ(ask.focus, 2);
    EXPECT_EQ(script.Asked()[1].message.text,
              "\nInvalid gate index: 4. Should be within range [0, 4).\nIgnore editing. ");
    EXPECT_EQ(script.Asked()[1].message.title, "Attention!");
  }
  EXPECT_EQ(controls[kNavButtonZ].text, "10");
  EXPECT_FALSE(services.Called("UpdateTitle 1 10 -1 0 4 1"));
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {"100", "1"}).AnswerMessage(platform::kIdOk);
    logic.QuickNavigate(kNavAxisZ);
    EXPECT_EQ(script.Asked()[1].message.text,
              "Invalid image sequence: 100. Should be within range [0, 99].\nIgnore editing. ");
  }
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {"7", "1"}).AnswerValues(platform::kIdOk, {"10", "1"});
    logic.QuickNavigate(kNavAxisZ);
    logic.QuickNavigate(kNavAxisZ);  // nothing changed: nothing loaded
  }
  EXPECT_TRUE(services.Called("UpdateTitle 1 7 -1 0 1 1"));
  EXPECT_FALSE(services.Called("UpdateTitle 1 10 -1 0 1 1"));
  // A single image still opens the prompt.
  Series2D(5, 5);
  platform::PromptScript script;
  script.Cancel(platform::PromptKind::kValues);
  logic.QuickNavigate(-1);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_FALSE(script.Asked()[0].values.showValue[1]);
}

TEST_F(NavPaneTest, QuickNavigationInAVolumeConvertsFileNumbersBack) {
  Volume(100, 80, 60, 100, 3);
  MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = MutableDataset(*doc).iResizeZ = 2;
  MutableDataset(*doc).dsInfoOrig.iTotalSeq = 120;
  Bins({1, 2}, 3);  // gate 0 missing: held bin k shows gate k + 1
  MutableView(*doc).iCurFrame = 1;
  platform::PromptScript script;
  script.AnswerValues(platform::kIdOk, {"21", "1000", "160", "1"});
  logic.QuickNavigate(kNavAxisY);
  const platform::ValuePromptRequest& ask = script.Asked().at(0).values;
  EXPECT_EQ(ask.caption, "Quick navigation to a specific point");
  EXPECT_EQ(ask.message, "Dataset loaded: [100, 457, +3] of 100 X 80. Resized: (2, 2, 2). #Gates: 2");
  EXPECT_EQ(ask.value[0], "100");
  EXPECT_EQ(ask.value[1], "80");
  EXPECT_EQ(ask.value[2], "280");
  EXPECT_EQ(ask.value[3], "2");  // the gate shown
  EXPECT_EQ(ask.focus, kNavAxisY);
  // x 21 / 2 = 10; y 1000 / 2 lies outside: kept; z (160 - 100) / 6 = 10; gate 1 is held bin 0.
  EXPECT_EQ(services.calls.back(), "SetPointOfInterest 10 40 10 1 0 1");
  EXPECT_TRUE(services.Called("SetStatusText 3|"));
  // A gate not held is refused, naming the gates held, and nothing moves.
  services.calls.clear();
  platform::PromptScript missing;
  missing.AnswerValues(platform::kIdOk, {"21", "80", "160", "0"}).AnswerMessage(platform::kIdOk);
  logic.QuickNavigate(kNavAxisT);
  ASSERT_EQ(missing.Asked().size(), 2u);
  EXPECT_EQ(missing.Asked()[1].message.text, "\nGate 0 is not loaded. Gates loaded: 1, 2.\nIgnore editing. ");
  EXPECT_EQ(missing.Asked()[1].message.title, "Attention!");
  EXPECT_EQ(services.calls, std::vector<std::string>{});

  // Viewing mode 3 counts from the VOI's origin; a number before the first file lies outside.
  MutableDataset(*doc).ViewingMode = kView3DVoi;
  MutableDataset(*doc).iVoiOriginX = 20, MutableDataset(*doc).iVoiOriginY = 10, MutableDataset(*doc).iVoiOriginZ = 4;
  MutableDataset(*doc).iVoiWidth = 50, MutableDataset(*doc).iVoiHeight = 40, MutableDataset(*doc).iVoiDepth = 30;
  MutableView(*doc).iPoiX = 5, MutableView(*doc).iPoiY = 6, MutableView(*doc).iPoiZ = 7;
  platform::PromptScript voi;
  voi.AnswerValues(platform::kIdOk, {"30", "12", "97", "2"});
  logic.QuickNavigate(kNavAxisT);
  EXPECT_EQ(voi.Asked().at(0).values.value[2], "133");
  EXPECT_EQ(voi.Asked().at(0).values.focus, kNavAxisT);
  EXPECT_EQ(services.calls.back(), "SetPointOfInterest 10 2 7 1 1 1");
}

TEST_F(NavPaneTest, SprClickMovesToTheSliceOfTheRow) {
  Volume(10, 10, 100, 0, 1);
  controls.LoadSpr(8, 100, 7);  // 7 micrometre rows over 10 micrometre slices
  logic.UpdatePositionControls(true, -1, -1, 50, -1);
  const int32_t row = controls.spr.ptCrossHair.y;
  EXPECT_EQ(row, 71);
  EXPECT_GT(controls.sprRedraws, 0);
  // The marked row is the current slice's, even though its top edge lies in slice 49.
  logic.OnSprImageClick(row);
  EXPECT_FALSE(services.Called("SetPointOfInterest 5 5 49 1 255 0"));
  logic.OnSprImageClick(30);  // 210 micrometres: slice 21
  EXPECT_TRUE(services.Called("SetPointOfInterest 5 5 21 1 255 0"));
  services.calls.clear();
  logic.OnSprImageClick(200);  // beyond the volume
  EXPECT_EQ(services.calls, std::vector<std::string>{"StopAnimation 0"});

  // 2D: rows map to image numbers through the 2D pixel size.
  Series2D(0, 40);
  MutableDataset(*doc).b3DLoaded = 0;
  MutableView(*doc).iCurSeq = 3;
  controls.LoadSpr(8, 41, 10);
  logic.OnSprImageClick(12);
  EXPECT_TRUE(services.Called("UpdateTitle 1 12 1 0 -1 1"));
  logic.UpdatePositionControls(true, -1, -1, -1, -1);
  EXPECT_EQ(controls.spr.ptCrossHair.y, 3);
  // Without a 2D pixel size no row is marked.
  MutableDataset(*doc).fPixelSize2DX = 0;
  controls.spr.ptCrossHair = IPoint{-1, -1};
  logic.UpdatePositionControls(true, -1, -1, -1, -1);
  EXPECT_EQ(controls.spr.ptCrossHair.x, -1);
  MutableDataset(*doc).fPixelSize2DX = 10;
  // A sequence step of 0 makes every click lie outside.
  Volume(10, 10, 100, 0, 0);
  services.calls.clear();
  logic.OnSprImageClick(30);
  EXPECT_EQ(services.calls, std::vector<std::string>{"StopAnimation 0"});
}

TEST_F(NavPaneTest, SprControlsFollowThePreference) {
  Volume(10, 10, 30);
  MutableDataset(*doc).dsInfoOrig.iDatasetType = 20;
  doc->EditPrefs([&](Preferences& p) { p.bShowRefShadow = 1; });
  logic.UpdatePositionControls(false, -1, -1, -1, -1);
  EXPECT_TRUE(controls[kNavCreateSpr].shown);
  EXPECT_FALSE(controls[kNavSprPane].shown);
  controls.LoadSpr(8, 30, 10);
  logic.UpdatePositionControls(false, -1, -1, -1, -1);
  EXPECT_FALSE(controls[kNavCreateSpr].shown);
  EXPECT_TRUE(controls[kNavSprPane].shown);
  doc->EditPrefs([&](Preferences& p) { p.bShowRefShadow = 0; });
  logic.UpdatePositionControls(false, -1, -1, -1, -1);
  EXPECT_FALSE(controls[kNavSprPane].shown);
  // Projections (type 10) and short series get no button.
  doc->EditPrefs([&](Preferences& p) { p.bShowRefShadow = 1; });
  controls.spr.dib.Free();
  MutableDataset(*doc).dsInfoOrig.iDatasetType = 10;
  logic.UpdatePositionControls(false, -1, -1, -1, -1);
  EXPECT_FALSE(controls[kNavCreateSpr].shown);
}

}  // namespace
