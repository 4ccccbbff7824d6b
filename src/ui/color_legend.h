// The two-dimensional colour legend of a two-channel fusion display, toolkit-free: the grey ramps of
// the two axes, the colour of every cell (a weighted blend of the two colour tables, or the polar
// colour map) and the placement of the legend square in its window.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/bitmap_info.h"

class CDib;

// The ramp value of cell index j for the window low..high: 0 below low, 255 from high on, linear in
// between (truncated with `truncate`, else the exact fraction).
float LegendRamp(int32_t j, int32_t low, int32_t high, bool truncate);

struct LegendBlend {
  int32_t mode = 0;  // 0 or 1: weighted blend of the tables; 2: polar colour map
  float weight = 0.5f;
  float gain = 1.0f;
  int32_t refLow = 0, refHigh = 255;  // window of the horizontal (reference) ramp
  int32_t tarLow = 0, tarHigh = 255;  // window of the vertical (target) ramp
};

// Writes the 256 x 256 legend into `legend` (24-bit, row 0 at the bottom) from the two 256-entry colour
// tables. `polar` is the scratch picture of the polar mode. False, changing nothing, when a table is
// missing or short or the legend is not a 256 x 256 24-bit bitmap.
bool BuildLegend(CDib& legend, const CDib& reference, const CDib& target, const LegendBlend& blend,
                 std::vector<uint8_t>& polar);

// Where the legend square goes in a client area of width x height.
struct LegendSquare {
  int32_t left = 0;
  int32_t top = 0;
  int32_t side = 0;
  int32_t spare = 0;  // width added to the left of the square
};
LegendSquare PlaceLegendSquare(int32_t width, int32_t height, bool verticalLabels, bool horizontalLabels,
                               bool alignRight);

// Where the labels under the square start (x): its low end at the square's left, its high end ending at
// the square's right, and the axis name at the square's middle when it stays clear of both by 4 pixels;
// otherwise the name ends 4 pixels left of the square, under the vertical labels.
struct AxisLabels {
  int32_t lowLeft = 0;
  int32_t highLeft = 0;
  int32_t nameLeft = 0;
};
AxisLabels PlaceAxisLabels(const LegendSquare& s, int32_t lowWidth, int32_t highWidth, int32_t nameWidth);
