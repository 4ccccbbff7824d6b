// RescaleRgb: box-filter magnification and minification that keep each pixel's channels apart.
#include <gtest/gtest.h>

#include <vector>

#include "display/model/rgb_rescale.h"

namespace {

TEST(RgbRescale, BoxFilterInBothDirections) {
  // One row, red then blue, with two pad bytes at its end (a stride of 8).
  std::vector<uint8_t> in = {255, 0, 0, 0, 0, 255, 9, 9};
  struct Case {
    int32_t width;
    std::vector<uint8_t> expected;
  } cases[] = {
      {4, {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255}},  // each pixel doubled
      {3, {255, 0, 0, 128, 0, 128, 0, 0, 255}},             // the middle box covers half of each
      {1, {128, 0, 128}},                                    // the mean of both
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(size_t(c.width) * 3 * 2, 7);
    ASSERT_TRUE(RescaleRgb(in.data(), 2, 1, 8, out.data(), c.width, 2));
    const std::vector<uint8_t> firstRow(out.begin(), out.begin() + c.width * 3);
    const std::vector<uint8_t> secondRow(out.begin() + c.width * 3, out.end());
    EXPECT_EQ(firstRow, c.expected) << c.width;
    EXPECT_EQ(secondRow, c.expected) << "the one input row, twice";
  }
  uint8_t out[3];
  EXPECT_FALSE(RescaleRgb(in.data(), 2, 1, 5, out, 1, 1)) << "stride shorter than a row";
  EXPECT_FALSE(RescaleRgb(in.data(), 0, 1, 8, out, 1, 1));
  EXPECT_FALSE(RescaleRgb(in.data(), 2, 1, 8, out, 0, 1));
}

}  // namespace
