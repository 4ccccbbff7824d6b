// The navigator's arithmetic: the volume box, dragging along a guide edge, texture sides, the camera
// under the wheel and the layout of the 3D navigation pane.
#include <gtest/gtest.h>

#include <cmath>

#include "display/model/navigator_geometry.h"

namespace {

TEST(NavigatorGeometry, BoxAndSlicePositions) {
  NavigatorGeometry g;
  // A fresh geometry, before any SetVolume, draws a box of half extent 1 on every axis.
  EXPECT_EQ(g.HalfExtent(0), 1.0f) << "default box";
  // 200 x 100 x 50 voxels of 0.01 x 0.01 x 0.02 mm: extents 200, 100, 100.
  g.SetVolume({200, 100, 50}, {0.01f, 0.01f, 0.02f});
  // Each extent is the voxel count scaled by that axis's pixel size over the smallest pixel size:
  // z gives 50 * 0.02 / 0.01 = 100, while x and y keep their counts.
  EXPECT_EQ(g.extent, (std::array<uint32_t, 3>{200, 100, 100}));
  EXPECT_EQ(g.largestExtent, 200u);
  // Half extents are each extent over the largest, so the largest axis spans -1..1: y gives 100 /
  // 200 = 0.5.
  EXPECT_FLOAT_EQ(g.HalfExtent(1), 0.5f);
  // A voxel of the largest axis is 2 / 200 wide in box units, so half of it is 1 / 200.
  EXPECT_FLOAT_EQ(g.HalfVoxel(), 1.0f / 200);
  g.SetPositions({0, 50, 25});
  // Slice i of n sits at -h + 2h * i / n with no half-voxel shift: x slice 0 gives -1, y slice 50
  // of 100 gives -0.5 + 1.0 * 0.5 = 0, and z slice 25 of 50 gives 0.
  EXPECT_FLOAT_EQ(g.position[0], -1.0f) << "first slice at the box's start";
  EXPECT_FLOAT_EQ(g.position[1], 0.0f) << "middle slice";
  EXPECT_FLOAT_EQ(g.position[2], 0.0f) << "z scaled by its larger pixel";

  g.SetVolume({0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(g.HalfExtent(2), 1.0f) << "an empty volume draws the default box";
  // With no voxels there is no slice spacing, and SlicePosition returns 0 rather than dividing by
  // a zero count.
  EXPECT_EQ(g.SlicePosition(2, 5), 0.0f);
}

TEST(NavigatorGeometry, ExtentsBeyondSixteenBitsAndUnknownPixelSizes) {
  struct Case {
    std::array<uint32_t, 3> size;
    std::array<float, 3> pixel;
    std::array<uint32_t, 3> extent;
    float halfX;
  } const cases[] = {
      {{100, 50, 20}, {10, 10, 20}, {100, 50, 40}, 1.0f},
      {{60000, 10, 10}, {64, 0.5f, 0.5f}, {7680000, 10, 10}, 1.0f},  // an extent beyond 16 bits
      {{100, 50, 20}, {-1, 0, 2}, {0, 0, 0}, 1.0f},                   // unknown sizes: the default box
      {{100, 50, 20}, {10, 10, 0}, {0, 0, 0}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size[0] << "x" << c.size[1] << "x" << c.size[2]);
    NavigatorGeometry g;
    g.SetVolume(c.size, c.pixel);
    EXPECT_EQ(g.extent, c.extent);
    EXPECT_FLOAT_EQ(g.HalfExtent(0), c.halfX);
    // Every axis must give a finite slice position, including the fallback cases, where a zero
    // extent must not turn into a division by zero.
    for (int axis = 0; axis < 3; ++axis) EXPECT_TRUE(std::isfinite(g.SlicePosition(axis, 7)));
  }
}

TEST(NavigatorGeometry, DragAlongGuide) {
  // A guide edge 200 pixels long to the right; the axis spans -0.5..0.5 over 100 slices, now at 0.
  const WindowPoint from{100, 300}, to{300, 300};
  struct Case {
    const char* what;
    WindowPoint current;
    float displacement;
    uint32_t index;
  } cases[] = {
      {"a quarter of the edge", {250, 300}, 0.25f, 75},
      {"across the edge counts nothing", {200, 250}, 0.0f, 50},
      {"back a tenth", {180, 310}, -0.1f, 40},
      {"beyond the box end: last slice", {900, 300}, 0.5f, 99},
      {"before its start: slice 0", {-900, 300}, -0.5f, 0},
  };
  for (const Case& c : cases) {
    // The pointer's move from (200, 300) is projected onto the 200-pixel edge, giving a fraction
    // of the edge. Over this axis, -0.5..0.5 with length 1, that fraction is the same distance
    // along the axis. The result is clamped to the box, and the index is (position + 0.5) * 100:
    // 50 / 200 = 0.25 gives slice 75, and (-20, 10) gives -0.1 and slice 40. A move of +700 clamps
    // to 0.5, giving slice 99, not 100.
    const SliceDrag drag = DragAlongGuide(from, to, {200, 300}, c.current, 0.5f, 0.0f, 100);
    EXPECT_NEAR(drag.displacement, c.displacement, 1e-6f) << c.what;
    ASSERT_TRUE(drag.index) << c.what;
    EXPECT_EQ(*drag.index, c.index) << c.what;
  }
  // Nothing, and no index, without a guide edge, an extent or slices.
  EXPECT_FALSE(DragAlongGuide(from, from, {0, 0}, {50, 0}, 0.5f, 0.0f, 100).index);
  EXPECT_FALSE(DragAlongGuide(from, to, {0, 0}, {50, 0}, 0.0f, 0.0f, 100).index);
  EXPECT_FALSE(DragAlongGuide(from, to, {0, 0}, {50, 0}, 0.5f, 0.0f, 0).index);
  EXPECT_EQ(DragAlongGuide(from, to, {0, 0}, {50, 0}, 0.5f, 0.0f, 0).displacement, 0.0f);
}

TEST(NavigatorGeometry, TextureSides) {
  struct Case {
    int32_t side, limit, maxTexture, expected;
  } cases[] = {
      {600, 1024, 16384, 1024}, {300, 1024, 16384, 512}, {2000, 1024, 16384, 1024}, {2000, 1024, 512, 512},
      {512, 1024, 16384, 512},  {301, 512, 16384, 512},  {1, 1024, 16384, 1},      {513, 512, 16384, 512},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextureSide(c.side, c.limit, c.maxTexture), c.expected) << c.side << " within " << c.limit;
}

TEST(NavigatorGeometry, CameraUnderTheWheel) {
  float camera = kCameraStart;
  for (int notch = 0; notch < 20; ++notch) camera = CameraAfterWheel(camera, -120);
  // Twenty notches of -120 from kCameraStart land on -6 within 1e-5.
  EXPECT_NEAR(camera, -6.0f, 1e-5f);
  for (int notch = 0; notch < 100; ++notch) camera = CameraAfterWheel(camera, -120);
  // Further notches stop at kCameraFar instead of passing it.
  EXPECT_EQ(camera, kCameraFar);
  for (int notch = 0; notch < 200; ++notch) camera = CameraAfterWheel(camera, 1);
  // Even a wheel delta of 1 moves the camera, and 200 such steps reach and hold kCameraNear.
  EXPECT_EQ(camera, kCameraNear);
  // A zero delta leaves the camera exactly where it was.
  EXPECT_EQ(CameraAfterWheel(-2.5f, 0), -2.5f);
}

TEST(NavigatorGeometry, PaneLayout) {
  // Only the default button's left and right edges (8..83) carry over into the expected layout.
  // The navigator starts 10 pixels right of them, at 93.
  const IRect defaultButton{8, 23, 83, 46};  // 23 pixels high
  const IRect save{8, 280, 83, 303}, background{8, 254, 83, 277};
  struct Case {
    const char* what;
    int32_t cx, cy;
    bool laidOut;
    IRect navigator;
  } cases[] = {
      {"wide pane: all but 5 pixels", 600, 400, true, {93, 5, 595, 395}},
      {"slightly wider than the buttons: 64 wide", 160, 300, true, {93, 5, 157, 295}},
      {"narrower than the navigator's minimum: past the edge", 160, 192, true, {93, 5, 157, 187}},
      {"too narrow", 159, 400, false, {}},
      {"too low", 600, 191, false, {}},
      {"a negative 16-bit width", 0x18000, 400, false, {}},
  };
  for (const Case& c : cases) {
    const auto layout = LayoutNavGLControls(c.cx, c.cy, defaultButton, save, background);
    ASSERT_EQ(layout.has_value(), c.laidOut) << c.what;
    if (!layout) continue;
    const IRect& n = layout->navigator;
    EXPECT_EQ((std::array{n.left, n.top, n.right, n.bottom}),
              (std::array{c.navigator.left, c.navigator.top, c.navigator.right, c.navigator.bottom}))
        << c.what;
    const IRect& s = layout->saveButton;
    const IRect& b = layout->backgroundButton;
    // Both buttons keep their 23-pixel height and are anchored to the pane's bottom: save ends 5
    // above it, and background ends 32 above it, 4 pixels above save.
    EXPECT_EQ((std::array{s.left, s.top, s.right, s.bottom}), (std::array{8, c.cy - 28, 83, c.cy - 5})) << c.what;
    EXPECT_EQ((std::array{b.left, b.top, b.right, b.bottom}), (std::array{8, c.cy - 55, 83, c.cy - 32})) << c.what;
  }
}

}  // namespace
