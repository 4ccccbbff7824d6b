// What runs on several threads: ApplyImageFilter (the selective median's bands) and the blend of large
// images, which splits its rows into bands. Banded results equal those of the rows blended alone.
#include <gtest/gtest.h>

#include <vector>

#include "display/model/row_bands.h"
#include "pane_fixtures.h"

namespace {

using pane_fixtures::AllPixels;
using pane_fixtures::MakePane;
using pane_fixtures::RandomSamples;

// The same comparison with a filter run on a padded 64 x 45 copy, here covering the threaded
// selective-median bands.
TEST(PaneFilter, EveryKernelAsTheFilterOnACopy) {
  struct Case {
    SmoothingKernel kernel;
    int32_t size, passes;
  };
  for (const Case& c : {Case{kSmoothBoxCar, 2, 1}, Case{kSmoothMedian, 3, 2}, Case{kSmoothGauss3x3, 0, 1},
                        Case{kSmoothGauss5x5, 0, 2}, Case{kSmoothSelectiveMedian, 2, 1},
                        Case{kSmoothSelectiveMedian, 1, 3}}) {
    SCOPED_TRACE(int(c.kernel));
    auto pane = MakePane(61, 45, 8);  // rows of 64 bytes
    // The seed depends on the kernel, so each case filters different noise.
    const auto pixels = RandomSamples<uint8_t>(pane->dib.GetImageBytes(), 11 + c.kernel, 256);
    std::memcpy(pane->dib.Pixels(), pixels.data(), pixels.size());
    pane->iSmoothKernel = c.kernel;
    pane->iSmoothSize = c.size;
    pane->nSmoothPasses = c.passes;
    pane->fSmoothThreshold = 0.1f;
    ASSERT_TRUE(pane->ApplyImageFilter());

    CImg8 copy;
    copy.CopyFromBuffer(pixels.data(), ISize{64, 45}, 1);
    for (int32_t pass = 0; pass < c.passes; ++pass) copy.ApplyFilter(c.kernel, c.size, 0.1f);
    std::vector<uint8_t> expected;
    for (int32_t r = 0; r < 45; ++r) expected.insert(expected.end(), copy.m_rows[r], copy.m_rows[r] + 64);
    EXPECT_EQ(AllPixels(*pane), expected);
    // The pixels must differ from the input, or a no-op would pass.
    EXPECT_NE(AllPixels(*pane), pixels);
  }
}

TEST(PaneFilter, RefusedOnColourLayersAndEmptyPanes) {
  auto rgb = MakePane(8, 8, 24);
  rgb->dib.Pixels()[5] = 200;
  const auto before = AllPixels(*rgb);
  rgb->iSmoothKernel = kSmoothGauss3x3;
  EXPECT_FALSE(rgb->ApplyImageFilter());
  EXPECT_EQ(AllPixels(*rgb), before);
  auto layered = MakePane(8, 8, 8);
  layered->bLayerMode = 1;
  // Layer mode and an empty pane are refused like a 24-bit pane, and the check at 440 shows the
  // 24-bit pixels are not touched.
  EXPECT_FALSE(layered->ApplyImageFilter());
  ImagePaneModel empty;
  EXPECT_FALSE(empty.ApplyImageFilter());
  // Sizes of 0 leave box-car, median and selective median without effect.
  auto zero = MakePane(8, 8, 8);
  zero->dib.Pixels()[9] = 255;
  const auto plain = AllPixels(*zero);
  zero->iSmoothSize = 0;
  for (const SmoothingKernel k : {kSmoothBoxCar, kSmoothMedian, kSmoothSelectiveMedian}) {
    zero->iSmoothKernel = k;
    // A size of 0 reports success and leaves every byte unchanged.
    EXPECT_TRUE(zero->ApplyImageFilter());
    EXPECT_EQ(AllPixels(*zero), plain);
  }
}

// 1500 x 700 pixels is enough for BandCount to split the rows, which the test asserts before
// relying on it.
constexpr int32_t kW = 1500, kH = 700;  // large enough for several bands

// A blend pane of `rows` rows cut from the large layers at row `first`.
std::unique_ptr<ImagePaneModel> BlendPane(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int32_t first,
                                          int32_t rows) {
  auto pane = std::make_unique<ImagePaneModel>();
  // Both panes index the same full-size arrays, starting at row first. A 40-row part therefore
  // sees exactly the rows that the large pane blends at that position.
  const void* target[2] = {a.data() + size_t(first) * kW, b.data() + size_t(first) * kW};
  const void* reference[1] = {b.data() + size_t(first) * kW};
  EXPECT_TRUE(pane->LoadLayer(2, kW, rows, kLayer16, target, nullptr, false, true));
  EXPECT_TRUE(pane->LoadLayer(1, kW, rows, kLayer16, reference, nullptr, true, false));
  // Range, palette and weight are set the same way for every pane, so parts and the whole differ
  // only in their row count.
  pane->SetChannelRange(1000, 50000, 0, 255, 2, 50, false, nullptr);
  pane->SetChannelPalette(2, nullptr, 1, false);
  pane->SetChannelWeight(30, 2, false);
  // The 24-bit display bitmap is made after the layers are loaded: 1500 * 3 = 4500 bytes per row,
  // a multiple of 4, so the rows carry no padding.
  pane->dib.Create(ISize{kW, rows}, 24, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  pane->bRgb = 1;
  return pane;
}

TEST(PaneBands, LargeBlendEqualsItsRowsBlendedAlone) {
  ASSERT_GT(row_bands::BandCount(kH, kW), 1);
  const auto a = RandomSamples<uint16_t>(size_t(kW) * kH, 21, 65536);
  const auto b = RandomSamples<uint16_t>(size_t(kW) * kH, 22, 65536);
  for (const int32_t blendType : {0, 1, 2}) {
    SCOPED_TRACE(blendType);
    auto large = BlendPane(a, b, 0, kH);
    float scale = 1.7f;
    // scale is passed through a non-const pointer, so each call starts from its own 1.7.
    ASSERT_TRUE(large->BlendLayers(2, -1, &scale, blendType, 65535, 0, 60, nullptr, nullptr));
    const auto shown = pane_fixtures::PackedBitmap(*large);
    // The parts sit at the first rows, across the middle (kH / 2 - 3 to kH / 2 + 37) and at the
    // last 40 rows, so the checks span band edges wherever BandCount puts them.
    for (const int32_t first : {0, kH / 2 - 3, kH - 40}) {
      auto part = BlendPane(a, b, first, 40);
      float partScale = 1.7f;
      ASSERT_TRUE(part->BlendLayers(2, -1, &partScale, blendType, 65535, 0, 60, nullptr, nullptr));
      const auto expected = pane_fixtures::PackedBitmap(*part);
      // A part starting at row first begins first * 1500 * 3 bytes into the packed large bitmap,
      // and its bytes must match there exactly.
      const size_t offset = size_t(first) * kW * 3;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), shown.begin() + ptrdiff_t(offset))) << first;
    }
  }
}

}  // namespace
