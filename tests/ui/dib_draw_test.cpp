/*
 * Checks DrawDib by painting CDib bitmaps into a canvas pre-filled with kBackground and comparing
 * each pixel with a value worked out by hand. The cases cover enlarging by repeating pixels,
 * shrinking by area-weighted averages taken after the colour table lookup, source rectangles
 * counted from the lower-left corner, painter translation and clipping, source areas that reach
 * past the bitmap, each supported bit depth, the shadow buffer seen through a colour map window,
 * and a bitmap without pixels. ColourIndexed, IndexColour and At let each case fill a bitmap and
 * predict its colours. At uses top-down picture coordinates even though the bitmap stores its rows
 * bottom-up.
 */
#include "ui/dib_draw.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A canvas pixel still equal to this colour after drawing was not touched by DrawDib; the expected
// drawn colours in these cases differ from it.
constexpr QRgb kBackground = 0xFF123456;

// The bitmap drawn into a fresh canvas filled with kBackground.
QImage Drawn(CDib& dib, QSize canvas, IPoint destination, ISize destinationSize, IPoint source = {},
             ISize sourceSize = {}, const std::function<void(QPainter&)>& prepare = {}) {
  // RGB32 makes pixel() return opaque 0xffRRGGBB values, so results compare directly with qRgb and
  // kBackground.
  QImage image(canvas, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter painter(&image);
  // Runs before DrawDib so that any translation or clip it sets applies to the drawing.
  if (prepare) prepare(painter);
  // DrawDib returns 1 when it drew; the last case shows it returns 0 for a bitmap without pixels.
  EXPECT_EQ(DrawDib(dib, painter, destination, destinationSize, source, sourceSize), 1);
  // Ends painting before the image is returned, so the copy holds everything that was drawn.
  painter.end();
  return image;
}

// An 8-bit bitmap whose colour table gives index i the colour (i, 255 - i, 3 i) as red, green, blue.
void ColourIndexed(CDib& dib, int32_t width, int32_t height) {
  dib.Create(ISize{width, height}, 8, 0, 0, 255, -1, -1, -1, 0, nullptr);
  std::vector<RgbQuad> table(256);
  // The table entries are stored blue, green, red, reserved, which is why IndexColour puts i in
  // red. uint8_t(3 * i) wraps, so for example i = 100 gives a blue of 300 - 256 = 44.
  for (int i = 0; i < 256; ++i) table[size_t(i)] = RgbQuad{uint8_t(3 * i), uint8_t(255 - i), uint8_t(i), 0};
  ASSERT_EQ(dib.SetPalette(256, table.data()), 1);
}

// Uses the same wrapped blue as the table, so i = 255 gives qRgb(255, 0, 253).
QRgb IndexColour(int i) { return qRgb(i, 255 - i, uint8_t(3 * i)); }

// Pixel (x, y) of the picture, y counted from the top; the bitmap stores the bottom row first.
uint8_t& At(CDib& dib, int x, int y, int channel = 0) {
  // Bytes per pixel, which is meaningful for the 8, 24 and 32-bit bitmaps these helpers touch.
  const int bytes = dib.Header()->biBitCount / 8;
  // Flips y into storage order. With height 2, picture row 0 is stored row 1. GetRowBytes supplies
  // the padded row stride.
  return dib.Pixels()[size_t(dib.Header()->biHeight - 1 - y) * dib.GetRowBytes() + size_t(x * bytes + channel)];
}

}  // namespace

// A 3 x 2 bitmap drawn at (1, 1) as 6 x 4 turns each source pixel into a 2 x 2 block.
TEST(DrawDib, EnlargingRepeatsPixelsInBlocks) {
  CDib dib;
  ColourIndexed(dib, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) At(dib, x, y) = uint8_t(40 * y + 10 * x + 5);
  const QImage out = Drawn(dib, QSize(8, 6), IPoint{1, 1}, ISize{6, 4});
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 7 && y >= 1 && y < 5;
      // For example, canvas (4, 3) maps to source column (4 - 1) / 2 = 1 and row (3 - 1) / 2 = 1,
      // so it shows index 40 + 10 + 5 = 55.
      const QRgb expected = inside ? IndexColour(40 * ((y - 1) / 2) + 10 * ((x - 1) / 2) + 5) : kBackground;
      EXPECT_EQ(out.pixel(x, y), expected) << x << "," << y;
    }
}

