// Loading a series into the document's 3D storage: 512 16-bit TIFF files of 1024 x 1024 (1 GiB, written
// once by the program's own TIFF writer) read from the page cache by ReadVolumeParallel on four reader
// threads, into an 8-bit volume in memory (through the display window) and into 16-bit pages. The
// reference is `cat` of the same files to /dev/null. Beside them, the peak resident memory that the
// in-memory load needs beyond the volume itself.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "document_bench_main.h"
#include "series_document.h"
#include "tiff_series.h"

namespace {

constexpr int kSlices = 512;
constexpr int kSize = 1024;

const TiffSeries& Series() {
  static const TiffSeries series("pallaskop_bench_load", "s", kSlices, kSize);
  return series;
}

// The document as the open routine leaves it for this series.
CPallaskopDoc& Document() {
  static CPallaskopDoc doc;
  static bool described = false;
  if (!described) {
    DescribeTiffSeries(doc, Series(), kSize);
    MutableView(doc).fWindowLow = 1000;
    MutableView(doc).fWindowHigh = 60000;
    described = true;
  }
  return doc;
}

// Resident memory now and at its peak since the last reset, in bytes.
int64_t StatusBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key)) * 1024;
  return 0;
}

void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void ReadSeries(benchmark::State& state, CPallaskopDoc& doc) {
  for (auto _ : state) {
    if (doc.ReadVolumeParallel(0, kSlices - 1, 0, 255) != kSlices) return state.SkipWithError("the series was not read");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * Series().Bytes());
}

void BM_LoadSeries(benchmark::State& state) {
  if (!Series().Ensure()) return state.SkipWithError("the series could not be written");
  CPallaskopDoc& doc = Document();
  MutableDataset(doc).memMain.CloseMapping();
  MutableDataset(doc).pVolume = std::make_unique<VolumeBuffer>();
  const int64_t before = StatusBytes("VmRSS:");
  ResetPeakResident();
  if (!doc.Dataset().pVolume->AllocateVolume(kSlices, kSize, kSize, 1, 0, 0, 0, kSize, kSize, kSlices, 1))
    return state.SkipWithError("no memory for the volume");
  MutableDataset(doc).bVolumeInRam = 1;
  ReadSeries(state, doc);
  state.counters["MB"] = double(StatusBytes("VmHWM:") - before - doc.Dataset().pVolume->SliceBytes() * kSlices) / 1e6;
  MutableDataset(doc).pVolume.reset();
  MutableDataset(doc).bVolumeInRam = 0;
}
BENCHMARK(BM_LoadSeries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSeriesPaged(benchmark::State& state) {
  if (!Series().Ensure()) return state.SkipWithError("the series could not be written");
  CPallaskopDoc& doc = Document();
  MutableDataset(doc).pVolume.reset();
  MutableDataset(doc).bVolumeInRam = 0;
  if (!MutableDataset(doc).memMain.InitMemManager(kSlices, {kSize, kSize}, 1, 2, ""))
    return state.SkipWithError("the paged file could not be made");
  ReadSeries(state, doc);
  MutableDataset(doc).memMain.CloseMapping();
}
BENCHMARK(BM_LoadSeriesPaged)->Unit(benchmark::kMillisecond)->UseRealTime();

// `cat` of the same files to /dev/null.
void BM_CatSeries(benchmark::State& state) { Series().Cat(state); }
BENCHMARK(BM_CatSeries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunDocumentBenchmarks(argc, argv); }
