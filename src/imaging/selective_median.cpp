// The selective median: a median filter that replaces only the pixels that deviate from their window
// median by more than a fraction of it, computed on up to eight column bands in parallel.
//
// Every band is cut into a few blocks of rows, pieces that the band tasks take in turn, so that a task
// held up (a busy core) does not hold up the whole run. Every piece keeps its own window rows
// (window_rows.h): the rows it reads are loaded before it writes them, and what neighbouring pieces
// write (the columns beside it, the rows above and below it) is copied for all pieces before any task
// writes. Pieces write only their own pixels, so the tasks share nothing but the stop cell and the
// piece counter.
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

// Blocks of rows of a band that the band tasks share out among themselves. Column pieces would be
// cheaper to set up but slower to run: narrow runs of many rows cost a cache miss per few pixels.
constexpr int32_t kPiecesPerBand = 4;

// One piece of a band: the columns [first, end) of the rows [rowFirst, rowEnd) of band `band`.
template <class T>
struct MedianPiece {
  int32_t band = 0;
  int32_t first = 0, end = 0;
  int32_t rowFirst = 0, rowEnd = 0;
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

// Takes the piece's window rows and side columns and its buffers; false when there is no memory.
template <class T>
bool PreparePiece(const CImg<T, float>& image, MedianPiece<T>& piece, int32_t hx, int32_t hy,
                  window_rows::Border border) {
  try {
    piece.medians.resize(size_t(piece.end - piece.first));
    piece.scratch.resize(size_t(2 * hx + 1) * size_t(2 * hy + 1));
    return piece.rows.Init(image, piece.first, piece.end, hx, hy, border, piece.rowFirst, piece.rowEnd);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Filters one piece, row by row from the top; false when the stop cell was set before a row.
template <class T>
bool SelectiveMedianBand(const BandRun<T>& run, MedianPiece<T>& piece, const std::atomic<int32_t>& stop) {
  const int32_t count = piece.end - piece.first;
  for (int32_t y = piece.rowFirst; y < piece.rowEnd; ++y) {
    if (stop.load() != 0) return false;
    const T* const* rows = piece.rows.Rows(y);
    const T* values = rows[run.hy] + run.hx;  // the centre of each window: the pixel's unfiltered value
    T* medians = piece.medians.data();
    window_median::Medians(run.isa, rows, run.hx, run.hy, count, medians, piece.scratch.data());
    T* out = run.image->m_rows[y] + piece.first;
    if (!run.selective) {
      std::memcpy(out, medians, size_t(count) * sizeof(T));
    } else if (!run.preScreen) {
      window_median::ReplaceDeviating(run.isa, values, medians, count, run.threshold, out);
    } else {
      for (int32_t i = 0; i < count; ++i)
        if (FailsPreScreen(values[i], PreScreenMedian(*run.preScreen, piece.first + i, y), run.threshold))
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

  // The pieces' copies of their neighbours' pixels are all taken (in parallel) before any task writes.
  // Empty bands come last (a narrow image leaves nothing for them): they need no task.
  const int32_t piecesPerBand = B == 1 ? 1 : kPiecesPerBand;
  std::vector<MedianPiece<T>> pieces;
  int32_t bandCountUsed = 0;
  try {
    pieces.reserve(size_t(B) * size_t(piecesPerBand));
    for (int32_t k = 1; k <= B; ++k) {
      const BandColumns columns = ColumnsOfBand(m_width, hx, interiorOnly, B, k);
      if (columns.first >= columns.end) break;
      bandCountUsed = k;
      const int32_t rows = run.endRow - run.firstRow;
      const int32_t height = (rows + piecesPerBand - 1) / piecesPerBand;
      for (int32_t rowFirst = run.firstRow; rowFirst < run.endRow; rowFirst += height) {
        MedianPiece<T>& piece = pieces.emplace_back();
        piece.band = k;
        piece.first = columns.first;
        piece.end = columns.end;
        piece.rowFirst = rowFirst;
        piece.rowEnd = std::min(rowFirst + height, run.endRow);
      }
    }
  } catch (const std::bad_alloc&) {
    return fail();
  }
  const auto border = interiorOnly ? window_rows::Border::kInside : window_rows::Border::kMirror;
  const int32_t prepared = RunBandTasks(bandCountUsed, nullptr, [&](int32_t k, const std::atomic<int32_t>&) {
    for (MedianPiece<T>& piece : pieces)
      if (piece.band == k && !PreparePiece(*this, piece, hx, hy, border)) return false;
    return true;
  });
  if (prepared != 0) return fail();

  std::atomic<size_t> next{0};
  const int32_t outcome = RunBandTasks(bandCountUsed, stop, [&](int32_t, const std::atomic<int32_t>& cell) {
    for (size_t j = next.fetch_add(1); j < pieces.size(); j = next.fetch_add(1))
      if (!SelectiveMedianBand(run, pieces[j], cell)) return false;
    return true;
  });
  if (status) *status = outcome;
  return *this;
}


template CImg8& CImg8::SelectiveMedian(int32_t, int32_t, bool, int32_t, std::atomic<int32_t>*, int32_t*, float,
                                       const CImg8*);
template CImg16& CImg16::SelectiveMedian(int32_t, int32_t, bool, int32_t, std::atomic<int32_t>*, int32_t*, float,
                                         const CImg16*);
