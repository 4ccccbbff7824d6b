// The raw intensity curve of image-based sorting as the user waits for it: the ROI sums of 2000 projections
// of 1024 x 1024 16-bit TIFF (0.09 degrees apart, four benchmark steps 60 degrees apart, a 400 x 300
// rectangle), each file opened once for its directory and only the ROI window of its pixels, from the page
// cache. The series is written once under $TMPDIR and kept for later runs, as tiff_series.h does; the reference
// (gating_ref.py) reads the same files with tifffile and sums the same windows with numpy.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/tiff.h"
#include "projection_tools/gating/intensity_curve.h"
#include "tiff_series.h"

namespace {

constexpr int kSide = 1024;
constexpr int kProjections = 2000;

const TiffSeries& Series() {
  static const TiffSeries series("pallaskop-gating-bench", "proj", kProjections, kSide);
  return series;
}

GatingRoiList BenchList() {
  GatingScan scan;
  scan.positions = kProjections;
  scan.rotationStep = 0.09f;
  scan.pixelSizeMm = 0.05f;
  scan.width = scan.height = kSide;
  scan.frames = 1;
  GatingRoiList list;
  ConfigureGatingRoiList(list, scan, 60.0f, 20.0f, 15.0f, 0);  // 400 x 300 pixels
  // The ROI follows a moving organ: the steps' corners differ.
  for (int32_t s = 0; s < list.NrStep; ++s) {
    list.pStepX[static_cast<size_t>(s)] = 200 + 40 * s;
    list.pStepY[static_cast<size_t>(s)] = 300 + 25 * s;
  }
  return list;
}

void BM_IntensityCurve(benchmark::State& state) {
  if (!Series().Ensure()) {
    state.SkipWithError("cannot write the series");
    return;
  }
  const GatingRoiList list = BenchList();
  if (list.NrStep != 4 || list.iRoiWidth != 400 || list.iRoiHeight != 300) {
    state.SkipWithError("unexpected layout");
    return;
  }
  const WindowReader read = [](int32_t p, int32_t, const IPoint& origin, const ISize& size, uint16_t* window,
                               std::string& reason) {
    // As the document reads a projection: one open, the size checked against the first image's.
    const std::string path = Series().FileOf(p);
    int32_t err = 0;
    if (!ReadTiffOfSize(path.c_str(), reinterpret_cast<uint8_t*>(window), 2, kSide, kSide, 16, &origin, &size,
                        &err)) {
      reason += "read failed\n";
      return false;
    }
    return true;
  };
  std::vector<float> sums;
  std::string reason;
  // Warm: the files were just written, or read by an earlier run; the first pass brings them all into the
  // page cache, as the reference's best of three runs has them.
  static const bool warmed = RetrieveRoiSums(list, read, {}, sums, reason) == 0;
  if (!warmed) {
    state.SkipWithError(reason.c_str());
    return;
  }
  for (auto _ : state) {
    if (RetrieveRoiSums(list, read, {}, sums, reason) != 0) {
      state.SkipWithError(reason.c_str());
      return;
    }
    benchmark::DoNotOptimize(sums.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kProjections * 400 * 300 * 2);
}
BENCHMARK(BM_IntensityCurve)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(false)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
