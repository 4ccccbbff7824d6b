#include "display/model/row_bands.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "platform/task_group.h"

namespace row_bands {

int32_t BandCount(int32_t rows, int64_t pixelsPerRow) {
  if (rows <= 0 || pixelsPerRow <= 0) return 1;
  const int64_t bySize = int64_t{rows} * pixelsPerRow / kMinPixelsPerBand;
  const int64_t processors = std::max<int64_t>(1, std::thread::hardware_concurrency());
  return int32_t(std::clamp<int64_t>(std::min({bySize, processors, int64_t{kMaxBands}, int64_t{rows}}), 1, kMaxBands));
}

void ForRowBands(int32_t rows, int32_t bands, const std::function<void(int32_t, int32_t, int32_t)>& work) {
  bands = std::clamp(bands, 1, std::max(rows, 1));
  auto first = [&](int32_t band) { return int32_t(int64_t{rows} * band / bands); };
  if (bands == 1) {
    work(0, 0, rows);
    return;
  }
  std::exception_ptr own;
  platform::TaskGroup group;
  for (int32_t band = 1; band < bands; ++band)
    group.Run([&work, band, from = first(band), to = first(band + 1)] { work(band, from, to); });
  try {
    work(0, 0, first(1));
  } catch (...) {
    own = std::current_exception();
  }
  group.Wait();
  if (own) std::rethrow_exception(own);
}

}  // namespace row_bands
