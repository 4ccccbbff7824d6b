/*
 * Checks the in-memory pixel helpers: windowing 16-bit images onto an output range, moving rows
 * between packed and padded strides in place, scaling floats to 16 bits, finding float extremes,
 * flipping padded images and turning blue-green-red pixels grey. Each test fills a small buffer,
 * runs one helper and compares it with hand-worked values. The grey test also checks every mode
 * against numpy's integer arithmetic over 500 pixels.
 */
#include "formats/pixel_buffers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

#include "test_support.h"

TEST(WindowImage, MapsTheWindowAndKeepsTheFullRangeWhenLowEqualsHigh) {
  CImgU16 img(4, 1, 1);
  const uint16_t in[] = {100, 200, 299, 300};
  std::copy(in, in + 4, img.m_rows[0]);
  // The window 100..300 maps onto 0..255 with truncation: 200 gives 100 x 255 / 200 = 127.5, kept
  // as 127, and 299 gives 253.
  WindowImage(img, 255, 100, 300);
  EXPECT_EQ(std::vector<uint16_t>(img.m_rows[0], img.m_rows[0] + 4), (std::vector<uint16_t>{0, 127, 253, 255}));

  const uint16_t all[] = {0, 1, 40000, 65535};
  std::copy(all, all + 4, img.m_rows[0]);
  // Low equal to high makes the type's whole range the window, so with an output top of 65535
  // every unsigned value maps to itself.
  WindowImage(img, 65535, 0, 0);
  EXPECT_EQ(std::vector<uint16_t>(img.m_rows[0], img.m_rows[0] + 4), (std::vector<uint16_t>{0, 1, 40000, 65535}));

  CImgS16 s(4, 1, 1);
  const int16_t sv[] = {-1000, -500, 0, 1000};
  std::copy(sv, sv + 4, s.m_rows[0]);
  WindowImage(s, 255, -1000, 1000);
  EXPECT_EQ(std::vector<int16_t>(s.m_rows[0], s.m_rows[0] + 4), (std::vector<int16_t>{0, 63, 127, 255}));
  std::copy(sv, sv + 4, s.m_rows[0]);
  WindowImage(s, 255, 5, 5);  // the whole signed range: -32768..32767
  EXPECT_EQ(s.m_rows[0][2], (0 + 32768) * 255 / 65535);
}

TEST(RepackRows, WidenAndNarrowRoundTrip) {
  std::vector<uint8_t> buf(3 * 8, 0xEE);
  for (int i = 0; i < 15; ++i) buf[i] = static_cast<uint8_t>(i + 1);
  // Widens three packed 5-byte rows to an 8-byte stride within the same buffer, so row 1 now
  // begins at byte 8 with its first value 6. A result of 1 means success.
  ASSERT_EQ(RepackRows(buf.data(), 3, 8, 5, true), 1);
  EXPECT_EQ(buf[8], 6);
  EXPECT_EQ(buf[5], 0);  // pad bytes are zero
  ASSERT_EQ(RepackRows(buf.data(), 3, 8, 5, false), 1);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(buf[i], i + 1);
  for (int i = 15; i < 24; ++i) EXPECT_EQ(buf[i], 0);
}

TEST(RepackRows, HandlesRowsWiderThan16Bits) {
  // 21,845 colour pixels per row: 65,535 bytes packed, 65,536 aligned. Sizes must not wrap at 16 bits.
  const size_t narrow = 21845 * 3, wide = 65536, rows = 2;
  std::vector<uint8_t> buf(rows * wide, 0);
  for (size_t i = 0; i < rows * narrow; ++i) buf[i] = static_cast<uint8_t>(i % 251);
  ASSERT_EQ(RepackRows(buf.data(), rows, wide, narrow, true), 1);
  // Row 1's first byte came from packed index 65535, so it holds 65535 % 251. The byte before it
  // is row 0's single pad byte.
  EXPECT_EQ(buf[wide], static_cast<uint8_t>(narrow % 251));
  EXPECT_EQ(buf[wide - 1], 0);
  EXPECT_EQ(RepackRows(buf.data(), rows, 4, 8, true), 0);  // narrow wider than wide
}

TEST(ScaleFloatToUShort, ScalesAndRefusesNarrowOrNaNWindows) {
  const float src[] = {0.5f, 1.0f, -1.0f, NAN, 0.25f};
  uint16_t dst[5] = {1, 1, 1, 1, 1};
  float sum = -1;
  // 0.5 and 0.25 come out as 32768 and 16384, and 1.0 as the top value. -1 clamps to 0 and NaN
  // becomes 0. The sum 0.75 is 0.5 + 1 - 1 + 0.25, with NaN left out, and a result of 0 means
  // success here.
  ASSERT_EQ(ScaleFloatToUShort(src, dst, 5, 1, 1.0f, 0.0f, &sum), 0);
  EXPECT_EQ(dst[0], 32768);
  EXPECT_EQ(dst[1], 65535);
  EXPECT_EQ(dst[2], 0);
  EXPECT_EQ(dst[3], 0);
  EXPECT_EQ(dst[4], 16384);
  EXPECT_FLOAT_EQ(sum, 0.75f);
  uint16_t untouched[1] = {7};
  // A window of zero width, or one with a NaN bound, returns 2 and leaves the destination as it
  // was.
  EXPECT_EQ(ScaleFloatToUShort(src, untouched, 1, 1, 2.0f, 2.0f, nullptr), 2);
  EXPECT_EQ(ScaleFloatToUShort(src, untouched, 1, 1, NAN, 0.0f, nullptr), 2);
  EXPECT_EQ(untouched[0], 7);
}

