// Loading a series into the document's 3D storage: 512 16-bit TIFF files of 1024 x 1024 (1 GiB, written
// once by the program's own TIFF writer) read from the page cache by ReadVolumeParallel on four reader
// threads, into an 8-bit volume in memory (through the display window) and into 16-bit pages. The
// reference is `cat` of the same files to /dev/null. Beside them, the peak resident memory that the
// in-memory load needs beyond the volume itself.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "formats/tiff.h"

extern char** environ;

namespace {

constexpr int kSlices = 512;
constexpr int kSize = 1024;
constexpr int64_t kSeriesBytes = int64_t{kSlices} * kSize * kSize * 2;

std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/pallaskop_bench_load";
}

std::string FileOf(int z) {
  char name[32];
  std::snprintf(name, sizeof name, "/s%04d.tif", z);
  return Folder() + name;
}

// The series, written when a file is missing.
bool EnsureSeries() {
  ::mkdir(Folder().c_str(), 0700);
  std::vector<uint16_t> pixels(size_t(kSize) * kSize);
  for (int z = 0; z < kSlices; ++z) {
    struct stat st {};
    if (::stat(FileOf(z).c_str(), &st) == 0 && st.st_size > kSize * kSize * 2) continue;
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 31 + size_t(z) * 977);
    int32_t err = 0;
    if (!WriteTiff(FileOf(z).c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), 2, kSize, kSize, 10.0f, 10.0f,
                   0, nullptr, nullptr, nullptr, &err))
      return false;
  }
  return true;
}

// The document as the open routine leaves it for this series.
CPallaskopDoc& Document() {
  static CPallaskopDoc doc;
  static bool described = false;
  if (!described) {
    doc.sFileName = FileOf(0);
    doc.nSeqDigits = 4;
    doc.iSeqFirst = 0;
    doc.iSeqStep = 1;
    doc.iSeqCount = kSlices;
    doc.iSrcWidth = doc.iSrcHeight = kSize;
    doc.imgInfo.biWidth = doc.imgInfo.biHeight = kSize;
    doc.imgInfo.biBitCount = 16;
    doc.iFileTypeOrig = doc.iFileType = kFileTif;
    doc.dsInfoOrig.iDatasetType = 10;
    doc.dsInfoOrig.iTotalSeq = kSlices;
    doc.dsInfoOrig.iSeqStep = 1;
    doc.dsInfoOrig.nBins = doc.dsInfoOrig.nFrames = 1;
    doc.fWindowLow = 1000;
    doc.fWindowHigh = 60000;
    doc.nWorkers = 4;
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
  state.SetBytesProcessed(int64_t(state.iterations()) * kSeriesBytes);
}

void BM_LoadSeries(benchmark::State& state) {
  if (!EnsureSeries()) return state.SkipWithError("the series could not be written");
  CPallaskopDoc& doc = Document();
  doc.memMain.CloseMapping();
  doc.pVolume = std::make_unique<VolumeBuffer>();
  const int64_t before = StatusBytes("VmRSS:");
  ResetPeakResident();
  if (!doc.pVolume->AllocateVolume(kSlices, kSize, kSize, 1, 0, 0, 0, kSize, kSize, kSlices, 1))
    return state.SkipWithError("no memory for the volume");
  doc.bVolumeInRam = 1;
  ReadSeries(state, doc);
  state.counters["MB"] = double(StatusBytes("VmHWM:") - before - doc.pVolume->SliceBytes() * kSlices) / 1e6;
  doc.pVolume.reset();
  doc.bVolumeInRam = 0;
}
BENCHMARK(BM_LoadSeries)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadSeriesPaged(benchmark::State& state) {
  if (!EnsureSeries()) return state.SkipWithError("the series could not be written");
  CPallaskopDoc& doc = Document();
  doc.pVolume.reset();
  doc.bVolumeInRam = 0;
  if (!doc.memMain.InitMemManager(kSlices, {kSize, kSize}, 1, 2, ""))
    return state.SkipWithError("the paged file could not be made");
  ReadSeries(state, doc);
  doc.memMain.CloseMapping();
}
BENCHMARK(BM_LoadSeriesPaged)->Unit(benchmark::kMillisecond)->UseRealTime();

// `cat` of the same files to /dev/null.
void BM_CatSeries(benchmark::State& state) {
  if (!EnsureSeries()) return state.SkipWithError("the series could not be written");
  std::vector<std::string> args{"cat"};
  for (int z = 0; z < kSlices; ++z) args.push_back(FileOf(z));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
        status != 0) {
      state.SkipWithError("cat failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetBytesProcessed(int64_t(state.iterations()) * kSeriesBytes);
}
BENCHMARK(BM_CatSeries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A document reads and writes its preferences: keep them out of the user's own.
  char config[] = "/tmp/pallaskop_bench_config_XXXXXX";
  if (::mkdtemp(config)) ::setenv("XDG_CONFIG_HOME", config, 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