TEST(DrawDib, HalvingAveragesEachBlockInColour) {
  // Averages are taken after the colour table: indices 0 and 255 average to grey-ish (127/128, ...),
  // not to the colour of index 127.
  CDib indexed;
  ColourIndexed(indexed, 4, 2);
  // Rows are given in picture order, top row first.
  const uint8_t indices[2][4] = {{0, 255, 10, 20}, {255, 0, 30, 41}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) At(indexed, x, y) = indices[y][x];
  // 4 x 2 into 2 x 1: each output pixel averages one 2 x 2 block.
  const QImage out = Drawn(indexed, QSize(2, 1), IPoint{0, 0}, ISize{2, 1});
  // Adding 2 before dividing by 4 rounds halves upward.
  const auto mean = [](std::array<int, 4> v) { return (v[0] + v[1] + v[2] + v[3] + 2) / 4; };
  // Block 0 averages red (0 + 255 + 255 + 0 + 2) / 4 = 128, green 128, and blue from the wrapped
  // 253: (506 + 2) / 4 = 127.
  EXPECT_EQ(out.pixel(0, 0), qRgb(mean({0, 255, 255, 0}), mean({255, 0, 0, 255}), mean({0, 765 & 255, 765 & 255, 0})));
  // Block 1 gives red (101 + 2) / 4 = 25, green (919 + 2) / 4 = 230 and blue (303 + 2) / 4 = 76.
  EXPECT_EQ(out.pixel(1, 0), qRgb(mean({10, 20, 30, 41}), mean({245, 235, 225, 214}), mean({30, 60, 90, 123})));

  CDib colour;
  // A 24-bit bitmap needs no table; At's channel argument picks the byte within the pixel.
  colour.Create(ISize{4, 4}, 24, 0, 0, 255, -1, -1, -1, 0, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c) At(colour, x, y, c) = uint8_t(17 * x + 61 * y + 83 * c + (x * y) % 3);
  const QImage half = Drawn(colour, QSize(2, 2), IPoint{0, 0}, ISize{2, 2});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      std::array<int, 3> sum{};
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) sum[size_t(c)] += At(colour, 2 * x + k % 2, 2 * y + k / 2, c);
      // Channel 0 is the first stored byte, blue, and channel 2 is red, so sum[2] supplies qRgb's
      // red.
      EXPECT_EQ(half.pixel(x, y), qRgb((sum[2] + 2) / 4, (sum[1] + 2) / 4, (sum[0] + 2) / 4)) << x << "," << y;
    }
}

TEST(DrawDib, UnevenShrinkWeighsPixelsByTheAreaTheyCover) {
  // The reference values come from a numpy script, so this case needs Python with numpy.
  PK_REQUIRE_PYTHON("numpy");
  // 7 x 5 grey pixels into 3 x 2: every output pixel is the area-weighted mean of what it covers.
  CDib dib;
  dib.Create(ISize{7, 5}, 8, 0, 0, 255, -1, -1, -1, 0, nullptr);
  std::vector<RgbQuad> ramp(256);
  // A grey ramp makes each index its own grey level, so qGray of the output compares directly with
  // the averaged index.
  for (int i = 0; i < 256; ++i) ramp[size_t(i)] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  dib.SetPalette(256, ramp.data());
  std::string values;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      // The multipliers spread the values so that wrong weights would show up in the result.
      At(dib, x, y) = uint8_t((37 * x + 91 * y * y) % 256);
      // Values are listed row-major from the top row, matching reshape(5, 7) in the script.
      values += std::to_string(At(dib, x, y)) + " ";
    }
  const QImage out = Drawn(dib, QSize(3, 2), IPoint{0, 0}, ISize{3, 2});
  // weights(n, m) gives output d the interval [d n / m, (d + 1) n / m) and weighs each source
  // pixel by its overlap with it. For 7 into 3, output 0 takes pixels 0 and 1 fully and a third of
  // pixel 2, divided by 7 / 3. The printed 2 x 3 result is row-major.
  const auto oracle = testing_support::RunPython(R"(
import sys
import numpy as np
v = np.array(sys.argv[1].split(), dtype=float).reshape(5, 7)
def weights(n, m):
    w = np.zeros((m, n))
    for d in range(m):
        a, b = d * n / m, (d + 1) * n / m
        for p in range(n):
            w[d, p] = max(0.0, min(b, p + 1) - max(a, p))
    return w / w.sum(axis=1, keepdims=True)
print(' '.join(str(x) for x in (weights(5, 2) @ v @ weights(7, 3).T).ravel()))
)",
                                                 {values});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  std::istringstream expected(oracle.out);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      double e = 0;
      expected >> e;
      // A tolerance of 0.6 allows for the drawn value being rounded to an integer.
      EXPECT_NEAR(qGray(out.pixel(x, y)), e, 0.6) << x << "," << y;
    }
}

