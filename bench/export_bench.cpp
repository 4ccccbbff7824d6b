// Saving a loaded volume as a new dataset: a 1024 x 1024 x 512 16-bit volume in pages written by
// SaveVolumeOrthogonal as a transaxial TIFF series with its log (full window, no smoothing, four writer
// threads) into a fresh folder. References in the same run: `cp` of an equal-sized series written by the
// program's TIFF writer into a fresh folder of the same file system (a real copy, no shared extents),
// and tifffile writing the same volume as 512 files (bench/export_ref.py). Every side runs three times and
// compares its best run; each run starts untimed from a fresh folder and a sync, so that none of them pays
// for the write-back of what an earlier one (or the volume's own page file) left dirty.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "document_bench_main.h"
#include "series_document.h"
#include "tiff_series.h"
#include "voi_export/exports.h"

namespace {

constexpr int kSlices = 512;
constexpr int kSize = 1024;

const TiffSeries& Series() {
  static const TiffSeries series("pallaskop_bench_export", "s", kSlices, kSize);
  return series;
}

// The document with the volume in 16-bit pages, as after a paged load, shown through the full window.
CPallaskopDoc* Document() {
  static CPallaskopDoc doc;
  static bool ready = false;
  if (ready) return &doc;
  if (!Series().Ensure()) return nullptr;
  // The source's log, which the new log starts from.
  if (FILE* log = std::fopen((Series().Folder() + "/s.log").c_str(), "wb")) {
    std::fputs("[System]\r\nScanner=TARVOLT1172\r\n", log);
    std::fclose(log);
  }
  DescribeTiffSeries(doc, Series(), kSize);
  DatasetState& d = MutableDataset(doc);
  if (!d.memMain.InitMemManager(kSlices, {kSize, kSize}, 1, 2, "")) return nullptr;
  for (int32_t z = 0; z < kSlices; ++z) {
    MemPage page;
    if (!page.AttachPage(&d.memMain, z, 0, 0, 0)) return nullptr;
    for (int32_t y = 0; y < kSize; ++y)
      for (int32_t x = 0; x < kSize; ++x) page.m_plane16.Row(y)[x] = uint16_t((y * kSize + x) * 31 + z * 977);
  }
  d.ViewingMode = kView3D;
  d.b3DLoaded = 1;
  d.fPixelSizeX = d.fPixelSizeY = d.fPixelSizeZ = 10.0f;
  ViewState& v = MutableView(doc);
  v.fWindowLow = 0, v.fWindowHigh = 65535, v.iColorLow = 0, v.iColorHigh = 255, v.iColorType = 0, v.iGamma = 50;
  ready = true;
  return &doc;
}

void BM_ExportTraSeries(benchmark::State& state) {
  CPallaskopDoc* doc = Document();
  if (!doc) return state.SkipWithError("the volume could not be made");
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = FreshBenchFolder("pallaskop_bench_export_out");
    ::sync();
    state.ResumeTiming();
    if (!SaveVolumeOrthogonal(*doc, kSaveTransaxial, folder + "/e", kFileTif, -1, -1, 1, false, nullptr, 0))
      return state.SkipWithError("the export failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * Series().Bytes());
  FreshBenchFolder("pallaskop_bench_export_out");
}
BENCHMARK(BM_ExportTraSeries)->Apply(BestOfThreeSaves);

// `cp` of the series' files into a fresh folder of the same file system, followed by the flush of the
// file system that the export makes before its earlier files go.
void BM_CpSeries(benchmark::State& state) {
  if (!Series().EnsureWarm()) return state.SkipWithError("the series could not be written");
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = FreshBenchFolder("pallaskop_bench_export_cp");
    std::vector<std::string> args{"cp", "--reflink=never"};
    for (int z = 0; z < kSlices; ++z) args.push_back(Series().FileOf(z));
    args.push_back(folder);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::sync();
    state.ResumeTiming();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
        status != 0 || !FlushFileSystemOf(folder))
      return state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * Series().Bytes());
  FreshBenchFolder("pallaskop_bench_export_cp");
}
BENCHMARK(BM_CpSeries)->Apply(BestOfThreeSaves);

}  // namespace

int main(int argc, char** argv) { return RunDocumentBenchmarks(argc, argv); }
