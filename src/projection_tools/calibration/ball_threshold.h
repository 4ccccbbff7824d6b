// The intensity range in which three dark balls stand apart from their background: from the first
// occupied histogram bin up to where the balls' area is covered, then on to the valley behind them.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/image.h"
#include "projection_tools/calibration/ball_geometry.h"

// 256 bins of the high bytes of `image`'s samples inside the windows (inclusive limits, clamped to the
// image).
void WindowHistogram(const CImg16& image, const SearchWindow* windows, int32_t windowCount, uint32_t histogram[256]);

// True when a range was found: `low` and `high` on the 0..65535 scale. The histogram is that of the
// windows in `shown` when both are given, else `histogram` (of `bins` bins, at most 256). With a CSV
// path the histogram used is written there as a curve file. `r` is the ball radius in pixels.
bool FindBallThreshold(int32_t& low, int32_t& high, int32_t r, const uint32_t* histogram, int32_t bins,
                       const CImg16* shown, const SearchWindow* windows, int32_t windowCount,
                       const std::string& csvPath);
