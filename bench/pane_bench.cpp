// The display bytes of an image pane from a 2048 x 2048 16-bit slice: the contrast window with gamma 50
// (ApplyContrast), and the blend of two such layers (BlendLayers of one 16-bit channel per layer, blend
// type 1, automatic scale). pane_ref.py computes the same bytes with numpy in the same run: the window
// through a 65536-entry table built with the float32 formula, and for the blend the same look-ups,
// palette colours, float32 accumulation and scaling.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "display/model/image_pane_model.h"

namespace {

constexpr int32_t kSide = 2048;
constexpr uint16_t kLow = 1000, kHigh = 50000;

// Must match the patterns of pane_ref.py.
uint16_t Sample(int64_t x, int64_t y, int64_t a, int64_t b) { return uint16_t((x * a + y * b + (x * y) % 65521) % 65536); }

std::vector<uint16_t> Slice(int64_t a, int64_t b) {
  std::vector<uint16_t> slice(size_t(kSide) * kSide);
  for (int64_t y = 0; y < kSide; ++y)
    for (int64_t x = 0; x < kSide; ++x) slice[size_t(y * kSide + x)] = Sample(x, y, a, b);
  return slice;
}

void BM_Display16BitGamma(benchmark::State& state) {
  ImagePaneModel pane;
  pane.dib.Create(ISize{kSide, kSide}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  pane.AllocSourceImage(2);
  const std::vector<uint16_t> slice = Slice(7919, 104729);
  pane.SetImageData(slice.data(), kSide, kSide, kSide, 2, kLow, kHigh, false, 50);
  for (auto _ : state) {
    pane.ApplyContrast(kLow, kHigh, 50, 0, 0, 0);
    benchmark::DoNotOptimize(pane.dib.Pixels());
  }
}

void BM_BlendTwoLayers(benchmark::State& state) {
  ImagePaneModel pane;
  const std::vector<uint16_t> target = Slice(7919, 104729), reference = Slice(104729, 7919);
  const void* targetImages[1] = {target.data()};
  const void* referenceImages[1] = {reference.data()};
  pane.LoadLayer(1, kSide, kSide, 2, targetImages, nullptr, false, true);
  pane.LoadLayer(1, kSide, kSide, 2, referenceImages, nullptr, true, false);
  pane.SetChannelRange(kLow, kHigh, 0, 255, 0, 50, false, nullptr);
  pane.SetChannelRange(kLow, kHigh, 0, 255, 0, 50, true, nullptr);
  pane.dib.Create(ISize{kSide, kSide}, 24, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  pane.bRgb = 1;
  for (auto _ : state) {
    float scale = 0;
    if (!pane.BlendLayers(2, -1, &scale, 1, 65535, 0, 50, nullptr, nullptr)) state.SkipWithError("blend refused");
    benchmark::DoNotOptimize(pane.dib.Pixels());
  }
}

}  // namespace

BENCHMARK(BM_Display16BitGamma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlendTwoLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
