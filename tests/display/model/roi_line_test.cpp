// The pane/image mappings and what the profile line draws.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "display/model/roi_line.h"
#include "recording_canvas.h"

namespace {

TEST(PaneMapping, PaneToImageAndBack) {
  const IRect rect{10, 10, 109, 109};
  const ISize size{50, 50};
  struct Case {
    IPoint pane;
    IPoint image;
    int32_t result;
  };
  for (const Case& c : {Case{{10, 109}, {0, 0}, 1}, Case{{109, 10}, {50, 49}, 0}, Case{{60, 60}, {25, 24}, 1},
                        Case{{7, 50}, {-1, 29}, 0}}) {
    IPoint out{-7, -7};
    float fx = 0, fy = 0;
    EXPECT_EQ(PaneToImagePixel(&out, c.pane, &rect, &size, &fx, &fy), c.result);
    EXPECT_EQ(out, c.image) << c.pane.x << "," << c.pane.y;
    EXPECT_FLOAT_EQ(fx, 0.5f * float(c.pane.x - 10));
  }
  for (const auto& [image, pane] : {std::pair{IPoint{0, 0}, IPoint{10, 108}}, std::pair{IPoint{49, 49}, IPoint{108, 10}}}) {
    IPoint out;
    EXPECT_EQ(ImageToPanePixel(image, &out, &rect, &size), 1);
    EXPECT_EQ(out, pane);
  }
  // Outside, missing pointers, empty sizes and rectangles under one pixel: 0, nothing written.
  IPoint out{-7, -7};
  EXPECT_EQ(ImageToPanePixel(IPoint{50, 0}, &out, &rect, &size), 0);
  EXPECT_EQ(ImageToPanePixel(IPoint{0, -1}, &out, &rect, &size), 0);
  EXPECT_EQ(ImageToPanePixel(IPoint{0, 0}, nullptr, &rect, &size), 0);
  const ISize empty{0, 50};
  EXPECT_EQ(ImageToPanePixel(IPoint{0, 0}, &out, &rect, &empty), 0);
  EXPECT_EQ(PaneToImagePixel(&out, IPoint{20, 20}, &rect, &empty, nullptr, nullptr), 0);
  EXPECT_EQ(PaneToImagePixel(nullptr, IPoint{20, 20}, &rect, &size, nullptr, nullptr), 0);
  EXPECT_EQ(out, (IPoint{-7, -7}));
  const IRect inverted{10, 10, 8, 109};
  EXPECT_EQ(PaneToImagePixel(&out, IPoint{9, 20}, &inverted, &size, nullptr, nullptr), 0);
  EXPECT_EQ(ImageToPanePixel(IPoint{0, 0}, &out, &inverted, &size), 0);
}

TEST(ProfileLine, DrawsTheLineAndItsBand) {
  // A 100 x 100 image on a 200 x 200 client area: 2 screen pixels per pixel.
  RecordingCanvas dc(IRect{0, 0, 200, 200});
  const CanvasState before = dc.State();
  CROILine line(ISize{100, 100}, IPoint{10, 50}, IPoint{90, 50}, 1, 1.0f, 1.0f);
  line.Draw(dc, 3);
  ASSERT_EQ(dc.shapes.size(), 3u);
  EXPECT_EQ(dc.shapes[0].points, (std::vector<IPoint>{{20, 99}, {181, 99}}));
  EXPECT_EQ(dc.shapes[0].state.pen, (CanvasPen{false, kProfileLineColour}));
  // The band: 3 pixels at 2 screen pixels each on either side.
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(std::abs(dc.shapes[i].points[0].y - 99), 6);
    EXPECT_EQ(dc.shapes[i].points[0].y, dc.shapes[i].points[1].y);
    EXPECT_EQ(dc.shapes[i].state.pen, (CanvasPen{false, kProfileBandColour}));
  }
  EXPECT_EQ(dc.State(), before);

  // Thickness 0 draws the line alone; a band running off the client area is clipped to it.
  RecordingCanvas thin(IRect{0, 0, 200, 200});
  line.Draw(thin, 0);
  EXPECT_EQ(thin.shapes.size(), 1u);
  RecordingCanvas edge(IRect{0, 0, 200, 200});
  CROILine low(ISize{100, 100}, IPoint{10, 1}, IPoint{90, 1}, 1, 1.0f, 1.0f);
  low.Draw(edge, 3);
  ASSERT_EQ(edge.shapes.size(), 2u);  // the band below the line lies outside
  EXPECT_EQ(edge.shapes[1].points[0].y, 197 - 6);

  // An end outside the image draws nothing.
  for (const IPoint end : {IPoint{100, 50}, IPoint{-1, 50}, IPoint{50, 100}}) {
    RecordingCanvas none(IRect{0, 0, 200, 200});
    CROILine outside(ISize{100, 100}, IPoint{10, 50}, end, 1, 1.0f, 1.0f);
    outside.Draw(none, 3);
    EXPECT_TRUE(none.shapes.empty());
  }
}

}  // namespace
