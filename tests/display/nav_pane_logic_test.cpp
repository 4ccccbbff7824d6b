// The image-control pane's upper half without a window: the refresh per dataset kind, the range label,
// the colour-scale messages, the contrast prompt, the range button, creating the SPR file, the band of
// the series on the SPR image and the layout.
#include <gtest/gtest.h>

#include "display/nav_layout.h"
#include "nav_pane_support.h"
#include "ui/color_scale_rules.h"

namespace {

using platform::PromptKind;

// Each row names a dataset kind, the setup that builds it and what OnInitDialog must show or
// enable. zLow, zHigh and tHigh are the slider limits, and tHigh is checked only where the t
// slider is shown.
TEST_F(NavPaneTest, RefreshShowsAndEnablesPerDataset) {
  struct Case {
    const char* name;
    std::function<void()> set;
    bool tShown, xyShown, xyEnabled, zEnabled, smoothEnabled, listEnabled, barEnabled, rangeShown;
    int32_t zLow, zHigh, tHigh;
  };
  // With no dataset the x and y controls stay visible but disabled, and z keeps 0..100. A single
  // 2D image (7..7) disables z and collapses its range to 0..0, while a 2D series uses its own
  // numbers 3..40 as the limits.
  const std::vector<Case> cases = {
      {"no dataset", [] {}, false, true, false, false, false, false, false, false, 0, 100, 0},
      {"2D image", [this] { Series2D(7, 7); }, false, false, false, false, true, true, true, false, 0, 0,
       0},
      {"2D series", [this] { Series2D(3, 40); }, false, false, false, true, true, true, true, false, 3,
       40, 0},
      {"2D gates",
       [this] {
         // Four gates with a 2D histogram show the t controls with range 0..3 and make the range
         // button visible.
         Series2D(0, 9, 4);
         MutableDataset(*doc).pHistogram2D = std::make_unique<uint32_t[]>(256);
       },
       true, false, false, true, true, true, true, true, 0, 9, 3},
      {"grey volume",
       [this] {
         // 60 slices give z 0..59; the range button appears only because the 3D histogram is
         // present.
         Volume(100, 80, 60);
         MutableDataset(*doc).pHistogram3D = std::make_unique<uint32_t[]>(256);
       },
       false, true, true, true, true, true, true, true, 0, 59, 0},
      {"RGB volume",
       [this] {
         // An RGB volume disables smoothing, the palette list and the inverse box but keeps the
         // colour bar, and it is the only row that sets the bar's bKeepRange.
         Volume(100, 80, 60);
         MutableDataset(*doc).bRgbVolume = 1;
       },
       false, true, true, true, false, false, true, false, 0, 59, 0},
      {"volume with bins",
       [this] {
         Volume(100, 80, 60);
         // Bins 0, 2 and 5 out of 6 give a t slider ending at 5, and without a histogram the range
         // button stays hidden.
         Bins({0, 2, 5}, 6);
       },
       true, true, true, true, true, true, true, false, 0, 59, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document and an emptied control record for every row keep state from an earlier row
    // out of the checks.
    doc = MakeDocument(&host);
    logic.SetDocument(doc.get());
    controls.c.clear();
    // The setup runs before OnInitDialog so the init sees the finished dataset.
    c.set();
    logic.OnInitDialog();
    EXPECT_EQ(controls[kNavSliderT].shown, c.tShown);
    EXPECT_EQ(controls[kNavButtonT].shown, c.tShown);
    EXPECT_EQ(controls[kNavLabelT].shown, c.tShown);
    EXPECT_EQ(controls[kNavSliderX].shown, c.xyShown);
    EXPECT_EQ(controls[kNavButtonY].shown, c.xyShown);
    EXPECT_EQ(controls[kNavSliderX].enabled, c.xyEnabled);
    EXPECT_EQ(controls[kNavSliderY].enabled, c.xyEnabled);
    EXPECT_EQ(controls[kNavSliderZ].enabled, c.zEnabled);
    EXPECT_EQ(controls[kNavSmooth].enabled, c.smoothEnabled);
    EXPECT_EQ(controls[kNavColourList].enabled, c.listEnabled);
    EXPECT_EQ(controls[kNavInverse].enabled, c.listEnabled);
    EXPECT_EQ(controls[kNavColourBar].enabled, c.barEnabled);
    EXPECT_EQ(controls[kNavRange].shown, c.rangeShown);
    EXPECT_EQ(controls[kNavSliderZ].low, c.zLow);
    EXPECT_EQ(controls[kNavSliderZ].high, c.zHigh);
    if (c.tShown) EXPECT_EQ(controls[kNavSliderT].high, c.tHigh);
    EXPECT_EQ(controls.bar.bKeepRange != 0, c.name == std::string("RGB volume"));
    // Right after init, every position button reads --- whatever the dataset.
    for (int32_t id : {kNavButtonT, kNavButtonX, kNavButtonY, kNavButtonZ}) EXPECT_EQ(controls[id].text, "---");
  }
}

TEST_F(NavPaneTest, VolumeRangesAndTheViewsColourImageIn2D) {
  Volume(100, 80, 60);
  logic.RefreshFromDocument();
  // The x and y upper limits are width - 1 and height - 1.
  EXPECT_EQ(controls[kNavSliderX].high, 99);
  EXPECT_EQ(controls[kNavSliderY].high, 79);
  // In 2D the view's colour flag decides: a colour image locks the palette controls and smoothing.
  Series2D(0, 9);
  // b3DLoaded is cleared explicitly so the refresh takes the 2D path, where the view's colour flag
  // decides what is locked.
  MutableDataset(*doc).b3DLoaded = 0;
  services.colourView = true;
  logic.RefreshFromDocument();
  EXPECT_FALSE(controls[kNavSmooth].enabled);
  EXPECT_FALSE(controls[kNavColourList].enabled);
  EXPECT_TRUE(controls[kNavColourBar].enabled);
  // In 2D the x slider collapses to 0.
  EXPECT_EQ(controls[kNavSliderX].high, 0);
}

TEST_F(NavPaneTest, RangeLabelPerValueUnit) {
  CPallaskopDoc& d = *doc;
  // Fractional window limits show how each unit rounds: grey truncates to integers, attenuation
  // prints three decimals and Hounsfield prints one.
  MutableView(d).fWindowLow = 1000.7f, MutableView(d).fWindowHigh = 30000.2f;
  MutableDataset(d).imgInfo.biBitCount = 16;
  MutableDataset(d).dsInfoOrig.iDatasetType = 20;
  MutableDataset(d).recRecord.valueInversion = 1;
  MutableDataset(d).recRecord.conversionMinimum = 0;
  MutableDataset(d).recRecord.conversionMaximum = 65.535f;
  MutableDataset(d).recRecord.noMinMaxScaling = 1;
  MutableDataset(d).recRecord.huSlope = 2;
  MutableDataset(d).recRecord.huIntercept = -1000;
  struct Case {
    int32_t unit;
    const char* label;
  };
  // Hounsfield is slope x value + intercept: 2 x 1000.7 - 1000 = 1001.4 and 2 x 30000.2 - 1000 =
  // 59000.4. The attenuation numbers equal the window times 65.535 / 65535 = 0.001, so 1.0007
  // prints as 1.001.
  for (const Case& c : {Case{kUnitGrey, "1000-30000"}, Case{kUnitAttenuation, "1.001-30.000"},
                        Case{kUnitHounsfield, "1001.4-59000.4"}, Case{kUnitNone, "Color image"}}) {
    MutableView(d).ValueUnit = c.unit;
    EXPECT_EQ(logic.FormatRangeLabel(), c.label) << c.unit;
  }
  // Without the mapping (or with one of slope 0) the unit has no numbers to show.
  MutableDataset(d).recRecord.huSlope = 0;
  MutableView(d).ValueUnit = kUnitHounsfield;
  EXPECT_EQ(logic.FormatRangeLabel(), "Color image");
  // Dataset type 1 likewise leaves attenuation without numbers.
  MutableDataset(d).dsInfoOrig.iDatasetType = 1;
  MutableView(d).ValueUnit = kUnitAttenuation;
  EXPECT_EQ(logic.FormatRangeLabel(), "Color image");
}

TEST_F(NavPaneTest, UpdateColorScaleDecodesEveryCodeAndGamma) {
  Series2D(0, 9);
  for (ColorScaleType code : {-2, -1, 0, 1, 2, 5, 4, 3, 12, 13, 6, 11, 20, 21}) {
    for (int32_t gamma : {0, 50, 99, 100}) {
      services.calls.clear();
      const int32_t low = 17, high = 230;
      // wParam packs code x 1000 + 2000 + low and lParam packs gamma x 65536 + high. The 2000
      // offset keeps wParam non-negative down to code -2: -2 x 1000 + 2000 + 17 = 17, while code 5
      // gives 7017.
      logic.OnUpdateColorScale(code * 1000 + low + 2000, gamma * 65536 + high);
      // Gammas 0 and 100 fall outside 1..99 and are passed on as -1.
      const int32_t expectedGamma = gamma >= 1 && gamma <= 99 ? gamma : -1;
      SCOPED_TRACE(std::to_string(code) + " gamma " + std::to_string(gamma));
      ASSERT_EQ(services.calls.size(), 1u);
      // Each message yields exactly one SetColorScale, and the bar type, the inverse box and the
      // list entry all follow the decoded code.
      EXPECT_EQ(services.calls[0], "SetColorScale " + std::to_string(code) + " 17 230 " + std::to_string(expectedGamma));
      EXPECT_EQ(controls.BarType(), code);
      EXPECT_EQ(controls[kNavInverse].checked, IsInvertedColorType(code));
      EXPECT_EQ(controls[kNavColourList].entry, ColorTypeToIndex(code));
    }
  }
}

TEST_F(NavPaneTest, ColourMapChoiceKeepsLimitsExceptForTheOriginalData) {
  Series2D(0, 9);
  // Limits 40..200 are set first so the next step can show they survive a change of map.
  logic.ApplyColorScale(0, 40, 200, false, true, -1);
  logic.OnColorMapChange(6, true);  // "Gamma", inverse
  // List entry 6 with inverse gives type 21; -1 limits mean the current ones are kept, so the
  // bar's low limit stays 40.
  EXPECT_EQ(services.calls.back(), "SetColorScale 21 -1 -1 -1");
  EXPECT_EQ(controls.BarLow(), 40);
  logic.OnColorMapChange(0, false);  // "Original": full range
  // Entry 0 gives type -2 and resets to the full 0..255 range.
  EXPECT_EQ(services.calls.back(), "SetColorScale -2 0 255 -1");
  services.calls.clear();
  logic.OnColorMapChange(9, false);  // no such entry
  EXPECT_TRUE(services.calls.empty());
}

TEST_F(NavPaneTest, ContrastPromptAsksAgainUntilTheLimitsAreValid) {
  Series2D(0, 9);
  logic.ApplyColorScale(0, 0, 255, false, true, -1);
  platform::PromptScript script;
  // The answers are low above high, then low below 0, then a valid pair; only the last one reaches
  // the services.
  script.AnswerValues(platform::kIdOk, {"255", "0"}).AnswerValues(platform::kIdOk, {"-1", "100"});
  script.AnswerValues(platform::kIdOk, {"20", "180"});
  logic.OnChangeColorScale(1);
  ASSERT_EQ(script.Asked().size(), 3u);
  const platform::ValuePromptRequest& first = script.Asked()[0].values;
  EXPECT_EQ(first.caption, "Adjust manually the display contrast");
  EXPECT_EQ(first.message, "Contrast is defined by [low, high] (value: 0...255)");
  EXPECT_EQ(first.label[0], "Low limit(0)");
  EXPECT_EQ(first.label[1], "High limit(255)");
  // The prompt comes back with what was typed.
  EXPECT_EQ(script.Asked()[1].values.value[0], "255");
  // There is exactly one call, carrying the accepted 20..180 and gamma -1.
  EXPECT_EQ(services.calls, std::vector<std::string>{"SetColorScale 0 20 180 -1"});

  platform::PromptScript cancel;
  // A cancelled prompt sends nothing and wParam 2 opens no prompt, so one prompt is asked and the
  // earlier single call is still the only one.
  cancel.Cancel(PromptKind::kValues);
  logic.OnChangeColorScale(1);
  logic.OnChangeColorScale(2);  // another wParam asks nothing
  EXPECT_EQ(cancel.Asked().size(), 1u);
  EXPECT_EQ(services.calls.size(), 1u);
}

TEST_F(NavPaneTest, RangeButtonRefusesAnEightBitMemoryVolume) {
  Volume(8, 8, 4);
  MutableDataset(*doc).bVolumeInRam = 1;
  MutableDataset(*doc).pVolume = std::make_unique<VolumeBuffer>();
  ASSERT_TRUE(doc->Dataset().pVolume->AllocateVolume(4, 8, 8, 4, 0, 0, 0, 8, 8, 4, 1));
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    // An 8-bit volume held in memory has a fixed range, so the button shows only the OK warning
    // and never opens the range dialog.
    logic.OnRange();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text,
              "3D data is loaded(8-bit) in memory with a pre-defined range: no modification possible.");
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
  }
  EXPECT_FALSE(services.Called("RunDataRangeDialog"));
  MutableDataset(*doc).bVolumeInRam = 0;
  logic.LockNavControls(true);
  // While locked, the only recorded call is StopAnimation 0 and the range dialog does not run.
  logic.OnRange();  // busy: nothing at all
  EXPECT_EQ(services.calls, std::vector<std::string>{"StopAnimation 0"});
  logic.LockNavControls(false);
  logic.OnRange();
  EXPECT_TRUE(services.Called("RunDataRangeDialog"));
}

