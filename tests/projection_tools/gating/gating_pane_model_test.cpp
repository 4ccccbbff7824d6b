// The sorting pane's decisions: the enabling table, the step text, benchmark navigation, the curve view
// window and the gate divisions.
#include <gtest/gtest.h>

#include <map>

#include "gating_fixtures.h"
#include "projection_tools/gating/gating_pane_model.h"

namespace {

// Builds a map from control id to its state; if a control appears twice in the list, the later
// entry overwrites the earlier one.
std::map<int32_t, GatingControlState> States(const GatingStageInputs& in) {
  std::map<int32_t, GatingControlState> byId;
  for (const GatingControlState& s : GatingControlStates(in)) byId[s.id] = s;
  return byId;
}

// Each case names one stage input, one control and the enabled and shown flags expected for it, so
// a failure names the exact stage and control.
TEST(GatingPaneModel, EnablingOverStages) {
  struct Case {
    const char* what;
    GatingStageInputs in;
    int32_t id;
    bool enabled, shown;
  };
  // Fields here are set by position in GatingStageInputs' declared order; every input below copies
  // this one and changes one named field, so each group of cases differs from the ROI stage in
  // just that field.
  GatingStageInputs roi{true, false, false, false, true, 0, 1, false};
  GatingStageInputs curve = roi;
  curve.curveStage = true;
  curve.curveStageLevel = 3;
  GatingStageInputs busy = curve;
  busy.busy = true;
  // A default-constructed input is the "no list" stage that the cases below label as such.
  GatingStageInputs none;
  GatingStageInputs advanced = roi;
  advanced.advanced = true;
  GatingStageInputs heart = roi;
  heart.roiType = 1;
  GatingStageInputs continuous = roi;
  continuous.listMode = false;
  const Case cases[] = {
      {"ROI stage: step buttons", roi, kGcNextStep, true, true},
      {"ROI stage: plot", roi, kGcPlot, false, true},
      {"ROI stage: redraw hidden", roi, kGcRedrawRoi, false, false},
      {"ROI stage: interval combo hidden", roi, kGcIntervalCombo, true, false},
      {"ROI stage: curve combo", roi, kGcCurveCombo, false, true},
      {"ROI stage: sort", roi, kGcSort, true, true},
      {"curve stage: step buttons", curve, kGcNextStep, false, true},
      {"curve stage: plot", curve, kGcPlot, true, true},
      {"curve stage: redraw", curve, kGcRedrawRoi, true, true},
      {"curve stage: curve combo", curve, kGcCurveCombo, true, true},
      {"busy: ROI type", busy, kGcRoiTypeCombo, false, true},
      {"busy: redraw hidden", busy, kGcRedrawRoi, false, false},
      {"busy: sort", busy, kGcSort, false, true},
      {"no list: get curve", none, kGcGetCurve, false, true},
      {"no list: ROI type", none, kGcRoiTypeCombo, true, true},
      {"no list: keep settings", none, kGcKeepSettings, false, true},
      {"advanced: interval combo", advanced, kGcIntervalCombo, true, true},
      {"advanced: settings", advanced, kGcLoadSettings, true, true},
      {"lung: constrain hidden", roi, kGcConstrain, false, false},
      {"heart: constrain", heart, kGcConstrain, true, true},
      {"heart without constraint: modify hidden", heart, kGcModifyConstraint, true, false},
      {"list mode: images per cycle hidden", roi, kGcCycleImages, false, false},
      {"continuous: images per cycle", continuous, kGcCycleImages, true, true},
  };
  // ASSERT_TRUE ends the whole test when an id is missing, before at() could throw on it.
  for (const Case& c : cases) {
    const auto states = States(c.in);
    ASSERT_TRUE(states.count(c.id)) << c.what;
    EXPECT_EQ(states.at(c.id).enabled, c.enabled) << c.what;
    EXPECT_EQ(states.at(c.id).shown, c.shown) << c.what;
  }
}

// Benchmarks here are at 0, 90 and 180. On a benchmark the text marks it with "*" and its
// one-based index, so 90 gives "(2/3)". Between benchmarks it uses "^" and ">" with the one just
// passed, so 100 gives ">2/3". A negative position or an empty list gives "---". Next and previous
// wrap around the ends, and an empty list has no next benchmark, giving -1.
TEST(GatingPaneModel, StepTextAndNavigation) {
  const GatingRoiList list = ThreeStepList();  // steps at 0, 90, 180
  EXPECT_EQ(GatingStepText(list, 90), "90*(2/3)");
  EXPECT_EQ(GatingStepText(list, 100), "100^(>2/3)");
  EXPECT_EQ(GatingStepText(list, -1), "---");
  EXPECT_EQ(GatingStepText(GatingRoiList{}, 5), "---");
  EXPECT_EQ(NextBenchmarkPosition(list, 90), 180);
  EXPECT_EQ(NextBenchmarkPosition(list, 45), 90);
  EXPECT_EQ(NextBenchmarkPosition(list, 180), 0);  // wraps
  EXPECT_EQ(PreviousBenchmarkPosition(list, 90), 0);
  EXPECT_EQ(PreviousBenchmarkPosition(list, 100), 90);
  EXPECT_EQ(PreviousBenchmarkPosition(list, 0), 180);
  EXPECT_EQ(NextBenchmarkPosition(GatingRoiList{}, 0), -1);
}

// The first window value is moved by the step and the second changed by twice the step, so zooming
// {40, 8} in by 1 gives {41, 6}. Zooming {96, 4} out by 3 would give {93, 10}, which ends at 103.
// The window is therefore pulled back to end at the curve's length of 100, giving {90, 10}. A
// width over the length is cut to 100.
TEST(GatingPaneModel, CurveWindowStaysInTheCurve) {
  EXPECT_EQ(ZoomCurveIn({40, 8}, 1, 100), (CurveWindow{41, 6}));
  EXPECT_EQ(ZoomCurveOut({41, 6}, 1, 100), (CurveWindow{40, 8}));
  EXPECT_EQ(ZoomCurveIn({95, 5}, 1, 100), (CurveWindow{96, 3}));
  EXPECT_EQ(ZoomCurveIn({0, 1}, 1, 100), (CurveWindow{0, 1}));  // cannot shrink: nothing happens
  EXPECT_EQ(ZoomCurveOut({96, 4}, 3, 100), (CurveWindow{90, 10}));
  EXPECT_EQ(ZoomCurveOut({0, 98}, 5, 100), (CurveWindow{0, 100}));
  // A page moves by the window's width: 80 + 8 = 88. From 88, the next page would start at 96, so
  // the start is held at 100 - 8 = 92.
  EXPECT_EQ(PageCurveRight({80, 8}, 100), (CurveWindow{88, 8}));
  EXPECT_EQ(PageCurveRight({88, 8}, 100), (CurveWindow{92, 8}));  // the last page
  EXPECT_EQ(PageCurveLeft({4, 8}, 100), (CurveWindow{0, 8}));
  EXPECT_EQ(PageCurveLeft({0, 8}, 100), (CurveWindow{0, 8}));
  EXPECT_EQ(ClampCurveWindow({3, 8}, 5), (CurveWindow{0, 5}));  // a scan shorter than the window
  // Sliders: locked keeps the width, unlocked keeps the order.
  EXPECT_EQ(MoveCurveSlider({10, 8}, true, 95, 0, 99, true), (CurveWindow{92, 8}));
  EXPECT_EQ(MoveCurveSlider({10, 8}, false, 0, 3, 99, true), (CurveWindow{0, 8}));
  EXPECT_EQ(MoveCurveSlider({10, 8}, false, 10, 5, 99, false), (CurveWindow{10, 2}));
  EXPECT_EQ(MoveCurveSlider({10, 8}, true, 30, 20, 99, false), (CurveWindow{19, 2}));
}

// Equal divisions are spaced 100 / count apart starting at 0. A valid set is non-empty, starts at
// 0, rises strictly and stays below 100, and each refused set breaks exactly one of these.
TEST(GatingPaneModel, GateDivisions) {
  EXPECT_EQ(EqualGateDivisions(4), (std::vector<float>{0, 25, 50, 75}));
  EXPECT_TRUE(GateDivisionsValid({0, 20, 70}));
  EXPECT_FALSE(GateDivisionsValid({5, 20, 70}));
  EXPECT_FALSE(GateDivisionsValid({0, 70, 20}));
  EXPECT_FALSE(GateDivisionsValid({0, 20, 100}));
  EXPECT_FALSE(GateDivisionsValid({}));
  // One vector is used by every case in turn, so only the moves that succeed change what later
  // cases see. Division 2 goes from 50 to 40, which lies between 25 and 75, and division 3 then
  // goes to 99. Moving division 1 to 50 or 60 would meet or pass division 2. Index 4 and index -1
  // are outside the four divisions.
  std::vector<float> d = EqualGateDivisions(4);
  struct Case {
    int32_t index;
    float value;
    bool moved;
  };
  // Division 0 stays 0; a line may not pass its neighbours.
  for (const Case& c : {Case{0, 10, false}, Case{1, 50, false}, Case{1, 60, false}, Case{3, 100, false},
                        Case{4, 90, false}, Case{-1, 5, false}, Case{2, 40, true}, Case{3, 99, true}}) {
    // The copy lets a refused move be checked to leave every division as it was.
    std::vector<float> before = d;
    EXPECT_EQ(MoveGateDivision(d, c.index, c.value), c.moved) << c.index << " " << c.value;
    if (!c.moved) EXPECT_EQ(d, before);
    else EXPECT_EQ(d[static_cast<size_t>(c.index)], c.value);
  }
}

}  // namespace
