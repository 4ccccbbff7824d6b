// The curves of one plot window: up to eight curves with the pen colour of each slot, the automatic and
// fixed axis ranges, and the export of the curves to a curve file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/colorref.h"
#include "ui/curve.h"

class CurveSet {
 public:
  CurveSet();

  // Destroys every curve. Returns 0.
  int RemoveAllCurves();
  // The axis range to plot: the fixed range in fixed mode, else the automatic one, recomputed from the
  // curves when the taken range is degenerate or curves were added or removed. 1 without curves.
  int GetCurveRange(float* xMin, float* xMax, float* yMin, float* yMax);
  // Sets the mode (always), then stores the range as the fixed one: 1 when a value is missing or an
  // extent is not above 0.00001.
  int SetCurveRange(bool automatic, const float* xMin, const float* xMax, const float* yMin, const float* yMax);
  // Writes the curve in slot `index`, or every curve for any other index, one block per curve; the
  // first block written replaces the file. With statistics each block carries the curve's "SD: ..."
  // comment. 0, or 1 without curves or at the first failed write.
  int SaveCurvesCsv(const char* path, int32_t index, bool csvFormat, bool withStatistics) const;

  int32_t nMaxCurves = 8;  // informative: appending does not check it
  std::vector<CCurve> aCurves;  // slot i is drawn in crColors[i % 8]
  std::array<platform::ColorRef, 8> crColors;
  std::array<float, 4> fAutoRange{};   // x min, x max, y min, y max
  std::array<float, 4> fFixedRange{};
  int32_t bFixedRange = 0;
  int32_t bChanged = 0;  // curves were added or removed: the automatic range is stale
};
