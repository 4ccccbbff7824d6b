/*
 * Keeps one axis-aligned slice plane as four scene corners and their window projection, and tests
 * window points against the projected quadrilateral, giving the depth under a point. MovePlane and
 * SetProjection accept only the type last given to SetPlane and a plane that SetPlane marked
 * valid. SetProjection stores each edge's x as a linear function of y, so HitTest can intersect
 * the point's row with every edge and classify the crossings.
 */
#include "display/model/slice_plane.h"

#include <algorithm>
#include <cmath>

namespace {

// Corner pairs of the four edges: with corners (lo1,lo2), (hi1,lo2), (lo1,hi2), (hi1,hi2), these
// are the edges at lo1, hi1, lo2 and hi2.
constexpr std::array<std::array<int, 2>, 4> kEdgeEnds = {{{0, 2}, {1, 3}, {0, 1}, {2, 3}}};
constexpr float kFlat = 1e-6f;

// Classes add up in HitTest: 2 + 3 = 5 means one crossing on each side of the point.
enum CrossingClass : int { kOnEdge = 1, kLeftOfPoint = 2, kRightOfPoint = 3 };

struct Crossing {
  int edge = 0;
  int cls = 0;
  float x = 0.0f;
};

bool IsHorizontal(const ProjectedPoint& a, const ProjectedPoint& b) { return std::fabs(a.y - b.y) < kFlat; }

// Depth of an edge at window height y, interpolated between its corners' depths.
float EdgeDepthAtHeight(const ProjectedPoint& a, const ProjectedPoint& b, float y) {
  // A flat edge has no single crossing height: it yields a depth only when it is a single point at
  // exactly y.
  if (IsHorizontal(a, b)) return std::fabs(b.x - a.x) < kFlat && y == b.y ? b.depth : SlicePlane::kNoDepth;
  // Example: depths 0 at y 0 and 1 at y 8 give 0.25 at y 2.
  return a.depth + (y - a.y) / (b.y - a.y) * (b.depth - a.depth);
}

// Depth along an edge through the point: in x where the edge spans x, else in y.
float EdgeDepthAtPoint(const ProjectedPoint& a, const ProjectedPoint& b, float px, float py) {
  if (std::fabs(b.x - a.x) > kFlat) return a.depth + (px - a.x) / (b.x - a.x) * (b.depth - a.depth);
  if (std::fabs(b.y - a.y) > kFlat) return a.depth + (py - a.y) / (b.y - a.y) * (b.depth - a.depth);
  // A degenerate edge yields its depth only at its own point.
  return px == a.x && py == a.y ? a.depth : SlicePlane::kNoDepth;
}

bool InUnitRange(float depth) { return depth >= 0.0f && depth <= 1.0f; }

}  // namespace

// Returns every member to its default value.
void SlicePlane::ResetPlane() { *this = SlicePlane(); }

bool SlicePlane::SetPlane(uint8_t type, float position, float lo1, float hi1, float lo2, float hi2) {
  // The type is stored even when unknown, while valid_ turns false.
  type_ = type;
  const std::array<std::array<float, 2>, 4> inPlane = {{{lo1, lo2}, {hi1, lo2}, {lo1, hi2}, {hi1, hi2}}};
  for (size_t i = 0; i < 4; ++i) {
    const float a = inPlane[i][0], b = inPlane[i][1];
    switch (type) {
      // The two in-plane ranges fill the axes other than the normal; position is the coordinate
      // along it.
      case kPlaneXY: corners_[i] = {a, b, position}; break;
      case kPlaneXZ: corners_[i] = {a, position, b}; break;
      case kPlaneYZ: corners_[i] = {position, a, b}; break;
      default: valid_ = false; return false;
    }
  }
  valid_ = true;
  return true;
}

bool SlicePlane::MovePlane(uint8_t type, float position) {
  // Only the coordinate along the normal changes; the stored projection stays as it was.
  if (!valid_ || type != type_) return false;
  for (ScenePoint& c : corners_) {
    if (type == kPlaneXY) c.z = position;
    else if (type == kPlaneXZ) c.y = position;
    else c.x = position;
  }
  return true;
}

