// Saving a VOI as a new dataset, the whole reslice-and-save the user waits for after OK: a 512 x 512 x 256
// VOI in the middle of a 1024 x 1024 x 512 16-bit TIFF series (sample (y * 1024 + x) * 31 + z * 977) read
// from the files (page cache), turned by (30, 20, 10) degrees or not, written as a new 16-bit TIFF series
// with its log and navigation image into a new folder (OutputFolders).
// - BM_ResliceRotated: one run (the budget holds the source box). Reference in the same run
//   (bench/voi_ref.py): scipy.ndimage.affine_transform(order=1) of the same VOI from the numpy volume in
//   memory plus tifffile writing the 256 files and one flush of their file system (syncfs), as the save's
//   commit makes; both sides take their best run, each started after a sync.
// - BM_ResliceAxisAligned: the same VOI unturned, against `cat` of the 256 source files it spans.
// - BM_ResliceRotated4Runs: the turned job with the memory budget set so that it takes four runs, each
//   reading its own box again.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
#include "voi_export/model/voi_run_plan.h"
#include "voi_export/voi_reslice.h"

namespace {

constexpr int kSlices = 512;
constexpr int kSize = 1024;
const Vector3 kVoiSize(512, 512, 256);
const Vector3 kVoiOrigin(256, 256, 128);
constexpr uint64_t kRoomyMemory = 8'000'000'000ull;  // a budget of 6400 MB: one run

const TiffSeries& Series() {
  static const TiffSeries series("pallaskop_bench_voi", "s", kSlices, kSize);
  return series;
}

// The document with the series open (nothing loaded: the engine reads the files) and a reconstruction
// log beside it, which the new log starts from.
CPallaskopDoc* Document() {
  static CPallaskopDoc doc;
  static bool ready = false;
  if (ready) return &doc;
  if (!Series().EnsureWarm()) return nullptr;
  if (FILE* log = std::fopen((Series().Folder() + "/s.log").c_str(), "wb")) {
    std::fputs("[System]\r\nScanner=TARVOLT1172\r\n[Reconstruction]\r\nReconstruction Program=Tarvolt Recon\r\n"
               "Result File Type=TIF\r\nPixel Size (um)=10.0\r\n",
               log);
    std::fclose(log);
  }
  DescribeTiffSeries(doc, Series(), kSize);
  doc.SetMemoryStatus([] { return platform::PhysicalMemory{0, kRoomyMemory}; });
  ready = true;
  return &doc;
}

OrientationFrame Frame(bool turned) {
  OrientationFrame frame;
  if (turned) frame.SetEulerAngles(30, 20, 10);
  return frame;
}

VoiResliceJob Job(bool turned, const std::string& folder) {
  VoiResliceJob job;
  job.source = Series().FileOf(0);
  job.outputName = folder + "/v";
  job.outputType = 1;
  job.size = kVoiSize;
  job.origin = kVoiOrigin;
  job.frame = Frame(turned);
  job.low = 0, job.high = 65535;
  job.showMessages = false;
  return job;
}

// The runs the engine makes for the turned job with `available` bytes: the plan, and every slab fitted
// to the budget as the engine's allocation does (rows padded to 4 bytes).
int RunsFor(uint64_t available) {
  voi::ResliceRequest request;
  request.size = kVoiSize;
  request.origin = kVoiOrigin;
  request.frame = Frame(true);
  request.outputType = 1;
  request.low = 0, request.high = 65535;
  request.availableBytes = available;
  voi::SourceSeries source;
  source.width = source.height = kSize;
  source.bitsPerPixel = 16;
  source.count = kSlices;
  voi::RunPlan plan;
  std::string messages;
  if (!voi::PlanReslice(request, source, plan, messages)) return -1;
  int runs = 0;
  for (int32_t last = -1; last + 1 < plan.total; ++runs) {
    const voi::SlabFit fit = voi::FitSlab(plan, request, source, last, [&](const auto& b, const auto&) {
      const double stride = double((int64_t(b[0]) * 2 + 3) / 4 * 4);
      return stride * b[1] * b[2] <= double(plan.budgetMB) * 1e6;
    });
    if (fit.n < 1) return -1;
    last += fit.n;
  }
  return runs;
}

// The largest available memory (in steps of 1 %) below the roomy one that makes the turned job take
// four runs; 0 when none does.
uint64_t FourRunMemory() {
  for (int percent = 100; percent > 0; --percent) {
    const uint64_t available = kRoomyMemory / 100 * uint64_t(percent);
    if (voi::MemoryBudgetMB(available) < 10000.0f && RunsFor(available) == 4) return available;
  }
  return 0;
}

// Every timed save goes into a new folder, placed by the file system as it places a new top-level folder
// (the root is marked so), and removed untimed right after. Why: without a journal, ext4 skips each free
// inode of a group that was freed in the last minutes when it allocates a new one (it reads every one of
// them for each new file), so saves beside the thousands of files this benchmark removed shortly before
// (earlier iterations, the previous run) pay a scan that grows with every run and that no user's save
// pays. Removing each save at once also drops its pages before they are written back: no writeback of an
// earlier iteration runs during a later one or during `cat`.
class OutputFolders {
 public:
  OutputFolders() : root_(FreshBenchFolder("pallaskop_bench_voi_out")) {
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_TOPDIR_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);  // a file system without the flag places folders as it does
    }
    if (fd >= 0) ::close(fd);
  }
  ~OutputFolders() { Remove(root_); }

  // A name of this run alone: the file system starts its search for a group from the name's hash.
  std::string New() {
    const std::string folder = root_ + "/" + std::to_string(::getpid()) + "_" + std::to_string(saves_++);
    std::error_code ignored;
    std::filesystem::create_directory(folder, ignored);
    return folder;
  }
  static void Remove(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

 private:
  std::string root_;
  int saves_ = 0;
};

