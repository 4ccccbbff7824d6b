// ApplyImageFilter runs the smoothing filters over the displayed rows (padding bytes included) as the
// filters would run on a copy of them; the selective median's bands run in parallel.
#include <gtest/gtest.h>

#include <vector>

#include "pane_fixtures.h"

namespace {

using pane_fixtures::AllPixels;
using pane_fixtures::MakePane;
using pane_fixtures::RandomSamples;

// The pane's result must equal running the same kernel passes times on a plain 8-bit copy of the
// whole pixel buffer.
TEST(PaneFilter, EveryKernelAsTheFilterOnACopy) {
  struct Case {
    SmoothingKernel kernel;
    int32_t size, passes;
  };
  for (const Case& c : {Case{kSmoothBoxCar, 2, 1}, Case{kSmoothMedian, 3, 2}, Case{kSmoothGauss3x3, 0, 1},
                        Case{kSmoothGauss5x5, 0, 2}, Case{kSmoothSelectiveMedian, 2, 1},
                        Case{kSmoothSelectiveMedian, 1, 3}}) {
    SCOPED_TRACE(int(c.kernel));
    // A 61-pixel 8-bit row is padded to 64 bytes, so the copy at 169 is 64 wide and the padding
    // bytes are filtered as pixels too.
    auto pane = MakePane(61, 45, 8);  // rows of 64 bytes
    // Each kernel gets its own seed, so the cases don't all filter the same noise.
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
    // The output must differ from the input, so a filter that did nothing could not pass.
    EXPECT_NE(AllPixels(*pane), pixels);
  }
}

TEST(PaneFilter, RefusedOnColourLayersAndEmptyPanes) {
  auto rgb = MakePane(8, 8, 24);
  rgb->dib.Pixels()[5] = 200;
  const auto before = AllPixels(*rgb);
  rgb->iSmoothKernel = kSmoothGauss3x3;
  // A 24-bit pane is refused, and the check at 184 shows its pixels are left as they were.
  EXPECT_FALSE(rgb->ApplyImageFilter());
  EXPECT_EQ(AllPixels(*rgb), before);
  auto layered = MakePane(8, 8, 8);
  layered->bLayerMode = 1;
  // A pane in layer mode and a pane with no bitmap are refused as well.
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
    // With size 0 these kernels still report success but change no byte.
    EXPECT_TRUE(zero->ApplyImageFilter());
    EXPECT_EQ(AllPixels(*zero), plain);
  }
}

}  // namespace
