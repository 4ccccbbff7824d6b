// Line profiles and the rotated cross lines.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "image_fixtures.h"
#include "imaging/image.h"

namespace {

using image_fixtures::MakeImage;
using image_fixtures::RandomImage;

// With a null output buffer the call only reports through count how many samples the line would
// take, which is the line length scaled by the aspect: a vertical run of 10 pixels at aspect 2
// gives 20, and a horizontal run of 10 at aspect 0.5 also gives 20.
TEST(GetLineProfile, SampleCountsFollowTheStretchedLength) {
  const CImg8 image = MakeImage<uint8_t>(12, 12, [](int x, int y) { return x + y; });
  struct Case {
    IPoint p0, p1;
    float aspect;
    int32_t result, count;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A one-pixel line and the full int32 span both fail and leave count at -1, while a NaN or
  // negative aspect counts like aspect 1 (5 samples for the 3-4-5 line).
  const Case cases[] = {
      {{0, 0}, {1, 0}, 1.0f, 0, -1},  {{0, 0}, {3, 4}, 1.0f, 1, 5},    {{0, 0}, {0, 10}, 2.0f, 1, 20},
      {{0, 0}, {10, 0}, 0.5f, 1, 20}, {{0, 0}, {3, 4}, nan, 1, 5},     {{0, 0}, {3, 4}, -3.0f, 1, 5},
      {{std::numeric_limits<int32_t>::min(), 0}, {std::numeric_limits<int32_t>::max(), 0}, 1.0f, 0, -1},
  };
  for (const Case& c : cases) {
    // Seeded with -1 so that a call which fails without writing count shows up as -1.
    int32_t count = -1;
    EXPECT_EQ(image.GetLineProfile(c.p0, c.p1, nullptr, 0, 0, c.aspect, &count, 1, 0, nullptr), c.result);
    EXPECT_EQ(count, c.count) << c.p1.x << "," << c.p1.y << " aspect " << c.aspect;
  }
  // With neither an output buffer nor a count there is nothing to fill and the call returns 0, as
  // it also does on an empty image.
  EXPECT_EQ(image.GetLineProfile({0, 0}, {3, 4}, nullptr, 0, 0, 1.0f, nullptr, 1, 0, nullptr), 0);
  EXPECT_EQ(CImg8().GetLineProfile({0, 0}, {3, 4}, nullptr, 0, 0, 1.0f, nullptr, 1, 0, nullptr), 0);
}

TEST(GetLineProfile, SamplesStartAtTheFirstPointAndStepByOnePixel) {
  const CImg16 ramp = MakeImage<uint16_t>(8, 11, [](int x, int y) { return 10 * x + 1000 * y; });
  std::vector<float> out(20, -1);
  ASSERT_EQ(ramp.GetLineProfile({1, 2}, {5, 2}, out.data(), 0, 0, 1.0f, nullptr, 1, 0, nullptr), 1);
  // The line from x 1 to 5 gives four samples, at x = 1, 2, 3 and 4: the end point itself is not
  // sampled, so out[4] keeps its -1.
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 5), (std::vector<float>{2010, 2020, 2030, 2040, -1}));

  // Aspect 2: ten pixel rows are twenty samples, half a row apart, from row 0 to near row 10.
  ASSERT_EQ(ramp.GetLineProfile({0, 0}, {0, 10}, out.data(), 0, 0, 2.0f, nullptr, 1, 0, nullptr), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1000);  // row 0.5 rounds to 1
  EXPECT_EQ(out[2], 1000);
  // The last sample lies at row 9.5, which rounds to row 10 (10 * 1000); the image is 11 rows
  // high, so that row exists.
  EXPECT_EQ(out[19], 10000);
}

TEST(GetLineProfile, ParallelLinesAverageOnlyWhereTheyHitTheImage) {
  const CImg16 rows = MakeImage<uint16_t>(6, 4, [](int, int y) { return 100 * y; });
  std::vector<float> out(6);
  // Along row 0 the line above (offset -1) has negative coordinates: only rows 0 and 1 count.
  ASSERT_EQ(rows.GetLineProfile({0, 0}, {5, 0}, out.data(), 1, 0, 1.0f, nullptr, 1, 0, nullptr), 1);
  // Only rows 0 and 1 are averaged, (0 + 100) / 2 = 50, so the divisor is the number of lines that
  // hit the image, not 3.
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[4], 50);
  ASSERT_EQ(rows.GetLineProfile({0, 2}, {5, 2}, out.data(), 1, 0, 1.0f, nullptr, 1, 0, nullptr), 1);
  // Away from the edges all three lines count: (100 + 200 + 300) / 3 = 200.
  EXPECT_EQ(out[2], 200);
  // Along the last row the line below leaves the image: rows 2 and 3 count.
  ASSERT_EQ(rows.GetLineProfile({0, 3}, {5, 3}, out.data(), 1, 0, 1.0f, nullptr, 1, 0, nullptr), 1);
  EXPECT_EQ(out[1], 250);
}

