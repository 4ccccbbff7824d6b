/*
 * Checks the plot-axis helpers. CalcAxisTicks picks an interval count, a first tick and a step for
 * a value range, either rounding the ends outward or keeping them exact. LayoutXAxis and
 * LayoutYAxis turn such a choice into an AxisLayout of ends, minor tick count and pixel spacing
 * for a plot length. The label formatters choose decimals from the axis extent. PlotMapping turns
 * values into clipped pixel columns and rows, on a linear or log y scale, and InterpolateAt reads
 * a float array at a fractional index. Each check feeds table cases and then empty, reversed, NaN
 * or infinite input.
 */
#include "ui/curve_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(CurveAxis, CalcAxisTicksTable) {
  // One expected tick choice: the range lo..hi in exact or rounded mode, and the interval count,
  // first tick and step it must yield.
  struct Case {
    double lo, hi;
    bool exact;
    int32_t intervals;
    double first, step;
  } const cases[] = {
      {0, 255, false, 9, 0, 30},     // the axis runs 0..270
      {0, 255, true, 3, 0, 100},     // ends at 255; labels 0, 100, 200
      {0, 0.9f, true, 9, 0, 0.1},    // short exact ranges step in their own decade
      {0, 0.9f, false, 9, 0, 0.1},
      {0, 0.3, true, 10, 0, 0.03},
      {-3, 7, false, 10, -3, 1},
      {12, 13, false, 10, 12, 0.1},
      {0, 1000, true, 10, 0, 100},   // wide exact ranges keep their steps
      {2, 4.5, false, 9, 2, 0.3},
  };
  for (const Case& c : cases) {
    // The outputs start as sentinels, so a call that returned true without writing them fails the
    // comparisons below.
    int32_t intervals = -1;
    double first = NAN, step = NAN;
    ASSERT_TRUE(CalcAxisTicks(c.lo, c.hi, &intervals, &first, &step, c.exact)) << c.lo << ".." << c.hi;
    EXPECT_EQ(intervals, c.intervals) << c.lo << ".." << c.hi << (c.exact ? " exact" : "");
    EXPECT_NEAR(first, c.first, 1e-9);
    // The tolerance scales with the step, so a step of 0.03 and a step of 100 are held to the same
    // relative precision.
    EXPECT_NEAR(step, c.step, 1e-6 * c.step);
  }
  // This starts at 7 so the check after the refused calls shows that none of them wrote the
  // interval count.
  int32_t intervals = 7;
  EXPECT_FALSE(CalcAxisTicks(5, 5, &intervals, nullptr, nullptr, false));
  EXPECT_FALSE(CalcAxisTicks(6, 5, &intervals, nullptr, nullptr, true));
  EXPECT_FALSE(CalcAxisTicks(0, NAN, &intervals, nullptr, nullptr, true));
  EXPECT_FALSE(CalcAxisTicks(0, INFINITY, &intervals, nullptr, nullptr, false)) << "must not scale forever";
  // A null interval pointer is refused even for a sound range; null first and step pointers are
  // accepted, as the wide range below shows.
  EXPECT_FALSE(CalcAxisTicks(0, 1, nullptr, nullptr, nullptr, true));
  EXPECT_EQ(intervals, 7);
  // The widest float range still gets a handful of intervals.
  ASSERT_TRUE(CalcAxisTicks(-3e38, 3e38, &intervals, nullptr, nullptr, false));
  EXPECT_GE(intervals, 5);
  EXPECT_LE(intervals, 10);
}

