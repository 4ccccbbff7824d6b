// SlicePlane: corners, moves, the projection's edge lines, hit tests and the depth under a point.
#include <gtest/gtest.h>

#include "display/model/slice_plane.h"

namespace {

// A plane of the given type set up and projected onto the four window corners.
SlicePlane Projected(ProjectedPoint c0, ProjectedPoint c1, ProjectedPoint c2, ProjectedPoint c3) {
  SlicePlane plane;
  plane.SetPlane(kPlaneXY, 0.0f, -1.0f, 1.0f, 1.0f, -1.0f);
  EXPECT_TRUE(plane.SetProjection(kPlaneXY, c0, c1, c2, c3));
  return plane;
}

// An upright square from (10, 10) to (110, 110); depth rises from 0.2 on the left to 0.6 on the right.
SlicePlane Square() { return Projected({10, 10, 0.2f}, {110, 10, 0.6f}, {10, 110, 0.2f}, {110, 110, 0.6f}); }

TEST(SlicePlane, CornersMovesAndRefusals) {
  SlicePlane plane;
  EXPECT_FALSE(plane.IsValid());
  EXPECT_FALSE(plane.MovePlane(kPlaneXY, 0.5f)) << "a plane never set";
  ASSERT_TRUE(plane.SetPlane(kPlaneXZ, 0.25f, -1.0f, 1.0f, -0.5f, 0.5f));
  const auto& c = plane.Corners();
  EXPECT_EQ(c[0].x, -1.0f); EXPECT_EQ(c[0].y, 0.25f); EXPECT_EQ(c[0].z, -0.5f);
  EXPECT_EQ(c[1].x, 1.0f); EXPECT_EQ(c[1].z, -0.5f);
  EXPECT_EQ(c[2].x, -1.0f); EXPECT_EQ(c[2].z, 0.5f);
  EXPECT_EQ(c[3].x, 1.0f); EXPECT_EQ(c[3].z, 0.5f);

  EXPECT_FALSE(plane.MovePlane(kPlaneXY, 0.9f)) << "another type";
  EXPECT_EQ(plane.Corners()[0].y, 0.25f);
  EXPECT_TRUE(plane.MovePlane(kPlaneXZ, -0.75f));
  for (const ScenePoint& p : plane.Corners()) EXPECT_EQ(p.y, -0.75f);

  EXPECT_FALSE(plane.SetProjection(kPlaneYZ, {}, {}, {}, {}));
  EXPECT_FALSE(plane.IsProjectionValid());
  EXPECT_FALSE(plane.HitTest(0, 0, nullptr)) << "no projection, no hit";

  EXPECT_FALSE(plane.SetPlane(7, 0.0f, 0, 1, 0, 1));
  EXPECT_FALSE(plane.IsValid());
  EXPECT_FALSE(plane.MovePlane(7, 0.0f));
}

TEST(SlicePlane, EdgeLinesOfTheProjection) {
  const SlicePlane plane = Projected({20, 0, 0}, {120, 0, 0}, {0, 100, 0}, {100, 100, 0});
  EXPECT_EQ(plane.MinX(), 0.0f); EXPECT_EQ(plane.MaxX(), 120.0f);
  EXPECT_EQ(plane.MinY(), 0.0f); EXPECT_EQ(plane.MaxY(), 100.0f);
  const auto& e = plane.Edges();
  // e0 = c0-c2: x = 20 - 0.2 y; e1 = c1-c3: x = 120 - 0.2 y; e2, e3 horizontal.
  EXPECT_FLOAT_EQ(e[0].slope, -0.2f); EXPECT_FLOAT_EQ(e[0].intercept, 20.0f);
  EXPECT_FLOAT_EQ(e[1].slope, -0.2f); EXPECT_FLOAT_EQ(e[1].intercept, 120.0f);
  EXPECT_EQ(e[2].slope, SlicePlane::kNoLine); EXPECT_EQ(e[2].intercept, SlicePlane::kNoLine);
  EXPECT_EQ(e[3].slope, SlicePlane::kNoLine);
}

TEST(SlicePlane, HitTests) {
  const SlicePlane square = Square();
  // A slanted quad: left edge x = 20 - 0.2 y, right edge x = 120 - 0.2 y.
  const SlicePlane slanted = Projected({20, 0, 0}, {120, 0, 0}, {0, 100, 0}, {100, 100, 0});
  // A kite whose corner c1 = (100, 40) lies on the horizontal through (50, 40): three crossings.
  const SlicePlane kite = Projected({50, 0, 0}, {100, 40, 0}, {0, 60, 0}, {50, 100, 0});
  // Seen edge-on: every corner on the line y = 50.
  const SlicePlane edgeOn = Projected({0, 50, 0.5f}, {100, 50, 0.5f}, {0, 50, 0.5f}, {100, 50, 0.5f});
  struct Case {
    const char* what;
    const SlicePlane& plane;
    float x, y;
    bool inside;
  } cases[] = {
      {"centre", square, 60, 60, true},
      {"left of the box", square, 9, 60, false},
      {"below the box", square, 60, 111, false},
      {"on the left edge", square, 10, 60, true},
      {"on a corner", square, 110, 110, true},
      {"inside a slanted quad", slanted, 30, 50, true},
      {"within 0.1 of a slanted edge", slanted, 9.95f, 50, true},
      {"0.3 outside a slanted edge", slanted, 9.7f, 50, false},
      {"in the box, outside the slanted quad", slanted, 2, 20, false},
      {"horizontal through a corner", kite, 50, 40, true},
      {"beside the kite", kite, 90, 80, false},
      {"edge-on, on the line", edgeOn, 50, 50, true},
      {"edge-on, off the line", edgeOn, 50, 51, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.plane.HitTest(c.x, c.y, nullptr), c.inside) << c.what;
}

TEST(SlicePlane, DepthUnderThePoint) {
  const SlicePlane square = Square();
  // Depth 0.1 at c0 and 0.3 at c2 down the left edge; the top edge runs from 0.1 to 0.5.
  const SlicePlane leftEdge = Projected({10, 10, 0.1f}, {110, 10, 0.5f}, {10, 110, 0.3f}, {110, 110, 0.7f});
  const SlicePlane beyond = Projected({10, 10, 1.5f}, {110, 10, 1.5f}, {10, 110, 1.5f}, {110, 110, 1.5f});
  const SlicePlane kite = Projected({50, 0, 0.2f}, {100, 40, 0.9f}, {0, 60, 0.4f}, {50, 100, 0.9f});
  struct Case {
    const char* what;
    const SlicePlane& plane;
    float x, y;
    float depth;
  } cases[] = {
      {"between two crossings", square, 60, 60, 0.4f},
      {"a quarter across", square, 35, 90, 0.3f},
      {"on a vertical edge: along it in y", leftEdge, 10, 60, 0.2f},
      {"on a horizontal edge: along it in x", leftEdge, 60, 10, 0.3f},
      {"crossings beyond the depth range", beyond, 60, 60, SlicePlane::kNoDepth},
      {"three crossings: along e0 in x", kite, 50, 40, 0.2f},
  };
  for (const Case& c : cases) {
    float depth = -1.0f;
    ASSERT_TRUE(c.plane.HitTest(c.x, c.y, &depth)) << c.what;
    EXPECT_NEAR(depth, c.depth, 1e-6f) << c.what;
  }
  float untouched = -1.0f;
  EXPECT_FALSE(square.HitTest(200, 200, &untouched));
  EXPECT_EQ(untouched, -1.0f) << "no depth for a miss";
}

}  // namespace
