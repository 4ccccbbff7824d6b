// What the ROI and the profile line draw on: pens, brushes, the XOR mix and a few primitives in pane
// pixels. The Qt panes implement it over a QPainter (display/qt_pane_canvas.h); tests record the calls.
//
// Rectangles and ellipses cover their left and top edge but not their right and bottom one, so that a
// rectangle (l, t, r, b) outlines the pixels l .. r - 1 and t .. b - 1.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rect_types.h"

using ColorRefValue = uint32_t;  // 0x00BBGGRR

struct CanvasPen {
  bool none = false;  // no outline
  ColorRefValue colour = 0;
  friend bool operator==(const CanvasPen&, const CanvasPen&) = default;
};

struct CanvasBrush {
  bool none = true;  // no fill
  ColorRefValue colour = 0;
  friend bool operator==(const CanvasBrush&, const CanvasBrush&) = default;
};

// The pen, brush and mix of a canvas, so that a drawing can put back what it found.
struct CanvasState {
  CanvasPen pen;
  CanvasBrush brush;
  bool xorMix = false;
  friend bool operator==(const CanvasState&, const CanvasState&) = default;
};

class PaneCanvas {
 public:
  virtual ~PaneCanvas() = default;
  virtual CanvasState State() const = 0;
  virtual void SetState(const CanvasState& state) = 0;
  // Lines, outlines and fills: with the pen (1 pixel) and the brush of the state.
  virtual void Line(IPoint from, IPoint to) = 0;
  virtual void Rectangle(const IRect& r) = 0;
  virtual void Ellipse(const IRect& r) = 0;
  // Filled with the non-zero winding rule, then outlined.
  virtual void Polygon(const std::vector<IPoint>& points) = 0;
  // Fills the rectangles with the brush, no outline.
  virtual void FillRects(const std::vector<IRect>& rects) = 0;
  // The drawing area (left, top, right, bottom; right and bottom exclusive).
  virtual IRect ClientRect() const = 0;

  void SetPen(CanvasPen pen) {
    CanvasState s = State();
    s.pen = pen;
    SetState(s);
  }
  void SetBrush(CanvasBrush brush) {
    CanvasState s = State();
    s.brush = brush;
    SetState(s);
  }
};
