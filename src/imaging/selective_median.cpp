// The selective median: a median filter that replaces only the pixels that deviate from their window
// median by more than a fraction of it, computed on up to eight column bands in parallel.
//
// Every band keeps its own window rows (window_rows.h): the rows it reads are loaded before it writes
// them, and the columns beside it, which the neighbouring bands write, are copied for all bands before
// any band starts. Bands write only their own columns, so they share nothing but the stop cell.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/band_tasks.h"
#include "imaging/image.h"
#include "imaging/select_kth.h"
#include "imaging/window_median.h"
#include "imaging/window_rows.h"

namespace {

template <class T>
struct MedianBand {
  int32_t first = 0, end = 0;  // columns
  window_rows::WindowRows<T> rows;
  std::vector<T> medians;
  std::vector<T> scratch;  // one window, for sizes without a median network
};

// The columns and rows every band works on, and how it decides.
template <class T>
struct BandRun {
  CImg<T, float>* image = nullptr;
  int32_t hx = 0, hy = 0;
  int32_t firstRow = 0, endRow = 0;
  float threshold = 0;
  bool selective = false;
  const CImg<T, float>* preScreen = nullptr;
  window_median::Isa isa = window_median::Isa::kBase;
};

// The median of the 3 x 3 block of the pre-screen image around (x, y); the block is clamped to the
// image, so that it can be asked for at the edges too.
template <class T>
T PreScreenMedian(const CImg<T, float>& preScreen, int32_t x, int32_t y) {
  T block[9];
  int32_t n = 0;
  for (int32_t dy = -1; dy <= 1; ++dy) {
    const T* row = preScreen.m_rows[std::clamp(y + dy, 0, preScreen.m_height - 1)];
    for (int32_t dx = -1; dx <= 1; ++dx) block[n++] = row[std::clamp(x + dx, 0, preScreen.m_width - 1)];
  }
  return SelectKthSmallest(block, 9, 4);
}

template <class T>
bool FailsPreScreen(T value, T preScreened, float threshold) {
  const T lo = std::min(value, preScreened), hi = std::max(value, preScreened);
  return lo == 0 || float(hi - lo) / float(lo) > threshold;
}

// Filters one band, row by row from the top; false when the stop cell was set before a row.
template <class T>
bool SelectiveMedianBand(const BandRun<T>& run, MedianBand<T>& band, const std::atomic<int32_t>& stop) {
  const int32_t count = band.end - band.first;
  for (int32_t y = run.firstRow; y < run.endRow; ++y) {
    if (stop.load() != 0) return false;
    const T* const* rows = band.rows.Rows(y);
    const T* values = rows[run.hy] + run.hx;  // the centre of each window: the pixel's unfiltered value
    T* medians = band.medians.data();
    window_median::Medians(run.isa, rows, run.hx, run.hy, count, medians, band.scratch.data());
    T* out = run.image->m_rows[y] + band.first;
    if (!run.selective) {
      std::memcpy(out, medians, size_t(count) * sizeof(T));
    } else if (!run.preScreen) {
      window_median::ReplaceDeviating(run.isa, values, medians, count, run.threshold, out);
    } else {
      for (int32_t i = 0; i < count; ++i)
        if (FailsPreScreen(values[i], PreScreenMedian(*run.preScreen, band.first + i, y), run.threshold))
          out[i] = medians[i];
    }
  }
  return true;
}

}  // namespace

template <class T, class U>
CImg<T, U>& CImg<T, U>::SelectiveMedian(int32_t hx, int32_t hy, bool interiorOnly, int32_t bandCount,
                                        std::atomic<int32_t>* stop, int32_t* status, float threshold,
                                        const CImg* preScreen) {
  if (status) *status = 0;
  const auto fail = [&]() -> CImg& {
    if (status) *status = kMedianRunFailed;
    return *this;
  };
  if (!preScreen && threshold < 1e-6f && bandCount == 1) {
    bool ok = true;
    MedianFilter(hx, hy, interiorOnly, nullptr, 0, &ok);
    return ok ? *this : fail();
  }
  if (IsEmpty() || hx < 0 || hy < 0) return *this;
  if (hx > kMaxSmoothingHalfSize || hy > kMaxSmoothingHalfSize) return fail();
  if (preScreen && (preScreen->IsEmpty() || preScreen->m_width != m_width || preScreen->m_height != m_height))
    return fail();

  const int32_t B = std::clamp(bandCount, 1, kMaxMedianBands);
  BandRun<T> run;
  run.image = this;
  run.hx = hx;
  run.hy = hy;
  run.firstRow = interiorOnly ? hy : 0;
  run.endRow = interiorOnly ? m_height - hy : m_height;
  run.threshold = threshold;
  run.selective = double(threshold) > 0.001;
  run.preScreen = preScreen;
  run.isa = window_median::BestIsa();
  const BandColumns firstBand = ColumnsOfBand(m_width, hx, interiorOnly, B, 1);
  if (run.endRow <= run.firstRow || firstBand.first >= firstBand.end) return *this;  // nothing to process

  // Everything the bands use is made here, before any of them writes.
  // Empty bands come last (a narrow image leaves nothing for them): they need no task.
  std::vector<MedianBand<T>> bands;
  try {
    bands.reserve(size_t(B));
    for (int32_t k = 1; k <= B; ++k) {
      const BandColumns columns = ColumnsOfBand(m_width, hx, interiorOnly, B, k);
      if (columns.first >= columns.end) break;
      MedianBand<T>& band = bands.emplace_back();
      band.first = columns.first;
      band.end = columns.end;
      band.medians.resize(size_t(band.end - band.first));
      band.scratch.resize(size_t(2 * hx + 1) * size_t(2 * hy + 1));
      const auto border = interiorOnly ? window_rows::Border::kInside : window_rows::Border::kMirror;
      if (!band.rows.Init(*this, band.first, band.end, hx, hy, border)) return fail();
    }
  } catch (const std::bad_alloc&) {
    return fail();
  }

  const int32_t outcome = RunBandTasks(int32_t(bands.size()), stop, [&](int32_t k, const std::atomic<int32_t>& cell) {
    return SelectiveMedianBand(run, bands[size_t(k - 1)], cell);
  });
  if (status) *status = outcome;
  return *this;
}


template CImg8& CImg8::SelectiveMedian(int32_t, int32_t, bool, int32_t, std::atomic<int32_t>*, int32_t*, float,
                                       const CImg8*);
template CImg16& CImg16::SelectiveMedian(int32_t, int32_t, bool, int32_t, std::atomic<int32_t>*, int32_t*, float,
                                         const CImg16*);
