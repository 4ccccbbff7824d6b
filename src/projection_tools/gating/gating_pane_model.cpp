/*
 * Decision functions of the sorting pane without widgets. GatingControlStates maps the stage flags
 * to an enabled/shown pair per control id. The step text and the benchmark navigation read the
 * list's step positions. The curve-window functions take a window and return a new one, always
 * through ClampCurveWindow. The gate-division functions check, build and move divisions. Nothing
 * is kept between calls: the caller holds the window and the divisions and passes them back in.
 */
#include "projection_tools/gating/gating_pane_model.h"

#include <algorithm>
#include <cmath>

#include "platform/numbers.h"

std::vector<GatingControlState> GatingControlStates(const GatingStageInputs& in) {
  // The one-letter names follow the R, C, B and A tags of the input fields.
  const bool r = in.roiListReady, c = in.curveStage, b = in.busy, a = in.advanced;
  const bool heart = in.roiType == 1;
  const bool stage13 = in.curveStageLevel >= 1 && in.curveStageLevel <= 3;
  const bool stage23 = in.curveStageLevel >= 2 && in.curveStageLevel <= 3;
  std::vector<GatingControlState> states;
  auto add = [&](int32_t id, bool enabled, bool shown) { states.push_back({id, enabled, shown}); };
  // The ROI tools work only before the curve stage: with a ready list, outside the curve stage,
  // not busy. The interval combo and its label are shown only in advanced mode.
  const bool roiTools = r && !c && !b;
  for (const int32_t id : {kGcStepEdit, kGcPreviousStep, kGcNextStep, kGcGetCurve, kGcSaveRoi, kGcLoadRoi,
                           kGcElliptical})
    add(id, roiTools, true);
  add(kGcIntervalCombo, roiTools, a);
  add(kGcIntervalLabel, roiTools, a);
  // The curve tools need the curve stage instead. The redraw button is also hidden whenever it is
  // disabled.
  const bool curveTools = r && c && !b;
  for (const int32_t id : {kGcGatesCombo, kGcEditGates, kGcFirstSlider, kGcLastSlider, kGcLockRange,
                           kGcShowGateStatistics, kGcShowRotationSteps, kGcPlot})
    add(id, curveTools, true);
  add(kGcRedrawRoi, curveTools, curveTools);
  add(kGcSaveSettings, true, a);
  add(kGcLoadSettings, true, a);
  add(kGcRoiTypeCombo, !b, true);
  // The constraint controls exist only for ROI type 1 with a ready list. The label is never
  // enabled; it appears once a constraint is loaded.
  add(kGcConstrain, r && heart && !b, r && heart);
  add(kGcModifyConstraint, r && heart && !b, r && heart && in.constraintLoaded);
  add(kGcConstraintLabel, false, r && heart && in.constraintLoaded);
  // Keep-settings depends on curveStageLevel 1..3; the curve combo and the curve save also need
  // level 2..3 and the curve stage.
  add(kGcKeepSettings, stage13 && !b, true);
  add(kGcCurveCombo, c && stage23 && !b, true);
  add(kGcSaveCurve, c && stage23 && !b, true);
  add(kGcCycleImages, !in.listMode && r && !b, !in.listMode && r);
  add(kGcSort, r && stage13 && !b, true);
  add(kGcOutputDir, r && !b, true);
  return states;
}

std::string GatingStepText(const GatingRoiList& list, int32_t position) {
  if (!list.HasSteps() || position < 0) return "---";
  const int32_t b = BenchmarkIndex(list, position);
  // A non-negative b prints 1-based with "*": position 40, b 2, NrStep 10 gives "40*(3/10)". A
  // negative b is printed negated after ">".
  if (b >= 0) return platform::FormatC("%d*(%d/%d)", position, b + 1, list.NrStep);
  return platform::FormatC("%d^(>%d/%d)", position, -b, list.NrStep);
}

int32_t NextBenchmarkPosition(const GatingRoiList& list, int32_t position) {
  if (!list.HasSteps()) return -1;
  // The first stored position above `position` wins, and when there is none the search wraps to
  // the first. With {0, 10, 20}, position 20 goes to 0.
  for (const int32_t p : list.pStepPosition)
    if (p > position) return p;
  return list.pStepPosition.front();
}

int32_t PreviousBenchmarkPosition(const GatingRoiList& list, int32_t position) {
  if (!list.HasSteps()) return -1;
  // The reverse scan finds the last stored position below; position 0 in {0, 10, 20} wraps to 20.
  for (auto it = list.pStepPosition.rbegin(); it != list.pStepPosition.rend(); ++it)
    if (*it < position) return *it;
  return list.pStepPosition.back();
}

CurveWindow ClampCurveWindow(CurveWindow w, int32_t positions) {
  // Positions below 1 count as 1. Width is held to 1..n and start to 0..n - width: n 100 and {95,
  // 8} give start 92.
  const int32_t n = std::max(positions, 1);
  w.width = std::clamp(w.width, 1, n);
  w.start = std::clamp(w.start, 0, n - w.width);
  return w;
}

