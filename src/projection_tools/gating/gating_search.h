// The automatic placing of the sorting ROI on every benchmark step: the frames of a list-mode position
// differ where the organ moves, so the ROI goes where the summed frame differences of four positions
// around the step are strongest, weighted towards the ROI's middle rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "projection_tools/gating/gating_roi_list.h"

// Reads frame `frame` of angular position `position` whole (iImageWidth x iImageHeight 16-bit samples,
// buffer rows as the readers deliver them) into `pixels`. False for a failed read, also for a position
// outside the series.
using ProjectionReader = std::function<bool(int32_t position, int32_t frame, uint16_t* pixels)>;
// Progress of a long job: percent and text (a percent below 0 only asks); false asks it to stop.
using GatingProgress = std::function<bool(int32_t percent, const std::string& text)>;

// The weight map of a ROI of width x height (row-major): 1 at the centre, 1/d on the rows d above and
// below it apart from the centre column, column 0 and the outermost rows.
std::vector<float> RoiSearchTemplate(int32_t width, int32_t height);

// Adds (A - B)^2 / min(A, B) of the pixels where both are non-zero, inside a 2-pixel margin, to `sum`.
void AddFrameDifference(const uint16_t* a, const uint16_t* b, int32_t width, int32_t height, float* sum);

// Scales the difference map to 16 bits and clears what lies below the histogram's mode (twice the mode
// for a mode below 30). False when the map is empty or flat at 0.
bool ThresholdDifferenceMap(const float* map, int32_t width, int32_t height, std::vector<uint16_t>& scaled);

// The corner with the highest template score over the thresholded map (every second row); the first of
// equal scores wins; (0, 0) when no candidate scores above 0.
void BestRoiCorner(const std::vector<uint16_t>& map, int32_t width, int32_t height, int32_t roiWidth,
                   int32_t roiHeight, int32_t* x, int32_t* y);

struct GatingSearchHooks {
  GatingProgress progress;                     // empty: no progress, no stop
  std::function<void(int32_t step)> placed;    // after step `step` got its corner
};

// Searches every step of `list` (whose corners are centred), reading through `read`. A step whose reads
// or scaling fail takes the fallback corner (a third of the image for step 0, else the previous step's).
// Returns true when stopped: the steps not searched keep their corners.
bool SearchGatingRois(GatingRoiList& list, const ProjectionReader& read, const GatingSearchHooks& hooks);
