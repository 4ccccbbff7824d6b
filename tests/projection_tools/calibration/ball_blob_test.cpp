// Measuring one ball in the working image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "projection_tools/calibration/ball_blob.h"

namespace {

// A picture from text rows, row 0 first; '.' is 0, a digit d is d x 10.
CImg8 Picture(const std::vector<std::string>& rows) {
  CImg8 image(int32_t(rows[0].size()), int32_t(rows.size()), 1);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      image.Row(int32_t(y))[x] = rows[y][x] == '.' ? 0 : uint8_t((rows[y][x] - '0') * 10);
  return image;
}

int32_t NonZero(const CImg8& image) {
  int32_t n = 0;
  for (int32_t y = 0; y < image.m_height; ++y)
    for (int32_t x = 0; x < image.m_width; ++x) n += image.Row(y)[x] != 0;
  return n;
}

TEST(BallBlob, MeasuresTheBlobThroughTheStartAndClearsIt) {
  CImg8 image = Picture({
      "..........",
      "..111.....",
      ".11111....",
      ".11111..1.",
      "..111...1.",
      "..........",
  });
  float cx = -1, cy = -1;
  int32_t pixels = 0;
  EXPECT_EQ(MeasureBallBlob(image, cx, cy, {3, 2}, {}, &pixels), 16);
  EXPECT_EQ(pixels, 16);
  EXPECT_FLOAT_EQ(cx, 3.0f);
  EXPECT_FLOAT_EQ(cy, 2.5f);
  // The other blob stays; a second measure at the same place finds nothing.
  EXPECT_EQ(NonZero(image), 2);
  EXPECT_EQ(MeasureBallBlob(image, cx, cy, {3, 2}, {}), -1);
}

TEST(BallBlob, StartOutsideTheWindowOrOnZeroIsNoBlob) {
  CImg8 image = Picture({"....", ".11.", ".11.", "...."});
  float cx = 0, cy = 0;
  EXPECT_EQ(MeasureBallBlob(image, cx, cy, {0, 0}, {}), -1);
  EXPECT_EQ(MeasureBallBlob(image, cx, cy, {-1, 1}, {}), -1);
  EXPECT_EQ(MeasureBallBlob(image, cx, cy, {4, 1}, {}), -1);
  const IPoint origin{2, 2};
  const ISize size{2, 2};
  BallBlobOptions o;
  o.windowOrigin = &origin;
  o.windowSize = &size;
  EXPECT_EQ(MeasureBallBlob(image, cx, cy, {1, 1}, o), -1);
  EXPECT_EQ(NonZero(image), 4);
}

TEST(BallBlob, AOneRowOrOneColumnBlobClearsOnlyItsStart) {
  for (const auto& rows : {std::vector<std::string>{".....", ".111.", "....."},
                           std::vector<std::string>{"...", ".1.", ".1.", ".1.", "..."}}) {
    CImg8 image = Picture(rows);
    float cx = 7, cy = 7;
    EXPECT_EQ(MeasureBallBlob(image, cx, cy, {1, 1}, {}), 0);
    EXPECT_EQ(image.Row(1)[1], 0);
    EXPECT_EQ(NonZero(image), 2);
  }
}

TEST(BallBlob, HolesCountAsBallPixels) {
  CImg8 image = Picture({
      ".......",
      ".11111.",
      ".11.11.",
      ".1...1.",
      ".11111.",
      ".......",
  });
  float cx = 0, cy = 0;
  // 16 pixels and four holes: each 0 inside the box has three non-zero neighbours once the holes
  // before it count.
  EXPECT_EQ(MeasureBallBlob(image, cx, cy, {1, 1}, {}), 20);
  EXPECT_FLOAT_EQ(cx, 3.0f);
  EXPECT_FLOAT_EQ(cy, 2.5f);
  // A 0 on the box's border is never a hole.
  CImg8 open = Picture({".....", ".1.1.", ".111.", ".111.", "....."});
  EXPECT_EQ(MeasureBallBlob(open, cx, cy, {1, 1}, {}), 8);
}

TEST(BallBlob, SizeAndAspectRejectButStillClear) {
  const std::vector<std::string> rows = {".........", ".1111111.", ".1111111.", "........."};
  struct Case {
    int32_t minPixels, maxPixels, minAspect;
    bool accepted;
  };
  const Case cases[] = {
      {13, 20, 0, true},    // 14 pixels inside (13, 20)
      {14, 20, 0, false},   // at the lower limit
      {5, 14, 0, false},    // at the upper limit
      {5, 5, 0, true},      // upper limit not above the lower one: 3 x 5 = 15
      {5, 4, 0, true},
      {4, 4, 0, false},     // 3 x 4 = 12: too many
      {1, 100, 28, true},   // 2 x 7 box: 200 / 7 = 28
      {1, 100, 29, false},
  };
  for (const Case& c : cases) {
    CImg8 image = Picture(rows);
    BallBlobOptions o;
    o.minPixels = c.minPixels, o.maxPixels = c.maxPixels, o.minAspect = c.minAspect, o.checkSize = true;
    float cx = 0, cy = 0;
    int32_t pixels = 0;
    EXPECT_EQ(MeasureBallBlob(image, cx, cy, {1, 1}, o, &pixels), c.accepted ? 14 : 0) << c.minPixels << " " << c.maxPixels;
    EXPECT_EQ(pixels, 14);
    EXPECT_EQ(NonZero(image), 0);
    if (!c.accepted) EXPECT_EQ(cx, 0.0f);
  }
}

TEST(BallBlob, WeightedCentreFollowsTheValues) {
  CImg8 image = Picture({"....", ".13.", ".13.", "...."});
  BallBlobOptions o;
  o.weighted = true;
  float cx = 0, cy = 0;
  EXPECT_EQ(MeasureBallBlob(image, cx, cy, {1, 1}, o), 4);
  EXPECT_FLOAT_EQ(cx, (1 * 10 + 2 * 30) / 40.0f);
  EXPECT_FLOAT_EQ(cy, 1.5f);
}

TEST(BallBlob, TheWindowLimitsTheSums) {
  // Two blobs touch through a bridge outside the window: inside the window they are apart.
  CImg8 image = Picture({
      "11..11",
      "11..11",
      "111111",
  });
  const IPoint origin{0, 0};
  const ISize size{6, 2};
  BallBlobOptions o;
  o.windowOrigin = &origin;
  o.windowSize = &size;
  float cx = 0, cy = 0;
  EXPECT_EQ(MeasureBallBlob(image, cx, cy, {0, 0}, o), 4);
  EXPECT_FLOAT_EQ(cx, 0.5f);
  EXPECT_EQ(image.Row(2)[0], 10);
}

}  // namespace
