/*
 * Keeps a list of monitor rectangles in which the primary monitor's entry is swapped for its work
 * area, finds which entry a point belongs to, and shifts rectangles into an entry. Fill sets all
 * state; NearestMonitor searches the rectangles as reported, and MonitorIndexFromPoint maps the
 * hit back to an entry by exact match, so a hit on the primary falls through to primaryIndex_.
 * FitRectToMonitor works on the entries, so the primary's limits are its work area.
 */
#include "app/monitor_layout.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace {

// Half-open test: the left and top edges belong to the rectangle, the right and bottom edges do
// not.
bool PointInRect(const IRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The bottom-right corner of a rectangle is exclusive, as the entry's right and bottom edges are: a
// rectangle that ends exactly on the entry's edges lies in it.
bool BottomRightInRect(const IRect& r, int32_t right, int32_t bottom) {
  return right > r.left && right <= r.right && bottom > r.top && bottom <= r.bottom;
}

bool SameRect(const IRect& a, const IRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Distance along one axis from a coordinate to the half-open span [low, high).
int64_t AxisDistance(int32_t v, int32_t low, int32_t high) {
  if (v < low) return int64_t{low} - v;
  // At v equal to high the distance is already 1, e.g. span [0, 10) and v = 10 gives 10 - 10 + 1;
  // int64 keeps the difference from overflowing.
  if (v >= high) return int64_t{v} - high + 1;
  return 0;
}

}  // namespace

CMonitorLayout::CMonitorLayout(std::vector<IRect> monitors, IRect primaryWorkArea, int primaryMonitor) {
  Fill(std::move(monitors), primaryWorkArea, primaryMonitor);
}

void CMonitorLayout::Fill(std::vector<IRect> monitors, IRect primaryWorkArea, int primaryMonitor) {
  primaryWorkArea_ = primaryWorkArea;
  monitors_ = std::move(monitors);
  entries_ = monitors_;
  primaryIndex_ = 0;
  primaryIsWorkArea_ = false;
  // An out-of-range primary index leaves every entry as reported, with entry 0 standing for the
  // primary.
  if (primaryMonitor < 0 || primaryMonitor >= Count()) return;
  // The first entry whose centre lies on the primary monitor stands for it.
  const IRect& primary = monitors_[primaryMonitor];
  for (int i = 0; i < Count(); ++i) {
    const IRect& m = entries_[i];
    if (!PointInRect(primary, (m.left + m.right) / 2, (m.top + m.bottom) / 2)) continue;
    primaryIndex_ = i;
    entries_[i] = primaryWorkArea_;
    primaryIsWorkArea_ = true;
    return;
  }
}

int CMonitorLayout::NearestMonitor(IPoint point) const {
  int best = -1;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (int i = 0; i < static_cast<int>(monitors_.size()); ++i) {
    const IRect& m = monitors_[i];
    const int64_t dx = AxisDistance(point.x, m.left, m.right);
    const int64_t dy = AxisDistance(point.y, m.top, m.bottom);
    // Squared distance is enough for comparing; a point inside a monitor scores 0. Ties keep the
    // earlier monitor because the test is strict, and with no monitors the result stays -1.
    const int64_t distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

int CMonitorLayout::MonitorIndexFromPoint(IPoint point) const {
  const int nearest = NearestMonitor(point);
  if (nearest < 0) return primaryIndex_;
  for (int i = 0; i < Count(); ++i)
    if (SameRect(entries_[i], monitors_[nearest])) return i;
  return primaryIndex_;
}

bool CMonitorLayout::FitRectToMonitor(IRect& rect, int index) const {
  if (index < -1 || entries_.empty()) throw std::invalid_argument("CMonitorLayout: invalid monitor index");
  if (index == -1 || index >= Count()) index = primaryIndex_;
  const IRect& e = entries_[index];
  const bool topLeftIn = PointInRect(e, rect.left, rect.top);
  const bool bottomRightIn = BottomRightInRect(e, rect.right, rect.bottom);
  if (topLeftIn && bottomRightIn) return true;
  const auto offset = [&rect](int32_t dx, int32_t dy) {
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
  };
  // Shifts right and down just enough to put the top-left corner the margin inside, e.g. entry
  // left 0 and rect left -10 give dx = 0 + 3 + 10 = 13, so left becomes 3; max(0, ...) keeps it
  // from moving the other way.
  if (!topLeftIn)
    offset(std::max(0, e.left + kFixedFrameWidth - rect.left), std::max(0, e.top + kFixedFrameHeight - rect.top));
  // Mirrors that for the bottom-right corner, shifting left and up; both shifts keep the
  // rectangle's size.
  if (!bottomRightIn)
    offset(-std::max(0, rect.right + kFixedFrameWidth - e.right), -std::max(0, rect.bottom + kFixedFrameHeight - e.bottom));
  return false;
}
