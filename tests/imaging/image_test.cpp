/*
 * Tests the CImg container: the stride for each depth and alignment, the value ranges FreeImage
 * sets, attaching external buffers with crops and bottom-up rows, copying between images and from
 * packed buffers, region copies that crop or clip, conversion between pixel types with clamping,
 * and the ownership that copies and moves give. Many checks read m_rows, m_stride, m_external and
 * the range fields directly, so they fix the layout the image operations rely on.
 */
#include "imaging/image.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

TEST(CImg, StrideFollowsTheAlignmentRule) {
  // The stride is in bytes. Alignments of 2, 4 and 8 round it up, while 3, 16, 0 and negative
  // values leave width times element size. For example, 5 floats are 20 bytes, rounded to 24 at
  // alignment 8.
  const struct {
    int width, alignment, stride8, stride16, strideF;
  } cases[] = {
      {10, 4, 12, 20, 40}, {10, 3, 10, 20, 40}, {10, 16, 10, 20, 40}, {5, 8, 8, 16, 24},
      {3, 8, 8, 8, 16},    {3, 2, 4, 6, 12},    {7, 0, 7, 14, 28},    {7, -4, 7, 14, 28},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((CImg8(c.width, 2, c.alignment).m_stride), c.stride8) << c.width << "/" << c.alignment;
    EXPECT_EQ((CImg16(c.width, 2, c.alignment).m_stride), c.stride16) << c.width << "/" << c.alignment;
    EXPECT_EQ((CImgF(c.width, 2, c.alignment).m_stride), c.strideF) << c.width << "/" << c.alignment;
  }
  CImg8 img(10, 3, 4);
  ASSERT_NE(img.m_rows, nullptr);
  // Row pointers are one stride apart: 10 bytes at alignment 4 give 12.
  EXPECT_EQ(img.m_rows[1] - img.m_rows[0], 12);
  EXPECT_EQ(img.m_rows[2][9], 0);  // owned blocks start zeroed
}

TEST(CImg, ValueRangesAndTheEmptyState) {
  CImg8 zero(0, 5, 4);
  EXPECT_EQ(zero.m_rows, nullptr);
  EXPECT_EQ(zero.m_max, 0);  // never set by a zero-size construction
  zero.FreeImage();
  // FreeImage sets the range to the full span of the pixel type.
  EXPECT_EQ(zero.m_max, 255);
  EXPECT_EQ(zero.m_min, 0);

  CImg<int16_t, int> s;
  s.FreeImage();
  EXPECT_EQ(s.m_max, 32767);
  EXPECT_EQ(s.m_min, -32768);
  CImgF f;
  f.FreeImage();
  EXPECT_EQ(f.m_max, 3.4e38f);
  EXPECT_EQ(f.m_min, -3.4e38f);
  CImg32 u(2, 2, 4);
  EXPECT_EQ(u.m_max, 4294967295u);
  CRgbImg rgb;
  rgb.m_max = CRgb{1, 2, 3};
  rgb.FreeImage();
  EXPECT_EQ(rgb.m_max, (CRgb{1, 2, 3}));  // colour images keep whatever they had
}

