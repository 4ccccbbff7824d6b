// The threshold range over made-up histograms.
#include <gtest/gtest.h>

#include <array>

#include "imaging/image.h"
#include "projection_tools/calibration/ball_threshold.h"

namespace {

using Histogram = std::array<uint32_t, 256>;

TEST(BallThreshold, ValleyBehindTheBallsEndsTheRange) {
  // r = 10: three balls cover 942 pixels. Balls in bins 10..14, a valley at 20, background from 21 on.
  Histogram h{};
  h[10] = 300, h[11] = 400, h[12] = 300;  // the sum passes 942 at bin 12
  h[13] = 50, h[14] = 30;
  for (int b = 15; b < 20; ++b) h[size_t(b)] = 20;
  h[20] = 5;
  h[21] = 40, h[22] = 60, h[23] = 80;
  int32_t low = 0, high = 0;
  ASSERT_TRUE(FindBallThreshold(low, high, 10, h.data(), 256, nullptr, nullptr, 0, ""));
  EXPECT_EQ(low, 10 * 255);
  EXPECT_EQ(high, 21 * 255);
}

TEST(BallThreshold, TwiceTheBallAreaStopsTheSearch) {
  Histogram h{};
  h[5] = 1000;                    // passes 942 at once
  for (int b = 6; b < 40; ++b) h[size_t(b)] = 100;  // flat: no valley; the sum passes 1884 at bin 14
  int32_t low = 0, high = 0;
  ASSERT_TRUE(FindBallThreshold(low, high, 10, h.data(), 256, nullptr, nullptr, 0, ""));
  EXPECT_EQ(low, 5 * 255);
  EXPECT_EQ(high, 14 * 255);
}

TEST(BallThreshold, WithoutAStopTheFirstCoverDecides) {
  Histogram h{};
  h[30] = 900, h[31] = 100;  // passes 942 at bin 31, then nothing more
  int32_t low = 0, high = 0;
  ASSERT_TRUE(FindBallThreshold(low, high, 10, h.data(), 256, nullptr, nullptr, 0, ""));
  EXPECT_EQ(low, 30 * 255);
  EXPECT_EQ(high, 31 * 255);
  // Too few pixels for three balls and no valley: no range.
  Histogram few{};
  few[30] = 100;
  EXPECT_FALSE(FindBallThreshold(low, high, 10, few.data(), 256, nullptr, nullptr, 0, ""));
}

TEST(BallThreshold, AnEmptyHistogramGivesNoRange) {
  Histogram h{};
  int32_t low = -1, high = -1;
  EXPECT_FALSE(FindBallThreshold(low, high, 10, h.data(), 256, nullptr, nullptr, 0, ""));
  EXPECT_EQ(low, -1);
  // Windows over an image: its pixels are counted, not the given histogram.
  CImg16 image(40, 30, 1);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) image.Row(y)[x] = uint16_t(x < 20 ? 0x0500 : 0x3000);
  const SearchWindow left{0, 29, 19, 0};
  Histogram counts{};
  WindowHistogram(image, &left, 1, counts.data());
  EXPECT_EQ(counts[5], 600u);
  EXPECT_EQ(counts[0x30], 0u);
  h[200] = 5000;
  EXPECT_TRUE(FindBallThreshold(low, high, 1, h.data(), 256, &image, &left, 1, ""));
  EXPECT_EQ(low, 5 * 255);
}

}  // namespace
