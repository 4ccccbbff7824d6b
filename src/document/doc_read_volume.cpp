// ReadVolumeParallel: the user-interface side of a reading job. It sets the job's cells, runs one
// reader per slot on threads of the job (worker_jobs.h), shows their progress at least every 200 ms
// and reports a failure that left the volume short.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "document/plane_histogram.h"
#include "document/volume_prefault.h"
#include "document/volume_storage.h"
#include "platform/memory.h"
#include "platform/prompts.h"
#include "platform/worker_pool.h"

namespace {

// The storage a reading job writes, for its prefault threads: the memory volume, or the pages of the
// job's planes in the whole mapping of its page file (none when pages are mapped per attach).
struct JobStorage {
  uint8_t* data = nullptr;
  size_t bytes = 0;
};

JobStorage StorageOf(CPallaskopDoc& doc, int32_t first, int32_t planes, int32_t bin) {
  const VolumeBuffer* volume = doc.Dataset().pVolume.get();
  if (doc.Dataset().bVolumeInRam) {
    if (!volume || volume->IsEmpty()) return {};
    return {volume->m_data, size_t(volume->m_byteCount)};
  }
  const bool voi = doc.Dataset().ViewingMode == kView3DVoi;
  const MemManager* pages = BinPages(doc, doc.Dataset().nBins >= 2 && bin < doc.Dataset().nBins ? bin : 0);
  if (!pages || !pages->WholeMapping() || planes < 1) return {};
  // The readers' plane of slice p: p - the VOI's first slice, or p / zStep.
  const int64_t from = voi ? int64_t{first} - doc.Dataset().iVoiOriginZ : first / std::max(doc.Dataset().iResizeZ, 1);
  const int64_t to = std::min<int64_t>(from + planes, pages->PageCount());
  if (from < 0 || from >= to) return {};
  return {pages->WholeMapping() + uint64_t(from) * pages->PageBytes(), size_t(uint64_t(to - from) * pages->PageBytes())};
}

// The processors beyond the readers: two count worker 0's histogram when a paged job has one (counting a
// 16-bit plane takes longer than reading it into its page: worker 0 took about twice as long as the
// others, and one thread beside it still lagged behind), the rest prefault the storage. A job into a
// memory volume leaves them all to the prefault: its fresh pages cost more than worker 0's counting of
// 8-bit planes (the 1 GiB load into memory took 270-297 ms with two counting, 212 ms without).
struct Helpers {
  int32_t counting = 0, prefault = 0;
};

Helpers HelperThreads(const CPallaskopDoc& doc, const JobStorage& storage, bool histogram) {
  int32_t idle = std::max(0, platform::UsableProcessors() - int32_t(doc.Jobs().nWorkers));
  Helpers helpers;
  if (histogram && !doc.Dataset().bVolumeInRam) {
    helpers.counting = std::min(idle, 2);
    idle -= helpers.counting;
  }
  if (storage.data) helpers.prefault = idle;
  return helpers;
}

std::string Format(const char* format, int a, int b, int c) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

std::string LoadTitle(const CPallaskopDoc& doc, int32_t bin) {
  std::string title;
  if (doc.Dataset().ViewingMode == kView3DVoi)
    title = Format(" Load image as VOI(%d x %d x %d)", doc.Dataset().iVoiWidth, doc.Dataset().iVoiHeight,
                   doc.Dataset().iVoiDepth);
  else if (doc.Dataset().iResizeX > 1)
    title = Format(doc.Dataset().iDownsampleMethod != 0 && doc.Dataset().iResizeZ > 1
                       ? " Load image ... resizing by averaging in 3D(%d,%d,%d)"
                       : " Load image ... resizing by averaging in 2D(%d,%d,%d)",
                   doc.Dataset().iResizeX, doc.Dataset().iResizeY, doc.Dataset().iResizeZ);
  else
    title = " Load image ... ";
  if (bin != 255 && doc.Dataset().nBins > 1 && bin < doc.Dataset().nBins)
    title += Format(" (Bin %d of %d)", bin + 1, doc.Dataset().nBins, 0);
  return title;
}

std::string ProgressText(int percent) { return Format(" Reading data ..... %d%% done", percent, 0, 0); }

}  // namespace

