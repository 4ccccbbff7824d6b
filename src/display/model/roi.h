// CRoi: the region of interest of an image pane: a rectangle, ellipse, polygon, region, square or circle
// in image pixels with a state (off, active, locked), an editable switch and the size of its image. It
// draws itself at a display scale and offset, tests pane points against its handles and its inside,
// and keeps polygon points and square shapes in step when its rectangle changes.
#pragma once

#include <cstdint>
#include <vector>

#include "display/model/pane_canvas.h"
#include "platform/rect_types.h"

enum RoiShape : int16_t {
  kRoiNone = 0,
  kRoiRectangle = 1,
  kRoiEllipse = 2,
  kRoiPolygon = 3,
  kRoiRegion = 4,
  kRoiSquare = 5,
  kRoiCircle = 6,
};

enum RoiHitCode : int32_t {
  kRoiHitNothing = 0,
  kRoiHitInside = 1,
  kRoiHitTopLeft = 2,
  kRoiHitTopRight = 3,
  kRoiHitBottomLeft = 4,
  kRoiHitBottomRight = 5,
  kRoiHitLeft = 6,
  kRoiHitRight = 7,
  kRoiHitTop = 8,
  kRoiHitBottom = 9,
  kRoiHitVertex = 10,
};

// Colours (COLORREF).
inline constexpr ColorRefValue kRoiOutlineColour = 0xFFFF00;
inline constexpr ColorRefValue kRoiFillColour = 0x0000FF;
inline constexpr ColorRefValue kRoiHandlePenColour = 0x808080;
inline constexpr ColorRefValue kRoiHandleBrushColour = 0xFFFF00;

// HitTest's style that asks for the polygon's own outline.
inline constexpr int32_t kRoiHitPolygonOutline = 2;

// The record part of the ROI, in the order of the stored members.
struct tagROI {
  int16_t shape = kRoiRegion;
  IRect rect;
  uint32_t pointCount = 0;
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  int32_t editable = 1;
};

class CRoi : public tagROI {
 public:
  CRoi() = default;
  virtual ~CRoi() = default;

  // state > 0 stores 1, < 0 stores -1, 0 stores 0; editable (its low byte) only with a non-zero state.
  // A rectangle given as two corners is stored normalised unless its corners share an x or a y; a size
  // becomes the image size.
  void SetState(int32_t newState, int32_t newEditable, const IRect* corners, const ISize* size);
  // Sets the rectangle from two corners, moving or scaling polygon points with it and keeping squares
  // and circles square. Returns 1.
  int32_t SetRect(const IRect& corners);
  // Adds the four deltas to the four edges.
  void MoveRect(const IRect& delta);
  // Draws at `scale` display pixels per image pixel; offset is added to the scaled left, top, right and
  // bottom. With handles: the centre mark and the handles.
  void Draw(PaneCanvas& dc, const IRect& offset, double scale, bool handles) const;
  void DrawAtPoint(PaneCanvas& dc, IPoint point, double scale, bool handles) const {
    Draw(dc, IRect{point.x, point.y, point.x, point.y}, scale, handles);
  }
  // The part of the ROI under a pane point relative to the image origin. vertexOut (optional) receives
  // the vertex or edge of a polygon hit with style kRoiHitPolygonOutline, else -1.
  RoiHitCode HitTest(IPoint point, double scale, int32_t* vertexOut, int32_t style) const;

  void SetPoints(std::vector<IPoint> vertices) {
    points = std::move(vertices);
    pointCount = static_cast<uint32_t>(points.size());
  }
  bool HasPolygon() const { return shape == kRoiPolygon && pointCount > 0 && !points.empty(); }

  std::vector<IPoint> points;  // polygon vertices in image pixels
  std::vector<IRect> region;   // the region of shape 4: non-overlapping rectangles in image pixels
  uint8_t hollow = 1;
  int32_t state = 0;

 private:
  // The rectangle on the screen: edges scaled from the left and top corner, plus the offset, normalised
  // only when asked.
  IRect ScreenRect(const IRect& offset, double scale, bool normalise) const;
  // The polygon's vertices on the screen rectangle `screen` (not normalised).
  std::vector<IPoint> ScreenPolygon(const IRect& screen, double scale, const IRect& offset) const;
};