TEST(CImg, AttachBufferCropsFlipsAndRefusesBadBoxes) {
  // A 5 x 4 buffer, packed rows (alignment 1), pixel = 10 * row + column.
  std::vector<uint8_t> buf(20);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 5; ++c) buf[r * 5 + c] = static_cast<uint8_t>(10 * r + c);
  CImg8 img;
  // A null crop attaches the whole 5 x 4 buffer, and a return of 1 means it was accepted.
  ASSERT_EQ(img.AttachBuffer(buf.data(), {5, 4}, 1, nullptr, 1), 1);
  EXPECT_EQ(img.m_external, 1);
  EXPECT_EQ(img.m_rows[0][0], 30);  // bottom-up: the last row in memory is row 0
  EXPECT_EQ(img.m_rows[3][4], 4);

  const IRect crop{1, 1, 9, 3};  // reaches past the right edge: clipped
  // With a last argument of 0, rows keep memory order. Right and bottom are exclusive, so {1, 1,
  // 9, 3} clipped to the buffer is 4 x 2 and starts at pixel 11.
  ASSERT_EQ(img.AttachBuffer(buf.data(), {5, 4}, 1, &crop, 0), 1);
  EXPECT_EQ(img.m_width, 4);
  EXPECT_EQ(img.m_height, 2);
  EXPECT_EQ(img.m_rows[0][0], 11);
  EXPECT_EQ(img.m_rows[1][3], 24);

  // Refused boxes start at or past the right or bottom edge, have zero width or height, or have a
  // negative left or top. Each refusal leaves the image empty and detached.
  const IRect bad[] = {{5, 0, 6, 1}, {2, 0, 2, 1}, {0, 4, 1, 5}, {0, 2, 1, 2}, {-1, 0, 2, 2}, {0, -1, 2, 2}};
  for (const IRect& r : bad) {
    EXPECT_EQ(img.AttachBuffer(buf.data(), {5, 4}, 1, &r, 0), 0) << r.left << "," << r.top;
    EXPECT_EQ(img.m_rows, nullptr);
    EXPECT_EQ(img.m_external, 0);
  }
  // A null buffer and a zero width are refused as well.
  EXPECT_EQ(img.AttachBuffer(nullptr, {5, 4}, 1, nullptr, 0), 0);
  EXPECT_EQ(img.AttachBuffer(buf.data(), {0, 4}, 1, nullptr, 0), 0);
}

TEST(CImg, AttachBufferUsesThePaddedPitchOfTheBuffer) {
  // 16-bit, width 3, alignment 4: each buffer row is 8 bytes (4 elements).
  std::vector<uint16_t> buf = {1, 2, 3, 0, 4, 5, 6, 0};
  CImg16 img;
  ASSERT_EQ(img.AttachBuffer(buf.data(), {3, 2}, 4, nullptr, 0), 1);
  EXPECT_EQ(img.m_stride, 8);
  EXPECT_EQ(img.m_rows[1][0], 4);
  const IRect crop{1, 0, 3, 2};
  // After the crop, m_stride reports 4, the two 16-bit pixels of a cropped row, while the row
  // pointers still step over the buffer's 8-byte pitch.
  ASSERT_EQ(img.AttachBuffer(buf.data(), {3, 2}, 4, &crop, 1), 1);
  EXPECT_EQ(img.m_stride, 4);
  EXPECT_EQ(img.m_rows[0][0], 5);  // bottom-up and cropped
  EXPECT_EQ(img.m_rows[1][1], 3);
}

TEST(CImg, CopyImageIntoAttachedKeepsTheAttachment) {
  std::vector<uint8_t> buf(6, 0);
  CImg8 target;
  ASSERT_EQ(target.AttachBuffer(buf.data(), {3, 2}, 1, nullptr, 0), 1);
  CImg8 src(4, 4, 4);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) src.m_rows[r][c] = static_cast<uint8_t>(1 + 10 * r + c);
  // Copying into an attached image writes through to its buffer and keeps its 3 x 2 size, so only
  // the top-left overlap of the 4 x 4 source arrives.
  target.CopyImage(src);
  EXPECT_EQ(target.m_external, 1);
  EXPECT_EQ(target.m_width, 3);
  EXPECT_EQ(buf, (std::vector<uint8_t>{1, 2, 3, 11, 12, 13}));

  CImg8 empty;
  target.CopyImage(empty);  // an empty source changes nothing
  EXPECT_EQ(buf[0], 1);

  CImg8 owned(2, 2, 1);
  owned.CopyImage(src);  // different size: reallocated, stride taken from the source
  EXPECT_EQ(owned.m_width, 4);
  EXPECT_EQ(owned.m_stride, 4);
  EXPECT_EQ(owned.m_rows[3][3], 34);
  // The resized image has its own block and does not share the source's rows.
  EXPECT_NE(owned.m_rows[0], src.m_rows[0]);
}

TEST(CImg, CopyFromBufferReadsPackedRows) {
  const uint16_t packed[] = {1, 2, 3, 4, 5, 6};
  CImg16 img;
  // Packed rows of 3 are read into a new image whose rows are padded to 8 bytes at alignment 4.
  img.CopyFromBuffer(packed, {3, 2}, 4);
  ASSERT_NE(img.m_rows, nullptr);
  EXPECT_EQ(img.m_stride, 8);
  EXPECT_EQ(img.m_rows[1][2], 6);

  std::vector<uint16_t> buf(4, 0);
  CImg16 att;
  att.AttachBuffer(buf.data(), {2, 2}, 1, nullptr, 0);
  att.CopyFromBuffer(packed, {3, 2}, 1);  // into existing rows, the overlap only
  EXPECT_EQ(buf, (std::vector<uint16_t>{1, 2, 4, 5}));
}

