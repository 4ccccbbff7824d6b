// Drawing and hit testing of CRoi.
#include <cmath>

#include "display/model/roi.h"
#include "platform/float_convert.h"

using platform::RoundToInt;

namespace {

// The handle template (-3, -3, 3, 3) moved to a point.
IRect HandleAt(IPoint p) { return IRect{p.x - 3, p.y - 3, p.x + 3, p.y + 3}; }

// Half-open, so a handle from HandleAt accepts x from p.x - 3 to p.x + 2.
bool Contains(const IRect& r, IPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Integer midpoint truncated toward zero: Mid(3, 8) is 5.
int32_t Mid(int32_t a, int32_t b) { return (a + b) / 2; }

// Non-zero winding number of the closed polygon about p. An edge counts where it crosses p's row
// (half-open in y, so that a vertex on the row counts once) at or left of p.
bool InsideWinding(const std::vector<IPoint>& polygon, IPoint p) {
  int32_t winding = 0;
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    IPoint a = polygon[i], b = polygon[(i + 1) % n];
    // Horizontal edges never cross a row and would divide by zero below.
    if (a.y == b.y) continue;
    int32_t direction = 1;
    // Edges are turned to run upward; direction records a downward edge so that it subtracts from
    // the winding.
    if (b.y < a.y) {
      std::swap(a, b);
      direction = -1;
    }
    if (p.y < a.y || p.y >= b.y) continue;
    // The edge's x at p's row; example: edge (0,0)-(4,8) at y 2 gives x 1.
    const double x = a.x + (double(b.x) - a.x) / (double(b.y) - a.y) * (double(p.y) - a.y);
    if (x <= p.x) winding += direction;
  }
  // Any non-zero winding is inside, so overlapping loops of a self-crossing polygon count as
  // inside too.
  return winding != 0;
}

bool NearEdge(IPoint a, IPoint b, IPoint p) {
  // Quick reject with the edge's bounding box grown by one pixel.
  const IRect box{std::min(a.x, b.x) - 1, std::min(a.y, b.y) - 1, std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
  if (p.x < box.left || p.x > box.right || p.y < box.top || p.y > box.bottom) return false;
  const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
  // A zero-length edge is a point: near means within distance 2 of it.
  if (length == 0) return std::hypot(double(p.x - a.x), double(p.y - a.y)) < 2;
  // Perpendicular distance from the cross product over the length; example: a (0,0), b (10,0), p
  // (5,1) gives |0 - 10| / 10 = 1, so near.
  return std::fabs(dy * (p.x - a.x) - dx * (p.y - a.y)) / length < 2;
}

}  // namespace

void CRoi::Draw(PaneCanvas& dc, const IRect& offset, double scale, bool handles) const {
  // No shape: nothing is drawn and the canvas state is not touched.
  if (shape == kRoiNone) return;
  // Saved here and restored at the end, so callers keep their pen and brush.
  const CanvasState previous = dc.State();
  const CanvasBrush roiBrush = hollow ? CanvasBrush{} : CanvasBrush{false, kRoiFillColour};
  const CanvasState outline{CanvasPen{false, kRoiOutlineColour}, roiBrush, true};
  const CanvasState handle{CanvasPen{false, kRoiHandlePenColour}, CanvasBrush{false, kRoiHandleBrushColour}, true};
  auto drawHandles = [&](const std::vector<IPoint>& at) {
    dc.SetState(handle);
    for (const IPoint& p : at) dc.Rectangle(HandleAt(p));
  };

  // Polygons are mapped onto the signed rectangle; the other shapes draw on the ordered one.
  const IRect unsorted = ScreenRect(offset, scale, false);
  const IRect s = ScreenRect(offset, scale, true);
  const int32_t midX = Mid(s.left, s.right), midY = Mid(s.top, s.bottom);
  switch (shape) {
    case kRoiRectangle:
    case kRoiSquare:
    case kRoiEllipse:
    case kRoiCircle: {
      const bool round = shape == kRoiEllipse || shape == kRoiCircle;
      const bool edges = shape == kRoiRectangle || shape == kRoiEllipse;
      if (handles) {
        // Centre rounded up: s.left 10, s.right 15 gives 13, while Mid gives 12.
        const int32_t cx = s.left + (s.right - s.left + 1) / 2, cy = s.top + (s.bottom - s.top + 1) / 2;
        dc.SetState(outline);
        dc.Rectangle(IRect{cx - 2, cy - 2, cx + 1, cy + 1});
      }
      dc.SetState(outline);
      round ? dc.Ellipse(s) : dc.Rectangle(s);
      if (handles) {
        // Every box shape gets corner handles; only rectangles and ellipses add edge-midpoint
        // handles, matching the edge codes of HitTest.
        std::vector<IPoint> at{{s.left, s.top}, {s.left, s.bottom}, {s.right, s.top}, {s.right, s.bottom}};
        if (edges) at.insert(at.end(), {{s.left, midY}, {s.right, midY}, {midX, s.top}, {midX, s.bottom}});
        drawHandles(at);
      }
      break;
    }
    case kRoiPolygon: {
      if (!HasPolygon()) break;
      // With the signed rectangle, ScreenPolygon only scales and offsets the vertices when its
      // extents equal the ROI's own.
      const std::vector<IPoint> polygon = ScreenPolygon(unsorted, scale, offset);
      dc.SetState(outline);
      dc.Polygon(polygon);
      if (handles) drawHandles(polygon);
      break;
    }
    case kRoiRegion: {
      if (region.empty()) break;
      std::vector<IRect> rects;
      rects.reserve(region.size());
      // Each edge is scaled separately; right and bottom take the left and top offsets, unlike
      // ScreenRect, which adds offset.right and offset.bottom.
      for (const IRect& r : region)
        rects.push_back(IRect{RoundToInt<int32_t>(r.left * scale) + offset.left,
                              RoundToInt<int32_t>(r.top * scale) + offset.top,
                              RoundToInt<int32_t>(r.right * scale) + offset.left,
                              RoundToInt<int32_t>(r.bottom * scale) + offset.top});
      dc.SetState(CanvasState{CanvasPen{true, 0}, roiBrush, true});
      dc.FillRects(rects);
      break;
    }
    default:
      break;
  }
  dc.SetState(previous);
}

RoiHitCode CRoi::HitTest(IPoint point, double scale, int32_t* vertexOut, int32_t style) const {
  // An ROI that is off can never be hit, since SetState clears editable for state 0.
  if (shape == kRoiNone || editable == 0) return kRoiHitNothing;
  if (shape == kRoiPolygon && (points.empty() || pointCount == 0)) return kRoiHitNothing;
  if (shape == kRoiRegion && region.empty()) return kRoiHitNothing;

  // Vertices and edges are tested only with the outline style and a vertexOut pointer; otherwise
  // only the inside test runs.
  if (shape == kRoiPolygon && style == kRoiHitPolygonOutline) {
    if (vertexOut) {
      *vertexOut = -1;
      std::vector<IPoint> scaled;
      // No offset is applied, since the point is relative to the image origin.
      for (const IPoint& p : points) scaled.push_back({RoundToInt<int32_t>(p.x * scale), RoundToInt<int32_t>(p.y * scale)});
      for (size_t i = 0; i < scaled.size(); ++i)
        if (Contains(HandleAt(scaled[i]), point)) {
          *vertexOut = int32_t(i);
          return kRoiHitVertex;
        }
      for (size_t i = 0; i < scaled.size(); ++i) {
        // Edge i runs from the previous vertex, wrapping at i 0; vertexOut gets that previous
        // index, so with 4 vertices a hit at i 0 reports 3.
        const size_t previous = i == 0 ? scaled.size() - 1 : i - 1;
        if (NearEdge(scaled[previous], scaled[i], point)) {
          *vertexOut = int32_t(previous);
          return kRoiHitInside;
        }
      }
    }
    const IRect none{};
    // The inside test maps vertices as Draw does, with a zero offset.
    return InsideWinding(ScreenPolygon(ScreenRect(none, scale, false), scale, none), point) ? kRoiHitInside
                                                                                           : kRoiHitNothing;
  }

  // Edges are rounded one by one here and not normalised.
  const IRect s{RoundToInt<int32_t>(rect.left * scale), RoundToInt<int32_t>(rect.top * scale),
                RoundToInt<int32_t>(rect.right * scale), RoundToInt<int32_t>(rect.bottom * scale)};
  const std::pair<IPoint, RoiHitCode> corners[] = {{{s.left, s.top}, kRoiHitTopLeft},
                                                   {{s.right, s.top}, kRoiHitTopRight},
                                                   {{s.left, s.bottom}, kRoiHitBottomLeft},
                                                   {{s.right, s.bottom}, kRoiHitBottomRight}};
  // Corners are tried before edges and the inside, so on a small ROI a point in two handles gets
  // the first code listed.
  for (const auto& [at, code] : corners)
    if (Contains(HandleAt(at), point)) return code;
  if (shape == kRoiRectangle || shape == kRoiEllipse) {
    const int32_t midX = Mid(s.left, s.right), midY = Mid(s.top, s.bottom);
    const std::pair<IPoint, RoiHitCode> edges[] = {{{s.left, midY}, kRoiHitLeft},
                                                   {{s.right, midY}, kRoiHitRight},
                                                   {{midX, s.top}, kRoiHitTop},
                                                   {{midX, s.bottom}, kRoiHitBottom}};
    for (const auto& [at, code] : edges)
      if (Contains(HandleAt(at), point)) return code;
  }
  // Ellipses, circles and regions are tested here as their bounding rectangle, half-open like the
  // handles.
  return Contains(s, point) ? kRoiHitInside : kRoiHitNothing;
}
