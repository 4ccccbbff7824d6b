/*
 * Rules behind the plot window's mouse handling: marker percentages and drag steps, message
 * parameters, marker placement at x values, band labels, and a hit test for gate levels and curve
 * points. Each function works only on the values passed in. The window supplies its margins,
 * scales and levels, then stores or posts the results.
 */
#include "ui/curve_win_rules.h"

#include <algorithm>
#include <cmath>

#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "ui/curve_set.h"

namespace {

// Percentages scale by this, so 100 percent becomes 100,000,000, which fits in int32.
constexpr int32_t kMillion = 1000000;

bool Inside(const IRect& r, IPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The gate level nearest to v (ties to the upper one), for v at or above level 0.
int32_t NearestLevel(const GateLevels& g, double v) {
  // E.g. levels 0, 10, 20: v = 14 gives 1 (4 < 6), and v = 15 gives 2 (5 is not below 5).
  if (v >= g.levels[g.count - 1]) return g.count - 1;
  int32_t i = 0;
  while (i + 1 < g.count && !(v < g.levels[i + 1])) ++i;
  return v - g.levels[i] < g.levels[i + 1] - v ? i : i + 1;
}

// The index of curve 0's x nearest to u (ties to the right).
int32_t NearestIndex(const float* x, int32_t n, double u) {
  if (u < x[0]) return 0;
  if (u >= x[n - 1]) return n - 1;
  // x is expected ascending; clamped so that values out of order still index inside the array.
  const auto found = std::upper_bound(x, x + n, static_cast<float>(u)) - x;
  const int32_t right = std::clamp(static_cast<int32_t>(found), 1, n - 1);
  const int32_t left = right - 1;
  // E.g. x = {0, 1, 2}, u = 1.5: right is 2 and left is 1; 0.5 is not below 0.5, so 2 is returned.
  return u - x[left] < x[right] - u ? left : right;
}

}  // namespace

int32_t MarkerPercent(int32_t x, int32_t clientLeft, int32_t clientRight, int32_t marginLeft, int32_t marginRight) {
  const int32_t start = clientLeft + marginLeft;
  const int32_t width = (clientRight - marginRight) - start;
  if (x < start || width <= 0) return 0;
  // Integer division truncates. A pointer left of the plot, or a zero-width plot, gives 0; a
  // pointer right of the plot gives 100.
  return std::min(100, (x - start) * 100 / width);
}

void DragHighMarker(int32_t p, MarkerPair& m) {
  if (p < m.low) {
    // E.g. low 30, high 60, dragged to 20: low becomes 19 and high 20.
    m.low = std::max(p - 1, 0);
    m.high = p;
  } else if (p <= 100 && p != m.high) {
    m.high = p;
    if (p == m.low) m.low = std::max(p - 1, 0);
  }
}

void DragLowMarker(int32_t p, MarkerPair& m) {
  if (p > m.high) {
    m.high = std::min(p + 1, 100);
    m.low = p;
  } else if (p != m.low) {
    m.low = p;
    if (m.high <= p) m.high = std::min(p + 1, 100);
  }
}

std::optional<MinMaxMessage> MarkerReleaseMessage(bool highDragged, MarkerPair now, MarkerPair atPress) {
  if (highDragged) {
    if (now.high == atPress.high) return std::nullopt;
    // E.g. high moved from 60 to 75 with low unchanged posts -1 and 75,000,000.
    return MinMaxMessage{now.low == atPress.low ? -1 : now.low * kMillion, now.high * kMillion};
  }
  if (now.low == atPress.low) return std::nullopt;
  return MinMaxMessage{now.low * kMillion, now.high == atPress.high ? -1 : now.high * kMillion};
}

std::optional<MarkerPair> MarkerDoubleClick(bool lowHot, bool highHot, MarkerPair m) {
  if (highHot && m.high != 100)
    m.high = 100;
  else if (lowHot && m.low != 0)
    m.low = 0;
  else
    return std::nullopt;
  if (m.low >= m.high) return std::nullopt;
  return m;
}

MinMaxMessage MarkerResetMessage(MarkerPair m) { return {m.low * kMillion, -(m.high * kMillion)}; }

MarkerPlacement PlaceRangeMarkers(float low, float high, float xMin, float xMax, bool haveCurveExtent, float firstX,
                                  float lastX) {
  MarkerPlacement out{false, xMin, xMax, 0, 0};
  if (haveCurveExtent) {
    const float m = 0.1f * (lastX - firstX);
    const float lo = firstX - m;
    const float hi = lastX + m;
    // xMin moves to the margin when low lies left of it, or when xMin lies beyond both the margin
    // and low - m. E.g. a curve from 0 to 100 (m 10), low 5 and xMin -50 give min(-5, -10) = -10.
    if (xMin > low || (xMin < lo && xMin < low - m)) {
      out.xMin = std::min(low - m, lo);
      out.rangeChanged = true;
    }
    if (xMax < high || (xMax > hi && xMax > high + m)) {
      out.xMax = std::max(high + m, hi);
      out.rangeChanged = true;
    }
  }
  const double extent = static_cast<double>(out.xMax) - out.xMin;
  const auto percent = [&](float v) {
    // The result is (v - xMin) * 100 / extent plus 0.5: low 5 on -10..110 gives 12.5 + 0.5 = 13
    // before conversion.
    return platform::FloatToInt<int32_t>((v - static_cast<double>(out.xMin)) * 1e8 / extent / 1e6 + 0.5);
  };
  out.lowPct = percent(low);
  out.highPct = percent(high);
  return out;
}

std::string BandLabel(bool withMean, double lower, double upper) {
  if (withMean) return platform::FormatC("%.1f-%.1f. Mean: ????frm, missing: ????%%", lower, upper);
  return platform::FormatC("%.1f", upper);
}

bool BandLabelHasMean(const std::string& label) { return label.size() > 1 && label.find("Mean:", 1) != std::string::npos; }

PlotHit HitTestPlot(const CurveSet& set, const PlotScales& s, IPoint point, bool findPoint, bool wantLevel,
                    const GateLevels& levels) {
  PlotHit hit;
  if (set.aCurves.empty() || !Inside(s.plot, point)) return hit;
  // E.g. bottom 190, pointer y 150, sy 4 and origin 0 give 41 / 4 = 10.25.
  hit.value = (s.plot.bottom - point.y + 1) / static_cast<double>(s.sy) + s.yOrigin;
  const double yTolerance = 4.0 / s.sy;
  // A level is sought only when editable and when the value is at or above level 0. It is taken
  // only within 4 pixels of the pointer.
  if (wantLevel && levels.count > 0 && levels.editable && hit.value >= levels.levels[0]) {
    const int32_t c = NearestLevel(levels, hit.value);
    if (c > 0 && std::fabs(hit.value - levels.levels[c]) < yTolerance) hit.level = c;
  }
  if (!findPoint) {
    hit.result = 1;
    return hit;
  }
  const CCurve& first = set.aCurves[0];
  if (!first.pX || !first.pY) {
    hit.result = -1;
    return hit;
  }
  if (first.nPoints < 2) return hit;
  const double u = (point.x - s.plot.left) / static_cast<double>(s.sx) + s.xOrigin;
  const int32_t k = NearestIndex(first.pX, first.nPoints, u);
  hit.result = -(k + 1);
  // The pointer must lie within 4 pixels of the nearest x. Points are compared by index, so curves
  // shorter than k + 1 are skipped.
  if (!(std::fabs(u - first.pX[k]) < 4.0 / s.sx)) return hit;
  const CCurve* best = nullptr;
  double bestDistance = yTolerance;
  for (const CCurve& curve : set.aCurves) {
    if (!curve.HasPoints() || k >= curve.nPoints) continue;
    const double distance = std::fabs(curve.pY[k] - hit.value);
    if (distance < bestDistance) best = &curve, bestDistance = distance;
  }
  if (!best) return hit;
  hit.text = platform::FormatC("Point %d: (%.6f, %.6f)", k, best->pX[k], best->pY[k]);
  hit.result = k + 1;
  return hit;
}
