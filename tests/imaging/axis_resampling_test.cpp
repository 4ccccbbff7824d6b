/*
 * Tests CImg::ResampleAxis for each pixel depth the suite covers: exact samples for stretching and
 * shrinking along rows and columns, refused factors clearing the output, resampling in place with
 * the requested stride alignment, and agreement of linear resampling with numpy.interp at interior
 * positions. Row and Column copy one line of an image into ints so results of either depth compare
 * against one list. The sample count in these cases is the source size over the factor with the
 * fraction dropped: 4 / 0.5 gives 8, 9 / 2 gives 4, 3 / 2.5 gives 1.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "imaging/image.h"
#include "test_support.h"

namespace {

using image_fixtures::FirstDifference;
using image_fixtures::MakeImage;
using image_fixtures::RandomImage;

template <class T>
std::vector<int> Row(const CImg<T, float>& image, int32_t y) {
  return std::vector<int>(image.m_rows[y], image.m_rows[y] + image.m_width);
}

template <class T>
std::vector<int> Column(const CImg<T, float>& image, int32_t x) {
  std::vector<int> values;
  for (int32_t y = 0; y < image.m_height; ++y) values.push_back(image.m_rows[y][x]);
  return values;
}

// Instantiates the typed tests once per pixel type the macro supplies.
PK_DEPTH_TEST_SUITE(ResampleAxis);

// Row 0 10 20 30: stretched by 2, samples at 0, 0.5, 1, ...; from the last sample whose position has a
// source pixel after it on, the last value.
TYPED_TEST(ResampleAxis, StretchingAndShrinkingAlongEitherAxis) {
  using T = TypeParam;
  struct Case {
    int32_t size;
    float factor;
    int32_t linear;
    std::vector<int> expected;
  };
  // Linear, size 4, factor 0.5: sample 4 at position 2 is interior (6 x 0.5 = 3, not past the last
  // index 3) and gives 20, while sample 5 at 2.5 is past it (7 x 0.5 = 3.5) and takes the last
  // value 30.
  const Case cases[] = {
      {4, 0.5f, 1, {0, 5, 10, 15, 20, 30, 30, 30}},
      {4, 0.5f, 0, {0, 10, 10, 20, 20, 30, 30, 30}},
      {9, 2.0f, 1, {0, 20, 40, 80}},
      {9, 2.0f, 0, {0, 20, 40, 60}},
      {1, 0.5f, 1, {0, 0}},  // one source pixel: every sample is the last value
      {3, 2.5f, 1, {20}},
      {3, 2.5f, 0, {20}},
  };
  for (const Case& c : cases) {
    const CImg<T, float> across = MakeImage<T>(c.size, 2, [](int x, int) { return 10 * x; });
    CImg<T, float> out;
    // Arguments after out: factor, linear flag, along-x flag and row alignment.
    ASSERT_EQ(across.ResampleAxis(out, c.factor, c.linear, 1, 4), 1) << c.size << " / " << c.factor;
    EXPECT_EQ(out.m_height, 2);
    EXPECT_EQ(Row(out, 1), c.expected) << c.size << " / " << c.factor << " / " << c.linear;

    // The same profile turned on its side must give the same samples down a column.
    const CImg<T, float> down = MakeImage<T>(3, c.size, [](int, int y) { return 10 * y; });
    ASSERT_EQ(down.ResampleAxis(out, c.factor, c.linear, 0, 4), 1);
    EXPECT_EQ(out.m_width, 3);
    EXPECT_EQ(Column(out, 2), c.expected) << c.size << " / " << c.factor << " / " << c.linear;
  }
}

TYPED_TEST(ResampleAxis, RefusedFactorsAndSizesLeaveAnEmptyOutput) {
  using T = TypeParam;
  const CImg<T, float> image = RandomImage<T>(3000, 2, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Refused: factors within rounding of 1, zero, negative, NaN and infinity; for this 3000-pixel
  // row 1e-6 would ask for 3 billion samples and 5000 for none.
  for (float factor : {1.0000005f, 0.9999995f, 0.0f, -2.0f, 0.0000009f, nan, inf, 1e-6f, 5000.0f}) {
    // Starts as a filled 4 x 4 image so IsEmpty proves a refusal clears it.
    CImg<T, float> out = RandomImage<T>(4, 4, 2);
    EXPECT_EQ(image.ResampleAxis(out, factor, 1, 1, 4), 0) << factor;
    EXPECT_TRUE(out.IsEmpty()) << factor;
  }
  const CImg<T, float> empty;
  CImg<T, float> out;
  EXPECT_EQ(empty.ResampleAxis(out, 0.5f, 1, 1, 4), 0);
}

TYPED_TEST(ResampleAxis, OutputMayBeTheSourceAndFollowsTheAlignment) {
  using T = TypeParam;
  const CImg<T, float> input = MakeImage<T>(5, 3, [](int x, int y) { return x + 10 * y; });
  CImg<T, float> image = input;
  // Source and output are one object; alignment 8 makes the new stride a multiple of 8.
  ASSERT_EQ(image.ResampleAxis(image, 0.5f, 0, 1, 8), 1);
  EXPECT_EQ(image.m_width, 10);
  EXPECT_EQ(image.m_stride % 8, 0);
  // Nearest samples at 0, 0.5, 1, ... 4.5: half positions take the next pixel, and 4.5, past the
  // last pixel, takes 24.
  EXPECT_EQ(Row(image, 2), (std::vector<int>{20, 21, 21, 22, 22, 23, 23, 24, 24, 24}));
  ASSERT_EQ(image.ResampleAxis(image, 1.0f, 0, 1, 8), 0);  // refused: the image stays
  EXPECT_EQ(image.m_width, 10);
}

// Where every sample has source pixels on both sides, linear resampling is numpy.interp at the same
// positions, truncated. The factors are binary fractions, so that positions and mixes are exact in both.
TYPED_TEST(ResampleAxis, LinearInteriorEqualsNumpyInterp) {
  PK_REQUIRE_PYTHON("numpy");
  using T = TypeParam;
  constexpr int32_t W = 29, H = 13;
  // Random pixels, written raw so the Python script reads the same values.
  const CImg<T, float> input = RandomImage<T>(W, H, 9);
  testing_support::TempDir dir;
  image_fixtures::WriteRaw(dir.File("in.raw"), input);
  for (float factor : {0.25f, 0.375f, 0.625f, 1.25f, 2.5f})
    for (int32_t alongX : {1, 0}) {
      CImg<T, float> ours;
      ASSERT_EQ(input.ResampleAxis(ours, factor, 1, alongX, 4), 1);
      const int32_t samples = alongX ? ours.m_width : ours.m_height;
      const auto run = testing_support::RunPython(R"(
import sys
import numpy as np
folder, kind = sys.argv[1], sys.argv[2]
H, W, f, along_x, n = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), sys.argv[6] == "1", int(sys.argv[7])
a = np.fromfile(folder + "/in.raw", dtype=np.uint8 if kind == "u8" else np.uint16).reshape(H, W).astype(np.float64)
positions = np.arange(n) * f
if along_x:
    out = np.array([np.interp(positions, np.arange(W), row) for row in a])
else:
    out = np.array([np.interp(positions, np.arange(H), column) for column in a.T]).T
np.trunc(out).astype(np.int64).tofile(folder + "/interp.raw")
)",
                                                  {dir.Path(), sizeof(T) == 1 ? "u8" : "u16", std::to_string(H),
                                                   std::to_string(W), image_fixtures::Number(factor),
                                                   std::to_string(alongX), std::to_string(samples)});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const std::vector<uint8_t> bytes = testing_support::ReadBytes(dir.File("interp.raw"));
      // The script must produce one int64 per output pixel in row order.
      ASSERT_EQ(bytes.size(), size_t(ours.m_width) * size_t(ours.m_height) * sizeof(int64_t));
      const auto* expected = reinterpret_cast<const int64_t*>(bytes.data());
      const int32_t sourceCount = alongX ? W : H;
      int compared = 0;
      for (int32_t y = 0; y < ours.m_height; ++y)
        for (int32_t x = 0; x < ours.m_width; ++x) {
          const int32_t p = alongX ? x : y;
          // Sample p is compared only if (p + 2) x factor stays within the last source index: for
          // factor 2.5 and 29 pixels, p = 9 gives 27.5 and is compared, p = 10 gives 30 and is
          // skipped.
          if ((p + 2) * double(factor) > sourceCount - 1) continue;  // the tail takes the last value
          ++compared;
          ASSERT_EQ(ours.m_rows[y][x], expected[y * ours.m_width + x])
              << "factor " << factor << (alongX ? " along x" : " along y") << " at " << x << "," << y;
        }
      EXPECT_GT(compared, 0);
    }
}

}  // namespace
