// The 2D image operations on a 4096 x 4096 16-bit slice, the size a pane or an export filters.
//
// Selective median (threshold 0.02) and median filter over 5 x 5 windows (half-width 2) with the mirrored
// border, the selective median on 1 and on 8 bands; Gaussian 5x5 and bilinear rotation by 30 degrees
// on the band workers. imaging2d_ref.py times OpenCV's median, Gaussian and rotation on the same slice
// in the same run. Every iteration filters a fresh copy of the slice; making the copy is not timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

#include "imaging/image.h"

namespace {

constexpr int32_t kSide = 4096;

// Must match the pattern of imaging2d_ref.py.
const CImg16& Slice() {
  static const CImg16* slice = [] {
    auto* image = new CImg16(kSide, kSide, 4);
    for (int64_t y = 0; y < kSide; ++y)
      for (int64_t x = 0; x < kSide; ++x)
        image->m_rows[y][x] = uint16_t((x * 7919 + y * 104729 + (x * y) % 65521) % 65536);
    return image;
  }();
  return *slice;
}

void Run(benchmark::State& state, const std::function<void(CImg16&)>& operation) {
  CImg16 image = Slice();
  for (auto _ : state) {
    state.PauseTiming();
    image.CopyImage(Slice());
    state.ResumeTiming();
    operation(image);
    benchmark::DoNotOptimize(image.m_rows[0]);
  }
}

void BM_SelectiveMedian(benchmark::State& state, int32_t bands) {
  Run(state, [bands](CImg16& image) {
    int32_t status = 0;
    image.SelectiveMedian(2, 2, false, bands, nullptr, &status, 0.02f, nullptr);
  });
}

void BM_MedianFilter(benchmark::State& state) {
  Run(state, [](CImg16& image) { image.MedianFilter(2, 2, false, nullptr, 0); });
}

void BM_Gauss5x5(benchmark::State& state) {
  Run(state, [](CImg16& image) { image.GaussFilter(kGaussCode5x5, false, nullptr); });
}

void BM_Rotate(benchmark::State& state, double degrees) {
  Run(state, [degrees](CImg16& image) { image.RotateImage(degrees, 1, 1, 1.0f, false, nullptr, false); });
}

}  // namespace

BENCHMARK_CAPTURE(BM_SelectiveMedian, 1band, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SelectiveMedian, 8bands, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MedianFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gauss5x5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Rotate, 30deg, 30.0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
