/*
 * Implements CRoi's geometry: storing its state and rectangle, moving or resizing that rectangle
 * while carrying polygon vertices along, and mapping the rectangle and polygon into screen
 * coordinates for Draw and HitTest. Rectangles are ordered by Normalised before they are stored.
 * MoveRect goes through SetRect, so polygon points and the square rule follow every move made that
 * way.
 */
#include "display/model/roi.h"

#include <algorithm>
#include <cmath>

#include "platform/float_convert.h"

using platform::RoundToInt;

namespace {

// Swaps coordinates so that left <= right and top <= bottom.
IRect Normalised(IRect r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// A coordinate on an axis rescaled from [oldStart, oldStart + oldExtent] to a new start and extent. An
// axis without extent has no scale: its points move with the start only.
int32_t Rescaled(int32_t v, int32_t oldStart, int32_t oldExtent, int32_t newStart, int32_t newExtent) {
  // With no old extent there is nothing to divide by: v 10 with old start 10 and new start 15
  // becomes 15.
  if (oldExtent == 0) return v + (newStart - oldStart);
  // Example: v 20 on start 10, extent 20, rescaled to start 100, extent 40, gives 100 + round(2 *
  // 10) = 120.
  return newStart + RoundToInt<int32_t>(double(newExtent) / double(oldExtent) * double(v - oldStart));
}

}  // namespace

void CRoi::SetState(int32_t newState, int32_t newEditable, const IRect* corners, const ISize* size) {
  // Only the sign is kept: 7 stores 1 and -3 stores -1.
  state = newState > 0 ? 1 : (newState < 0 ? -1 : 0);
  // A zero state forces editable to 0, which makes HitTest report nothing.
  editable = state != 0 ? (newEditable & 0xFF) : 0;
  // Corners with zero width or height leave the previous rect in place.
  if (corners && corners->left != corners->right && corners->top != corners->bottom) rect = Normalised(*corners);
  if (size) {
    imageWidth = size->cx;
    imageHeight = size->cy;
  }
}

int32_t CRoi::SetRect(const IRect& corners) {
  const IRect old = rect;
  // Extents come from the corners before normalisation, so a reversed pair gives negative extents
  // and Rescaled mirrors the polygon.
  const int32_t w = corners.right - corners.left, h = corners.bottom - corners.top;
  const int32_t oldW = old.right - old.left, oldH = old.bottom - old.top;
  if (HasPolygon()) {
    for (IPoint& p : points) {
      // Same size means a pure move: each vertex shifts by the change of the top-left corner, with
      // no rounding.
      if (w == oldW && h == oldH) {
        p.x += corners.left - old.left;
        p.y += corners.top - old.top;
      } else {
        p.x = Rescaled(p.x, old.left, oldW, corners.left, w);
        p.y = Rescaled(p.y, old.top, oldH, corners.top, h);
      }
    }
  }
  IRect r = Normalised(corners);
  // Squares and circles are kept square: if the right edge did not move, the width follows the
  // height; otherwise the height follows the width.
  if (shape == kRoiSquare || shape == kRoiCircle) {
    if (r.right == old.right)
      r.right = r.left + (r.bottom - r.top);
    else
      r.bottom = r.top + (r.right - r.left);
  }
  rect = r;
  return 1;
}

void CRoi::MoveRect(const IRect& delta) {
  SetRect(Normalised(IRect{rect.left + delta.left, rect.top + delta.top, rect.right + delta.right,
                           rect.bottom + delta.bottom}));
}

IRect CRoi::ScreenRect(const IRect& offset, double scale, bool normalise) const {
  // Width and height are scaled and rounded on their own, then added to the scaled left and top.
  const int32_t left = platform::FloatToInt<int32_t>(rect.left * scale);
  const int32_t top = platform::FloatToInt<int32_t>(rect.top * scale);
  const IRect r{left + offset.left, top + offset.top,
                left + RoundToInt<int32_t>((rect.right - rect.left) * scale) + offset.right,
                top + RoundToInt<int32_t>((rect.bottom - rect.top) * scale) + offset.bottom};
  return normalise ? Normalised(r) : r;
}

std::vector<IPoint> CRoi::ScreenPolygon(const IRect& screen, double scale, const IRect& offset) const {
  std::vector<IPoint> out;
  out.reserve(points.size());
  const int32_t roiW = rect.right - rect.left, roiH = rect.bottom - rect.top;
  const int32_t screenW = screen.right - screen.left, screenH = screen.bottom - screen.top;
  // Equal extents mean the vertices are only scaled and offset; otherwise they are stretched from
  // the ROI rectangle onto the screen rectangle.
  const bool sameSize = screenW == roiW && screenH == roiH;
  // An axis of the ROI without extent cannot be stretched: its points go to the screen rectangle's edge.
  auto map = [](int32_t v, int32_t roiStart, int32_t roiExtent, int32_t screenStart, int32_t screenExtent) {
    if (roiExtent == 0) return screenStart;
    // Example: v 15, ROI from 10 with extent 10, screen from 100 with extent 20, gives round(2 * 5
    // + 100) = 110.
    return RoundToInt<int32_t>(double(screenExtent) / double(roiExtent) * double(v - roiStart) + screenStart);
  };
  for (const IPoint& p : points) {
    if (sameSize)
      out.push_back({platform::FloatToInt<int32_t>(p.x * scale + offset.left),
                     platform::FloatToInt<int32_t>(p.y * scale + offset.top)});
    else
      out.push_back({map(p.x, rect.left, roiW, screen.left, screenW), map(p.y, rect.top, roiH, screen.top, screenH)});
  }
  return out;
}
