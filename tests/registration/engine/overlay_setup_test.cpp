// The overlay set-up's per-slice operations on small images whose results can be worked out by hand:
// the slice position and its blending, the edge rules of the sampling, the 16-to-8-bit window and the
// three ways of combining layers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "registration/engine/overlay_setup.h"

namespace {

// A 3 x 2 secondary mapped onto an equal primary grid without rotation or zoom.
OverlaySetup PlainSetup(uint16_t width = 3, uint16_t height = 2) {
  OverlaySetup o{};
  o.NrSecondary = 1;
  o.SecondaryBytes = 1;
  o.PrimaryWidth = o.SecondaryWidth = width;
  o.PrimaryHeight = o.SecondaryHeight = height;
  o.SecondaryFirst = 10;
  o.SecondaryCount = 3;
  o.ZoomX = o.ZoomY = o.ZoomZ = 1.0f;
  return o;
}

const std::vector<uint8_t> kFrameA = {0, 100, 200, 50, 150, 250};
const std::vector<uint8_t> kFrameB = {200, 200, 200, 200, 200, 200};

TEST(OverlayResample, IdentityReproducesTheSecondaryInBothPixelTypes) {
  OverlaySetup o = PlainSetup();
  o.PrimaryCentreX = o.SecondaryCentreX = 1.5f;
  o.PrimaryCentreY = o.SecondaryCentreY = 1.0f;
  std::vector<uint8_t> out(6, 7);
  ASSERT_TRUE(o.ResampleSlice(out.data(), 10, kFrameA.data(), kFrameB.data()));
  EXPECT_EQ(out, kFrameA);
  const std::vector<uint16_t> wide = {0, 1000, 65535, 3, 40000, 12345};
  std::vector<uint16_t> wideOut(6);
  ASSERT_TRUE(o.ResampleSlice(wideOut.data(), -1, wide.data(), nullptr));
  EXPECT_EQ(wideOut, wide);
}

// Slice position d = (t - ShiftZ) / ZoomZ over the series [10, 13): blended between frame A and B by
// its fraction, A alone on the last slice and for a negative time, refused outside.
TEST(OverlayResample, SlicePositionBlendsOrRefuses) {
  struct Case {
    int32_t time;
    float shiftZ;
    bool ok;
    uint8_t firstPixel;  // A is 0 there, B 200
  };
  const Case cases[] = {
      {10, 0.0f, true, 0},      // on slice 10, fraction 0
      {11, 0.25f, true, 150},   // d = 10.75: 0 x 0.25 + 200 x 0.75
      {12, -0.5f, true, 0},     // d = 12.5, the last slice: not blended
      {-1, 0.5f, true, 0},      // a single frame
      {9, 0.0f, false, 0},      // before the first number
      {13, 0.0f, false, 0},     // at the end
      {10, 0.5f, false, 0},     // d = 9.5
  };
  for (const Case& c : cases) {
    OverlaySetup o = PlainSetup();
    o.ShiftZ = c.shiftZ;
    std::vector<uint8_t> out(6, 0x77);
    EXPECT_EQ(o.ResampleSlice(out.data(), c.time, kFrameA.data(), kFrameB.data()), c.ok) << c.time;
    EXPECT_EQ(out[0], c.ok ? c.firstPixel : 0x77) << c.time << ": a refused slice leaves the output alone";
    std::vector<uint8_t> layers(6, 0x77);
    o.NrSecondary = 1;
    // The channel mapping always tests the range, also for a negative time.
    EXPECT_EQ(o.ResampleSliceToChannel(layers.data(), c.time, kFrameA.data(), kFrameB.data(), 0),
              c.ok && c.time >= 0)
        << c.time;
  }
}

// Half-pixel shifts put every sample between four source pixels: bilinear inside, linear along the last
// row and column, the bottom-right pixel's own value; a whole-pixel shift moves the last row and column
// out of the source, where the output stays 0.
TEST(OverlayResample, EdgeRulesOfTheSampling) {
  OverlaySetup o = PlainSetup();
  o.ShiftX = o.ShiftY = 0.5f;
  std::vector<uint8_t> out(6);
  ASSERT_TRUE(o.ResampleSlice(out.data(), -1, kFrameA.data(), nullptr));
  EXPECT_EQ(out, (std::vector<uint8_t>{75, 175, 225, 100, 200, 250}));
  o.ShiftX = o.ShiftY = 1.0f;
  ASSERT_TRUE(o.ResampleSlice(out.data(), -1, kFrameA.data(), nullptr));
  EXPECT_EQ(out, (std::vector<uint8_t>{150, 250, 0, 0, 0, 0}));

  // The channel mapping writes its channel only where the source is hit.
  o.NrSecondary = 2;
  std::vector<uint8_t> layers(12, 9);
  ASSERT_TRUE(o.ResampleSliceToChannel(layers.data(), 10, kFrameA.data(), nullptr, 1));
  EXPECT_EQ(layers, (std::vector<uint8_t>{9, 150, 9, 250, 9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_FALSE(o.ResampleSliceToChannel(layers.data(), 10, kFrameA.data(), nullptr, 2)) << "no such channel";
}

TEST(OverlayWindow, CutsSixteenBitsToBytesInPlace) {
  struct Case {
    uint16_t low, high, value;
    uint8_t expected;
  };
  const Case cases[] = {
      {1000, 2000, 999, 0},   {1000, 2000, 1000, 0},     {1000, 2000, 1500, 127},
      {1000, 2000, 2000, 255}, {1000, 2000, 65535, 255}, {500, 500, 32768, 127},  // low >= high: 0..65535
      {700, 300, 65535, 255},  {0, 1, 1, 255},             {0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    uint16_t buffer[3] = {c.value, 0, c.value};
    Window16To8(buffer, 3, c.low, c.high);
    uint8_t bytes[3];
    std::memcpy(bytes, buffer, 3);
    EXPECT_EQ(bytes[0], c.expected) << c.low << ".." << c.high << " " << c.value;
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], c.expected) << "the third value is read before its bytes are overwritten";
  }
}

TEST(OverlayWindow, ExtractWindowsSixteenBitFramesOnceWhenTheyAreOneBuffer) {
  OverlaySetup o = PlainSetup(2, 1);
  o.SecondaryBytes = 2;
  uint16_t frame[2] = {1500, 3000};
  std::vector<uint8_t> layers(2);
  auto* bytes = reinterpret_cast<uint8_t*>(frame);
  ASSERT_TRUE(o.ExtractTransformedSecondary(layers.data(), 0, bytes, 1000, 2000, bytes, 11));
  EXPECT_EQ(layers, (std::vector<uint8_t>{127, 255}));
}

// One secondary of colour red (0x00RRGGBB as the table's little-endian word) over a 5 x 1 primary.
struct ComposeFixture {
  OverlaySetup o = PlainSetup(5, 1);
  uint32_t colours[2] = {0x00FF0000, 0x0000FF00};
  std::vector<uint8_t> rgb = std::vector<uint8_t>(16, 0xAA);  // a row of 15 bytes padded to 16

  ComposeFixture() {
    o.PrimaryBytes = 1;
    o.Weight[0] = 4;
    o.Weight[1] = 4;
    o.Weight[2] = 4;
  }
  std::vector<uint8_t> Pixel(size_t u) const { return {rgb[3 * u], rgb[3 * u + 1], rgb[3 * u + 2]}; }
};

TEST(OverlayCompose, WithoutPrimaryTheModeIsIgnoredAndWeightsScale) {
  for (uint8_t mode : {kCombineOverlay, kCombineRegulate}) {
    ComposeFixture f;
    f.o.CombineMode = mode;
    f.o.Weight[1] = 2;  // a gain of 2 over the colour's share
    const uint8_t layers[5] = {100, 0, 255, 1, 2};
    ASSERT_TRUE(f.o.ComposeRgb(f.rgb.data(), 16, layers, nullptr, f.colours, nullptr));
    EXPECT_EQ(f.Pixel(0), (std::vector<uint8_t>{0, 0, 200}));  // blue, green, red
    EXPECT_EQ(f.Pixel(1), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(f.Pixel(2), (std::vector<uint8_t>{0, 0, 255})) << "saturates";
    EXPECT_EQ(f.Pixel(4), (std::vector<uint8_t>{0, 0, 4}));
    EXPECT_EQ(f.rgb[15], 0) << "the row's padding is cleared";
  }
}

TEST(OverlayCompose, OverlayWithEqualWeightsIsTheMeanOfTheColouredLayers) {
  ComposeFixture f;
  f.o.NrSecondary = 2;
  for (uint8_t& w : f.o.Weight) w = 1;
  const uint8_t layers[10] = {255, 0, 0, 255, 0, 0, 255, 255, 90, 30};
  const uint8_t primary[5] = {255, 255, 0, 0, 30};
  ASSERT_TRUE(f.o.ComposeRgb(f.rgb.data(), 16, layers, primary, f.colours, nullptr));
  EXPECT_EQ(f.Pixel(0), (std::vector<uint8_t>{85, 85, 170}));  // (white + red + black) / 3
  EXPECT_EQ(f.Pixel(1), (std::vector<uint8_t>{85, 170, 85}));  // (white + black + green) / 3
  EXPECT_EQ(f.Pixel(3), (std::vector<uint8_t>{0, 85, 85}));    // red and green without primary
  EXPECT_EQ(f.Pixel(4), (std::vector<uint8_t>{10, 20, 40}));   // (30 white + 90 red + 30 green) / 3
}

TEST(OverlayCompose, RegulateScalesByThePrimaryAndWritesMasks) {
  struct Case {
    uint8_t w0, w1, p, v;
    std::vector<uint8_t> pixel;  // blue, green, red
    uint8_t mask;
  };
  const Case cases[] = {
      {4, 4, 64, 100, {63, 63, 163}, 100},  // Q = 1, P = 1: 16320 + 25500 red, / 256
      {4, 4, 0, 200, {0, 0, 0}, 0},         // a black primary pixel stays black, no mask
      {4, 0, 64, 0, {15, 15, 15}, 0},       // no secondary weight: the primary's share is a quarter
      {0, 4, 200, 0, {49, 49, 49}, 0},      // primary weight 0: a quarter of the primary ...
      {0, 4, 64, 100, {15, 15, 115}, 0},    // ... plus the secondaries, and no masks
      {4, 4, 255, 255, {254, 254, 255}, 255},
  };
  for (const Case& c : cases) {
    ComposeFixture f;
    f.o.PrimaryWidth = f.o.SecondaryWidth = 1;
    f.o.CombineMode = kCombineRegulate;
    f.o.Weight[0] = c.w0;
    f.o.Weight[1] = c.w1;
    uint8_t mask = 0x55;
    ASSERT_TRUE(f.o.ComposeRgb(f.rgb.data(), 4, &c.v, &c.p, f.colours, &mask));
    EXPECT_EQ(f.Pixel(0), c.pixel) << int(c.w0) << " " << int(c.w1) << " " << int(c.p) << " " << int(c.v);
    EXPECT_EQ(mask, c.mask) << int(c.w0) << " " << int(c.w1) << " " << int(c.p) << " " << int(c.v);
  }
}

TEST(OverlayCompose, RowsFollowTheStrideAndBadSetUpsAreRefused) {
  ComposeFixture f;
  f.o.PrimaryHeight = f.o.SecondaryHeight = 2;
  f.rgb.assign(32, 0xAA);
  const uint8_t layers[10] = {0, 0, 0, 0, 0, 255, 0, 0, 0, 0};
  ASSERT_TRUE(f.o.ComposeRgb(f.rgb.data(), 16, layers, nullptr, f.colours, nullptr));
  EXPECT_EQ(f.rgb[16 + 2], 255) << "pixel (0, 1) starts the second row at the stride";
  EXPECT_EQ(f.rgb[15], 0);
  EXPECT_EQ(f.rgb[31], 0);
  EXPECT_FALSE(f.o.ComposeRgb(f.rgb.data(), 14, layers, nullptr, f.colours, nullptr)) << "stride below a row";
  f.o.NrSecondary = 0;
  EXPECT_FALSE(f.o.ComposeRgb(f.rgb.data(), 16, layers, nullptr, f.colours, nullptr));
  f.o.NrSecondary = 9;
  EXPECT_FALSE(f.o.ComposeRgb(f.rgb.data(), 16, layers, nullptr, f.colours, nullptr));
}

}  // namespace