TEST(DrawDib, ShadowIsWindowedWhenPainted) {
  CDib dib;
  dib.Create(ISize{3, 1}, 24, 0, 0, 255, -1, -1, -1, 0, nullptr);
  // The shadow holds 3 bytes per pixel here. Each pixel gets the same value in all three bytes.
  uint8_t* shadow = dib.Shadow();
  ASSERT_NE(shadow, nullptr);
  const uint8_t values[3] = {10, 15, 20};
  for (int x = 0; x < 3; ++x) std::memset(shadow + 3 * x, values[x], 3);
  // The expectations show the window from 10 to 20 stretched over 0 to 255, with 15 landing at
  // 127.
  dib.SetColorMap(10, 20, kKeepColorMapType, -1, nullptr);
  const QImage out = Drawn(dib, QSize(3, 1), IPoint{0, 0}, ISize{3, 1});
  EXPECT_EQ(out.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(out.pixel(1, 0), qRgb(127, 127, 127));
  EXPECT_EQ(out.pixel(2, 0), qRgb(255, 255, 255));
}

TEST(DrawDib, SourceAreaCountsFromTheLowerLeftCorner) {
  CDib dib;
  ColourIndexed(dib, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) At(dib, x, y) = uint8_t(10 * y + x);
  // Source (1, 0) of size 2 x 2 is the bottom two rows (picture rows 2 and 3), columns 1 and 2.
  const QImage out = Drawn(dib, QSize(2, 2), IPoint{0, 0}, ISize{2, 2}, IPoint{1, 0}, ISize{2, 2});
  // The top destination row shows the upper source row, picture row 2, and column 1.
  EXPECT_EQ(out.pixel(0, 0), IndexColour(21));
  EXPECT_EQ(out.pixel(1, 0), IndexColour(22));
  EXPECT_EQ(out.pixel(0, 1), IndexColour(31));
  EXPECT_EQ(out.pixel(1, 1), IndexColour(32));
}

TEST(DrawDib, OnlyWhatThePainterShowsIsDrawn) {
  CDib dib;
  ColourIndexed(dib, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) At(dib, x, y) = uint8_t(10 * y + x);
  // A 4x zoom of which a translated, clipped painter shows a 3 x 2 piece: the pixels there are those
  // of the zoom, the rest of the canvas is untouched.
  const QImage out = Drawn(dib, QSize(10, 10), IPoint{-5, -3}, ISize{16, 16}, {}, {}, [](QPainter& p) {
    // Logical point (0, 0) lands on canvas pixel (2, 1).
    p.translate(2, 1);
    // The clip is in logical coordinates: logical x 1 to 3 and y 2 to 3, which is canvas x 3 to 5
    // and y 3 to 4.
    p.setClipRect(QRect(1, 2, 3, 2));
  });
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const int lx = x - 2, ly = y - 1;  // logical
      const bool shown = lx >= 1 && lx < 4 && ly >= 2 && ly < 4;
      // Logical lx falls in zoom column (lx + 5) / 4. For example, canvas (3, 3) is logical (1,
      // 2), which gives column 1 and row 5 / 4 = 1, so index 11.
      const QRgb expected = shown ? IndexColour(10 * ((ly + 3) / 4) + (lx + 5) / 4) : kBackground;
      EXPECT_EQ(out.pixel(x, y), expected) << x << "," << y;
    }
}

