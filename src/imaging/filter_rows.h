// The loop shared by the in-place smoothing filters: for each output row, the window rows (with the
// border rule of the filter) go to a row kernel, and its results are written back where the mask allows.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "imaging/band_tasks.h"
#include "imaging/image.h"
#include "imaging/window_rows.h"

namespace filter_rows {

// Which output pixels are written: all, or those a mask selects.
struct Mask {
  const CImg<uint8_t, float>* image = nullptr;  // non-zero pixels (box-car)
  const uint8_t* bytes = nullptr;               // packed width x height bytes ...
  bool byValue = false;                         // ... equal to `value` (median) or non-zero (Gaussian)
  uint8_t value = 0;

  bool Selects(int32_t x, int32_t y, int32_t width) const {
    if (image) return image->m_rows[y][x] != 0;
    const uint8_t b = bytes[int64_t{y} * width + x];
    return byValue ? b == value : b != 0;
  }
  bool All() const { return image == nullptr && bytes == nullptr; }
};

inline void SetOk(bool* ok, bool value) {
  if (ok) *ok = value;
}

// Writes `count` results of output row y from column x0 on, where the mask selects.
template <class T>
void WriteSelected(CImg<T, float>& image, int32_t x0, int32_t y, int32_t count, const T* results, const Mask& mask) {
  T* out = image.m_rows[y] + x0;
  for (int32_t i = 0; i < count; ++i)
    if (mask.Selects(x0 + i, y, image.m_width)) out[i] = results[i];
}

// One output row from its window rows. Without a mask the kernel writes into the image row itself: the
// window rows are copies, loaded before the row is overwritten.
template <class T, class Kernel>
void FilterRow(CImg<T, float>& image, int32_t x0, int32_t y, int32_t count, const T* const* rows, T* results,
               const Mask& mask, Kernel& kernel) {
  if (mask.All()) {
    kernel(rows, count, image.m_rows[y] + x0);
    return;
  }
  kernel(rows, count, results);
  WriteSelected(image, x0, y, count, results, mask);
}

// Filters the pixels [x0, x1) x [y0, y1) of `image` in place: kernel(rows, count, results) computes
// `count` results from the window rows of one output row (window_rows::WindowRows::Rows). Everything
// is allocated before the first pixel is written: false (image unchanged) when that fails.
template <class T, class Kernel>
bool FilterRows(CImg<T, float>& image, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t hx, int32_t hy,
                window_rows::Border border, const Mask& mask, Kernel kernel) {
  if (x0 >= x1 || y0 >= y1) return true;
  window_rows::WindowRows<T> rows;
  std::vector<T> results;
  try {
    results.resize(size_t(x1 - x0));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!rows.Init(image, x0, x1, hx, hy, border)) return false;
  const int32_t count = x1 - x0;
  for (int32_t y = y0; y < y1; ++y) FilterRow(image, x0, y, count, rows.Rows(y), results.data(), mask, kernel);
  return true;
}

// The window rows and the result rows of a banded run, kept by the calling thread for its next run. The
// pieces of a 4096-wide image take a few MiB, which the heap gives back to the system between calls;
// taking them as fresh pages again on every call (a fault and a cleared page for every 4 KiB, before any
// band starts) cost a 4096 x 4096 Gaussian more than its arithmetic on a virtual machine where a page
// fault is dear. What a run needs beyond kKeptBandBytes is let go after it.
inline constexpr size_t kKeptBandBytes = size_t{32} << 20;

template <class T>
struct BandWorkspace {
  std::vector<window_rows::WindowRows<T>> pieces;
  std::vector<std::vector<T>> results;
  bool busy = false;  // a run of this thread uses it (a kernel that filters again gets its own)
};

template <class T>
BandWorkspace<T>& ThreadBandWorkspace() {
  thread_local BandWorkspace<T> workspace;
  return workspace;
}

// The workspace of one run: the thread's kept one, or one of its own when a run of this thread already
// uses that. A run that needed more than kKeptBandBytes lets it go when it ends.
template <class T>
class BandWorkspaceLease {
 public:
  explicit BandWorkspaceLease(size_t bytes)
      : workspace_(ThreadBandWorkspace<T>().busy ? own_ : ThreadBandWorkspace<T>()), letGo_(bytes > kKeptBandBytes) {
    workspace_.busy = true;
  }
  ~BandWorkspaceLease() {
    workspace_.busy = false;
    if (letGo_) workspace_ = BandWorkspace<T>{};
  }
  BandWorkspaceLease(const BandWorkspaceLease&) = delete;
  BandWorkspaceLease& operator=(const BandWorkspaceLease&) = delete;
  BandWorkspace<T>& operator*() { return workspace_; }