TEST(CImg, CopyRegionCropsInPlaceAndClipsPositionedCopies) {
  CImg8 img(4, 3, 1);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) img.m_rows[r][c] = static_cast<uint8_t>(10 * r + c);

  // With no source, nothing is copied and false is returned.
  EXPECT_FALSE((img.CopyRegion<uint8_t, float>(nullptr, nullptr, nullptr, nullptr)));
  EXPECT_EQ(img.m_width, 4);

  const IPoint origin{1, 1};
  // When the source is the target itself, an origin crops it in place from (1, 1) to its end, and
  // the stride shrinks to 3 bytes at alignment 1.
  ASSERT_TRUE((img.CopyRegion<uint8_t, float>(nullptr, &img, &origin, nullptr)));  // crop
  EXPECT_EQ(img.m_width, 3);
  EXPECT_EQ(img.m_height, 2);
  EXPECT_EQ(img.m_stride, 3);
  EXPECT_EQ(img.m_rows[0][0], 11);
  EXPECT_EQ(img.m_rows[1][2], 23);

  CImg8 dst(3, 3, 1);
  const IPoint at{2, 2};
  // Placing the 3 x 2 image at (2, 2) of a 3 x 3 target leaves room for one pixel: source (0, 0),
  // which is 11.
  ASSERT_TRUE(dst.CopyRegion(&at, &img, nullptr, nullptr));  // runs past right and bottom: clipped
  EXPECT_EQ(dst.m_rows[2][2], 11);
  EXPECT_EQ(dst.m_rows[1][2], 0);
  const IPoint outside{3, 0};
  // A position at the right edge copies nothing and returns false, as does a size of zero width.
  EXPECT_FALSE(dst.CopyRegion(&outside, &img, nullptr, nullptr));
  const ISize none{0, 2};
  EXPECT_FALSE(dst.CopyRegion(&at, &img, nullptr, &none));
}

TEST(CImg, CopyRegionBetweenTypesClampsToTheTargetRange) {
  CImg16 wide(3, 1, 1);
  wide.m_rows[0][0] = 7;
  wide.m_rows[0][1] = 255;
  wide.m_rows[0][2] = 40000;
  CImg8 narrow;
  // An empty target of another type is filled at the source's size, and 40000 clamps to 255.
  ASSERT_TRUE(narrow.CopyRegion(nullptr, &wide, nullptr, nullptr));
  EXPECT_EQ(narrow.m_rows[0][0], 7);
  EXPECT_EQ(narrow.m_rows[0][1], 255);
  EXPECT_EQ(narrow.m_rows[0][2], 255);
  EXPECT_EQ(narrow.m_max, 255);

  CImgF f(2, 1, 1);
  f.m_rows[0][0] = std::numeric_limits<float>::quiet_NaN();
  f.m_rows[0][1] = -5.0f;
  CImg16 fromFloat;
  ASSERT_TRUE(fromFloat.CopyRegion(nullptr, &f, nullptr, nullptr));
  // Converting from float turns both NaN and negative values into 0.
  EXPECT_EQ(fromFloat.m_rows[0][0], 0);
  EXPECT_EQ(fromFloat.m_rows[0][1], 0);
}

TEST(CImg, MovesAndCopiesOwnTheirBlocks) {
  CImg8 a(3, 2, 4);
  a.m_rows[1][2] = 9;
  // The copy gets its own block, so writing to b leaves a unchanged.
  CImg8 b = a;
  b.m_rows[1][2] = 1;
  EXPECT_EQ(a.m_rows[1][2], 9);
  CImg8 c = std::move(a);
  // A moved-from image is left with no rows.
  EXPECT_EQ(a.m_rows, nullptr);
  EXPECT_EQ(c.m_rows[1][2], 9);
  CRgbImg rgb(2, 2, 4);
  rgb.m_rows[0][1] = CRgb{1, 2, 3};
  // Colour images copy their pixels too.
  CRgbImg rgb2 = rgb;
  EXPECT_EQ(rgb2.m_rows[0][1], (CRgb{1, 2, 3}));
}
