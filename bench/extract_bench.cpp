// The three registration views of a 256^3 8-bit volume in memory, turned 30 degrees about a tilted axis
// (z-x-z Euler angles 45, 30, -45: the axis (1, 1, 0) / sqrt 2), on one thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "document/pallaskop_doc.h"

namespace {

constexpr int kSize = 256;

std::vector<uint8_t> MakeVolume() {
  std::vector<uint8_t> v(size_t(kSize) * kSize * kSize);
  size_t i = 0;
  for (int z = 0; z < kSize; ++z)
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) v[i++] = uint8_t(x * 7 + y * 13 + z * 29);
  return v;
}

void BM_RotatedVolume(benchmark::State& state) {
  std::vector<uint8_t> block = MakeVolume();
  Image3D image;
  image.dscp = ImgDscp{kSize, kSize, kSize, kSize, 1, kSize * 0.5f, kSize * 0.5f, 0, 1, 1, 1};
  image.pMemory = block.data();
  CPallaskopDoc doc(nullptr);
  const RegTransform turn{0, 0, 0, 45, 30, -45};
  std::vector<uint8_t> tra(size_t(kSize) * kSize), cor(tra.size()), sag(tra.size());
  std::atomic<int32_t> progress{0}, cancel{0};
  std::string messages;
  const Vector3 centre(kSize * 0.5f, kSize * 0.5f, kSize * 0.5f);
  for (auto _ : state) {
    const int32_t ok = doc.ExtractRotatedVolume(image, messages, centre, OrientationFrame{}, &turn, tra.data(),
                                                cor.data(), sag.data(), &progress, &cancel, nullptr);
    if (!ok) state.SkipWithError("cut failed");
    benchmark::DoNotOptimize(tra.data());
  }
}

}  // namespace

BENCHMARK(BM_RotatedVolume)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
