// The arithmetic of the curve plot: tick steps with decade-scaled intervals, the layout of an axis's
// ticks over the plot, label precision, the mapping of curve values to pixels, and the interpolated
// marker position. Toolkit-free.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rect_types.h"

// Ticks for the range lo..hi: `intervals` major intervals of `step` starting at `first`. Not exact: the
// ends are rounded out to whole steps of the range's decade; exact: the axis starts at lo and ends at hi.
// False (nothing written) when hi is not above lo or `intervals` is missing.
bool CalcAxisTicks(double lo, double hi, int32_t* intervals, double* first, double* step, bool exact);

// The ticks of one axis as drawn: tick j (0..tickCount) lies j x spacing pixels from the axis start;
// every 2k-th tick is major with the label first + (j / 2k) x step, every k-th a medium one.
struct AxisLayout {
  double min = 0.0;  // the axis ends after rounding
  double max = 0.0;
  double first = 0.0;
  double step = 0.0;
  int32_t intervals = 0;
  int32_t tickCount = 0;
  double spacing = 0.0;
};

// The x axis over `pixels` (plot width - 1) pixels with k = subdiv minor steps per half interval. An
// empty range keeps its ends and gets 5 intervals of step 0.
AxisLayout LayoutXAxis(double xMin, double xMax, bool exact, int32_t subdiv, double pixels);
// The y axis over `pixels` (plot height - 2) pixels, never exact.
AxisLayout LayoutYAxis(double yMin, double yMax, int32_t subdiv, double pixels);

// The y tick label of `value` for an axis whose extent before rounding is `extent`: three decimals
// below 1, two below 10, one below 1000, else the value rounded to an integer.
std::string FormatYTickLabel(double value, double extent);
// The x tick label: one decimal.
std::string FormatXTickLabel(double value);

// Pixel scale of an extent: pixels / extent when the extent is above 0.00001, else 1.
double AxisScale(double pixels, double extent);

// How curve values become pixels in the plot area (exclusive right and bottom edges).
struct PlotMapping {
  IRect plot;
  double xMin = 0.0;
  double xMax = 0.0;
  double yMin = 0.0;
  double yMax = 0.0;
  double sx = 1.0;
  double sy = 1.0;
  bool logY = false;

  int32_t Px(double x) const;
  // Clipped to the plot: values above yMax on the top row, below yMin on the bottom row - 1;
  // logarithmic with logY.
  int32_t Py(double y) const;
  // Linear and unclipped, from the bottom edge (highlighted sections, marker strokes).
  int32_t PyFromBottom(double y) const;
  // Linear and unclipped, from the last row (gate levels).
  int32_t PyLevel(double y) const;
};

// The value of v at the fractional index f: v[0] for f <= 0, interpolated between the points around f,
// v[n-1] from the last point on.
double InterpolateAt(const float* v, int32_t n, double f);