bool SlicePlane::SetProjection(uint8_t type, const ProjectedPoint& p0, const ProjectedPoint& p1,
                               const ProjectedPoint& p2, const ProjectedPoint& p3) {
  // A refused projection also makes HitTest answer false until one is accepted.
  if (!valid_ || type != type_) {
    projectionValid_ = false;
    return false;
  }
  projected_ = {p0, p1, p2, p3};
  minX_ = std::min({p0.x, p1.x, p2.x, p3.x});
  maxX_ = std::max({p0.x, p1.x, p2.x, p3.x});
  minY_ = std::min({p0.y, p1.y, p2.y, p3.y});
  maxY_ = std::max({p0.y, p1.y, p2.y, p3.y});
  for (size_t k = 0; k < 4; ++k) {
    const ProjectedPoint& a = projected_[size_t(kEdgeEnds[k][0])];
    const ProjectedPoint& b = projected_[size_t(kEdgeEnds[k][1])];
    if (IsHorizontal(a, b)) {
      // Horizontal edges store no line; HitTest handles them on its own.
      edges_[k] = {kNoLine, kNoLine};
    } else {
      const float dy = a.y - b.y;
      // x = slope * y + intercept; example: a (0,0), b (4,8) give slope 0.5 and intercept 0, so y
      // 2 gives x 1.
      edges_[k] = {(a.x - b.x) / dy, (a.y * b.x - a.x * b.y) / dy};
    }
  }
  projectionValid_ = true;
  return true;
}

bool SlicePlane::HitTest(float px, float py, float* depth) const {
  // Points outside the bounding box are rejected before any edge is tested.
  if (!projectionValid_ || px < minX_ || px > maxX_ || py < minY_ || py > maxY_) return false;

  // Where the horizontal line through the point crosses each edge, with half a pixel of slack.
  std::array<Crossing, 4> crossings{};
  int n = 0, sum = 0;
  bool onEdge = false;
  for (int k = 0; k < 4; ++k) {
    const ProjectedPoint& a = projected_[size_t(kEdgeEnds[size_t(k)][0])];
    const ProjectedPoint& b = projected_[size_t(kEdgeEnds[size_t(k)][1])];
    float x = 0.0f;
    if (IsHorizontal(a, b)) {
      // A horizontal edge counts only within one pixel of its height, and then crosses exactly at
      // the point.
      if (std::fabs(py - a.y) >= 1.0f) continue;
      x = px;
    } else {
      x = edges_[size_t(k)].slope * py + edges_[size_t(k)].intercept;
    }
    // Crossings outside the edge's x span, widened by half a pixel, are dropped.
    if (!(x > std::min(a.x, b.x) - 0.5f && x < std::max(a.x, b.x) + 0.5f)) continue;
    // Within 0.1 of px the crossing counts as lying on the edge.
    const int cls = px - x > 0.1f ? kLeftOfPoint : (x - px > 0.1f ? kRightOfPoint : kOnEdge);
    crossings[size_t(n++)] = {k, cls, x};
    sum += cls;
    onEdge = onEdge || cls == kOnEdge;
  }
  // Inside means on an edge or crossings on both sides: 5 is one left and one right, 7 and 8 are
  // three crossings (2+2+3, 2+3+3), 10 is two of each.
  const bool inside = onEdge || (n == 2 && sum == 5) || (n == 3 && (sum == 7 || sum == 8)) || (n == 4 && sum == 10);
  if (!inside || depth == nullptr) return inside;

  auto ends = [&](int edge) -> std::pair<const ProjectedPoint&, const ProjectedPoint&> {
    return {projected_[size_t(kEdgeEnds[size_t(edge)][0])], projected_[size_t(kEdgeEnds[size_t(edge)][1])]};
  };
  *depth = kNoDepth;
  // Interpolation runs only in the plain two-crossing case; a point on an edge or three or four
  // crossings takes the edge path below.
  if (!onEdge && n == 2 && sum == 5) {
    // One crossing on each side: interpolate between them.
    const Crossing& left = crossings[0].cls == kLeftOfPoint ? crossings[0] : crossings[1];
    const Crossing& right = crossings[0].cls == kLeftOfPoint ? crossings[1] : crossings[0];
    const auto [la, lb] = ends(left.edge);
    const auto [ra, rb] = ends(right.edge);
    const float dl = EdgeDepthAtHeight(la, lb, py);
    const float dr = EdgeDepthAtHeight(ra, rb, py);
    // Without usable edge depths the point is still inside, with depth left at kNoDepth.
    if (!InUnitRange(dl) || !InUnitRange(dr)) return true;
    // Crossings at one x give a depth only exactly at that x.
    if (left.x == right.x) {
      if (px == left.x) *depth = dl;
    } else {
      *depth = dl + (px - left.x) / (right.x - left.x) * (dr - dl);
    }
    return true;
  }
  // With no crossing on the edge, edge stays 0 and the depth is read along the first edge.
  int edge = 0;
  for (int i = 0; i < n; ++i) {
    if (crossings[size_t(i)].cls == kOnEdge) {
      edge = crossings[size_t(i)].edge;
      break;
    }
  }
  const auto [a, b] = ends(edge);
  *depth = EdgeDepthAtPoint(a, b, px, py);
  return true;
}