TEST_F(NavPaneTest, LockingFollowsTheHistogramAndTheSprPane) {
  Volume(10, 10, 10);
  MutableDataset(*doc).pHistogram3D = std::make_unique<uint32_t[]>(256);
  // The range button is enabled only when the pane is unlocked and a 3D histogram exists; the SPR
  // pane's lock follows the lock.
  logic.LockNavControls(true);
  EXPECT_FALSE(controls[kNavRange].enabled);
  EXPECT_FALSE(controls.sprUnlocked);
  logic.LockNavControls(false);
  EXPECT_TRUE(controls[kNavRange].enabled);
  EXPECT_TRUE(controls.sprUnlocked);
  MutableDataset(*doc).pHistogram3D.reset();
  logic.LockNavControls(false);
  EXPECT_FALSE(controls[kNavRange].enabled);
}

TEST_F(NavPaneTest, CreatingTheSprFile) {
  Volume(10, 10, 30);
  MutableDataset(*doc).sFileName = "/nonexistent/scan_rec0010.tif";
  {
    platform::PromptScript script;
    script.Cancel(PromptKind::kMessageBox);
    // The first prompt is an OK/Cancel confirmation, and cancelling it skips CreateSprFile.
    logic.OnCreateSprImage();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.buttons, platform::MsgButtons::kOkCancel);
  }
  EXPECT_FALSE(services.Called("CreateSprFile /nonexistent/scan_rec0010.tif 4"));

  // With sprResult 0 the creation fails: after the confirmation come the missing-file and
  // failed-creation messages, and no SPR image is loaded.
  services.sprResult = 0;
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
    logic.OnCreateSprImage();
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[1].message.text, "Failed to find given file: /nonexistent/scan_rec0010.tif");
    EXPECT_EQ(script.Asked()[2].message.text, "Failed to create SPR file for /nonexistent/scan_rec0010.tif");
  }
  EXPECT_TRUE(services.Called("CreateSprFile /nonexistent/scan_rec0010.tif 4"));
  EXPECT_FALSE(services.Called("LoadSprImage"));

  services.sprResult = 1;
  // The create button is shown first so that hiding it on success can be observed.
  controls[kNavCreateSpr].shown = true;
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
    logic.OnCreateSprImage();
  }
  EXPECT_TRUE(services.Called("LoadSprImage"));
  EXPECT_FALSE(controls[kNavCreateSpr].shown);
}