 private:
  BandWorkspace<T> own_;
  BandWorkspace<T>& workspace_;
  bool letGo_;
};

// FilterRows with the rows cut into pieces that up to `bands` band workers take in turn from one counter
// (RunSharedBands; kernel must allow calls from several threads at once). Every piece takes its copies of the rows beside its own before
// any piece writes, so each window still sees the unfiltered image and the bytes do not depend on the
// number of bands. Same failure rule as FilterRows.
template <class T, class Kernel>
bool FilterRowsInBands(CImg<T, float>& image, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t hx,
                       int32_t hy, window_rows::Border border, const Mask& mask, int32_t bands, Kernel kernel) {
  if (x0 >= x1 || y0 >= y1) return true;
  bands = std::clamp(bands, 1, y1 - y0);
  if (bands == 1) return FilterRows(image, x0, x1, y0, y1, hx, hy, border, mask, kernel);
  // Several pieces per band: a worker that starts late (a busy machine) leaves its share to others.
  constexpr int32_t kPiecesPerBand = 4;
  const int32_t pieceCount = std::min(y1 - y0, bands * kPiecesPerBand);
  const int32_t height = (y1 - y0 + pieceCount - 1) / pieceCount;
  const int32_t count = x1 - x0;
  // A piece holds its ring, its copied rows above and below, and its copied columns.
  const size_t pieceBytes =
      ((4 * size_t(hy) + 1) * (size_t(count) + 2 * size_t(hx) + window_rows::kReadAhead) +
       2 * size_t(hx) * size_t(height + 2 * hy)) * sizeof(T);
  BandWorkspaceLease<T> lease(pieceBytes * size_t(pieceCount));
  auto& pieces = (*lease).pieces;
  auto& results = (*lease).results;
  try {
    pieces.resize(size_t(pieceCount));
    results.resize(size_t(bands));
    for (auto& band : results) band.resize(size_t(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const auto rowsOf = [&](size_t piece) {
    const int32_t first = y0 + int32_t(piece) * height;
    return std::pair{std::min(first, y1), std::min(first + height, y1)};
  };
  // The copies are a few rows per piece: taken on this thread, before the bands start.
  for (int32_t j = 0; j < pieceCount; ++j) {
    const auto [first, end] = rowsOf(size_t(j));
    if (!pieces[size_t(j)].Init(image, x0, x1, hx, hy, border, first, end)) return false;
  }
  std::atomic<int32_t> next{0};
  return RunSharedBands(bands, [&](int32_t k) {
    T* out = results[size_t(k)].data();
    for (int32_t j = next.fetch_add(1); j < pieceCount; j = next.fetch_add(1)) {
      const auto [first, end] = rowsOf(size_t(j));
      auto& piece = pieces[size_t(j)];
      for (int32_t y = first; y < end; ++y) FilterRow(image, x0, y, count, piece.Rows(y), out, mask, kernel);
    }
  });
}

// The whole image with the mirrored border, or only the pixels whose window lies inside it, on
// `bands` band workers.
template <class T, class Kernel>
bool FilterMirroredOrInterior(CImg<T, float>& image, int32_t hx, int32_t hy, bool interiorOnly, const Mask& mask,
                              Kernel kernel, int32_t bands = 1) {
  if (interiorOnly)
    return FilterRowsInBands(image, hx, image.m_width - hx, hy, image.m_height - hy, hx, hy,
                             window_rows::Border::kInside, mask, bands, kernel);
  return FilterRowsInBands(image, 0, image.m_width, 0, image.m_height, hx, hy, window_rows::Border::kMirror, mask,
                           bands, kernel);
}

}  // namespace filter_rows
