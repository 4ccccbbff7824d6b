// A pane canvas that records what is drawn on it, with the state each primitive was drawn in.
#pragma once

#include <string>
#include <vector>

#include "display/model/pane_canvas.h"

struct RecordedShape {
  std::string kind;  // line, rectangle, ellipse, polygon, rects
  std::vector<IPoint> points;  // the ends, the two corners, or the vertices
  std::vector<IRect> rects;
  CanvasState state;
};

class RecordingCanvas : public PaneCanvas {
 public:
  explicit RecordingCanvas(IRect client = IRect{0, 0, 100, 100}) : client_(client) {}
  CanvasState State() const override { return state_; }
  void SetState(const CanvasState& state) override { state_ = state; }
  void Line(IPoint from, IPoint to) override { shapes.push_back({"line", {from, to}, {}, state_}); }
  void Rectangle(const IRect& r) override { shapes.push_back({"rectangle", {{r.left, r.top}, {r.right, r.bottom}}, {}, state_}); }
  void Ellipse(const IRect& r) override { shapes.push_back({"ellipse", {{r.left, r.top}, {r.right, r.bottom}}, {}, state_}); }
  void Polygon(const std::vector<IPoint>& points) override { shapes.push_back({"polygon", points, {}, state_}); }
  void FillRects(const std::vector<IRect>& rects) override { shapes.push_back({"rects", {}, rects, state_}); }
  IRect ClientRect() const override { return client_; }

  std::vector<RecordedShape> shapes;

 private:
  IRect client_;
  CanvasState state_;
};

inline bool operator==(const IPoint& a, const IPoint& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const IRect& a, const IRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
