// Records and codes taken by the 2D operations of CImg: rotation centres, the profile transform, the
// smoothing kernels and the outcome codes of the selective median.
#pragma once

#include <cstdint>

// A position in pixels; optional centres and offsets are passed as pointers to one.
struct FPoint {
  float x = 0;
  float y = 0;
};

// The rigid transform with scaling that a layer of an image pane is shown with (GetLineProfile).
struct Transform2D {
  float shiftX = 0;  // pixels
  float shiftY = 0;
  float angle = 0;  // degrees
  float scaleX = 1;
  float scaleY = 1;
  float centreX = 0;
  float centreY = 0;
};

// The kernel number of ApplyFilter. Callers keep it with the smoothing size, the number of passes and
// the threshold; any value outside 0..4 filters nothing.
enum SmoothingKernel : int32_t {
  kSmoothBoxCar = 0,
  kSmoothMedian = 1,
  kSmoothGauss3x3 = 2,
  kSmoothGauss5x5 = 3,
  kSmoothSelectiveMedian = 4,
};

// Kernel codes of GaussFilter.
inline constexpr int32_t kGaussCode3x3 = 100;
inline constexpr int32_t kGaussCode5x5 = 101;

// Half-widths, half-heights and radii above this are refused: beyond it a window no longer fits the
// 32-bit counts of the filters, and no caller comes near it.
inline constexpr int32_t kMaxSmoothingHalfSize = 255;

// How GetRotatedCrossLinesSlab combines its lines; any other value is the mean.
inline constexpr int32_t kCombineMaximum = 1;
inline constexpr int32_t kCombineMinimum = 2;

// The selective median runs at most this many bands.
inline constexpr int32_t kMaxMedianBands = 8;
// Status of the selective median: 0 done (or stopped by the caller), 1..8 the band that failed first,
// kMedianRunFailed when the run could not take place or an exception ended it (no memory for the
// working rows, a window above kMaxSmoothingHalfSize, a pre-screen image of another size).
inline constexpr int32_t kMedianRunFailed = 10;