TEST(GetLineProfile, BilinearSamplesLoseTheMissingNeighboursAtTheLastColumn) {
  const CImg8 flat = MakeImage<uint8_t>(5, 3, [](int, int) { return 80; });
  const Transform2D halfRight{-0.5f, 0, 0, 1, 1, 0, 0};  // every sample half a pixel to the right
  std::vector<float> out(5);
  ASSERT_EQ(flat.GetLineProfile({0, 0}, {5, 0}, out.data(), 0, 1, 1.0f, nullptr, 1, 0, &halfRight), 1);
  EXPECT_EQ(out[0], 80);
  EXPECT_EQ(out[3], 80);
  // At x = 4.5 the bilinear mix weighs column 4 (80) and column 5 by one half each, 0.5 * 80 + 0.5
  // * 0 = 40.
  EXPECT_EQ(out[4], 40);  // column 5 counts as 0, not as the edge value

  const Transform2D broken{0, 0, 0, 0, 1, 0, 0};  // scale 0: no transform
  EXPECT_EQ(flat.GetLineProfile({0, 0}, {4, 0}, out.data(), 0, 1, 1.0f, nullptr, 1, 0, &broken), 0);
}

TEST(GetLineProfile, ChannelsOfPixelsWithSeveralValues) {
  const uint8_t values[] = {10, 20, 31, 40, 50, 60, 70, 80, 90};
  CImg8 image;
  image.CopyFromBuffer(values, {9, 1}, 1);
  std::vector<float> out(2);
  struct Case {
    int32_t v, channel;
    float first, second;
  };
  // With three values per pixel, channels 0 and 4 give the same samples as channel 2. With two
  // values, channel 3 gives their mean: (31 + 40) / 2 is 35.5 and comes out as 35.
  const Case cases[] = {{3, 2, 20, 50}, {3, 1, 10, 40}, {3, 4, 20, 50}, {3, 0, 20, 50},
                        {2, 2, 20, 40}, {2, 3, 15, 35}};  // two values: the grey mean of both
  for (const Case& c : cases) {
    ASSERT_EQ(image.GetLineProfile({0, 0}, {2, 0}, out.data(), 0, 0, 1.0f, nullptr, c.v, c.channel, nullptr), 1);
    EXPECT_EQ(out[0], c.first) << c.v << "/" << c.channel;
    EXPECT_EQ(out[1], c.second) << c.v << "/" << c.channel;
  }
}

// The typed tests below run once per sample type of this suite; T is that type.
PK_DEPTH_TEST_SUITE(CrossLines);

TYPED_TEST(CrossLines, NegligibleAnglesGiveThePlainRowAndColumn) {
  using T = TypeParam;
  // One below the type's maximum, so it differs from every ramp value the images hold.
  const T marker = sizeof(T) == 1 ? 254 : 65534;
  CImg<T, float> image = MakeImage<T>(9, 4, [](int x, int y) { return 1 + x + 10 * y; });  // 3 pixels of 3
  image.m_rows[2][4] = marker;
  std::vector<T> row(9), column(12);
  ASSERT_TRUE(image.GetRotatedCrossLines(0.0005, 1, 2, row.data(), column.data(), 1, 3, true));
  // An angle of 0.0005 degrees is read as no turn, so the row is source row 2 with all three
  // values per pixel and the marker kept, and the column is pixel 1's three values from each of
  // the four rows.
  for (int e = 0; e < 9; ++e) EXPECT_EQ(row[size_t(e)], image.m_rows[2][e]);  // the marker is kept for 3 values
  for (int i = 0; i < 4; ++i)
    for (int e = 0; e < 3; ++e) EXPECT_EQ(column[size_t(3 * i + e)], image.m_rows[i][3 + e]);

  CImg<T, float> grey = MakeImage<T>(5, 3, [&](int x, int y) { return x == 2 ? marker : 1 + x + 10 * y; });
  std::vector<T> greyRow(5), greyColumn(3);
  ASSERT_TRUE(grey.GetRotatedCrossLines(359.9995, 2, 1, greyRow.data(), greyColumn.data(), 1, 1, true));
  // With one value per pixel and the last flag set, marker samples come out as 0 in both lines, so
  // the whole column at x = 2 is zeros.
  EXPECT_EQ(greyRow, (std::vector<T>{11, 12, 0, 14, 15}));
  EXPECT_EQ(greyColumn, (std::vector<T>{0, 0, 0}));
}

