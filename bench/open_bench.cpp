// Opening a reconstructed series for 3D viewing as File-Open does: 512 16-bit TIFF files of 1024 x 1024
// (1 GiB, written once by the program's own TIFF writer into this group's own temporary folder with the
// reconstruction log beside them, and read once before the runs), from the call of OpenDataset until the
// volume is loaded and the three slices through its centre are cut and handed to the panes, with the
// reader and extraction workers the program gives its document. The host records the calls and takes
// the slices without copying them; it answers "Update_Image_View" as the view does, by moving the point
// of interest there. The reference is `cat` of the same files to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "../tests/document/recording_host.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/prompt_service.h"
#include "document_bench_main.h"
#include "tiff_series.h"

namespace {

constexpr int kSlices = 512;
constexpr int kSize = 1024;

const TiffSeries& Series() {
  static const TiffSeries series("pallaskop_bench_open", "open", kSlices, kSize);
  return series;
}

// The series with the log that makes it a reconstructed dataset.
bool EnsureDataset() {
  if (!Series().EnsureWarm()) return false;
  std::ofstream log(Series().Folder() + "/open.log");
  log << "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n";
  return bool(log);
}

struct Viewer {
  RecordingHost host;
  RecordingSubscriber events;
  std::unique_ptr<CPallaskopDoc> doc;

  Viewer() {
    doc = std::make_unique<CPallaskopDoc>(&host);
    doc->Subscribe(&events);
    doc->SetWorkerCount(MachineWorkerCount());  // as the program gives its document
    doc->EditPrefs([](Preferences& p) { p.sTempDir = Series().Folder(); });
  }
  ~Viewer() { doc->Unsubscribe(&events); }
  int HandOvers() { return events.SlicesCutCount(); }
};

// keepInMemory: the preference "Keep 3D data in memory if possible" (off by default: 16-bit pages in a
// temporary file; on: the 8-bit volume in memory).
void Open(benchmark::State& state, bool keepInMemory) {
  if (!EnsureDataset()) return state.SkipWithError("the series could not be written");
  platform::PromptScript noQuestions;  // a question would be answered by nobody: it fails the run instead
  Viewer viewer;
  CPallaskopDoc& doc = *viewer.doc;
  doc.SetKeepInMemory(keepInMemory);
  const std::string first = Series().FileOf(0);
  for (auto _ : state) {
    const int before = viewer.HandOvers();
    const int32_t result = doc.OpenDataset(first.c_str(), 1, 0, 4, false, false);
    state.PauseTiming();
    if (result != kOpenDone || !doc.Dataset().b3DLoaded ||
        doc.Dataset().iSlicesLoaded * doc.Dataset().iResizeZ < kSlices || viewer.HandOvers() - before < 3 ||
        doc.View().iPoiZ != (doc.Dataset().iSlicesLoaded - 1) / 2) {
      state.SkipWithError("the dataset was not opened with its three centre slices");
      break;
    }
    state.SetLabel(std::string(doc.Dataset().bVolumeInRam ? "in memory" : "paged") + ", resize " +
                   std::to_string(doc.Dataset().iResizeX) + "," + std::to_string(doc.Dataset().iResizeY) + "," +
                   std::to_string(doc.Dataset().iResizeZ));
    viewer.host.calls.clear();
    doc.DeleteContents();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * Series().Bytes());
}
void BM_Open3D(benchmark::State& state) { Open(state, false); }
void BM_Open3DInMemory(benchmark::State& state) { Open(state, true); }
BENCHMARK(BM_Open3D)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Open3DInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

// `cat` of the same files to /dev/null.
void BM_CatSeries(benchmark::State& state) { Series().Cat(state); }
BENCHMARK(BM_CatSeries)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return RunDocumentBenchmarks(argc, argv); }
