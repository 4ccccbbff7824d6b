/*
 * Tests the building blocks and filters used for smoothing. SelectKthSmallest8 and 16 are checked
 * on edge cases and against a sort. The window_rows index helpers are checked for their edge
 * rules. CImg's ApplyFilter, BoxCarFilter, MedianFilter and GaussFilter are checked for both pixel
 * types of the typed suite. Expected values are worked out by hand from the edge rules the index
 * tests pin down: columns repeat the edge pixel, rows reflect at the top without repeating row 0,
 * and the whole-image box car takes the nearest pixel. The tests also cover masks, interior-only
 * filtering, tiny images and oversized kernels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "image_fixtures.h"
#include "imaging/image.h"
#include "imaging/select_kth.h"
#include "imaging/window_rows.h"

namespace {

using image_fixtures::FirstDifference;
using image_fixtures::MakeImage;
using image_fixtures::RandomImage;

TEST(SelectKthSmallest, EdgeCasesAndUnsignedOrder) {
  struct Case {
    std::vector<uint16_t> values;
    int32_t k;
    uint16_t expected;
  };
  // The last two cases use values above 32767, so they only pass when the values are compared as
  // unsigned; {32768, 32767, 1} with k 2 must give 32768.
  const Case cases[] = {
      {{7}, 0, 7},          {{9, 3}, 0, 3},           {{9, 3}, 1, 9},
      {{5, 5, 5, 5, 5}, 2, 5}, {{40000, 100, 65535}, 1, 40000}, {{32768, 32767, 1}, 2, 32768},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> v = c.values;
    EXPECT_EQ(SelectKthSmallest16(v.data(), int32_t(v.size()), c.k), c.expected);
  }
  // With two elements the array is left in ascending order as well as the value being returned.
  uint16_t pair[] = {9, 3};
  SelectKthSmallest16(pair, 2, 1);
  EXPECT_EQ(pair[0], 3);  // the pair is put in order
  EXPECT_EQ(pair[1], 9);

  uint8_t bytes[] = {200, 100, 127};  // signed comparison would take 200 for -56
  EXPECT_EQ(SelectKthSmallest8(bytes, 3, 1), 127);

  // A count of 0, or a k not below the count, returns 0 without touching the array.
  uint8_t untouched[] = {3, 1};
  EXPECT_EQ(SelectKthSmallest8(untouched, 0, 0), 0);
  EXPECT_EQ(SelectKthSmallest8(untouched, 2, 2), 0);
  EXPECT_EQ(untouched[0], 3);

  std::mt19937 random(5);
  for (int32_t n = 1; n < 60; ++n)
    for (int32_t k = 0; k < n; k += 3) {
      std::vector<uint8_t> v(static_cast<size_t>(n));
      // Seven levels, 0 to 240 in steps of 40, fit in a byte and give many equal values.
      for (auto& x : v) x = uint8_t(random() % 7 * 40);  // many ties
      std::vector<uint8_t> sorted = v;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(SelectKthSmallest8(v.data(), n, k), sorted[size_t(k)]) << n << "/" << k;
    }
}

TEST(WindowRows, MirrorAndNearestIndicesStayInTheImage) {
  struct Case {
    int64_t index;
    int32_t count;
    int32_t column, row, nearest;
  };
  // Rows and columns treat the top differently: row -1 reflects to 1 while column -1 repeats 0. At
  // the far end both repeat the edge, so index 5 of 5 maps to 4 and index 6 to 3. NearestIndex
  // simply clamps to [0, count - 1].
  const Case cases[] = {
      {-1, 5, 0, 1, 0},  // columns repeat the edge, rows do not at the top
      {-2, 5, 1, 2, 0}, {5, 5, 4, 4, 4},  {6, 5, 3, 3, 4},  {2, 5, 2, 2, 2},
      {-1, 1, 0, 0, 0},  // one pixel: every mirror lands on it
      {-3, 2, 1, 1, 0},  // a mirror beyond a small image is clamped to its edge
      {3, 2, 0, 0, 1},  {-7, 3, 2, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_rows::MirrorColumn(c.index, c.count), c.column) << c.index << " of " << c.count;
    EXPECT_EQ(window_rows::MirrorRow(c.index, c.count), c.row) << c.index << " of " << c.count;
    EXPECT_EQ(window_rows::NearestIndex(c.index, c.count), c.nearest) << c.index << " of " << c.count;
  }
}

PK_DEPTH_TEST_SUITE(SmoothingFilters);

TYPED_TEST(SmoothingFilters, ApplyFilterDispatchesAndIgnoresWhatItMust) {
  using T = TypeParam;
  const CImg<T, float> input = RandomImage<T>(23, 19, 3);
  struct Case {
    SmoothingKernel kernel;
    int32_t size;
    bool changes;
  };
  // A size of 0 and unknown kernel codes 5 and -1 leave the image unchanged, yet still report
  // success.
  const Case cases[] = {{kSmoothBoxCar, 0, false},         {kSmoothMedian, 0, false},
                        {kSmoothSelectiveMedian, 0, false}, {SmoothingKernel(5), 2, false},
                        {SmoothingKernel(-1), 2, false},    {kSmoothBoxCar, 1, true},
                        {kSmoothMedian, 1, true},           {kSmoothSelectiveMedian, 1, true}};
  for (const Case& c : cases) {
    CImg<T, float> image = input;
    bool ok = false;
    image.ApplyFilter(c.kernel, c.size, 0.02f, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(FirstDifference(image, input).empty(), !c.changes) << c.kernel << "/" << c.size;
  }
  // The Gauss kernels ignore the size and threshold, so size 0 with threshold 0 and size 7 with
  // threshold 0.5 must agree.
  for (SmoothingKernel gauss : {kSmoothGauss3x3, kSmoothGauss5x5}) {
    CImg<T, float> a = input, b = input;
    a.ApplyFilter(gauss, 0, 0);
    b.ApplyFilter(gauss, 7, 0.5f);
    EXPECT_EQ(FirstDifference(a, b), "");
    EXPECT_NE(FirstDifference(a, input), "");
  }
}

TYPED_TEST(SmoothingFilters, BoxCarKeepsTheBorderAndTruncatesTheMean) {
  using T = TypeParam;
  // The pixels are 1 to 8 and then 1, so the sum is 37 and 37 / 9 = 4.11 truncates to 4. Without
  // the whole-image flag the one-pixel border is kept.
  CImg<T, float> small = MakeImage<T>(3, 3, [](int x, int y) { return y * 3 + x == 8 ? 1 : y * 3 + x + 1; });
  small.BoxCarFilter(1, false, false, nullptr);  // sum 37: only the centre changes, to 4
  const int expected[3][3] = {{1, 2, 3}, {4, 4, 6}, {7, 8, 1}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(small.m_rows[y][x], expected[y][x]) << x << "," << y;

  // Two columns leave no column with a full 3-wide window inside the image, so nothing changes.
  const CImg<T, float> narrow = RandomImage<T>(2, 6, 1);
  CImg<T, float> filtered = narrow;
  filtered.BoxCarFilter(1, false, false, nullptr);
  EXPECT_EQ(FirstDifference(filtered, narrow), "");

  // With half size 2, rows and columns 0, 1, 8 and 9 lie outside the filtered area.
  const CImg<T, float> input = RandomImage<T>(10, 10, 2);
  filtered = input;
  filtered.BoxCarFilter(2, false, false, nullptr);
  for (int i = 0; i < 10; ++i)
    for (int e : {0, 1, 8, 9}) {
      EXPECT_EQ(filtered.m_rows[e][i], input.m_rows[e][i]);
      EXPECT_EQ(filtered.m_rows[i][e], input.m_rows[i][e]);
    }
}

TYPED_TEST(SmoothingFilters, BoxCarWholeImageHorizontalAndMasked) {
  using T = TypeParam;
  const CImg<T, float> input = MakeImage<T>(3, 2, [](int x, int y) { return 9 * y + 3 * x; });  // 0 3 6 / 9 12 15
  CImg<T, float> whole = input;
  whole.BoxCarFilter(1, true, false, nullptr);
  // Corner (0, 0): rows 0, 0, 1 and columns 0, 0, 1 of the image, the nearest pixels.
  EXPECT_EQ(whole.m_rows[0][0], (4 * 0 + 2 * 3 + 2 * 9 + 12) / 9);
  // The corner (2, 1) reads rows 0, 1, 1 and columns 1, 2, 2, so 15 counts four times: 99 / 9 =
  // 11.
  EXPECT_EQ(whole.m_rows[1][2], (3 + 2 * 6 + 2 * 12 + 4 * 15) / 9);

  CImg<T, float> row = input;
  // Each inner pixel averages its row neighbours only, for example (0 + 3 + 6) / 3 = 3 and (9 + 12
  // + 15) / 3 = 12.
  row.BoxCarFilter(1, false, true, nullptr);  // every row, inner columns only
  EXPECT_EQ(row.m_rows[0][0], 0);
  EXPECT_EQ(row.m_rows[0][1], 3);
  EXPECT_EQ(row.m_rows[1][1], 12);
  CImg<T, float> rowWhole = input;
  rowWhole.BoxCarFilter(1, true, true, nullptr);
  // The whole-image horizontal mean at column 0 repeats the edge pixel: (9 + 9 + 12) / 3 = 10.
  EXPECT_EQ(rowWhole.m_rows[1][0], (9 + 9 + 12) / 3);

  // Only the pixel whose mask byte is nonzero is filtered, and it takes the same value as in the
  // unmasked whole-image run.
  CImg8 mask = MakeImage<uint8_t>(3, 2, [](int x, int y) { return x == 0 && y == 0; });
  CImg<T, float> masked = input;
  bool ok = false;
  masked.BoxCarFilter(1, true, false, &mask, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(masked.m_rows[0][0], whole.m_rows[0][0]);
  EXPECT_EQ(masked.m_rows[1][2], 15);

  // A mask that does not match the image size is refused: ok is false and the image is left
  // unchanged.
  CImg8 wrongSize(2, 2, 1);
  masked = input;
  masked.BoxCarFilter(1, true, false, &wrongSize, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(FirstDifference(masked, input), "");
}

TYPED_TEST(SmoothingFilters, MedianMirrorsRowsWithoutRepeatingTheTopRow) {
  using T = TypeParam;
  // At (0, 0) the 3 x 3 window reads rows 1, 0, 1 and columns 0, 0, 1: pixel (0, 1) four times, which
  // makes it the median. Reading row 0 twice instead would give 0.
  CImg<T, float> image = MakeImage<T>(4, 4, [](int, int) { return 0; });
  image.m_rows[1][0] = 50;
  image.m_rows[1][1] = 100;
  // At (3, 3) the window reads rows 2, 3, 3 and columns 2, 3, 3: pixel (3, 3) four times.
  image.m_rows[3][3] = 60;
  image.m_rows[3][2] = 100;
  image.m_rows[2][3] = 0;
  image.MedianFilter(1, 1, false, nullptr, 0);
  EXPECT_EQ(image.m_rows[0][0], 50);
  EXPECT_EQ(image.m_rows[3][3], 60);
}

TYPED_TEST(SmoothingFilters, MedianRemovesASingleBrightPixelEverywhere) {
  using T = TypeParam;
  // The positions cover a corner, the right edge, the centre and the bottom corners of a 7 x 5
  // image.
  for (auto [x, y] : {std::pair{0, 0}, {6, 2}, {3, 3}, {6, 4}, {0, 4}}) {
    CImg<T, float> image = MakeImage<T>(7, 5, [](int, int) { return 10; });
    image.m_rows[y][x] = 200;
    image.ApplyFilter(kSmoothMedian, 1, 0);
    EXPECT_EQ(image.m_rows[y][x], 10) << x << "," << y;
  }
}

TYPED_TEST(SmoothingFilters, MedianMasksAndInteriorOnly) {
  using T = TypeParam;
  const CImg<T, float> input = RandomImage<T>(9, 8, 4);
  CImg<T, float> full = input;
  full.MedianFilter(1, 2, false, nullptr, 0);
  std::vector<uint8_t> mask(9 * 8, 0);
  mask[2 * 9 + 3] = 7;
  mask[0] = 7;
  mask[5] = 1;
  CImg<T, float> masked = input;
  // Only pixels whose mask byte equals the given value 7 take the median; the pixel marked 1 keeps
  // its input value.
  masked.MedianFilter(1, 2, false, mask.data(), 7);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(masked.m_rows[y][x], mask[size_t(y * 9 + x)] == 7 ? full.m_rows[y][x] : input.m_rows[y][x]);

  CImg<T, float> interior = input;
  interior.MedianFilter(1, 2, true, nullptr, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 9; ++x) {
      // For hx 1 and hy 2 on a 9 x 8 image, the interior is x in [1, 8) and y in [2, 6).
      const bool inside = x >= 1 && x < 8 && y >= 2 && y < 6;
      EXPECT_EQ(interior.m_rows[y][x], inside ? full.m_rows[y][x] : input.m_rows[y][x]) << x << "," << y;
    }
}

TYPED_TEST(SmoothingFilters, GaussianWeightsAndEdgeRows) {
  using T = TypeParam;
  // The weights are normalised, so a flat image keeps its value at either depth.
  CImg<T, float> flat = MakeImage<T>(6, 5, [](int, int) { return sizeof(T) == 1 ? 201 : 20001; });
  const CImg<T, float> flatInput = flat;
  flat.GaussFilter(kGaussCode5x5, false, nullptr);
  EXPECT_EQ(FirstDifference(flat, flatInput), "");

  CImg<T, float> spot = MakeImage<T>(7, 7, [](int x, int y) { return x == 3 && y == 3 ? 160 : 0; });
  spot.GaussFilter(kGaussCode3x3, false, nullptr);
  // The 3 x 3 weights behave as 1-2-1 times 1-2-1 over 16: 160 * 4 / 16 = 40 at the centre, 20
  // beside it, 10 on the diagonals and 0 two pixels away.
  EXPECT_EQ(spot.m_rows[3][3], 40);
  EXPECT_EQ(spot.m_rows[2][3], 20);
  EXPECT_EQ(spot.m_rows[3][4], 20);
  EXPECT_EQ(spot.m_rows[2][2], 10);
  EXPECT_EQ(spot.m_rows[4][4], 10);
  EXPECT_EQ(spot.m_rows[1][3], 0);

  // Rows of 40 y, constant along x: the 5x5 row weights are 30, 128, 255, 128, 30. The last row reads
  // rows H - 3, H - 2, H - 1, H - 1, H - 2; the first rows 2, 1, 0, 1, 2.
  CImg<T, float> ramp = MakeImage<T>(6, 6, [](int, int y) { return 40 * y; });
  ramp.GaussFilter(kGaussCode5x5, false, nullptr);
  // 571 is the total of the five weights, so each row mean is a weighted average of the five rows
  // read.
  EXPECT_EQ(ramp.m_rows[5][2], (30 * 120 + 128 * 160 + 255 * 200 + 128 * 200 + 30 * 160) / 571);
  EXPECT_EQ(ramp.m_rows[0][4], (30 * 80 + 128 * 40 + 0 + 128 * 40 + 30 * 80) / 571);

  std::vector<uint8_t> mask(7 * 7, 0);
  mask[3 * 7 + 4] = 1;
  CImg<T, float> masked = MakeImage<T>(7, 7, [](int x, int y) { return x == 3 && y == 3 ? 160 : 0; });
  // With the mask set only at (4, 3), that pixel takes its smoothed 20 while the bright centre,
  // unmasked, keeps 160.
  masked.GaussFilter(kGaussCode3x3, true, mask.data());
  EXPECT_EQ(masked.m_rows[3][4], 20);
  EXPECT_EQ(masked.m_rows[3][3], 160);
}

// Images smaller than the window and one pixel wide: the mirror is clamped into the image. A column
// [a, b, c] under the 3 x 3 median reads rows (1, 0, 1), (0, 1, 2) and (1, 2, 2).
TYPED_TEST(SmoothingFilters, TinyImagesClampTheMirror) {
  using T = TypeParam;
  // In a one-pixel-wide image every column index lands on column 0. Row 0 therefore reads 50, 10,
  // 50 (median 50), row 1 reads 10, 50, 30 (median 30) and row 2 reads 50, 30, 30 (median 30).
  CImg<T, float> column = MakeImage<T>(1, 3, [](int, int y) { return (int[]){10, 50, 30}[y]; });
  column.MedianFilter(1, 1, false, nullptr, 0);
  EXPECT_EQ(column.m_rows[0][0], 50);
  EXPECT_EQ(column.m_rows[1][0], 30);
  EXPECT_EQ(column.m_rows[2][0], 30);

  CImg<T, float> two = MakeImage<T>(1, 2, [](int, int y) { return y == 0 ? 10 : 50; });
  // For two rows the reflected indices are clamped into [0, 1]. Each window holds 50 more often
  // than 10, so both pixels become 50.
  two.MedianFilter(2, 2, false, nullptr, 0);  // rows 1, 1, 0, 1, 1 and 1, 0, 1, 1, 0
  EXPECT_EQ(two.m_rows[0][0], 50);
  EXPECT_EQ(two.m_rows[1][0], 50);

  const std::function<void(CImg<T, float>&)> filters[] = {
      [](auto& i) { i.ApplyFilter(kSmoothBoxCar, 3, 0); },
      [](auto& i) { i.BoxCarFilter(3, true, false, nullptr); },
      [](auto& i) { i.BoxCarFilter(2, true, true, nullptr); },
      [](auto& i) { i.ApplyFilter(kSmoothMedian, 3, 0); },
      [](auto& i) { i.MedianFilter(2, 1, true, nullptr, 0); },
      [](auto& i) { i.ApplyFilter(kSmoothGauss3x3, 0, 0); },
      [](auto& i) { i.ApplyFilter(kSmoothGauss5x5, 0, 0); },
      [](auto& i) { i.GaussFilter(kGaussCode5x5, true, nullptr); },
      [](auto& i) { i.ApplyFilter(kSmoothSelectiveMedian, 3, 0.02f); },
      [](auto& i) { i.SelectiveMedian(2, 2, true, 8, nullptr, nullptr, 0.02f, nullptr); },
  };
  for (const auto& filter : filters) {
    CImg<T, float> one = MakeImage<T>(1, 1, [](int, int) { return 77; });
    filter(one);
    EXPECT_EQ(one.m_rows[0][0], 77);  // every window holds only this pixel
    // Shapes narrower or lower than the windows: random data must run without fault, and a flat 99
    // image must stay 99.
    for (auto [w, h] : {std::pair{1, 9}, {9, 1}, {2, 3}, {4, 2}}) {
      CImg<T, float> small = RandomImage<T>(w, h, uint32_t(w * 10 + h));
      filter(small);  // runs clean under the sanitizers
      CImg<T, float> flat = MakeImage<T>(w, h, [](int, int) { return 99; });
      filter(flat);
      EXPECT_EQ(FirstDifference(flat, MakeImage<T>(w, h, [](int, int) { return 99; })), "") << w << "x" << h;
    }
  }
}

TYPED_TEST(SmoothingFilters, OversizedKernelsAreRefusedAndChangeNothing) {
  using T = TypeParam;
  const CImg<T, float> input = RandomImage<T>(6, 6, 9);
  // Each call asks for one more than kMaxSmoothingHalfSize in some direction. It must set ok to
  // false and change no pixel.
  const std::function<void(CImg<T, float>&, bool*)> filters[] = {
      [](auto& i, bool* ok) { i.BoxCarFilter(kMaxSmoothingHalfSize + 1, false, false, nullptr, ok); },
      [](auto& i, bool* ok) { i.MedianFilter(1, kMaxSmoothingHalfSize + 1, false, nullptr, 0, ok); },
      [](auto& i, bool* ok) { i.ApplyFilter(kSmoothSelectiveMedian, kMaxSmoothingHalfSize + 1, 0.1f, ok); },
  };
  for (const auto& filter : filters) {
    CImg<T, float> image = input;
    bool ok = true;
    filter(image, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(FirstDifference(image, input), "");
  }
  CImg<T, float> image = input;
  bool ok = false;
  // A zero half size along y is allowed next to the maximum along x.
  image.MedianFilter(kMaxSmoothingHalfSize, 0, false, nullptr, 0, &ok);  // the largest size still runs
  EXPECT_TRUE(ok);
}

}  // namespace
