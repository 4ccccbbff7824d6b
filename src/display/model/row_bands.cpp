#include "display/model/row_bands.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "platform/task_group.h"

namespace row_bands {

namespace {

// Rows are handed out in blocks from one counter, so that a band whose thread starts late (a busy
// machine) leaves its share to the others instead of holding up the run.
constexpr int32_t kRowsPerBlock = 16;

}  // namespace

int32_t BandCount(int32_t rows, int64_t pixelsPerRow) {
  if (rows <= 0 || pixelsPerRow <= 0) return 1;
  const int64_t bySize = int64_t{rows} * pixelsPerRow / kMinPixelsPerBand;
  const int64_t processors = std::max<int64_t>(1, std::thread::hardware_concurrency());
  return int32_t(std::clamp<int64_t>(std::min({bySize, processors, int64_t{kMaxBands}, int64_t{rows}}), 1, kMaxBands));
}

void ForRowBands(int32_t rows, int32_t bands, const std::function<void(int32_t, int32_t, int32_t)>& work) {
  bands = std::clamp(bands, 1, std::max(rows, 1));
  if (bands == 1) {
    work(0, 0, rows);
    return;
  }
  std::atomic<int32_t> next{0};
  const auto share = [&](int32_t band) {
    for (int32_t first = next.fetch_add(kRowsPerBlock); first < rows; first = next.fetch_add(kRowsPerBlock))
      work(band, first, std::min(rows, first + kRowsPerBlock));
  };
  std::exception_ptr own;
  platform::TaskGroup group;
  for (int32_t band = 1; band < bands; ++band) group.Run([&share, band] { share(band); });
  try {
    share(0);
  } catch (...) {
    own = std::current_exception();
    next.store(rows);  // the others stop at their next block
  }
  group.Wait();
  if (own) std::rethrow_exception(own);
}

}  // namespace row_bands
