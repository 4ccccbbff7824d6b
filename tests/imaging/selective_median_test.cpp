/*
 * Tests SelectiveMedian, which replaces a pixel with its window median only when the pixel and a
 * reference value differ by more than a relative threshold. They compare it against MedianFilter
 * and check how ColumnsOfBand splits the columns into bands. They also cover interior-only
 * filtering, the optional pre-screen image and the calls that must leave the image and status
 * untouched. The arguments run: half sizes, interior flag, band count, stop cell, status out,
 * threshold, pre-screen image.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "image_fixtures.h"
#include "imaging/band_tasks.h"
#include "imaging/image.h"
#include "imaging/select_kth.h"

namespace {

using image_fixtures::FirstDifference;
using image_fixtures::MakeImage;
using image_fixtures::RandomImage;

TEST(SelectiveMedian, ReplacesOnlyPixelsThatDeviateMoreThanTheThreshold) {
  CImg8 image = MakeImage<uint8_t>(12, 9, [](int, int) { return 100; });
  image.m_rows[1][1] = 200;
  image.m_rows[4][5] = 102;  // 2 / 100 equals the threshold in single precision: not greater
  image.m_rows[7][10] = 103;
  image.m_rows[8][0] = 97;
  int32_t status = -1;
  // With a 100 background the deviations are 100 / 100 = 1, 3 / 100 = 0.03 and 3 / 97 ≈ 0.031, all
  // above 0.02, so those three pixels become 100.
  image.SelectiveMedian(1, 1, false, 8, nullptr, &status, 0.02f, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(image.m_rows[1][1], 100);
  EXPECT_EQ(image.m_rows[4][5], 102);
  EXPECT_EQ(image.m_rows[7][10], 100);
  EXPECT_EQ(image.m_rows[8][0], 100);
  EXPECT_EQ(image.m_rows[0][0], 100);

  CImg8 dark = MakeImage<uint8_t>(5, 5, [](int x, int y) { return x == 2 && y == 2 ? 255 : 0; });
  dark.SelectiveMedian(1, 1, false, 8, nullptr, nullptr, 0.02f, nullptr);
  EXPECT_EQ(dark.m_rows[2][2], 255);  // a window median of 0 never replaces
}

TEST(SelectiveMedian, SmallThresholdsTakeEveryMedian) {
  const CImg16 input = RandomImage<uint16_t>(41, 23, 8);
  CImg16 median = input;
  median.MedianFilter(2, 1, false, nullptr, 0);
  // Zero, negative and NaN thresholds must all give exactly the plain median result on this image,
  // as must one just below 0.001.
  for (float threshold : {0.0009f, 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    CImg16 image = input;
    image.SelectiveMedian(2, 1, false, 8, nullptr, nullptr, threshold, nullptr);
    EXPECT_EQ(FirstDifference(image, median), "") << threshold;
  }
  // 0.001f is a little above 0.001: the selective test, which keeps a deviation of exactly 1 / 1000.
  CImg16 near = MakeImage<uint16_t>(7, 7, [](int x, int y) { return x == 3 && y == 3 ? 1001 : 1000; });
  near.SelectiveMedian(1, 1, false, 8, nullptr, nullptr, 0.001f, nullptr);
  EXPECT_EQ(near.m_rows[3][3], 1001);
}

TEST(SelectiveMedian, BandColumnsCoverTheProcessedColumnsOnce) {
  struct Case {
    int32_t width, hx;
    bool interior;
    int32_t bands;
    std::vector<BandColumns> expected;
  };
  // Without interior, 100 columns in 8 bands take 13 each, and the last takes the remaining 9.
  // With interior, columns 2 .. 97 (96 of them) give 12 per band. Bands past the width, such as
  // bands 6 to 8 of a 9-wide image, are empty, as is every band when the interior has no columns.
  const Case cases[] = {
      {100, 2, false, 8, {{0, 13}, {13, 26}, {26, 39}, {39, 52}, {52, 65}, {65, 78}, {78, 91}, {91, 100}}},
      {9, 1, false, 8, {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 9}, {9, 9}, {9, 9}, {9, 9}}},
      {100, 2, true, 8, {{2, 14}, {14, 26}, {26, 38}, {38, 50}, {50, 62}, {62, 74}, {74, 86}, {86, 98}}},
      {5, 1, false, 3, {{0, 2}, {2, 4}, {4, 5}}},
      {4, 2, true, 2, {{0, 0}, {0, 0}}},
  };
  for (const Case& c : cases)
    for (int32_t k = 1; k <= c.bands; ++k) {
      const BandColumns got = ColumnsOfBand(c.width, c.hx, c.interior, c.bands, k);
      const BandColumns& want = c.expected[size_t(k - 1)];
      // An empty band may be reported by any range whose first is not below its end, so only
      // emptiness is checked.
      if (want.first >= want.end) {
        EXPECT_GE(got.first, got.end) << c.width << " band " << k;
      } else {
        EXPECT_EQ(got.first, want.first) << c.width << " band " << k;
        EXPECT_EQ(got.end, want.end) << c.width << " band " << k;
      }
    }
}

TEST(SelectiveMedian, InteriorOnlyKeepsTheBorderAndAnyBandCountGivesOneResult) {
  const CImg8 input = RandomImage<uint8_t>(100, 12, 21);
  CImg8 reference = input;
  reference.SelectiveMedian(2, 2, true, 1, nullptr, nullptr, 0.0f, nullptr);  // exactly MedianFilter
  CImg8 median = input;
  median.MedianFilter(2, 2, true, nullptr, 0);
  EXPECT_EQ(FirstDifference(reference, median), "");
  // Zero and negative band counts are accepted and must still give the one-band image.
  for (int32_t bands : {12, 8, 3, 0, -5}) {
    CImg8 image = input;
    int32_t status = -1;
    image.SelectiveMedian(2, 2, true, bands, nullptr, &status, 0.0f, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FirstDifference(image, reference), "") << bands << " bands";
  }
  // With half sizes of 2, the two columns and two rows at each edge lie outside the interior and
  // keep their input values.
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x : {0, 1, 98, 99}) EXPECT_EQ(reference.m_rows[y][x], input.m_rows[y][x]);
  for (int32_t x = 0; x < 100; ++x)
    for (int32_t y : {0, 1, 10, 11}) EXPECT_EQ(reference.m_rows[y][x], input.m_rows[y][x]);
}

// The pre-screen compares each pixel with the 3 x 3 median of the pre-screen image first and computes
// its own window median only when that test fails. Outside the interior the block is clamped.
TEST(SelectiveMedian, PreScreenDecidesWhichPixelsAreReplaced) {
  const CImg16 input = RandomImage<uint16_t>(31, 17, 5, 1200);
  CImg16 preScreen = RandomImage<uint16_t>(31, 17, 6, 1200);
  for (bool interior : {true, false}) {
    CImg16 median = input;
    median.MedianFilter(2, 1, interior, nullptr, 0);
    CImg16 image = input;
    int32_t status = -1;
    image.SelectiveMedian(2, 1, interior, 8, nullptr, &status, 0.3f, &preScreen);
    EXPECT_EQ(status, 0);
    int replaced = 0;
    for (int32_t y = 0; y < 17; ++y)
      for (int32_t x = 0; x < 31; ++x) {
        // Builds the 3 x 3 block of the pre-screen image around (x, y) with clamped indices, and
        // takes its fifth smallest value (index 4 of 9) as the median.
        uint16_t block[9];
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            block[n++] = preScreen.m_rows[std::clamp(y + dy, 0, 16)][std::clamp(x + dx, 0, 30)];
        const uint16_t v = input.m_rows[y][x], p = SelectKthSmallest16(block, 9, 4);
        const uint16_t lo = std::min(v, p), hi = std::max(v, p);
        // For hx 2 and hy 1 on a 31 x 17 image, the interior is x in [2, 29) and y in [1, 16).
        const bool processed = !interior || (x >= 2 && x < 29 && y >= 1 && y < 16);
        // A zero lower value counts as failing. Otherwise, for example, v 100 against p 140 gives
        // 40 / 100 = 0.4 > 0.3 and the pixel takes its window median.
        const bool fails = lo == 0 || float(hi - lo) / float(lo) > 0.3f;
        const uint16_t expected = processed && fails ? median.m_rows[y][x] : v;
        replaced += expected != v;
        ASSERT_EQ(image.m_rows[y][x], expected) << x << "," << y << (interior ? " interior" : " mirrored");
      }
    // Ensures the random data actually exercises replacement rather than passing with nothing
    // changed.
    EXPECT_GT(replaced, 20);
  }
  // A pre-screen image one column narrower than the image makes the run fail with kMedianRunFailed
  // and leaves every pixel as it was.
  CImg16 wrongSize(30, 17, 4);
  CImg16 image = input;
  int32_t status = -1;
  image.SelectiveMedian(2, 1, true, 8, nullptr, &status, 0.3f, &wrongSize);
  EXPECT_EQ(status, kMedianRunFailed);
  EXPECT_EQ(FirstDifference(image, input), "");
}

TEST(SelectiveMedian, NothingToDoLeavesTheImageAndStatusZero) {
  const CImg8 input = RandomImage<uint8_t>(6, 6, 1);
  // A negative half size in either direction leaves nothing to do; the status is still 0.
  for (auto [hx, hy] : {std::pair{-1, 1}, {1, -1}}) {
    CImg8 image = input;
    int32_t status = -1;
    image.SelectiveMedian(hx, hy, false, 8, nullptr, &status, 0.1f, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FirstDifference(image, input), "");
  }
  CImg8 empty;
  int32_t status = -1;
  empty.SelectiveMedian(1, 1, false, 8, nullptr, &status, 0.1f, nullptr);
  EXPECT_EQ(status, 0);
  CImg8 narrow = input;
  // With hx 3, a 6-wide image has interior columns only from 3 up to but not including 3, so none
  // is filtered.
  narrow.SelectiveMedian(3, 1, true, 8, nullptr, &status, 0.1f, nullptr);  // no interior columns
  EXPECT_EQ(FirstDifference(narrow, input), "");
}

}  // namespace
