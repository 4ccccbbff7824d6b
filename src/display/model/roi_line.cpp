/*
 * Draws a profile line over an image stretched across a canvas's client area, and converts points
 * between pane coordinates and image pixels. The drawing and both converters treat the pane
 * rectangle as inclusive (width right - left + 1) and count image rows upward from one pixel above
 * its bottom edge. So PaneToImagePixel and ImageToPanePixel undo each other up to rounding.
 */
#include "display/model/roi_line.h"

#include <cmath>

#include "platform/float_convert.h"

using platform::FloatToInt;

namespace {

// An end is usable only on an image of at least one pixel and inside it; Draw skips the whole line
// otherwise.
bool ValidEnd(IPoint p, ISize size) {
  return size.cx >= 1 && size.cy >= 1 && p.x >= 0 && p.x < size.cx && p.y >= 0 && p.y < size.cy;
}

// Strict on every side, so points on the client rectangle's border count as outside.
bool StrictlyInside(const IRect& r, double x, double y) { return x > r.left && x < r.right && y > r.top && y < r.bottom; }

IPoint Rounded(double x, double y) { return {platform::RoundToInt<int32_t>(x), platform::RoundToInt<int32_t>(y)}; }

}  // namespace

CROILine::CROILine(ISize size, IPoint startPoint, IPoint endPoint, int32_t lineKind, float sizeX, float sizeY)
    : imageSize(size),
      pixelSizeX(sizeX),
      pixelSizeY(sizeY),
      firstPoints{startPoint.x, startPoint.y, endPoint.x, endPoint.y},
      start(startPoint),
      end(endPoint),
      kind(lineKind) {}

void CROILine::Draw(PaneCanvas& dc, int32_t thickness) const {
  if (!ValidEnd(start, imageSize) || !ValidEnd(end, imageSize)) return;
  const IRect c = dc.ClientRect();
  // The client rectangle is taken as inclusive, hence the + 1.
  const double sx = c.right - c.left + 1, sy = c.bottom - c.top + 1;
  auto screen = [&](IPoint p) {
    return IPoint{c.left + FloatToInt<int32_t>(sx / imageSize.cx * p.x + 0.5),
                  c.bottom - FloatToInt<int32_t>(sy / imageSize.cy * p.y + 0.5) - 1};
  };
  const IPoint a = screen(start), b = screen(end);
  const CanvasState previous = dc.State();
  dc.SetPen(CanvasPen{false, kProfileLineColour});
  dc.Line(a, b);

  // The band needs at least two screen pixels of line; length also normalises the direction below.
  const double length = std::hypot(double(b.x - a.x), double(b.y - a.y));
  const int32_t n = FloatToInt<int32_t>(length);
  if (thickness >= 1 && n >= 2) {
    // Screen pixels per image pixel, measured across x when pixelSizeY >= pixelSizeX, else across
    // y.
    const double scale = pixelSizeY >= pixelSizeX ? double(c.right - c.left) / imageSize.cx
                                                  : double(c.bottom - c.top) / imageSize.cy;
    const double e = thickness * scale;
    const double dx = (b.x - a.x) / length, dy = (b.y - a.y) / length;
    dc.SetPen(CanvasPen{false, kProfileBandColour});
    for (int32_t i : {-1, 1}) {
      // (-dy, dx) is the unit normal, so i = -1 and 1 give the two parallel lines at distance e.
      const double x0 = a.x - i * e * dy, y0 = a.y + i * e * dx;
      const double x1 = x0 + dx * length, y1 = y0 + dy * length;
      // Clip to the client area: step inward from each end, one screen pixel at a time.
      int32_t first = 0, last = 0;
      while (first <= n && !StrictlyInside(c, x0 + first * dx, y0 + first * dy)) ++first;
      while (last <= n && !StrictlyInside(c, x1 - last * dx, y1 - last * dy)) ++last;
      // A side line that never enters the client area is not drawn.
      if (first > n || last > n) continue;
      dc.Line(Rounded(x0 + first * dx, y0 + first * dy), Rounded(x1 - last * dx, y1 - last * dy));
    }
  }
  dc.SetState(previous);
}

int32_t PaneToImagePixel(IPoint* out, IPoint p, const IRect* imageRect, const ISize* size, float* outX,
                         float* outY) {
  // Bad input returns 0 before out is touched.
  if (out == nullptr || imageRect == nullptr || size == nullptr || size->cx <= 0 || size->cy <= 0) return 0;
  const int32_t w = imageRect->right - imageRect->left + 1, h = imageRect->bottom - imageRect->top + 1;
  if (w <= 0 || h <= 0) return 0;
  const float fx = float(size->cx) / float(w) * float(p.x - imageRect->left);
  // Rows are flipped; example: rect 0..99 on both axes, size 50, p (10, 98) gives fx 0.5 * 10 = 5
  // and fy 0.5 * (99 - 98 - 1) = 0.
  const float fy = float(size->cy) / float(h) * float(imageRect->bottom - p.y - 1);
  if (outX) *outX = fx;
  if (outY) *outY = fy;
  *out = IPoint{FloatToInt<int32_t>(fx + 0.5f), FloatToInt<int32_t>(fy + 0.5f)};
  // out holds the pixel even when it falls off the image; only the return value tells.
  return out->x >= 0 && out->x < size->cx && out->y >= 0 && out->y < size->cy ? 1 : 0;
}

int32_t ImageToPanePixel(IPoint q, IPoint* out, const IRect* imageRect, const ISize* size) {
  if (out == nullptr || imageRect == nullptr || size == nullptr || size->cx <= 0 || size->cy <= 0) return 0;
  // Unlike PaneToImagePixel, a pixel off the image is rejected before anything is written.
  if (q.x < 0 || q.x >= size->cx || q.y < 0 || q.y >= size->cy) return 0;
  const int32_t w = imageRect->right - imageRect->left + 1, h = imageRect->bottom - imageRect->top + 1;
  if (w <= 0 || h <= 0) return 0;
  *out = IPoint{FloatToInt<int32_t>(float(w) / float(size->cx) * float(q.x) + 0.5f) + imageRect->left,
                imageRect->bottom - FloatToInt<int32_t>(float(h) / float(size->cy) * float(q.y) + 0.5f) - 1};
  return 1;
}