TEST(CurveAxis, LayoutRoundsTheEndsAndSpreadsTheTicks) {
  const AxisLayout rounded = LayoutXAxis(0, 255, false, 5, 270);
  EXPECT_EQ(rounded.min, 0);
  EXPECT_EQ(rounded.max, 270);
  // The rounded axis runs 0..270 in 9 intervals of 30; at ten minor ticks per interval that is 90
  // ticks, and 270 pixels / 90 = 3 pixels each.
  EXPECT_EQ(rounded.tickCount, 90);
  EXPECT_DOUBLE_EQ(rounded.spacing, 3.0);

  const AxisLayout exact = LayoutXAxis(0, 255, true, 5, 255);
  EXPECT_EQ(exact.max, 255);
  // The exact axis keeps step 100 over 0..255, which is 25.5 tenths of a step; the count keeps the
  // whole 25, while the spacing uses 255 / 25.5 = 10 pixels.
  EXPECT_EQ(exact.tickCount, 25);
  EXPECT_DOUBLE_EQ(exact.spacing, 255 / 25.5);

  // An empty range falls back to 5 intervals over the plot, every label the one value.
  for (bool exactMode : {false, true}) {
    const AxisLayout flat = LayoutXAxis(4, 4, exactMode, 5, 100);
    EXPECT_EQ(flat.intervals, 5);
    EXPECT_EQ(flat.first, 4);
    EXPECT_EQ(flat.step, 0);
    EXPECT_EQ(flat.tickCount, 50);
    EXPECT_DOUBLE_EQ(flat.spacing, 2.0);
  }
  const AxisLayout flatY = LayoutYAxis(-1, -1, 2, 40);
  EXPECT_EQ(flatY.tickCount, 20);
  EXPECT_EQ(flatY.max, -1);
}

TEST(CurveAxis, LabelPrecisionFollowsTheExtent) {
  struct Case {
    double value, extent;
    const char* text;
  } const cases[] = {
      {0.25, 0.5, "0.250"}, {1.5, 5, "1.50"}, {12.25, 500, "12.2"},
      {1234.5, 2000, "1235"}, {-1234.5, 2000, "-1235"},
  };
  // The decimals follow the extent: 3 for 0.5, 2 for 5, 1 for 500 and none for 2000.
  for (const Case& c : cases) EXPECT_EQ(FormatYTickLabel(c.value, c.extent), c.text);
  EXPECT_EQ(FormatXTickLabel(270), "270.0");
}

TEST(CurveAxis, MappingClipsAndTakesLogarithms) {
  // The rect is 200 by 100 pixels at (50, 10), and the scales map the 10-unit ranges onto 199
  // columns and 98 rows: Px(10) = 50 + 10 × 19.9 = 249, Py(12) = 109 − 10 × 9.8 = 11.
  PlotMapping map{{50, 10, 250, 110}, 0, 10, 2, 12, 19.9, 9.8, false};
  EXPECT_EQ(map.Px(0), 50);
  EXPECT_EQ(map.Px(10), 249);
  EXPECT_EQ(map.Py(2), 109);
  EXPECT_EQ(map.Py(1), 109) << "below the range: bottom row";
  EXPECT_EQ(map.Py(13), 10) << "above the range: top row";
  EXPECT_EQ(map.Py(12), 11);
  // Counting from the bottom edge rather than the last row gives 110 − 5 × 9.8 = 61, one below the
  // row PyLevel returns for the same value.
  EXPECT_EQ(map.PyFromBottom(7), 61);
  EXPECT_EQ(map.PyFromBottom(1), 119) << "unclipped";
  EXPECT_EQ(map.PyLevel(7), 60);
  map.logY = true;
  // 98 / ln 11 makes the log scale span the same 98 rows over 2..12, so the end rows match the
  // linear case.
  map.sy = 98 / std::log(11.0);
  EXPECT_EQ(map.Py(2), 109);
  EXPECT_EQ(map.Py(12), 11);
  EXPECT_EQ(map.Py(NAN), map.Py(12)) << "defined";
}

TEST(CurveAxis, MarkerInterpolatesWithinTheSegmentThatHoldsIt) {
  const std::vector<float> v{0, 10, 30, 60};
  struct Case {
    double f, expected;
  } const cases[] = {{-1, 0}, {0, 0}, {0.5, 5}, {1.6, 22}, {2.5, 45}, {3, 60}, {7.2, 60}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(InterpolateAt(v.data(), 4, c.f), c.expected) << c.f;
}

}  // namespace
