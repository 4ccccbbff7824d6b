// Recognising a dataset in a large folder: 10000 projection images scan0000.tif .. scan9999.tif with
// their log beside 10000 cross-sections scan_rec0000.bmp .. (20000 images), the layout that
// bench/recognition_ref.py lists with os.scandir and fnmatch. Recognition reads the folder once for the
// sequence scan and every companion, then the first image's header and the log.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dataset/recognition.h"
#include "dataset/sequence_scan.h"
#include "formats/bmp.h"
#include "formats/tiff.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace {

constexpr int kSeriesLength = 10000;

std::string Numbered(const char* format, int n) {
  char name[64];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

class LargeFolder {
 public:
  LargeFolder() {
    std::string templ = platform::JoinPath(platform::DefaultTempFolder(), "pk_bench_recognition_XXXXXX");
    if (!::mkdtemp(templ.data())) return;
    folder_ = templ;
    const std::vector<uint8_t> pixels(16 * 16, 90);
    int32_t err = 0;
    const std::string tif = Path("scan0000.tif"), bmp = Path("scan_rec0000.bmp");
    if (!WriteTiff(tif.c_str(), pixels.data(), 1, 16, 16, 10, 10, 0, nullptr, nullptr, nullptr, &err) ||
        !WriteBmp(bmp.c_str(), pixels.data(), 16, 16, 10, 10, 256, nullptr, nullptr, &err, 1))
      return;
    platform::WriteWholeFile(Path("scan.log"),
                             "[System]\r\nScanner=TARVOLT1172A\r\n[Acquisition]\r\nUse 360 Rotation=NO\r\n"
                             "Rotation Step (deg)=0.036\r\nObject to Source (mm)=120.5\r\n");
    const auto logWritten = std::chrono::steady_clock::now();
    Copies(tif, "scan%04d.tif");
    Copies(bmp, "scan_rec%04d.bmp");
    // A dataset as a user opens it: written well before. (A log changed within the last seconds is read
    // again at every call, as its time stamps cannot yet tell a second change from the first.)
    std::this_thread::sleep_until(logWritten + std::chrono::milliseconds(3100));
    ready_ = true;
  }
  ~LargeFolder() {
    if (folder_.empty()) return;
    for (const platform::FoundFile& f : platform::FindFiles(folder_, "*")) ::unlink(Path(f.name).c_str());
    ::rmdir(folder_.c_str());
  }
  bool Ready() const { return ready_; }
  std::string Path(const std::string& name) const { return platform::JoinPath(folder_, name); }

 private:
  void Copies(const std::string& source, const char* format) {
    std::string bytes;
    platform::ReadWholeFile(source, bytes);
    for (int n = 1; n < kSeriesLength; ++n) platform::WriteWholeFile(Path(Numbered(format, n)), bytes);
  }

  std::string folder_;
  bool ready_ = false;
};

LargeFolder& Folder() {
  static LargeFolder folder;
  return folder;
}

void Identify20k(benchmark::State& state) {
  if (!Folder().Ready()) return state.SkipWithError("could not make the folder");
  const std::string path = Folder().Path("scan0100.tif");
  for (auto _ : state) {
    DatasetInfo info;
    std::string messages;
    AcquisitionRecord acquisition;
    const int32_t result = IdentifyDataset(path, &info, messages, 1, &acquisition, nullptr, nullptr, 4, 1);
    if (result != 1 || info.iDatasetType != kDatasetShadow || info.iTotalSeq != kSeriesLength)
      return state.SkipWithError("recognition gave another result");
  }
}

void Scan20k(benchmark::State& state) {
  if (!Folder().Ready()) return state.SkipWithError("could not make the folder");
  const std::string path = Folder().Path("scan_rec0100.bmp");
  for (auto _ : state) {
    int32_t count = 0, step = 0, first = 0;
    if (ScanSequenceRange(path, &count, &step, &first, nullptr, nullptr, nullptr, 4) != kSeriesLength)
      return state.SkipWithError("the scan gave another count");
  }
}

}  // namespace

BENCHMARK(Identify20k)->Name("identify_20k")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Scan20k)->Name("scan_20k")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
