// The intensity curve of image-based sorting: the grey-value sum inside the ROI of every projection (the
// raw curve), its slow change with the rotation removed (flattened) and scaled to 0..100 (normalised), on
// which the gates are defined. Curves hold NrPosition x NrFrame values, position-major.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rect_types.h"
#include "projection_tools/gating/gating_roi_list.h"
#include "projection_tools/gating/gating_search.h"

enum GatingRoiType : int32_t { kRoiLung = 0, kRoiHeart = 1, kRoiOther = 2 };

// What a long curve job answers: 0 done, else the number of failures, plus kCurveCancelled when stopped.
inline constexpr int32_t kCurveCancelled = 1000;

// Reads the window (origin counted in buffer rows, as the readers count them) of frame `frame` of
// position `position` as 16-bit grey into `window` (size.cx x size.cy, packed). False with the
// failure's text in `reason`.
using WindowReader = std::function<bool(int32_t position, int32_t frame, const IPoint& origin, const ISize& size,
                                        uint16_t* window, std::string& reason)>;

// One byte per ROI pixel (row-major, width x height): 1 inside. A rectangle is all ones; an ellipse counts
// ((i - hh) / hh)^2 + ((j - hw) / hw)^2 <= 1, a half-axis of 0 leaving its term out.
std::vector<uint8_t> RoiMask(int32_t shape, int32_t width, int32_t height);

// The sum of the masked ROI at corner (x, y), the ROI clipped to the image: exact in 64 bits. An empty
// mask sums the whole rectangle.
int64_t RoiSum(const uint16_t* window, const IRect& clipped, int32_t roiX, int32_t roiY, int32_t roiWidth,
               const std::vector<uint8_t>& mask);

// Sums the ROI of every projection, reading only its window into one reused buffer. The sums are
// rounded once to float. Returns 0, the failures (texts in `reason`), or kCurveCancelled + failures.
int32_t RetrieveRoiSums(const GatingRoiList& list, const WindowReader& read, const GatingProgress& progress,
                        std::vector<float>& sums, std::string& reason);

// Subtracts the curve's minimum from every value; the maximum afterwards.
float SubtractCurveMinimum(std::vector<float>& curve);

// The largest value after discarding the m largest (duplicates counted); the first value (0 for none)
// when m < 0 or there are no more than m values.
float RobustMaximum(const float* values, int32_t count, int32_t m);

// The expected projections per breath: images x 2 / rotation range (360 for a range up to 10 degrees).
double ImagesPerCycle(int32_t images, float rotationRange);

struct CurveProcessingInput {
  int32_t positions = 0;
  int32_t frames = 1;
  bool listMode = true;
  int32_t roiType = kRoiLung;
  int32_t imagesPerCycle = 0;          // the user's value; 0 derives it from expectedPerCycle
  double expectedPerCycle = 0;         // ImagesPerCycle of the scan
  const std::vector<uint8_t>* excluded = nullptr;  // per projection, 1 = excluded; null: no constraint
};

struct ProcessedCurves {
  std::vector<float> baseline;
  std::vector<float> flattened;
  std::vector<float> normalized;  // <= 100; -0.1 for excluded projections
  float flatMin = 0, flatMax = 0;
};

// Called when the baseline (step 1) and the flattened curve (step 2) are ready, with the curves so far:
// the pane shows each intermediate result while the processing goes on.
using CurveStepShown = std::function<void(int32_t step, const ProcessedCurves& sofar)>;

// Baseline, flattening and normalisation of the raw curve. Returns 0, 1 with the failure in `reason`, or
// kCurveCancelled when the progress asked to stop.
int32_t ProcessIntensityCurve(const std::vector<float>& raw, const CurveProcessingInput& input,
                              const GatingProgress& progress, ProcessedCurves& out, std::string& reason,
                              const CurveStepShown& shown = {});

// The pieces of the processing, for the tests.
std::vector<float> ContinuousBaseline(const std::vector<float>& raw, int32_t window);
int32_t BaselineWindow(const CurveProcessingInput& input);
int32_t NormalisationCycle(const CurveProcessingInput& input);