// The job once per iteration into a new folder; "runs" counts the slabs the engine allocated.
void RunJob(benchmark::State& state, bool turned, uint64_t available) {
  CPallaskopDoc* doc = Document();
  if (!doc) return state.SkipWithError("the series could not be written");
  if (available == 0) return state.SkipWithError("no budget gives four runs");
  doc->SetMemoryStatus([available] { return platform::PhysicalMemory{0, available}; });
  int64_t slabs = 0;
  doc->SetAllocationCheck([&slabs](uint64_t) {
    ++slabs;
    return true;
  });
  static OutputFolders folders;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = folders.New();
    ::sync();
    state.ResumeTiming();
    const int saved = ResliceAndSaveVoi(*doc, Job(turned, folder));
    state.PauseTiming();
    OutputFolders::Remove(folder);
    state.ResumeTiming();
    if (saved != 1) {
      state.SkipWithError("the reslicing failed");
      break;
    }
  }
  doc->SetAllocationCheck({});
  doc->SetMemoryStatus([] { return platform::PhysicalMemory{0, kRoomyMemory}; });
  state.counters["runs"] = double(slabs) / double(std::max<int64_t>(state.iterations(), 1));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kVoiSize.x * kVoiSize.y * kVoiSize.z) * 2);
}

void BM_ResliceRotated(benchmark::State& state) { RunJob(state, true, kRoomyMemory); }
BENCHMARK(BM_ResliceRotated)->Apply(BestOfThreeSaves);

void BM_ResliceAxisAligned(benchmark::State& state) { RunJob(state, false, kRoomyMemory); }
BENCHMARK(BM_ResliceAxisAligned)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResliceRotated4Runs(benchmark::State& state) {
  static const uint64_t available = FourRunMemory();
  RunJob(state, true, available);
}
BENCHMARK(BM_ResliceRotated4Runs)->Unit(benchmark::kMillisecond)->UseRealTime();

// `cat` of the source files the VOI spans.
void BM_CatVoiFiles(benchmark::State& state) {
  if (!Series().EnsureWarm()) return state.SkipWithError("the series could not be written");
  std::vector<std::string> files;
  for (int z = int(kVoiOrigin.z); z < int(kVoiOrigin.z + kVoiSize.z); ++z) files.push_back(Series().FileOf(z));
  for (auto _ : state) {
    if (!TiffSeries::CatToNull(files)) {
      state.SkipWithError("cat failed");
      break;
    }
  }
}
BENCHMARK(BM_CatVoiFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunDocumentBenchmarks(argc, argv); }