int32_t CPallaskopDoc::ReadVolumeParallel(int32_t first, int32_t last, int32_t showProgress, int32_t bin) {
  const int32_t zStep = ViewingMode == kView3DVoi ? 1 : std::max(iResizeZ, 1);
  const int64_t expected = std::max<int64_t>((int64_t{last} - first + 1) / zStep, 1);
  if (nBins == 1 || bin >= nBins) bin = 0;
  InterruptFlag.exchange(0);
  PrepareJob(first, last, bin);
  JobSliceRead.assign(size_t(expected), 0);
  WorkerMinValue.store(65535);
  WorkerMaxValue.store(0);
  readerWindowTable = ReaderWindowTable(fWindowLow, fWindowHigh);

  // Also hidden, the window marks the read as a long operation.
  const auto progress = MakeProgressWindow();
  if (showProgress) {
    progress->SetTitle(LoadTitle(*this, bin));
    progress->Show();
    progress->SetText(ProgressText(0));
    progress->SetPercent(0);
  }

  uint32_t* histogram = ViewingMode != kView3DVoi ? pHistogram3D.get() : nullptr;
  JobOrder job;
  job.workers = nWorkers;
  job.work = [this, histogram](int32_t slot) {
    if (bOverlay) ReaderThreadOverlay(slot);
    else ReaderThread(slot, slot == 0 ? histogram : nullptr);
  };
  job.pump = [&] {
    if (!showProgress) return;
    if (progress->PumpAndCancelled()) {
      StopJob();
      DocSleep(500);
    }
    int64_t sum = 0;
    for (const auto& count : WorkerCount) sum += count.load();
    const int percent = int(std::min<int64_t>(sum * 100 / expected, 100));
    progress->SetText(ProgressText(percent));
    progress->SetPercent(percent);
  };
  if (showProgress) job.quietFor = progress->ShowDelay();
  job.afterFailureStop = [] { DocSleep(500); };
  // Workers read the volume and the pages from their start to their join; nothing may free them.
  job.busyMark = 8;
  bool failed = false;
  {
    const JobStorage storage = StorageOf(*this, first, int32_t(std::min<int64_t>(expected, INT32_MAX)), bin);
    const Helpers helpers = HelperThreads(*this, storage, histogram && !bOverlay);
    VolumePrefault prefault(helpers.prefault > 0 ? storage.data : nullptr, helpers.prefault > 0 ? storage.bytes : 0,
                            helpers.prefault, InterruptFlag);
    // Worker 0 reads every nWorkers-th slice of the job; without counting threads there is no room to make.
    PlaneHistogram counting(helpers.counting,
                            helpers.counting > 0 ? size_t(expected / std::max<int32_t>(nWorkers, 1) + 1) : 0);
    volumePrefault = &prefault;
    planeHistogram = &counting;
    failed = RunJob(job).failed;
    volumePrefault = nullptr;
    planeHistogram = nullptr;
    if (histogram && helpers.counting > 0) {
      uint16_t smallest = uint16_t(WorkerMinValue.load()), largest = uint16_t(WorkerMaxValue.load());
      counting.Finish(histogram, smallest, largest);
      WorkerMinValue.store(smallest);
      WorkerMaxValue.store(largest);
    }
  }
  // The workers stop at different places: what counts as loaded is the run without a gap from the
  // first slice, so that nothing reported, shown or cut is a plane that was never read.
  const int64_t sum = std::find(JobSliceRead.begin(), JobSliceRead.end(), uint8_t{0}) - JobSliceRead.begin();

  if (failed && sum < expected) {
    std::string text = "Only " + std::to_string(sum) + " images out of " + std::to_string(expected) +
                       " are loaded. Possible reason: ";
    bool any = false;
    for (const auto& reason : sWorkerError)
      if (reason.size() > 1) {
        text += "\n" + reason;
        any = true;
      }
    if (!any) text += "\nUnspecified. ";
    platform::MessageBox(text, "Warning!");
  }
  // Worker 0's value range narrows the window of data that uses little of the 16 bits.
  if (histogram && WorkerMaxValue.load() < 512)
    SetIntensityWindow(float(WorkerMinValue.load()), float(WorkerMaxValue.load()), 0);

  JobFirstSlice.exchange(0);
  JobLastSlice.exchange(0);
  JobBin.store(255);
  InterruptFlag.exchange(0);
  for (auto& word : WorkerProgress) word.exchange(0);
  return int32_t(std::min<int64_t>(sum, INT32_MAX));
}