TEST(FindFloatMinMax, FirstMaximumWinsAndNaNIsSkipped) {
  const float row[] = {NAN, 1, 5, 5, -2};
  float hi = 0, lo = 0;
  int32_t col = -1, r = -1;
  // NaN is skipped, and the first of the two 5s fixes the reported column at 2.
  ASSERT_EQ(FindFloatMinMax(row, 5, 1, &hi, &lo, &col, &r), 0);
  EXPECT_EQ(hi, 5);
  EXPECT_EQ(lo, -2);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(r, 0);
  const float nothing[] = {NAN, NAN};
  hi = lo = 42;
  EXPECT_EQ(FindFloatMinMax(nothing, 2, 1, &hi, &lo, nullptr, nullptr), 2);
  EXPECT_EQ(hi, 42);
}

TEST(FlipImage, BothFlagsTurnBy180Degrees) {
  // 3 x 3 colour pixels, stride 12 (padded); pixel bytes hold (row, column, channel).
  const int w = 3, h = 3, stride = 12;
  // 0xAB fills the three pad bytes of each 12-byte row, so the checks can see whether flipping
  // touched them.
  std::vector<uint8_t> buf(h * stride, 0xAB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) buf[y * stride + x * 3 + c] = static_cast<uint8_t>(100 * c + 10 * y + x);
  std::vector<uint8_t> turned = buf;
  // Both flags together give a 180-degree turn: pixel (y, x) comes from (h-1-y, w-1-x), with
  // channel order kept.
  FlipImage(turned.data(), true, true, 3, w, h, stride);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(turned[y * stride + x * 3 + c], buf[(h - 1 - y) * stride + (w - 1 - x) * 3 + c]);
  std::vector<uint8_t> mirrored = buf;
  // The first flag alone mirrors columns, so the first pixel of row 1 comes from column 2 at byte
  // offset 6.
  FlipImage(mirrored.data(), true, false, 3, w, h, stride);
  EXPECT_EQ(mirrored[1 * stride + 0], buf[1 * stride + 6]);  // the middle row is only mirrored
  EXPECT_EQ(mirrored[9], 0xAB);                               // padding untouched
}

TEST(RgbToGray, EveryModeAgainstNumpyIntegerArithmetic) {
  PK_REQUIRE_PYTHON("numpy");
  // All modes over a pseudo-random set of pixels, compared with the same formulas in numpy.
  std::vector<uint8_t> pixels(3 * 500);
  uint32_t s = 12345;
  for (auto& p : pixels) p = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
  pixels[0] = 255, pixels[1] = 0, pixels[2] = 0;  // (b, g, r) = (255, 0, 0)
  std::string ours;
  // Modes 0 and 6 give 0, and modes 1 to 3 pick red, green and blue from the blue-green-red bytes.
  // Modes 4 and 5 are weighted sums divided down with truncation.
  for (int mode = 0; mode <= 6; ++mode)
    for (size_t i = 0; i < pixels.size(); i += 3) ours += std::to_string(RgbToGray(&pixels[i], mode)) + " ";
  std::string hex;
  for (uint8_t p : pixels) hex += testing::PrintToString(int(p)) + ",";
  const auto result = testing_support::RunPython(R"(
import sys, numpy as np
p = np.array([int(v) for v in sys.argv[1].strip(',').split(',')], dtype=np.uint64).reshape(-1, 3)
b, g, r = p[:, 0], p[:, 1], p[:, 2]
z = np.zeros_like(b)
modes = [z, r, g, b, (7154*g + 2125*r + 721*b)//10000, (587*g + 299*r + 114*b)//1000, z]
print(' '.join(str(int(v)) for m in modes for v in m) + ' ')
)",
                                                 {hex});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The oracle's print adds a newline after the trailing space.
  EXPECT_EQ(ours + "\n", result.out);
  // Pixel 0 is pure blue: 721 x 255 / 10000 = 18 and 114 x 255 / 1000 = 29, both truncated.
  EXPECT_EQ(RgbToGray(pixels.data(), 4), 18);
  EXPECT_EQ(RgbToGray(pixels.data(), 5), 29);
  const uint8_t white[] = {255, 255, 255};
  // The weights sum to 10000 and to 1000, so white stays 255 in both weighted modes.
  EXPECT_EQ(RgbToGray(white, 4), 255);
  EXPECT_EQ(RgbToGray(white, 5), 255);
}
