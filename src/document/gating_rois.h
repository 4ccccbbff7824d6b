// The image-based sorting ROIs the document keeps for the projection tools, and the gating preferences.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rect_types.h"

struct GatingRoiList {
  int32_t shape = 0;                 // 0 rectangle, 1 ellipse
  int32_t stepCount = 0;             // projection steps the arrays cover
  std::vector<IRect> roiRects;       // per step: the ROI in image pixels
  std::vector<float> roiMeans;       // per step: the mean intensity in the ROI
  std::vector<uint8_t> roiValid;     // per step: 1 when the ROI was placed
};

// Frees the three per-step arrays and zeroes the record.
void FreeGatingRoiList(GatingRoiList& list);

inline constexpr int kMaxGates = 16;

struct GatingPreferences {
  int32_t roiShape = 0;           // "Gating ROI Shape"
  int32_t intervalLevel = 2;      // "Gating ROI Interval Level"
  float roiWidthMm = 0;           // "Gating ROI Width In Millimeter"
  float roiHeightMm = 0;          // "Gating ROI Height In Millimeter"
  int32_t gateCount = 4;          // "Gating Number Of Gates"
  float gateDivision[kMaxGates] = {0, 25, 50, 75};  // "Gating Gate Division", percent
  int32_t curveShowRotationStep = 0;  // "Gating Curve Show Rotation Step"
  int32_t curveLockRange = 0;         // "Gating Curve Lock Range"
  int32_t curveShowGateStatistics = 0;  // "Gating Curve Show Gate Statistics"
};
