// CRoi: state and rectangle rules, hit tests of every shape at scales 1 and 2, and what it draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/model/roi.h"
#include "recording_canvas.h"

namespace {

std::vector<int32_t> Edges(const IRect& r) { return {r.left, r.top, r.right, r.bottom}; }

CRoi Shape(int16_t shape, IRect rect) {
  CRoi roi;
  roi.shape = shape;
  roi.SetState(1, 1, &rect, nullptr);
  return roi;
}

CRoi Triangle() {
  CRoi roi = Shape(kRoiPolygon, IRect{10, 10, 30, 30});
  roi.SetPoints({{10, 10}, {30, 10}, {20, 30}});
  return roi;
}

TEST(Roi, StateAndRectangle) {
  CRoi roi;
  EXPECT_EQ(roi.shape, kRoiRegion);
  EXPECT_EQ(roi.editable, 1);
  const IRect corners{10, 40, 30, 20};
  const ISize size{100, 50};
  roi.SetState(5, 0x103, &corners, &size);
  EXPECT_EQ(roi.state, 1);
  EXPECT_EQ(roi.editable, 3);
  EXPECT_EQ(Edges(roi.rect), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(roi.imageWidth, 100);
  roi.SetState(-2, 1, nullptr, nullptr);
  EXPECT_EQ(roi.state, -1);
  roi.SetState(0, 1, nullptr, nullptr);
  EXPECT_EQ(roi.editable, 0);
  const IRect flat{5, 5, 5, 9};  // corners sharing an x: kept out
  roi.SetState(1, 1, &flat, nullptr);
  EXPECT_EQ(Edges(roi.rect), (std::vector<int32_t>{10, 20, 30, 40}));

  roi.shape = kRoiRectangle;
  roi.SetRect(IRect{30, 40, 10, 20});
  EXPECT_EQ(Edges(roi.rect), (std::vector<int32_t>{10, 20, 30, 40}));
  roi.MoveRect(IRect{1, 2, 3, 4});
  EXPECT_EQ(Edges(roi.rect), (std::vector<int32_t>{11, 22, 33, 44}));

  // A square follows its width when the right edge moved, else its height.
  CRoi square = Shape(kRoiSquare, IRect{0, 0, 10, 10});
  square.SetRect(IRect{0, 0, 20, 14});
  EXPECT_EQ(Edges(square.rect), (std::vector<int32_t>{0, 0, 20, 20}));
  square = Shape(kRoiCircle, IRect{0, 0, 10, 10});
  square.SetRect(IRect{0, 0, 10, 14});
  EXPECT_EQ(Edges(square.rect), (std::vector<int32_t>{0, 0, 14, 14}));
}

TEST(Roi, PolygonPointsFollowTheRectangle) {
  CRoi roi = Shape(kRoiPolygon, IRect{0, 0, 10, 10});
  roi.SetPoints({{0, 0}, {4, 6}, {10, 10}});
  roi.MoveRect(IRect{5, 3, 5, 3});
  EXPECT_EQ(roi.points, (std::vector<IPoint>{{5, 3}, {9, 9}, {15, 13}}));
  roi.SetRect(IRect{5, 3, 25, 13});  // width 10 -> 20
  EXPECT_EQ(roi.points, (std::vector<IPoint>{{5, 3}, {13, 9}, {25, 13}}));

  // A polygon on one line, and the empty rectangle of a new ROI, have an axis without extent: its points
  // move with the rectangle instead of dividing by zero.
  CRoi line = Shape(kRoiPolygon, IRect{10, 10, 30, 11});
  line.rect = IRect{10, 10, 30, 10};
  line.SetPoints({{10, 10}, {20, 10}, {30, 10}});
  line.SetRect(IRect{20, 15, 60, 25});
  EXPECT_EQ(line.points, (std::vector<IPoint>{{20, 15}, {40, 15}, {60, 15}}));
  CRoi fresh;
  fresh.shape = kRoiPolygon;
  fresh.SetPoints({{1, 2}, {3, 4}});
  fresh.SetRect(IRect{10, 10, 30, 30});
  EXPECT_EQ(fresh.points, (std::vector<IPoint>{{11, 12}, {13, 14}}));
}

struct HitCase {
  int16_t shape;
  double scale;
  IPoint point;
  RoiHitCode expected;
};

TEST(Roi, HitTestOfEveryShape) {
  const IRect rect{10, 10, 30, 20};
  const HitCase cases[] = {
      // Rectangle and ellipse: corners, edge middles, inside, outside; handles reach 3 pixels left and
      // up and 2 right and down.
      {kRoiRectangle, 1, {10, 10}, kRoiHitTopLeft}, {kRoiRectangle, 1, {30, 10}, kRoiHitTopRight},
      {kRoiRectangle, 1, {10, 20}, kRoiHitBottomLeft}, {kRoiRectangle, 1, {32, 22}, kRoiHitBottomRight},
      {kRoiRectangle, 1, {33, 23}, kRoiHitNothing}, {kRoiRectangle, 1, {7, 7}, kRoiHitTopLeft},
      {kRoiRectangle, 1, {10, 15}, kRoiHitLeft}, {kRoiRectangle, 1, {30, 15}, kRoiHitRight},
      {kRoiRectangle, 1, {20, 10}, kRoiHitTop}, {kRoiRectangle, 1, {20, 20}, kRoiHitBottom},
      {kRoiRectangle, 1, {25, 17}, kRoiHitInside}, {kRoiRectangle, 1, {40, 40}, kRoiHitNothing},
      {kRoiRectangle, 2, {20, 20}, kRoiHitTopLeft}, {kRoiRectangle, 2, {60, 40}, kRoiHitBottomRight},
      {kRoiRectangle, 2, {20, 30}, kRoiHitLeft}, {kRoiRectangle, 2, {40, 40}, kRoiHitBottom},
      {kRoiRectangle, 2, {50, 35}, kRoiHitInside}, {kRoiRectangle, 2, {30, 15}, kRoiHitNothing},
      {kRoiEllipse, 1, {30, 15}, kRoiHitRight}, {kRoiEllipse, 2, {40, 20}, kRoiHitTop},
      {kRoiEllipse, 2, {61, 41}, kRoiHitBottomRight},
      // Square and circle have no edge handles.
      {kRoiSquare, 1, {10, 15}, kRoiHitInside}, {kRoiSquare, 1, {30, 15}, kRoiHitNothing},
      {kRoiSquare, 2, {60, 20}, kRoiHitTopRight}, {kRoiCircle, 1, {20, 20}, kRoiHitNothing},
      {kRoiCircle, 2, {40, 20}, kRoiHitInside}, {kRoiCircle, 2, {20, 40}, kRoiHitBottomLeft},
      // A region with rectangles answers by its bounding rectangle.
      {kRoiRegion, 1, {25, 17}, kRoiHitInside}, {kRoiRegion, 2, {20, 20}, kRoiHitTopLeft},
      {kRoiRegion, 2, {20, 30}, kRoiHitInside},
  };
  for (const HitCase& c : cases) {
    CRoi roi = Shape(c.shape, rect);
    roi.region = {IRect{10, 10, 20, 20}};
    EXPECT_EQ(roi.HitTest(c.point, c.scale, nullptr, 0), c.expected)
        << "shape " << c.shape << " scale " << c.scale << " at " << c.point.x << "," << c.point.y;
  }
  // The rectangle of the edge cases: at scale 2, (19, 19) is the top-left handle and (30, 30) inside.
  CRoi square = Shape(kRoiRectangle, IRect{10, 10, 20, 20});
  EXPECT_EQ(square.HitTest({19, 19}, 2, nullptr, 0), kRoiHitTopLeft);
  EXPECT_EQ(square.HitTest({30, 30}, 2, nullptr, 0), kRoiHitInside);
  // Nothing answers for shape 0, a locked-out editable switch, or a region without rectangles.
  square.editable = 0;
  EXPECT_EQ(square.HitTest({30, 30}, 2, nullptr, 0), kRoiHitNothing);
  EXPECT_EQ(Shape(kRoiNone, rect).HitTest({25, 17}, 1, nullptr, 0), kRoiHitNothing);
  EXPECT_EQ(Shape(kRoiRegion, rect).HitTest({25, 17}, 1, nullptr, 0), kRoiHitNothing);
}

TEST(Roi, HitTestOfPolygonOutline) {
  const CRoi roi = Triangle();
  struct PolygonCase {
    double scale;
    IPoint point;
    RoiHitCode expected;
    int32_t vertex;
  };
  const PolygonCase cases[] = {
      {1, {11, 11}, kRoiHitVertex, 0}, {1, {29, 9}, kRoiHitVertex, 1},   {1, {20, 28}, kRoiHitVertex, 2},
      {1, {20, 11}, kRoiHitInside, 0}, {1, {26, 18}, kRoiHitInside, 1},  {1, {14, 18}, kRoiHitInside, 2},
      {1, {20, 15}, kRoiHitInside, -1}, {1, {5, 25}, kRoiHitNothing, -1}, {1, {20, 31}, kRoiHitVertex, 2},
      {2, {20, 20}, kRoiHitVertex, 0}, {2, {60, 20}, kRoiHitVertex, 1},  {2, {40, 21}, kRoiHitInside, 0},
      {2, {40, 35}, kRoiHitInside, -1}, {2, {20, 50}, kRoiHitNothing, -1},
  };
  for (const PolygonCase& c : cases) {
    int32_t vertex = 99;
    EXPECT_EQ(roi.HitTest(c.point, c.scale, &vertex, kRoiHitPolygonOutline), c.expected)
        << c.scale << " at " << c.point.x << "," << c.point.y;
    EXPECT_EQ(vertex, c.vertex) << c.scale << " at " << c.point.x << "," << c.point.y;
  }
  // Other styles answer by the bounding rectangle; without points nothing answers.
  EXPECT_EQ(roi.HitTest({10, 30}, 1, nullptr, 0), kRoiHitBottomLeft);
  CRoi empty = Shape(kRoiPolygon, IRect{10, 10, 30, 30});
  EXPECT_EQ(empty.HitTest({20, 15}, 1, nullptr, kRoiHitPolygonOutline), kRoiHitNothing);
  EXPECT_EQ(empty.HitTest({20, 15}, 1, nullptr, 0), kRoiHitNothing);
}

TEST(Roi, DrawnCoordinates) {
  CRoi roi = Shape(kRoiRectangle, IRect{10, 20, 30, 40});
  RecordingCanvas dc;
  const CanvasState before{CanvasPen{false, 0x123456}, CanvasBrush{false, 0x654321}, false};
  dc.SetState(before);
  roi.Draw(dc, IRect{5, 7, 5, 7}, 1.5, true);
  ASSERT_EQ(dc.shapes.size(), 10u);
  EXPECT_EQ(dc.shapes[0].points, (std::vector<IPoint>{{33, 50}, {36, 53}}));  // centre mark
  EXPECT_EQ(dc.shapes[1].kind, "rectangle");
  EXPECT_EQ(dc.shapes[1].points, (std::vector<IPoint>{{20, 37}, {50, 67}}));
  EXPECT_EQ(dc.shapes[1].state, (CanvasState{CanvasPen{false, kRoiOutlineColour}, CanvasBrush{}, true}));
  const std::vector<IPoint> handles{{20, 37}, {20, 67}, {50, 37}, {50, 67}, {20, 52}, {50, 52}, {35, 37}, {35, 67}};
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(dc.shapes[2 + i].points, (std::vector<IPoint>{{handles[i].x - 3, handles[i].y - 3},
                                                            {handles[i].x + 3, handles[i].y + 3}}));
    EXPECT_EQ(dc.shapes[2 + i].state,
              (CanvasState{CanvasPen{false, kRoiHandlePenColour}, CanvasBrush{false, kRoiHandleBrushColour}, true}));
  }
  EXPECT_EQ(dc.State(), before);

  // A filled circle without handles: one ellipse with the red brush.
  CRoi circle = Shape(kRoiCircle, IRect{2, 2, 12, 12});
  circle.hollow = 0;
  RecordingCanvas dc2;
  circle.DrawAtPoint(dc2, IPoint{1, 1}, 2, false);
  ASSERT_EQ(dc2.shapes.size(), 1u);
  EXPECT_EQ(dc2.shapes[0].kind, "ellipse");
  EXPECT_EQ(dc2.shapes[0].points, (std::vector<IPoint>{{5, 5}, {25, 25}}));
  EXPECT_EQ(dc2.shapes[0].state.brush, (CanvasBrush{false, kRoiFillColour}));

  // Polygons: at the ROI's own size the points are offset, otherwise mapped onto the screen rectangle.
  const CRoi triangle = Triangle();
  RecordingCanvas dc3;
  triangle.DrawAtPoint(dc3, IPoint{3, 4}, 1, true);
  EXPECT_EQ(dc3.shapes[0].points, (std::vector<IPoint>{{13, 14}, {33, 14}, {23, 34}}));
  EXPECT_EQ(dc3.shapes.size(), 4u);  // the polygon and three vertex handles
  RecordingCanvas dc4;
  triangle.DrawAtPoint(dc4, IPoint{0, 0}, 2, false);
  EXPECT_EQ(dc4.shapes[0].points, (std::vector<IPoint>{{20, 20}, {60, 20}, {40, 60}}));

  // A polygon on one line: the flat axis goes to the screen rectangle's edge.
  CRoi line = Shape(kRoiPolygon, IRect{10, 10, 30, 11});
  line.rect = IRect{10, 10, 30, 10};
  line.SetPoints({{10, 10}, {20, 10}, {30, 10}});
  RecordingCanvas dc5;
  line.DrawAtPoint(dc5, IPoint{0, 0}, 2, false);
  EXPECT_EQ(dc5.shapes[0].points, (std::vector<IPoint>{{20, 20}, {40, 20}, {60, 20}}));

  // A region is filled rectangle by rectangle; without rectangles nothing is drawn, nor for shape 0.
  CRoi region = Shape(kRoiRegion, IRect{0, 0, 10, 10});
  region.hollow = 0;
  region.region = {IRect{1, 1, 3, 2}, IRect{4, 0, 5, 6}};
  RecordingCanvas dc6;
  region.DrawAtPoint(dc6, IPoint{10, 20}, 2, true);
  ASSERT_EQ(dc6.shapes.size(), 1u);
  EXPECT_EQ(dc6.shapes[0].rects, (std::vector<IRect>{{12, 22, 16, 24}, {18, 20, 20, 32}}));
  RecordingCanvas dc7;
  Shape(kRoiRegion, IRect{0, 0, 10, 10}).DrawAtPoint(dc7, IPoint{0, 0}, 1, true);
  Shape(kRoiNone, IRect{0, 0, 10, 10}).DrawAtPoint(dc7, IPoint{0, 0}, 1, true);
  EXPECT_TRUE(dc7.shapes.empty());
}

}  // namespace