CurveWindow ZoomCurveIn(CurveWindow w, int32_t zoomStep, int32_t positions) {
  // Each zoom removes 2 * zoomStep, keeping at least 1. When the width would not shrink, the
  // window is only clamped.
  const int32_t width = std::max(w.width - 2 * zoomStep, 1);
  if (width >= w.width) return ClampCurveWindow(w, positions);
  // Start moves right by half the removed width, rounded up: width 20 and step 3 give width 14,
  // start + 3.
  w.start += (w.width - width + 1) / 2;
  w.width = width;
  if (w.start + w.width >= positions) w.start = positions - w.width;
  return ClampCurveWindow(w, positions);
}

CurveWindow ZoomCurveOut(CurveWindow w, int32_t zoomStep, int32_t positions) {
  // The window grows by 2 * zoomStep, capped at the position count, and start moves left by half
  // the growth, not below 0. The final clamp pulls a window back that now runs past the end.
  const int32_t width = std::min(w.width + 2 * zoomStep, std::max(positions, 1));
  if (width <= w.width) return ClampCurveWindow(w, positions);
  w.start = std::max(w.start - (width - w.width + 1) / 2, 0);
  w.width = width;
  return ClampCurveWindow(w, positions);
}

CurveWindow PageCurveRight(CurveWindow w, int32_t positions) {
  // Paging moves by one whole width; the clamp turns a page past the end into the last page: 100
  // positions, width 30, start 60 give 90, then 70.
  w.start += w.width;
  return ClampCurveWindow(w, positions);
}

CurveWindow PageCurveLeft(CurveWindow w, int32_t positions) {
  w.start -= w.width;
  return ClampCurveWindow(w, positions);
}

CurveWindow MoveCurveSlider(CurveWindow w, bool first, int32_t s, int32_t e, int32_t maximum, bool lockWidth) {
  // With the width locked, the moved slider keeps the window width and the other one follows.
  // Width 10, maximum 99 and the first slider at 95 give e = 104, so the pair shifts to 90..99.
  if (lockWidth) {
    const int32_t width = std::max(w.width, 1);
    if (first) {
      e = s + width - 1;
      if (e > maximum) {
        s = maximum - width + 1;
        e = maximum;
      }
    } else {
      s = e - width + 1;
      if (s < 0) {
        s = 0;
        e = width - 1;
      }
    }
  } else if (!first && e <= s) {
    e = s + 1;
  } else if (first && s >= e) {
    s = e - 1;
  }
  w.start = s;
  // The window spans s..e inclusive, at most maximum + 1 positions, and is clamped against that
  // many positions.
  w.width = std::min(e - s + 1, maximum + 1);
  return ClampCurveWindow(w, maximum + 1);
}

bool GateDivisionsValid(const std::vector<float>& divisions) {
  // Up to 16 gates are allowed, and the first division must be exactly 0.
  if (divisions.empty() || divisions.size() > 16 || divisions.front() != 0.0f) return false;
  for (size_t i = 1; i < divisions.size(); ++i)
    if (!(divisions[i] > divisions[i - 1] && divisions[i] < 100.0f)) return false;
  return true;
}

std::vector<float> EqualGateDivisions(int32_t count) {
  std::vector<float> d;
  // This multiplies before dividing, all in float, while EqualGateDivisionsOfPrompt divides 100 by
  // count in double. The two may differ in the last bits.
  for (int32_t i = 0; i < count; ++i) d.push_back(static_cast<float>(i) * 100.0f / static_cast<float>(count));
  return d;
}

bool MoveGateDivision(std::vector<float>& divisions, int32_t index, float value) {
  const auto n = static_cast<int32_t>(divisions.size());
  // Division 0 cannot be moved.
  if (index < 1 || index >= n) return false;
  const float below = divisions[static_cast<size_t>(index - 1)];
  const float above = index + 1 < n ? divisions[static_cast<size_t>(index + 1)] : 100.0f;
  if (!(value > below && value < above)) return false;
  divisions[static_cast<size_t>(index)] = value;
  return true;
}

std::vector<float> RotationStepMarkers(int32_t count, int32_t firstX, int32_t frames) {
  std::vector<float> markers;
  if (count < 1 || frames < 1) return markers;
  markers.reserve(static_cast<size_t>(count / frames));
  for (int32_t i = 0; i < count / frames; ++i) {
    // Each marker is the multiple of `frames` nearest to frames * i + firstX, with halves rounding
    // up. Frames 4 and firstX 6 give 8 for i 0 and 12 for i 1. There are count / frames markers.
    const double position = std::trunc((static_cast<double>(frames) * i + firstX) / frames + 0.5);
    markers.push_back(static_cast<float>(frames * position));
  }
  return markers;
}
