/*
 * Geometry helpers for a 3-ball calibration run: search window limits, ball radius and pixel-count
 * bounds, the mirrored view numbering of clockwise scans, and case-insensitive matching of model
 * numbers inside scanner names.
 */
#include "projection_tools/calibration/ball_geometry.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/float_convert.h"

namespace {

constexpr double kPi = 3.1415926;

bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

SearchWindow DefaultSearchWindow(int32_t width, int32_t height) { return {10, height - 11, width - 11, 10}; }

SearchWindow ClampWindow(const SearchWindow& w, const SearchWindow& limits) {
  SearchWindow out;
  // std::max keeps std::clamp's low bound no greater than its high bound when limits are inverted.
  out.left = std::clamp(w.left, limits.left, std::max(limits.left, limits.right));
  out.right = std::clamp(w.right, limits.left, std::max(limits.left, limits.right));
  out.bottom = std::clamp(w.bottom, limits.bottom, std::max(limits.bottom, limits.top));
  out.top = std::clamp(w.top, limits.bottom, std::max(limits.bottom, limits.top));
  return out;
}

int32_t BallRadiusPixels(double diameter, double ps) {
  if (!std::isfinite(ps) || !(ps > 0) || !std::isfinite(diameter)) return 0;
  // For example, a 1000 µm ball at 50 µm pixels gives 1000 × 0.5 / 50 + 1 = 11.
  return platform::FloatToInt<int32_t>(diameter * 0.5 / ps + 1);
}

BallPixelLimits ComputeBallPixelLimits(double objectToSourceMm, int32_t imageWidth, double ps, int32_t r) {
  const double d = objectToSourceMm * 1000.0, h = imageWidth * ps * 0.5;
  // A source closer than half the image width, or a zero distance, falls back to the outer bounds
  // 5.0 and 0.1.
  double kmax = d - h > 0 ? d / (d - h) : 5.0;
  double kmin = d + h > 0 ? d / (d + h) : 0.1;
  if (!std::isfinite(kmax)) kmax = 5.0;
  if (!std::isfinite(kmin)) kmin = 0.1;
  kmax = std::clamp(kmax, 1.0, 5.0);
  kmin = std::clamp(kmin, 0.1, 1.0);
  const double area = double(r) * double(r) * kPi;
  // For example, 100 mm, 1000 columns, 50 µm and r 11 give kmax 1.33 and kmin 0.8, so the bounds
  // are about 122 and 1013 pixels.
  return {platform::FloatToInt<int32_t>(kmin * kmin * area * 0.5), platform::FloatToInt<int32_t>(kmax * kmax * area * 1.5)};
}

int32_t BallViewNumber(int32_t index, int32_t firstSeq, int32_t seqStep, int32_t totalViews, bool ccw) {
  if (ccw) return index;
  const int64_t step = std::max(seqStep, 1);
  // For example, firstSeq 10, step 2 and 5 views map index 10 to view 18.
  const int64_t position = (int64_t{index} - firstSeq) / step;
  return int32_t(firstSeq + (int64_t{totalViews} - 1 - position) * step);
}

bool ScannerLabelNamesModel(std::string_view label, std::string_view model) {
  // Matching starts at offset 1, so a model number at the label's start never counts, and the
  // label must be longer than it.
  if (model.empty() || label.size() <= model.size()) return false;
  for (size_t at = 1; at + model.size() <= label.size(); ++at)
    if (SameTextNoCase(label.substr(at, model.size()), model)) return true;
  return false;
}

bool IsGantryRotatingScanner(std::string_view label) {
  for (std::string_view model : {"A030", "A040", "B030", "B040"})
    if (ScannerLabelNamesModel(label, model)) return true;
  return false;
}

bool IsSmallBallScanner(std::string_view label) {
  // Unlike the model test, the full name matches at any offset, including 0.
  for (size_t at = 0; at + 11 <= label.size(); ++at)
    if (SameTextNoCase(label.substr(at, 11), "TarvoltE010")) return true;
  return false;
}