TYPED_TEST(CrossLines, PointsOutsideTheImageFail) {
  using T = TypeParam;
  const CImg<T, float> image = RandomImage<T>(9, 4, 1);
  std::vector<T> row(9), column(12);
  struct Case {
    int32_t x, y, v;
    double angle;
  };
  // With 3 values per pixel the 9-value rows hold 3 pixels, so x = 3 is already outside; a NaN
  // angle also fails.
  const Case cases[] = {{3, 0, 3, 30}, {9, 0, 1, 30},  {-1, 0, 1, 30}, {0, -1, 1, 0},
                        {0, 4, 1, 0},  {2, 1, 1, std::numeric_limits<double>::quiet_NaN()}};
  for (const Case& c : cases) {
    EXPECT_FALSE(image.GetRotatedCrossLines(c.angle, c.x, c.y, row.data(), column.data(), 0, uint8_t(c.v), false))
        << c.x << "," << c.y;
    EXPECT_FALSE(image.GetRotatedCrossLinesSlab(c.angle, c.x, c.y, row.data(), column.data(), 0, uint8_t(c.v), false,
                                                3, 0))
        << c.x << "," << c.y;
  }
  // The same 3-value image accepts x = 2 on its last row.
  EXPECT_TRUE(image.GetRotatedCrossLines(30, 2, 3, row.data(), column.data(), 0, 3, false));
}

TYPED_TEST(CrossLines, AQuarterTurnReadsTheColumnFromTheBottomUp) {
  using T = TypeParam;
  const CImg<T, float> image = RandomImage<T>(7, 7, 2);
  std::vector<T> row(7), column(7);
  ASSERT_TRUE(image.GetRotatedCrossLines(90, 2, 5, row.data(), column.data(), 0, 1, false));
  // After a quarter turn, element i of the row is source row 6 - i, so the row reads column 2 from
  // the bottom up.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(row[size_t(i)], image.m_rows[6 - i][2]) << i;
  // The column of the turned image through the same point is source row 5, left to right.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(column[size_t(i)], image.m_rows[5][i]) << i;
}

TYPED_TEST(CrossLines, SlabsCombineNeighbouringLines) {
  using T = TypeParam;
  const CImg<T, float> image = RandomImage<T>(11, 9, 3);
  const auto line = [&](int32_t x, int32_t y, bool wantRow) {
    std::vector<T> row(11), column(9);
    EXPECT_TRUE(image.GetRotatedCrossLines(25, x, y, row.data(), column.data(), 1, 1, false));
    return wantRow ? row : column;
  };
  std::vector<T> row(11), column(9);
  // A thickness of 0 or -3 gives the same row and column as a single cross line.
  for (int32_t d : {1, 0, -3}) {  // below 1 counts as one line
    ASSERT_TRUE(image.GetRotatedCrossLinesSlab(25, 4, 4, row.data(), column.data(), 1, 1, false, d, 0));
    EXPECT_EQ(row, line(4, 4, true)) << d;
    EXPECT_EQ(column, line(4, 4, false)) << d;
  }
  ASSERT_TRUE(image.GetRotatedCrossLinesSlab(25, 4, 4, row.data(), column.data(), 1, 1, false, 3, kCombineMinimum));
  for (size_t e = 0; e < 11; ++e)
    EXPECT_EQ(row[e], std::min({line(4, 3, true)[e], line(4, 4, true)[e], line(4, 5, true)[e]}));
  for (size_t e = 0; e < 9; ++e)
    EXPECT_EQ(column[e], std::min({line(3, 4, false)[e], line(4, 4, false)[e], line(5, 4, false)[e]}));
  // A null column buffer is accepted and only the row is written.
  ASSERT_TRUE(image.GetRotatedCrossLinesSlab(25, 4, 4, row.data(), nullptr, 1, 1, false, 3, kCombineMaximum));
  for (size_t e = 0; e < 11; ++e)
    EXPECT_EQ(row[e], std::max({line(4, 3, true)[e], line(4, 4, true)[e], line(4, 5, true)[e]}));
  ASSERT_TRUE(image.GetRotatedCrossLinesSlab(25, 4, 4, row.data(), nullptr, 1, 1, false, 2, 7));  // mean of rows 3, 4
  for (size_t e = 0; e < 11; ++e)
    EXPECT_EQ(row[e], T(int(float(line(4, 3, true)[e] + line(4, 4, true)[e]) / 2 + 0.5f)));

  // At the top edge the window stays symmetric: with y = 0 only row 0 is left.
  ASSERT_TRUE(image.GetRotatedCrossLinesSlab(25, 4, 0, row.data(), nullptr, 1, 1, false, 5, 0));
  EXPECT_EQ(row, line(4, 0, true));
}

}  // namespace
