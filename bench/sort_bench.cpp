// Sorting projections into gated datasets as the user waits for it, against `cp` of the same source files
// into an empty folder in the same run, followed by the flush of the file system the sort's commit makes.
// The series are written once under $TMPDIR and kept for later runs (as tiff_series.h does); the page
// cache is warm, and every iteration starts from an empty output folder (emptied outside the timing, for
// both sides).
//  - list mode: 4 frames x 500 positions of 512 x 512 16-bit TIFF into 4 gates, each frame in its own gate,
//    so the sort reads and writes as many bytes as `cp`;
//  - continuous: 2000 projections carrying the angle tag into 4 gates (copies).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/save_sources.h"
#include "formats/tiff.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "projection_tools/gating/gating_sort.h"
#include "tiff_series.h"

extern char** environ;

namespace {

constexpr int kSide = 512;
constexpr int kFrames = 4, kPositions = 500, kProjections = 2000;

std::string Root() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/pallaskop-sort-bench";
}
std::string ListFile(int f, int p) {
  char name[64];
  std::snprintf(name, sizeof name, "/lm~%04d~%04d.tif", f, p);
  return Root() + name;
}
std::string ContinuousFile(int p) {
  char name[64];
  std::snprintf(name, sizeof name, "/ct%04d.tif", p);
  return Root() + name;
}
std::string Out() { return Root() + "/out"; }

bool WriteOnce(const std::string& path, int seed, const float* angle) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && st.st_size > int64_t{kSide} * kSide * 2) return true;
  std::vector<uint16_t> pixels(size_t(kSide) * kSide);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t(i * 31 + size_t(seed) * 977);
  int32_t err = 0;
  return WriteTiff(path.c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), 2, kSide, kSide, 10.0f, 10.0f, 0,
                   nullptr, nullptr, nullptr, &err, nullptr, false, 0, 0, nullptr, angle) == 1;
}

bool EnsureSeries() {
  static const bool ready = [] {
    ::mkdir(Root().c_str(), 0700);
    ::mkdir(Out().c_str(), 0700);
    const std::string log = "[Acquisition]\r\nNumber Of Files=2000\r\nRotation Step (deg)=0.090000\r\n";
    if (platform::WriteWholeFile(Root() + "/lm.log", log) != 0 || platform::WriteWholeFile(Root() + "/ct.log", log) != 0)
      return false;
    for (int f = 0; f < kFrames; ++f)
      for (int p = 0; p < kPositions; ++p)
        if (!WriteOnce(ListFile(f, p), f * kPositions + p, nullptr)) return false;
    for (int p = 0; p < kProjections; ++p) {
      const float angle = 0.09f * float(p);
      if (!WriteOnce(ContinuousFile(p), p, &angle)) return false;
    }
    return true;
  }();
  return ready;
}

void EmptyOut() {
  for (const platform::FoundFile& f : platform::FindFiles(Out(), "*"))
    if (!f.isFolder) platform::RemoveFile(platform::JoinPath(Out(), f.name));
}

bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && ::waitpid(pid, &status, 0) == pid &&
         status == 0;
}

std::vector<std::string> Sources(bool listMode) {
  std::vector<std::string> files;
  if (listMode)
    for (int f = 0; f < kFrames; ++f)
      for (int p = 0; p < kPositions; ++p) files.push_back(ListFile(f, p));
  else
    for (int p = 0; p < kProjections; ++p) files.push_back(ContinuousFile(p));
  return files;
}

// Reads every source once, so that both sides start from the page cache.
bool Warm(bool listMode) { return TiffSeries::CatToNull(Sources(listMode)); }

void Sort(benchmark::State& state, bool listMode) {
  if (!EnsureSeries() || !Warm(listMode)) return state.SkipWithError("the series could not be written");
  SortJob job;
  job.datasetPath = listMode ? ListFile(0, 0) : ContinuousFile(0);
  job.outPrefix = Out() + (listMode ? "/lm" : "/ct");
  job.gates = 4;
  job.gateEnabled.assign(4, 1);
  job.divisions = {0, 25, 50, 75};
  job.listMode = listMode;
  job.positions = listMode ? kPositions : kProjections;
  job.frames = listMode ? kFrames : 1;
  job.rotationStep = listMode ? 0.0f : 0.09f;
  // Each frame in its own gate; the continuous projections spread over the four gates.
  for (int k = 0; k < job.positions * job.frames; ++k) job.curve.push_back(12.5f + 25.0f * float(k % 4));
  // As the pane sorts: copies into place, every target checked against the dataset's files.
  SaveSources sources;
  sources.AddDataset(job.datasetPath, 4);
  SortFileOps files;
  files.copy = [](const std::string& from, const std::string& to) { return platform::CopyFile(from, to, true) == 0; };
  files.isSourceFile = [&sources](const std::string& path) { return sources.HitsFile(path); };
  for (auto _ : state) {
    state.PauseTiming();
    EmptyOut();
    state.ResumeTiming();
    std::string reason;
    if (SortListmodeIntoBins(job, files, {}, reason, nullptr) != job.positions) {
      state.SkipWithError(reason.c_str());
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kProjections} * kSide * kSide * 2);
}

void Copy(benchmark::State& state, bool listMode) {
  if (!EnsureSeries() || !Warm(listMode)) return state.SkipWithError("the series could not be written");
  std::vector<std::string> args{"cp"};
  for (const std::string& f : Sources(listMode)) args.push_back(f);
  args.push_back(Out());
  for (auto _ : state) {
    state.PauseTiming();
    EmptyOut();
    state.ResumeTiming();
    if (!Run(args) || !FlushFileSystemOf(Out())) {  // with the flush the sort's commit makes
      state.SkipWithError("cp failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kProjections} * kSide * kSide * 2);
}

void BM_SortListmode4Gates(benchmark::State& state) { Sort(state, true); }
void BM_CpListmode(benchmark::State& state) { Copy(state, true); }
void BM_SortContinuousCopies(benchmark::State& state) { Sort(state, false); }
void BM_CpContinuous(benchmark::State& state) { Copy(state, false); }
BENCHMARK(BM_SortListmode4Gates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpListmode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SortContinuousCopies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpContinuous)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
