// Every geometric operation on images of one pixel, one row or one column: they must stay inside the
// image (the sanitizer builds check every access) and give the few values such images allow.
#include <gtest/gtest.h>

#include <vector>

#include "image_fixtures.h"
#include "imaging/image.h"

namespace {

using image_fixtures::MakeImage;
using image_fixtures::RandomImage;

PK_DEPTH_TEST_SUITE(TinyImages);

// A one-pixel image has only its own value to give, so rotating at any of these angles, including
// ones off the right angles, must leave 42.
TYPED_TEST(TinyImages, OnePixelKeepsItsValue) {
  using T = TypeParam;
  for (double angle : {30.0, 90.0, 181.0, 333.3}) {
    CImg<T, float> image = MakeImage<T>(1, 1, [](int, int) { return 42; });
    image.RotateImage(angle, 1, 1, 1.0f, false, nullptr, false);
    EXPECT_EQ(image.m_rows[0][0], 42) << angle;

    const CImg<T, float> one = MakeImage<T>(1, 1, [](int, int) { return 42; });
    // In a one-by-one image each cross line is one sample long, so one variable per line is
    // enough.
    T row = 0, column = 0;
    ASSERT_TRUE(one.GetRotatedCrossLines(angle, 0, 0, &row, &column, 0, 1, false));
    EXPECT_EQ(row, 42);
    EXPECT_EQ(column, 42);
    // Only success is checked for the slab form.
    ASSERT_TRUE(one.GetRotatedCrossLinesSlab(angle, 0, 0, &row, &column, 1, 1, false, 9, 0));
  }
  CImg<T, float> image = MakeImage<T>(1, 1, [](int, int) { return 42; });
  // ok starts false, so the check below shows TransformImage set it.
  bool ok = false;
  image.TransformImage(ok, 10, 0, 0, 1, 1, 1, 1, 1.0f, nullptr, true, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(image.m_rows[0][0], 42);  // clamped to the only pixel
  image.TransformImage(ok, 10, 0, 0, 1, 1, 1, 1, 1.0f, nullptr, false, nullptr);
  EXPECT_EQ(image.m_rows[0][0], 0);  // no neighbour to mix with

  const CImg<T, float> one = MakeImage<T>(1, 1, [](int, int) { return 42; });
  CImg<T, float> out;
  for (int32_t alongX : {0, 1})
    for (int32_t linear : {0, 1}) {
      // A factor of 0.25 turns the one pixel into 1 / 0.25 = 4 along the chosen axis, with or
      // without linear mixing, and the last of them still holds 42.
      ASSERT_EQ(one.ResampleAxis(out, 0.25f, linear, alongX, 4), 1);
      EXPECT_EQ(out.m_width * out.m_height, 4);
      EXPECT_EQ(out.m_rows[out.m_height - 1][out.m_width - 1], 42);
    }
}

TYPED_TEST(TinyImages, OneRowAndOneColumnStayInside) {
  using T = TypeParam;
  // The sizes are one column, one row, two by two and three by one; the seeds 17, 71, 22 and 31
  // come from 10 × w + h.
  for (auto [w, h] : {std::pair{1, 7}, {7, 1}, {2, 2}, {3, 1}}) {
    const CImg<T, float> input = RandomImage<T>(w, h, uint32_t(10 * w + h));
    for (double angle : {17.0, 90.0, 270.0, 135.0})
      for (int32_t interpolate : {0, 1})
        for (bool clamp : {false, true}) {
          CImg<T, float> image = input;
          image.RotateImage(angle, interpolate, 1, 1.7f, true, nullptr, clamp);
          bool ok = false;
          // The rotation changed image, so the transform starts again from the input.
          image = input;
          image.TransformImage(ok, float(angle), 0.5f, 0, 0.7f, 1.3f, interpolate, 1, 0.6f, nullptr, clamp, nullptr);
          EXPECT_TRUE(ok);
          std::vector<T> row(static_cast<size_t>(w)), column(static_cast<size_t>(h));
          for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
              // Every pixel serves as the crossing point, and the buffers hold exactly w samples
              // for the row and h for the column.
              EXPECT_TRUE(input.GetRotatedCrossLines(angle, x, y, row.data(), column.data(), interpolate, 1, false));
              EXPECT_TRUE(input.GetRotatedCrossLinesSlab(angle, x, y, row.data(), column.data(), interpolate, 1, false,
                                                         4, 0));
            }
        }
    // The line runs from the corner to (w + 3, h + 2), past the image on both axes, and each call
    // must still return 1.
    std::vector<float> profile(64);
    int32_t count = 0;
    for (int32_t k : {0, 2})
      for (int32_t interpolate : {0, 1})
        EXPECT_EQ(input.GetLineProfile({0, 0}, {w + 3, h + 2}, profile.data(), k, interpolate, 2.5f, &count, 1, 0,
                                       nullptr),
                  1);
    // The resampled results are not checked; shrinking by 0.3 and growing by 2 and 7 only have to
    // keep every memory access inside the image.
    for (float factor : {0.3f, 2.0f, 7.0f})
      for (int32_t alongX : {0, 1}) {
        CImg<T, float> out;
        input.ResampleAxis(out, factor, 1, alongX, 4);
        input.ResampleAxis(out, factor, 0, alongX, 4);
      }
  }
}

}  // namespace
