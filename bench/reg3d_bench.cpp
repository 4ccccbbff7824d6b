// The 3D registration's projections as the user waits for them: UpdateViews in the "MIP view" kind of a
// 256^3 16-bit target turned z-x-z (30, 20, 10), which cuts every slice of the turned volume and keeps
// the maxima along the three axes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "registration/model/reg3d_session.h"

namespace {

constexpr int kN = 256;

// The target and the reference: one 16-bit channel each, sample (x * 7 + y * 13 + z * 29) * 37.
void Fill(reg3d::Reg3DSession& s) {
  s.common = std::make_unique<ImgDscp>();
  s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
  for (int side : {reg3d::kTarget, reg3d::kReference}) {
    auto ch = std::make_unique<reg3d::RegChannel>();
    ImgDscp& v = ch->image.dscp;
    v.width = v.height = v.NrSlice = kN;
    v.elementKind = 2;
    v.rowBytes = 2 * kN;
    v.centreX = v.centreY = kN / 2.0f;
    v.pixelSizeX = v.pixelSizeY = v.pixelSizeZ = 0.01f;
    ch->memory = platform::OwnedBlock(size_t(kN) * kN * kN * 2);
    auto* p = reinterpret_cast<uint16_t*>(ch->memory.Data());
    for (int z = 0; z < kN; ++z)
      for (int y = 0; y < kN; ++y)
        for (int x = 0; x < kN; ++x) *p++ = uint16_t((x * 7 + y * 13 + z * 29) * 37);
    ch->image.pMemory = ch->memory.Data();
    s.side[side].files[0] = "/bench/x_0000.tif";
    s.side[side].channels[0] = std::move(ch);
    s.side[side].state = 101;
  }
  s.commonMatrix = true;
  s.cursor = {kN / 2, kN / 2, kN / 2};
  s.viewKind = reg3d::kMipView;
  s.regTransform = RegTransform{0, 0, 0, 30, 20, 10, 1, 1, 1};
  s.AllocateViewBuffers();
}

void BM_MipTurned(benchmark::State& state) {
  reg3d::Reg3DSession s(nullptr);
  Fill(s);
  std::string messages;
  for (auto _ : state) {
    s.tarViewsStale = true;
    s.refViewsStale = false;
    if (!s.UpdateViews(messages, nullptr, nullptr, nullptr)) state.SkipWithError("projection failed");
    benchmark::DoNotOptimize(s.viewBuffers[reg3d::kTarget][0][reg3d::kViewXY].data());
  }
}

}  // namespace

BENCHMARK(BM_MipTurned)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
