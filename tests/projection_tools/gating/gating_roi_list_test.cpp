// The sorting ROI list: benchmark layout, interpolation, re-stepping, the configured size and the hand-over
// to the 2D pane and back.
#include <gtest/gtest.h>

#include <vector>

#include "gating_fixtures.h"
#include "projection_tools/gating/gating_roi_list.h"

namespace {

GatingScan Scan(int32_t positions, float step, float pixelMm = 0.05f, int32_t w = 1000, int32_t h = 800) {
  GatingScan scan;
  scan.positions = positions;
  scan.rotationStep = step;
  scan.pixelSizeMm = pixelMm;
  scan.width = w;
  scan.height = h;
  scan.frames = 2;
  return scan;
}

GatingRoiList ThreeSteps() { return ThreeStepList(); }

TEST(GatingLayout, StepCountsAndPositions) {
  struct Case {
    int32_t positions;
    float step, degrees;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {360, 0.5f, 45.0f, {0, 90, 180, 270, 359}},
      {400, 0.5f, 75.0f, {0, 150, 300, 399}},
      {3, 60.0f, 15.0f, {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2}},  // clamped to the last position
  };
  for (const Case& c : cases) {
    const int32_t n = BenchmarkStepCount(c.positions, c.step, c.degrees);
    EXPECT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.positions << " " << c.degrees;
    EXPECT_EQ(BenchmarkPositions(n, c.positions, c.step, c.degrees), c.expected);
  }
  EXPECT_EQ(BenchmarkStepCount(360, 0.5f, 0.5f), 0);  // below 1 degree
  EXPECT_EQ(NearestIntervalLevel(37.5f), 1);
  EXPECT_EQ(NearestIntervalLevel(52.5f), 2);
  EXPECT_EQ(NearestIntervalLevel(180.0f), 4);
}

TEST(GatingInterpolation, BetweenBeyondAndOnEqualSteps) {
  GatingRoiList list = ThreeSteps();
  int32_t x = -1, y = -1;
  struct Case {
    int32_t position, x, y;
  };
  for (const Case& c : {Case{-5, 10, 5}, Case{0, 10, 5}, Case{45, 20, 15}, Case{90, 30, 25}, Case{135, 30, 33},
                        Case{180, 30, 40}, Case{500, 30, 40}}) {
    ASSERT_TRUE(InterpolateGatingRoi(list, c.position, &x, &y));
    EXPECT_EQ(x, c.x) << c.position;
    EXPECT_EQ(y, c.y) << c.position;
  }
  list.pStepPosition = {0, 90, 90};  // two steps at one position: the earlier one
  ASSERT_TRUE(InterpolateGatingRoi(list, 90, &x, &y));
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 25);
  GatingRoiList none;
  x = y = 7;
  EXPECT_FALSE(InterpolateGatingRoi(none, 3, &x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST(GatingInterpolation, BenchmarkIndexOfPositions) {
  const GatingRoiList list = ThreeSteps();
  EXPECT_EQ(BenchmarkIndex(list, 90), 1);
  EXPECT_EQ(BenchmarkIndex(list, 100), -2);
  EXPECT_EQ(BenchmarkIndex(list, 1), -1);
  EXPECT_EQ(BenchmarkIndex(list, 181), -3);
  EXPECT_EQ(BenchmarkIndex(GatingRoiList{}, 0), -1);
}

TEST(GatingResample, RestepsKeepsSizeAndRefuses) {
  GatingRoiList list = ThreeSteps();
  const GatingRoiList before = list;
  EXPECT_EQ(ResampleGatingRoiList(list, 4), 3);  // the same count: nothing changes
  EXPECT_EQ(list, before);
  list.iIntervalLevel = 2;
  EXPECT_EQ(ResampleGatingRoiList(list, 4), 3);
  EXPECT_EQ(list.iIntervalLevel, 2);  // not even the level

  ASSERT_EQ(ResampleGatingRoiList(list, 2), 5);  // 45 degrees: 0, 45, 90, 135, 180
  EXPECT_EQ(list.pStepPosition, (std::vector<int32_t>{0, 45, 90, 135, 180}));
  EXPECT_EQ(list.pStepX, (std::vector<int32_t>{10, 20, 30, 30, 30}));
  EXPECT_EQ(list.pStepY, (std::vector<int32_t>{5, 15, 25, 33, 40}));
  EXPECT_EQ(list.iIntervalLevel, 2);
  EXPECT_EQ(list.iRoiWidth, 20);

  list = ThreeSteps();
  list.fPixelSize = 0.1f;
  ASSERT_EQ(ResampleGatingRoiList(list, 2, 1.0f, 3.0f), 5);  // 10 px narrower, 20 px higher: shifted by half
  EXPECT_EQ(list.pStepX[0], 15);
  EXPECT_EQ(list.pStepY[0], -5);
  EXPECT_EQ(list.iRoiWidth, 20);

  for (int32_t level : {-1, 5}) {
    list = ThreeSteps();
    EXPECT_EQ(ResampleGatingRoiList(list, level), 0);
    EXPECT_EQ(list, ThreeSteps());
  }
}

// Loaded settings give the ROI a new size: each step keeps its centre, and a size beyond the image (or a
// corner pushed out by it) is held inside the 100 x 80 image.
TEST(GatingResize, KeepsCentresAndStaysInTheImage) {
  GatingRoiList list = ThreeStepList();  // 20 x 10 at (10, 5), (30, 25), (30, 40)
  list.fPixelSize = 0.5f;
  ASSERT_TRUE(ResizeGatingRoi(list, 6.0f, 3.0f));  // 12 x 6 pixels: corners move by (4, 2)
  EXPECT_EQ(list.iRoiWidth, 12);
  EXPECT_EQ(list.iRoiHeight, 6);
  EXPECT_EQ(list.pStepX, (std::vector<int32_t>{14, 34, 34}));
  EXPECT_EQ(list.pStepY, (std::vector<int32_t>{7, 27, 42}));
  ASSERT_TRUE(ResizeGatingRoi(list, 80.0f, 30.0f));  // 160 x 60 wanted: the image's 100 wide
  EXPECT_EQ(list.iRoiWidth, 100);
  EXPECT_EQ(list.iRoiHeight, 60);
  EXPECT_EQ(list.pStepX, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(list.pStepY, (std::vector<int32_t>{0, 0, 15}));
  const GatingRoiList kept = list;
  EXPECT_FALSE(ResizeGatingRoi(list, 0.0f, 3.0f));
  EXPECT_EQ(list, kept);
}

TEST(GatingConfigure, SizesAndCentredCorners) {
  GatingRoiList list;
  ASSERT_EQ(ConfigureGatingRoiList(list, Scan(360, 0.5f), 45.0f, 21.3f, 0, 0), 5);
  EXPECT_EQ(list.iRoiWidth, 424);
  EXPECT_EQ(list.iRoiHeight, 318);
  EXPECT_EQ(list.pStepX, std::vector<int32_t>(5, 500 - 212));
  EXPECT_EQ(list.pStepY, std::vector<int32_t>(5, 400 - 159));
  EXPECT_EQ(list.NrFrame, 2);
  EXPECT_EQ(list.iIntervalLevel, 2);

  ASSERT_EQ(ConfigureGatingRoiList(list, Scan(360, 0.5f), 45.0f, 0, 0, 0), 5);  // 20 mm by default
  EXPECT_EQ(list.iRoiWidth, 400);
  EXPECT_EQ(list.iRoiHeight, 300);
  ASSERT_EQ(ConfigureGatingRoiList(list, Scan(360, 0.5f), 45.0f, 0, 5.0f, 10.0f), 5);
  EXPECT_EQ(list.iRoiWidth, 200);
  EXPECT_EQ(list.iRoiHeight, 100);
  ASSERT_EQ(ConfigureGatingRoiList(list, Scan(360, 0.5f, 1.0f, 60, 50), 45.0f, 100.0f, 0, 0), 5);
  EXPECT_EQ(list.iRoiWidth, 60);  // held inside the image
  EXPECT_EQ(list.iRoiHeight, 50);
  EXPECT_EQ(list.pStepX[0], 0);
}

TEST(GatingConfigure, ScanWithoutGeometryFails) {
  GatingRoiList list = ThreeSteps();
  for (const GatingScan& scan : {Scan(0, 0.5f), Scan(360, 0.0f), Scan(360, 0.5f, 0.0f), Scan(360, 0.5f, 0.05f, 0)}) {
    EXPECT_EQ(ConfigureGatingRoiList(list, scan, 45.0f, 0, 0, 0), 0);
    EXPECT_EQ(list, GatingRoiList{});
  }
  EXPECT_EQ(ConfigureGatingRoiList(list, Scan(360, 0.5f), 0.5f, 0, 0, 0), 0);
}

TEST(GatingPaneRect, HandOverAndWriteBackAreInverse) {
  GatingRoiList list = ThreeSteps();
  // Buffer rows 25..34 are picture rows 80 - 35 .. 80 - 26: the pane's top 45, bottom 55 (exclusive).
  const IRect rect = PaneRectOfCorner(list, 30, 25);
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.right, 50);
  EXPECT_EQ(rect.top, 45);
  EXPECT_EQ(rect.bottom, 55);
  ASSERT_TRUE(WriteBackGatingRoi(list, 90, rect));
  EXPECT_EQ(list, ThreeSteps());  // untouched by a touch

  IRect sideways = rect;
  sideways.left += 7;
  sideways.right += 7;
  ASSERT_TRUE(WriteBackGatingRoi(list, 90, sideways));
  EXPECT_EQ(list.pStepX[1], 37);
  EXPECT_EQ(list.pStepY[1], 25);

  IRect bigger{0, 0, 40, 30};  // moved to the top left and grown: the size for all steps
  ASSERT_TRUE(WriteBackGatingRoi(list, 180, bigger));
  EXPECT_EQ(list.iRoiWidth, 40);
  EXPECT_EQ(list.iRoiHeight, 30);
  EXPECT_EQ(list.pStepX[2], 0);
  EXPECT_EQ(list.pStepY[2], 50);
  EXPECT_EQ(list.pStepY[1], 25);

  IRect outside{-30, -10, 10, 20};  // dragged past the edge: clipped into the image
  ASSERT_TRUE(WriteBackGatingRoi(list, 0, outside));
  EXPECT_EQ(list.pStepX[0], 0);
  EXPECT_EQ(list.pStepY[0], 50);
  EXPECT_FALSE(WriteBackGatingRoi(list, 45, rect));  // not a benchmark step
}

}  // namespace
