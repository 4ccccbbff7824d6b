// Cutting the three displayed slices (TRA, COR and SAG through the centre) of a 1024 x 1024 x 512
// volume with the document's extraction, as navigation does: the 8-bit volume in memory on 4 workers,
// the SAG slice alone on 1 worker, and the 16-bit pages (one whole-file mapping, warm) on 4 workers.
// The panes only take the slices. extract_ref.py copies the same planes of the same arrays into
// contiguous numpy arrays. Beside the cuts, the SAG column walked plainly on one thread: the cut's bound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <cstdint>
#include <atomic>
#include <memory>
#include <string>

#include "../tests/document/recording_host.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 1024, kDepth = 512;
constexpr uint16_t kX = kWidth / 2, kY = kHeight / 2, kZ = kDepth / 2;

// The samples of both volumes, as extract_ref.py builds them.
uint16_t Sample(int32_t x, int32_t y, int32_t z) { return uint16_t(x * 7 + y * 13 + z * 29); }

struct Viewer {
  RecordingHost host;
  std::unique_ptr<CPallaskopDoc> doc;

  Viewer() {
    ::setenv("XDG_CONFIG_HOME", "/tmp/pallaskop-bench-extract", 1);  // keeps the user's preferences out
    doc = std::make_unique<CPallaskopDoc>(&host);
    MutableDataset(*doc).iVolWidth = kWidth, MutableDataset(*doc).iVolHeight = kHeight,
    MutableDataset(*doc).iSlicesLoaded = kDepth;
    MutableDataset(*doc).b3DLoaded = 1;
    MutableDataset(*doc).ViewingMode = kView3D;
    MutableView(*doc).fWindowLow = 0, MutableView(*doc).fWindowHigh = 65535;
  }
};

Viewer& InMemory() {
  static Viewer* viewer = [] {
    auto* v = new Viewer;
    MutableDataset(*v->doc).pVolume = std::make_unique<VolumeBuffer>();
    VolumeBuffer& volume = *v->doc->Dataset().pVolume;
    volume.AllocateVolume(kDepth, kWidth, kHeight, 4, 0, 0, 0, kWidth, kHeight, kDepth, 1);
    for (int32_t z = 0; z < kDepth; ++z)
      for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = volume.Row<uint8_t>(y, z);
        for (int32_t x = 0; x < kWidth; ++x) row[x] = uint8_t(Sample(x, y, z));
      }
    MutableDataset(*v->doc).bVolumeInRam = 1;
    return v;
  }();
  return *viewer;
}

Viewer& InPages() {
  static Viewer* viewer = [] {
    auto* v = new Viewer;
    MemManager& pages = MutableDataset(*v->doc).memMain;
    if (!pages.InitMemManager(kDepth, {kWidth, kHeight}, 4, 2, "")) return v;
    // The viewer lives to the end of the program; its 1 GiB page file must not outlive it.
    static MemManager* const kept = &pages;
    std::atexit([] { kept->CloseMapping(); });
    for (int32_t z = 0; z < kDepth; ++z) {
      MemPage page;
      if (!page.AttachPage(&pages, z, 0, 0, 0)) break;
      for (int32_t y = 0; y < kHeight; ++y) {
        uint16_t* row = page.m_plane16.Row(y);
        for (int32_t x = 0; x < kWidth; ++x) row[x] = Sample(x, y, z);
      }
    }
    return v;
  }();
  return *viewer;
}

void Cut(benchmark::State& state, Viewer& viewer, uint8_t workers, bool three) {
  CPallaskopDoc& doc = *viewer.doc;
  doc.SetWorkerCount(workers);
  for (auto _ : state) {
    if (!doc.UpdateOrthoViewsParallel(kX, kY, kZ, three, three, 1, 0)) state.SkipWithError("cut failed");
    state.PauseTiming();
    viewer.host.calls.clear();
    state.ResumeTiming();
  }
}

// The bound of the one-worker SAG cut: the same column of the volume in memory walked by the benchmark's
// own thread with the plain strided loop numpy's copy runs (one byte per row, each in a cache line of its
// own; no worker, no hand-over). One processor keeps only so many cache misses in flight: the cut and
// numpy's copy both wait on that, and this shows how near each comes to it.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noinline, optimize("no-tree-vectorize")))
#endif
void WalkColumn(const VolumeBuffer& volume, int32_t x, uint8_t* out) {
  const int64_t stride = volume.m_stride;
  for (int32_t z = 0; z < kDepth; ++z) {
    const uint8_t* at = volume.Row<uint8_t>(0, z) + x;
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#endif
    for (int32_t y = 0; y < kHeight; ++y, at += stride) *out++ = *at;
  }
}

void BM_SagColumnWalk(benchmark::State& state) {
  const VolumeBuffer& volume = *InMemory().doc->Dataset().pVolume;
  std::vector<uint8_t> out(size_t(kHeight) * kDepth);
  for (auto _ : state) {
    WalkColumn(volume, kX, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ThreeViewsMemory4Workers(benchmark::State& state) { Cut(state, InMemory(), 4, true); }
void BM_SagMemory1Worker(benchmark::State& state) { Cut(state, InMemory(), 1, false); }
void BM_ThreeViewsPaged4Workers(benchmark::State& state) { Cut(state, InPages(), 4, true); }

}  // namespace

// The cuts are scored as extract_ref.py scores numpy's copies: the best of five means, each over 0.2 s of
// repeated cuts.
void BestOfFiveMeans(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(5)->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_ThreeViewsMemory4Workers)->Apply(BestOfFiveMeans);
BENCHMARK(BM_SagMemory1Worker)->Apply(BestOfFiveMeans);
BENCHMARK(BM_SagColumnWalk)->Apply(BestOfFiveMeans);
BENCHMARK(BM_ThreeViewsPaged4Workers)->Apply(BestOfFiveMeans);

// The three registration views of a 256^3 8-bit volume in memory, turned 30 degrees about a tilted axis
// (z-x-z Euler angles 45, 30, -45: the axis (1, 1, 0) / sqrt 2), on one thread.
namespace {

constexpr int kRotatedSize = 256;

std::vector<uint8_t> MakeRotatedVolume() {
  std::vector<uint8_t> v(size_t(kRotatedSize) * kRotatedSize * kRotatedSize);
  size_t i = 0;
  for (int z = 0; z < kRotatedSize; ++z)
    for (int y = 0; y < kRotatedSize; ++y)
      for (int x = 0; x < kRotatedSize; ++x) v[i++] = uint8_t(x * 7 + y * 13 + z * 29);
  return v;
}

void BM_RotatedVolume(benchmark::State& state) {
  std::vector<uint8_t> block = MakeRotatedVolume();
  Image3D image;
  image.dscp = ImgDscp{kRotatedSize, kRotatedSize, kRotatedSize, kRotatedSize, 1, kRotatedSize * 0.5f, kRotatedSize * 0.5f, 0, 1, 1, 1};
  image.pMemory = block.data();
  CPallaskopDoc doc(nullptr);
  const RegTransform turn{0, 0, 0, 45, 30, -45};
  std::vector<uint8_t> tra(size_t(kRotatedSize) * kRotatedSize), cor(tra.size()), sag(tra.size());
  std::atomic<int32_t> progress{0}, cancel{0};
  std::string messages;
  const Vector3 centre(kRotatedSize * 0.5f, kRotatedSize * 0.5f, kRotatedSize * 0.5f);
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
