/*
 * Holds the curves in slot order with one pen colour per slot. GetCurveRange serves either the
 * fixed range or the cached automatic one; it rescans the curves only when needed and then clears
 * bChanged. SaveCurvesCsv builds every block into one string before writing once.
 */
#include "ui/curve_set.h"

#include <string>

#include "formats/curve_file.h"
#include "platform/numbers.h"

namespace {

constexpr float kRangeStart = 4294967296.0f;  // 2^32
constexpr float kMinExtent = 0.00001f;

}  // namespace

CurveSet::CurveSet()
    : crColors{0x000000, 0x00FF00, 0xFF0000, 0x0000FF, 0x808080, 0x006000, 0x800000, 0x000080} {}

int CurveSet::RemoveAllCurves() {
  // Clearing an already empty set leaves bChanged as it was.
  if (!aCurves.empty()) bChanged = 1;
  aCurves.clear();
  return 0;
}

int CurveSet::GetCurveRange(float* xMin, float* xMax, float* yMin, float* yMax) {
  if (aCurves.empty()) return 1;
  std::array<float, 4> range = bFixedRange ? fFixedRange : fAutoRange;
  const bool degenerate = range[1] - range[0] < kMinExtent || range[3] - range[2] < kMinExtent;
  // Fixed mode rescans only when its range is degenerate, and the scan result then replaces the
  // fixed range too.
  if (degenerate || (bChanged && !bFixedRange)) {
    range = {kRangeStart, -kRangeStart, kRangeStart, -kRangeStart};
    for (const CCurve& curve : aCurves) {
      // If no curve has points the range stays at +2^32..-2^32, which counts as degenerate, so the
      // next call scans again.
      if (!curve.HasPoints()) continue;
      // The x extent is taken from each curve's first and last point only, not from a scan of x.
      if (curve.pX[0] < range[0]) range[0] = curve.pX[0];
      if (curve.pX[curve.nPoints - 1] > range[1]) range[1] = curve.pX[curve.nPoints - 1];
      for (int32_t i = 0; i < curve.nPoints; ++i) {
        if (curve.pY[i] < range[2]) range[2] = curve.pY[i];
        if (curve.pY[i] > range[3]) range[3] = curve.pY[i];
      }
    }
    fAutoRange = range;
    bChanged = 0;
    if (bFixedRange) fFixedRange = range;
  }
  if (xMin) *xMin = range[0];
  if (xMax) *xMax = range[1];
  if (yMin) *yMin = range[2];
  if (yMax) *yMax = range[3];
  return 0;
}

int CurveSet::SetCurveRange(bool automatic, const float* xMin, const float* xMax, const float* yMin,
                            const float* yMax) {
  // The mode is set before any check, so a refused range still switches the mode.
  bFixedRange = automatic ? 0 : 1;
  if (!xMin || !xMax || !yMin || !yMax) return 1;
  // The negated comparisons also refuse NaN values.
  if (!(*xMax - *xMin > kMinExtent) || !(*yMax - *yMin > kMinExtent)) return 1;
  fFixedRange = {*xMin, *xMax, *yMin, *yMax};
  return 0;
}

int CurveSet::SaveCurvesCsv(const char* path, int32_t index, bool csvFormat, bool withStatistics) const {
  if (aCurves.empty() || !path) return 1;
  // An index outside the slots selects every curve.
  const bool one = index >= 0 && index < static_cast<int32_t>(aCurves.size());
  // Every block goes into the file at once: a save that fails leaves the old file whole.
  std::string bytes;
  for (size_t slot = 0; slot < aCurves.size(); ++slot) {
    if (one && static_cast<int32_t>(slot) != index) continue;
    const CCurve& curve = aCurves[slot];
    if (!curve.HasPoints()) continue;
    std::string comment;
    float max, min, mean, sd;
    if (withStatistics && curve.GetYStatistics(&max, &min, 0, curve.nPoints, &mean, &sd) == 0) {
      comment = platform::FormatC("SD: %.6f, Mean: %.6f [%.6f, %.6f]", sd, mean, min, max);
    }
    CurveColumns<float> columns{};
    columns[0] = curve.pY;
    // The first block starts the file afresh, whichever slot it comes from.
    bytes += CurveFileBlock(bytes.empty() ? 1 : 0, curve.nPoints, curve.pX, columns,
                            comment.empty() ? nullptr : comment.c_str(), csvFormat ? 1 : 0);
  }
  // When no selected curve has points, the result is 0 and the file is not touched.
  if (bytes.empty()) return 0;
  // WriteCurveFileBytes reports success as 1 here.
  return WriteCurveFileBytes(path, bytes) == 1 ? 0 : 1;
}