// The new SPR image marks the current slice at once, not at the next move.
TEST_F(NavPaneTest, ANewSprImageMarksTheCurrentSliceAtOnce) {
  Volume(10, 10, 100, 0, 1);
  MutableView(*doc).iPoiZ = 50;
  MutableDataset(*doc).sFileName = "/nonexistent/scan_rec0010.tif";
  services.sprResult = 1;
  services.onLoadSpr = [this] { controls.LoadSpr(8, 100, 7); };  // 7 micrometre rows over 10 micrometre slices
  // Starting from -1, -1 shows that the create step itself places the crosshair.
  controls.spr.ptCrossHair = IPoint{-1, -1};
  const int redraws = controls.sprRedraws;
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
  logic.OnCreateSprImage();
  // The row is 50 x 10 / 7 = 71.43, truncated to 71.
  EXPECT_EQ(controls.spr.ptCrossHair.x, 0);
  EXPECT_EQ(controls.spr.ptCrossHair.y, 71);
  // At least one extra redraw makes the new mark visible without a further move.
  EXPECT_GT(controls.sprRedraws, redraws);
}

TEST_F(NavPaneTest, SprBandEndsAtTheLastImageOfTheSeries) {
  // A complete series 0..99: the SPR image has rows 0..99, and the band's bottom must be row 99.
  Volume(10, 10, 100);
  controls.LoadSpr(8, 100, 10);
  logic.RefreshFromDocument();
  ASSERT_TRUE(controls.spr.pMarkerRect);
  EXPECT_EQ(controls.spr.pMarkerRect->top, 0);
  EXPECT_EQ(controls.spr.pMarkerRect->bottom, 99);
  EXPECT_EQ(controls.spr.iMarkerKind, 1);
  EXPECT_TRUE(controls[kNavSprPane].shown);

  // Step 2 from 10 with half the slice distance on the SPR image: rows 20..(10 + 49 x 2) x 2.
  Volume(10, 10, 50, 10, 2);
  controls.LoadSpr(8, 300, 5);
  logic.RefreshFromDocument();
  EXPECT_EQ(controls.spr.pMarkerRect->top, 20);
  // The rows scale by 10 / 5 = 2. The last image is 10 + (50 - 1) x 2 = 108, which doubles to 216;
  // counting 50 steps would give 220.
  EXPECT_EQ(controls.spr.pMarkerRect->bottom, 216);

  // 2D: from the lowest to the highest number found.
  Series2D(5, 60);
  MutableDataset(*doc).b3DLoaded = 0;
  logic.RefreshFromDocument();
  // Both ends are doubled, as for the volume: 5 becomes 10 and 60 becomes 120.
  EXPECT_EQ(controls.spr.pMarkerRect->top, 10);
  EXPECT_EQ(controls.spr.pMarkerRect->bottom, 120);

  // No pixel size: no band; no image: the pane is hidden.
  MutableDataset(*doc).fPixelSize2DX = 0;
  logic.RefreshFromDocument();
  // A zero 2D pixel size removes the band but keeps the pane; freeing the image then hides the
  // pane.
  EXPECT_FALSE(controls.spr.pMarkerRect);
  controls.spr.dib.Free();
  logic.RefreshFromDocument();
  EXPECT_FALSE(controls[kNavSprPane].shown);
}

