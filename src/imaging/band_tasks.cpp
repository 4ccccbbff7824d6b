#include "imaging/band_tasks.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "imaging/image_operation_types.h"
#include "platform/task_group.h"
#include "platform/worker_pool.h"

BandColumns ColumnsOfBand(int32_t width, int32_t hx, bool interiorOnly, int32_t bands, int32_t band) {
  const int64_t c0 = interiorOnly ? hx : 0, end = interiorOnly ? int64_t{width} - hx : width;
  if (end <= c0 || bands < 1) return {};
  const int64_t bandWidth = (end - c0 + bands - 1) / bands;
  return {int32_t(std::min(c0 + (band - 1) * bandWidth, end)), int32_t(std::min(c0 + band * bandWidth, end))};
}

int32_t RunBandTasks(int32_t bands, std::atomic<int32_t>* stop,
                     const std::function<bool(int32_t band, const std::atomic<int32_t>& stop)>& band) {
  std::atomic<int32_t> ownStop{0};
  std::atomic<int32_t>& cell = stop ? *stop : ownStop;
  std::atomic<int32_t> failed{0};
  const auto task = [&](int32_t k) {
    if (band(k, cell)) return;
    // Only the band whose exchange finds the cell clear is the first failure; a band that merely saw
    // the cell set records nothing.
    if (cell.load() == 0 && cell.exchange(1) == 0) failed.store(k);
  };
  try {
    platform::TaskGroup group;
    for (int32_t k = 1; k < bands; ++k) group.Run([&task, k] { task(k); });
    task(bands);
    group.Wait();
  } catch (const std::exception&) {
    return kMedianRunFailed;
  }
  return failed.load();
}

namespace {

// The band workers of the process, started on first use; one call runs on them at a time. Never
// destroyed: a filter run from another static's destructor at exit still finds them.
struct SharedWorkers {
  std::mutex busy;
  platform::WorkerPool pool{platform::UsableProcessors() - 1};
};

SharedWorkers& Shared() {
  static SharedWorkers* const workers = new SharedWorkers;
  return *workers;
}

}  // namespace

bool RunSharedBands(int32_t workers, const std::function<void(int32_t worker)>& body) {
  try {
    if (workers <= 1) {
      body(0);
      return true;
    }
    SharedWorkers& shared = Shared();
    std::unique_lock lock(shared.busy, std::try_to_lock);
    if (lock.owns_lock()) {
      shared.pool.Run(workers, body);
      return true;
    }
    platform::TaskGroup group;
    for (int32_t k = 1; k < workers; ++k) group.Run([&body, k] { body(k); });
    body(0);
    group.Wait();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

int32_t BandsForPixels(int64_t pixels) {
  const int64_t processors = std::max<int64_t>(1, std::thread::hardware_concurrency());
  return int32_t(std::clamp<int64_t>(pixels / kMinPixelsPerBand, 1, processors));
}
