// The 3D primitives on volume sizes the viewer meets.
//
// Oblique cuts: one 2048 x 2048 slice through the centre of a 1024 x 1024 x 512 8-bit volume, turned by
// Euler angles (t, t, 0) for t = 0, 30 and 45 degrees, trilinear, on one thread; and a 5-plane mean slab
// at 30 degrees. imaging3d_ref.py samples the same planes with scipy.ndimage.map_coordinates(order=1).
//
// Paged memory: 1 GiB in 1024 pages of 1024 x 1024 bytes, filled from a 1 GiB source by 4 threads that
// attach, copy and detach page after page, against one memcpy of the same 1 GiB into memory that was
// touched before. The steady figure refills a volume whose pages are in the page cache; the first fill
// of a fresh file is reported as a figure of its own, since it pays for every new page of memory.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "imaging/oblique_slice.h"
#include "imaging/orientation_frame.h"
#include "imaging/paged_memory.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 1024, kDepth = 512;
constexpr int32_t kOut = 2048;

const VolumeBuffer& Volume() {
  static VolumeBuffer* volume = [] {
    auto* v = new VolumeBuffer(kDepth, kWidth, kHeight, 4, 0, 0, 0, 0, 0, 0, 1);
    for (int32_t z = 0; z < kDepth; ++z)
      for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = v->Row<uint8_t>(y, z);
        for (int32_t x = 0; x < kWidth; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 13 + z * 29);
      }
    return v;
  }();
  return *volume;
}

struct Plane {
  Vector3 centre, u, v;
};

Plane PlaneAt(float degrees) {
  const VolumeBuffer& vol = Volume();
  OrientationFrame frame;
  frame.SetEulerAngles(degrees, degrees, 0);
  return {{vol.m_centreX, vol.m_centreY, vol.m_centreZ}, frame.xAxis, frame.yAxis};
}

void BM_ObliqueSlice(benchmark::State& state, float degrees) {
  const VolumeBuffer& vol = Volume();
  const Plane plane = PlaneAt(degrees);
  std::vector<uint8_t> out(size_t{kOut} * kOut);
  const ISize size{kOut, kOut};
  for (auto _ : state) {
    if (!ExtractObliqueSlice(vol, plane.centre, plane.u, plane.v, out.data(), &size, nullptr, nullptr, 1, 1, 1,
                             nullptr))
      state.SkipWithError("cut refused");
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ObliqueSlab(benchmark::State& state, float degrees) {
  const VolumeBuffer& vol = Volume();
  const Plane plane = PlaneAt(degrees);
  std::vector<uint8_t> out(size_t{kOut} * kOut);
  const ISize size{kOut, kOut};
  for (auto _ : state) {
    if (!ExtractObliqueSlab(vol, plane.centre, plane.u, plane.v, out.data(), &size, nullptr, nullptr, 1, 1, 1,
                            nullptr, 5, 0))
      state.SkipWithError("slab refused");
    benchmark::DoNotOptimize(out.data());
  }
}

constexpr int32_t kPages = 1024;
constexpr int32_t kPageSide = 1024;
constexpr size_t kPageBytes = size_t{kPageSide} * kPageSide;
constexpr size_t kVolumeBytes = kPageBytes * kPages;

const std::vector<uint8_t>& Source() {
  static const std::vector<uint8_t> source = [] {
    std::vector<uint8_t> s(kVolumeBytes);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 31 + (i >> 20));
    return s;
  }();
  return source;
}

// What a loader does with every slice: attach the page for writing, copy the rows in, detach.
bool FillPages(MemManager& manager, const std::vector<uint8_t>& source, int threads) {
  std::atomic<int32_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      MemPage page;
      for (int32_t n = next.fetch_add(1); n < kPages; n = next.fetch_add(1)) {
        if (!page.AttachPage(&manager, n, 0, 0, 0)) {
          ok = false;
          return;
        }
        const uint8_t* slice = source.data() + size_t(n) * kPageBytes;
        for (int32_t y = 0; y < kPageSide; ++y)
          std::memcpy(page.m_plane8.m_rows[y], slice + size_t(y) * kPageSide, kPageSide);
        page.DetachPage();
      }
    });
  }
  for (auto& w : workers) w.join();
  return ok;
}

void BM_PagedFill(benchmark::State& state) {
  const auto& source = Source();
  MemManager manager;
  if (!manager.InitMemManager(kPages, {kPageSide, kPageSide}, 4, 1, "")) {
    state.SkipWithError("no paged volume");
    return;
  }
  FillPages(manager, source, 4);  // the pages come into the page cache once
  for (auto _ : state)
    if (!FillPages(manager, source, 4)) state.SkipWithError("attach failed");
}

void BM_PagedFirstFill(benchmark::State& state) {
  const auto& source = Source();
  for (auto _ : state) {
    MemManager manager;
    if (!manager.InitMemManager(kPages, {kPageSide, kPageSide}, 4, 1, "") || !FillPages(manager, source, 4))
      state.SkipWithError("paged volume failed");
    state.PauseTiming();
    manager.CloseMapping();
    state.ResumeTiming();
  }
}

void BM_Memcpy(benchmark::State& state) {
  const auto& source = Source();
  std::vector<uint8_t> target(kVolumeBytes, 1);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kVolumeBytes);
    benchmark::DoNotOptimize(target.data());
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_ObliqueSlice, 0deg, 0.0f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ObliqueSlice, 30deg, 30.0f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ObliqueSlice, 45deg, 45.0f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ObliqueSlab, 5planes_30deg, 30.0f)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PagedFill)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PagedFirstFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