TEST_F(NavPaneTest, SmoothReloadsOrReExtracts) {
  Series2D(0, 9);
  MutableView(*doc).iCurSeq = 4;
  // In 2D, smoothing sets bSmoothOn and retitles for the current image 4.
  logic.OnSmooth(true);
  EXPECT_EQ(doc->View().bSmoothOn, 1);
  EXPECT_EQ(services.calls.back(), "UpdateTitle 1 4 0 0 -1 1");
  Volume(10, 10, 10);
  // In 3D it sets ViewsToRefresh to 7, raises the interrupt flag and re-sends the point of
  // interest.
  logic.OnSmooth(false);
  EXPECT_EQ(doc->View().ViewsToRefresh, 7);
  EXPECT_EQ(doc->Jobs().InterruptFlag.load(), 1);
  EXPECT_EQ(services.calls.back(), "SetPointOfInterest 5 5 5 1 255 0");
  services.calls.clear();
  logic.LockNavControls(true);
  // While locked, smoothing records nothing.
  logic.OnSmooth(true);
  EXPECT_TRUE(services.calls.empty());
}

TEST(NavLayout, ColumnsShareThePositionBoxAndControlsFollowTheRightEdge) {
  std::map<int32_t, IRect> current;
  for (int32_t i = 0; i < kNavTemplateCount; ++i) {
    const NavTemplateItem& t = kNavTemplate[i];
    // Template units are doubled to form the current pixel rectangles.
    current[t.id] = IRect{t.x * 2, t.y * 2, (t.x + t.width) * 2, (t.y + t.height) * 2};
  }
  const auto moved = LayoutNavControls(300, 700, current);
  ASSERT_TRUE(moved);
  const IRect group = moved->at(kNavGroupPosition);
  // The position group ends 6 pixels from the left and 4 from the right of the width 300.
  EXPECT_EQ(group.left, 6);
  EXPECT_EQ(group.right, 296);
  // Inner width 286: column centres 6 + 2 + (i + 0.5) x 71.5.
  const double centres[4] = {43.75, 115.25, 186.75, 258.25};
  for (int i = 0; i < 4; ++i) {
    for (int32_t id : {kNavColumns[i].label, kNavColumns[i].button, kNavColumns[i].slider}) {
      const IRect r = moved->at(id);
      const int32_t width = current.at(id).right - current.at(id).left;
      EXPECT_EQ(r.right - r.left, width) << id;
      // Each control keeps its width and top and is centred on its column, with its left edge at
      // centre - width / 2 rounded half up. For example, width 20 in column 0 gives 43.75 - 10 +
      // 0.5 = 34.25, so 34.
      EXPECT_EQ(r.left, int32_t(centres[i] - width / 2.0 + 0.5)) << id;
      EXPECT_EQ(r.top, current.at(id).top) << id;
    }
  }
  // Right-aligned controls follow the new width: the list and the bar end 6 short of 300 and the
  // range button 8 short, and the list keeps its width of 100.
  EXPECT_EQ(moved->at(kNavColourList).right, 294);
  EXPECT_EQ(moved->at(kNavColourList).right - moved->at(kNavColourList).left, 100);
  EXPECT_EQ(moved->at(kNavRange).right, 292);
  EXPECT_EQ(moved->at(kNavColourBar).right, 294);
  EXPECT_EQ(moved->at(kNavSprPane).bottom, 704);
  // A size that is negative as a 16-bit value (a minimised window) moves nothing.
  EXPECT_FALSE(LayoutNavControls(0x8000, 700, current));
  EXPECT_FALSE(LayoutNavControls(300, -1, current));
}

}  // namespace
