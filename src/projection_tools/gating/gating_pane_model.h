// The decisions of the image-based sorting pane, without its widgets: which controls are enabled and shown
// in each stage, the step text, the benchmark navigation, the curve view window (sliders, zoom, paging)
// and the gate divisions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "projection_tools/gating/gating_roi_list.h"

// Control ids of the pane's dialog.
enum GatingControl : int32_t {
  kGcHelp = 1083,
  kGcStepEdit = 1185,
  kGcPreviousStep = 1226,
  kGcNextStep = 1227,
  kGcGetCurve = 1229,
  kGcStepHint = 1012,
  kGcPlot = 1230,
  kGcPageRight = 1231,
  kGcPageLeft = 1235,
  kGcZoomIn = 1232,
  kGcZoomOut = 1233,
  kGcSort = 1236,
  kGcGatesCombo = 1055,
  kGcCurveCombo = 1237,
  kGcEditGates = 1242,
  kGcElliptical = 1064,
  kGcSaveCurve = 1245,
  kGcShowRotationSteps = 1246,
  kGcKeepSettings = 1084,
  kGcFirstSlider = 1248,
  kGcLastSlider = 1249,
  kGcFirstEdit = 1250,
  kGcLastEdit = 1251,
  kGcFrameEdit = 1253,
  kGcLockRange = 1252,
  kGcRedrawRoi = 1234,
  kGcIntervalCombo = 1054,
  kGcIntervalLabel = 1254,
  kGcShowGateStatistics = 1247,
  kGcSaveSettings = 1255,
  kGcLoadSettings = 1257,
  kGcSaveRoi = 1243,
  kGcLoadRoi = 1244,
  kGcConstrain = 1256,
  kGcRoiTypeCombo = 1258,
  kGcModifyConstraint = 1259,
  kGcConstraintLabel = 1013,
  kGcOutputDir = 1260,
  kGcCycleImages = 1264,
};

struct GatingControlState {
  int32_t id = 0;
  bool enabled = false;
  bool shown = true;
};

// What the enabling depends on.
struct GatingStageInputs {
  bool roiListReady = false;  // R: a list with steps and an image size
  bool curveStage = false;    // C: the pane shows its curve tools
  bool busy = false;          // B
  bool advanced = false;      // A: the document's advanced mode
  bool listMode = true;
  int32_t roiType = 0;        // 0 lung, 1 heart, 2 other
  int32_t curveStageLevel = 0;  // iCurveStage 0..3
  bool constraintLoaded = false;
};

// Every control of the table with its enabling and visibility.
std::vector<GatingControlState> GatingControlStates(const GatingStageInputs& in);

// "---", "%d*(%d/%d)" on a benchmark step, else "%d^(>%d/%d)".
std::string GatingStepText(const GatingRoiList& list, int32_t position);

// The position ">" and "<" go to: the next step above (wrapping to the first) or the last step below
// (wrapping to the last); -1 without a list.
int32_t NextBenchmarkPosition(const GatingRoiList& list, int32_t position);
int32_t PreviousBenchmarkPosition(const GatingRoiList& list, int32_t position);

// The curve view window: its first angular position and width, always inside 0..positions - width.
struct CurveWindow {
  int32_t start = 0;
  int32_t width = 8;
  bool operator==(const CurveWindow&) const = default;
};
CurveWindow ClampCurveWindow(CurveWindow w, int32_t positions);
CurveWindow ZoomCurveIn(CurveWindow w, int32_t zoomStep, int32_t positions);
CurveWindow ZoomCurveOut(CurveWindow w, int32_t zoomStep, int32_t positions);
// ">" shows the next page; at the end the last page. "<" the previous one, from the first page the first.
CurveWindow PageCurveRight(CurveWindow w, int32_t positions);
CurveWindow PageCurveLeft(CurveWindow w, int32_t positions);
// A slider moved: `first` tells which one; s and e are the two slider positions, maximum the sliders'.
CurveWindow MoveCurveSlider(CurveWindow w, bool first, int32_t s, int32_t e, int32_t maximum, bool lockWidth);

// The rotation-step markers of `count` shown values from curve index `firstX`: one per angular position,
// at the index of its first frame (the x values the plot marks).
std::vector<float> RotationStepMarkers(int32_t count, int32_t firstX, int32_t frames);

// Gate divisions: `count` 1..16 gates, the first 0, each above the one before and below 100.
bool GateDivisionsValid(const std::vector<float>& divisions);
std::vector<float> EqualGateDivisions(int32_t count);
// A gate line dragged to `value`: only the lines 1..n-1, strictly between their neighbours (and below
// 100). False leaves the divisions as they were (the line goes back).
bool MoveGateDivision(std::vector<float>& divisions, int32_t index, float value);
