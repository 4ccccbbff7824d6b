// The run's geometry: radius, pixel limits, view numbers and the scanner models told apart by name.
#include <gtest/gtest.h>

#include "projection_tools/calibration/ball_geometry.h"

namespace {

TEST(BallGeometry, PixelLimitsFollowTheMagnificationRange) {
  struct Case {
    double ots;
    int32_t width;
    double ps, diameter;
    int32_t r, minPixels, maxPixels;
  };
  // Each case lists the source distance, image width, pixel size and ball diameter, then the
  // expected radius and pixel limits. A diameter of 1000 at pixel size 10 gives a radius of 51
  // pixels in both cases.
  const Case cases[] = {
      {100, 1000, 10, 1000, 51, 3705, 13581},
      // The image wider than the source distance: the upper factor stays at its limit of 5.
      {1, 1000, 10, 1000, 51, 113, 306423},
  };
  for (const Case& c : cases) {
    const int32_t r = BallRadiusPixels(c.diameter, c.ps);
    EXPECT_EQ(r, c.r);
    const BallPixelLimits limits = ComputeBallPixelLimits(c.ots, c.width, c.ps, r);
    EXPECT_EQ(limits.minPixels, c.minPixels) << c.ots;
    EXPECT_EQ(limits.maxPixels, c.maxPixels) << c.ots;
  }
}

// Any pixel size that is zero, negative, infinite or NaN yields a radius of 0 instead of a
// division result.
TEST(BallGeometry, RadiusNeedsAPixelSizeAboveZero) {
  EXPECT_EQ(BallRadiusPixels(1000, 0), 0);
  EXPECT_EQ(BallRadiusPixels(1000, -1), 0);
  EXPECT_EQ(BallRadiusPixels(1000, std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(BallRadiusPixels(1000, std::nan("")), 0);
}

TEST(BallGeometry, ClockwiseScansStoreProjectionsUnderTheMirroredView) {
  // With counterClockwise false and 900 views numbered from 0, projection 0 is stored as view 899
  // and projection 899 as view 0. With true, the number stays as it is (17 stays 17).
  EXPECT_EQ(BallViewNumber(0, 0, 1, 900, false), 899);
  EXPECT_EQ(BallViewNumber(899, 0, 1, 900, false), 0);
  EXPECT_EQ(BallViewNumber(17, 0, 1, 900, true), 17);
  // A series numbered from 1 keeps its views among its own numbers.
  EXPECT_EQ(BallViewNumber(1, 1, 1, 360, false), 360);
  EXPECT_EQ(BallViewNumber(360, 1, 1, 360, false), 1);
}

TEST(BallGeometry, ModelNumbersCountOnlyAfterTheStartOfTheName) {
  // The model match ignores case, but the model text must come after the start of the label, so
  // "C010TARVOLT" does not match.
  EXPECT_TRUE(ScannerLabelNamesModel("TARVOLTC010", "C010"));
  EXPECT_TRUE(ScannerLabelNamesModel("TarvoltC010", "c010"));
  EXPECT_FALSE(ScannerLabelNamesModel("C010TARVOLT", "C010"));
  EXPECT_FALSE(ScannerLabelNamesModel("TARVOLTC020", "C010"));
  // Among the labels shown, B030 and A040 count as gantry-rotating and B020 does not; E010 uses
  // the small ball and E020 does not.
  EXPECT_TRUE(IsGantryRotatingScanner("TARVOLTB030"));
  EXPECT_TRUE(IsGantryRotatingScanner("TarvoltA040"));
  EXPECT_FALSE(IsGantryRotatingScanner("TARVOLTB020"));
  EXPECT_TRUE(IsSmallBallScanner("TARVOLTE010"));
  EXPECT_FALSE(IsSmallBallScanner("TARVOLTE020"));
}

TEST(BallGeometry, WindowsAreClampedIntoTheirLimits) {
  // The default window keeps a 10-pixel margin on each edge of the 512 by 384 image: right is 512
  // - 11 = 501 and top is 384 - 11 = 373.
  const SearchWindow whole = DefaultSearchWindow(512, 384);
  EXPECT_EQ(whole.left, 10);
  EXPECT_EQ(whole.right, 501);
  EXPECT_EQ(whole.bottom, 10);
  EXPECT_EQ(whole.top, 373);
  // Every value outside the default window is pulled onto its nearest edge, giving back the same
  // limits as the whole window.
  const SearchWindow w = ClampWindow({-5, 900, 700, 3}, whole);
  EXPECT_EQ(w.left, 10);
  EXPECT_EQ(w.top, 373);
  EXPECT_EQ(w.right, 501);
  EXPECT_EQ(w.bottom, 10);
}

}  // namespace
