// The pane canvas over a QPainter: what the ROI and the profile line draw, on the widget's off-screen
// picture or on any RGB32 image. The XOR mix is QPainter::RasterOp_SourceXorDestination, so drawing the
// same thing twice leaves the picture as it was.
#pragma once

#include "display/model/pane_canvas.h"

class QPainter;

class QtPaneCanvas : public PaneCanvas {
 public:
  // `client` is the drawing area the profile line maps the image onto.
  QtPaneCanvas(QPainter& painter, const IRect& client);
  CanvasState State() const override { return state_; }
  void SetState(const CanvasState& state) override;
  void Line(IPoint from, IPoint to) override;
  void Rectangle(const IRect& r) override;
  void Ellipse(const IRect& r) override;
  void Polygon(const std::vector<IPoint>& points) override;
  void FillRects(const std::vector<IRect>& rects) override;
  IRect ClientRect() const override { return client_; }

 private:
  QPainter& painter_;
  IRect client_;
  CanvasState state_;
};
