// The gating preferences: the image-based sorting settings the document keeps.
#pragma once

#include <cstdint>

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