TEST(DrawDib, SourcePixelsOutsideTheBitmapAreNotDrawn) {
  CDib dib;
  ColourIndexed(dib, 2, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) At(dib, x, y) = uint8_t(100 + 10 * y + x);
  // Source x from -1 to 3 over 8 destination pixels: destination columns 0, 1, 6 and 7 lie outside.
  const QImage out = Drawn(dib, QSize(8, 2), IPoint{0, 0}, ISize{8, 2}, IPoint{-1, 0}, ISize{4, 2});
  for (int x = 0; x < 8; ++x) {
    // Each source pixel covers 8 / 4 = 2 destination columns. Columns 2 and 3 show source x 0
    // (index 100), and columns 4 and 5 show x 1.
    const QRgb expected = x < 2 || x >= 6 ? kBackground : IndexColour(100 + (x - 2) / 2);
    EXPECT_EQ(out.pixel(x, 0), expected) << x;
  }
}

TEST(DrawDib, EveryDepthShowsItsColours) {
  const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
  struct Case {
    int32_t bits;
    std::vector<uint8_t> row;  // the first row in memory
    std::array<QRgb, 3> shown;
  };
  // The expectations show that 1-bit pixels read from the most significant bit with 1 as white,
  // 4-bit pixels take the high nibble first, and 16-bit words are little-endian 5-5-5 with 31
  // shown as 255. 24 and 32-bit pixels are blue, green, red, and the fourth byte is ignored.
  const std::vector<Case> cases = {
      {1, {0b10100000}, {white, black, white}},
      {4, {0x0F, 0x80}, {black, IndexColour(15), IndexColour(8)}},
      {8, {7, 255, 200}, {IndexColour(7), IndexColour(255), IndexColour(200)}},
      {16, {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C}, {qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 0, 0)}},
      {24, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {qRgb(3, 2, 1), qRgb(6, 5, 4), qRgb(9, 8, 7)}},
      {32, {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99}, {qRgb(3, 2, 1), qRgb(6, 5, 4), qRgb(9, 8, 7)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    CDib dib;
    dib.Create(ISize{3, 1}, c.bits, 0, 0, 255, -1, -1, -1, 0, nullptr);
    // Only the indexed depths here get a table; 1-bit relies on what Create sets up.
    if (c.bits == 4 || c.bits == 8) {
      std::vector<RgbQuad> table(256);
      for (int i = 0; i < 256; ++i) table[size_t(i)] = RgbQuad{uint8_t(3 * i), uint8_t(255 - i), uint8_t(i), 0};
      // Making index 0 black lets the 4-bit case tell nibble 0 apart from IndexColour(0), which is
      // green.
      table[0] = RgbQuad{};
      // The 4-bit table takes only the first 16 entries.
      dib.SetPalette(c.bits == 4 ? 16 : 256, table.data());
    }
    // With a height of 1, the first stored row is the whole picture.
    std::memcpy(dib.Pixels(), c.row.data(), c.row.size());
    const QImage out = Drawn(dib, QSize(3, 1), IPoint{0, 0}, ISize{3, 1});
    for (int x = 0; x < 3; ++x) EXPECT_EQ(out.pixel(x, 0), c.shown[size_t(x)]) << x;
  }
}

TEST(DrawDib, IndicesBeyondTheTableShowBlack) {
  CDib dib;
  dib.Create(ISize{2, 1}, 8, 0, 0, 255, -1, -1, -1, 0, nullptr);
  // RgbQuad{50, 60, 70} is blue 50, green 60, red 70, hence qRgb(70, 60, 50).
  const std::vector<RgbQuad> sixteen(16, RgbQuad{50, 60, 70, 0});
  dib.SetPalette(16, sixteen.data());
  dib.Pixels()[0] = 15;
  // 16 is the first index past a 16-entry table.
  dib.Pixels()[1] = 16;
  const QImage out = Drawn(dib, QSize(2, 1), IPoint{0, 0}, ISize{2, 1});
  EXPECT_EQ(out.pixel(0, 0), qRgb(70, 60, 50));
  EXPECT_EQ(out.pixel(1, 0), qRgb(0, 0, 0));
}

TEST(DrawDib, NothingToDrawWithoutPixels) {
  CDib dib;
  QImage image(4, 4, QImage::Format_RGB32);
  QPainter painter(&image);
  // A default-constructed CDib has no pixels, so DrawDib reports 0.
  EXPECT_EQ(DrawDib(dib, painter, IPoint{0, 0}, ISize{4, 4}, IPoint{}, ISize{}), 0);
}
