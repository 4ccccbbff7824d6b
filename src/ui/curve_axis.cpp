/*
 * CalcAxisTicks scales the range into one decade, picks a step and counts whole intervals.
 * LayoutXAxis and LayoutYAxis wrap it and turn the intervals into a tick count and a pixel
 * spacing; on failure they fall back to 5 intervals over the original ends. PlotMapping turns
 * curve values into pixel columns and rows. InterpolateAt reads an array at a fractional index.
 */
#include "ui/curve_axis.h"

#include <cmath>

#include "platform/float_convert.h"
#include "platform/numbers.h"

namespace {

constexpr double kMinExtent = 0.00001;

using platform::FloatToInt;

}  // namespace

bool CalcAxisTicks(double lo, double hi, int32_t* intervals, double* first, double* step, bool exact) {
  // The negated comparison also rejects NaN ends; an infinite extent fails isfinite.
  if (!(hi > lo) || !intervals || !std::isfinite(hi - lo)) return false;
  double d = hi - lo;
  double e = 1.0;
  // E.g. d 237 divides down to 2.37 with e 0.01; d 0.05 multiplies up to 5 with e 100.
  const int64_t rounded = FloatToInt<int64_t>(d + 0.5);
  if (rounded > 10) {
    while (d > 10.0) d /= 10.0, e /= 10.0;
  } else if (rounded <= 1) {
    while (d <= 1.0) d *= 10.0, e *= 10.0;
  }
  double span;
  double start;
  if (exact) {
    // Below 1 the span is compared in the decade's units, as the rounded mode does: otherwise every
    // short range would get a hundred intervals.
    span = e > 1.0 ? (hi - lo) * e : hi - lo;
    start = lo;
  } else {
    // E.g. lo 3, hi 240, e 0.01: a = 0, span = ceil(2.4) - 0 = 3, start 0.
    const double a = std::floor(lo * e);
    span = std::ceil(hi * e) - a;
    start = a / e;
  }
  double s = 1.0 / e;
  // Continuing the example, span 3 gives s = 0.3 × 100 = 30 and intervals = ceil(240 / 30) = 8;
  // spans above 5 keep s = 1 / e, e.g. 0..9 gives step 1 and 9 intervals.
  if (span <= 5.0) s = span / 10.0 * (1.0 / e);
  *intervals = FloatToInt<int32_t>(std::ceil(exact ? (hi - lo) / s : (hi - start) / s));
  if (first) *first = start;
  if (step) *step = s;
  return true;
}

double AxisScale(double pixels, double extent) { return extent > kMinExtent ? pixels / extent : 1.0; }

AxisLayout LayoutXAxis(double xMin, double xMax, bool exact, int32_t subdiv, double pixels) {
  // These are the fallback values when CalcAxisTicks refuses: the ends are kept, first = xMin,
  // step 0, 5 intervals.
  AxisLayout axis{xMin, xMax, xMin, 0.0, 5, 0, 0.0};
  const int32_t perInterval = 2 * subdiv;
  if (CalcAxisTicks(xMin, xMax, &axis.intervals, &axis.first, &axis.step, exact)) {
    axis.min = axis.first;
    // In exact mode the axis keeps xMax as its end instead of a whole number of steps.
    if (!exact) axis.max = axis.first + axis.intervals * axis.step;
  } else {
    axis.intervals = 5;
  }
  // In exact mode the count can be fractional before conversion, e.g. first 0, max 10, step 3,
  // subdiv 2 gives 10 × 4 / 3 = 13.33.
  const double count = exact && axis.step > 0.0 ? (axis.max - axis.first) * perInterval / axis.step
                                                 : static_cast<double>(perInterval) * axis.intervals;
  axis.tickCount = FloatToInt<int32_t>(count);
  // Guards against dividing by a zero tick count.
  axis.spacing = count > 0.0 ? pixels / count : 0.0;
  return axis;
}

AxisLayout LayoutYAxis(double yMin, double yMax, int32_t subdiv, double pixels) {
  AxisLayout axis{yMin, yMax, yMin, 0.0, 5, 0, 0.0};
  if (CalcAxisTicks(yMin, yMax, &axis.intervals, &axis.first, &axis.step, false)) {
    axis.min = axis.first;
    axis.max = axis.first + axis.intervals * axis.step;
  } else {
    axis.intervals = 5;
  }
  const double count = static_cast<double>(2 * subdiv) * axis.intervals;
  axis.tickCount = FloatToInt<int32_t>(count);
  axis.spacing = count > 0.0 ? pixels / count : 0.0;
  return axis;
}

std::string FormatYTickLabel(double value, double extent) {
  if (extent < 1.0) return platform::FormatC("%.3f", value);
  if (extent < 10.0) return platform::FormatC("%.2f", value);
  if (extent < 1000.0) return platform::FormatC("%.1f", value);
  return platform::FormatC("%d", platform::RoundToInt<int32_t>(value));
}

std::string FormatXTickLabel(double value) { return platform::FormatC("%.1f", value); }

int32_t PlotMapping::Px(double x) const { return FloatToInt<int32_t>((x - xMin) * sx + plot.left + 0.5); }

int32_t PlotMapping::Py(double y) const {
  // Values above yMax go straight to the top row; values below yMin take g = 0, which is row
  // bottom - 1.
  if (y > yMax) return plot.top;
  double g = y < yMin ? 0.0 : std::fmin(y, yMax) - yMin;
  // log(g + 1) keeps g = 0 at 0.
  if (logY) g = std::log(g + 1.0);
  return plot.bottom - 1 - FloatToInt<int32_t>(g * sy + 0.5);
}

int32_t PlotMapping::PyFromBottom(double y) const {
  // Measured from bottom, not bottom - 1, so it lands one row below Py for the same linear value.
  return plot.bottom - FloatToInt<int32_t>((y - yMin) * sy + 0.5);
}

// Truncates without the + 0.5 rounding used by the other mappings.
int32_t PlotMapping::PyLevel(double y) const { return FloatToInt<int32_t>(plot.bottom - 1 - (y - yMin) * sy); }

double InterpolateAt(const float* v, int32_t n, double f) {
  if (n <= 0) return 0.0;
  // The negated test also sends NaN to v[0].
  if (!(f > 0.0)) return v[0];
  // The segment that holds f starts at floor(f): rounding would extrapolate along the next one.
  const double i = std::floor(f);
  // E.g. n 5, f 2.25 gives v[2] + (v[3] - v[2]) × 0.25; f 4.0 fails the test and gives v[4].
  if (i < n - 1) {
    const auto k = static_cast<int32_t>(i);
    return v[k] + (static_cast<double>(v[k + 1]) - v[k]) * (f - i);
  }
  return v[n - 1];
}
