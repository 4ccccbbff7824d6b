// The input rows of a filter that works in place: for each output row, the 2hy + 1 rows of its windows,
// each widened by hx columns on either side and continued past the image edges by a border rule.
//
// The filters write their results into the image they read. Rather than copying the whole image first,
// each writer keeps a ring of the 2hy + 1 image rows its windows need, loaded before it overwrites them,
// and a copy of the image columns beside its own, which other writers (parallel bands) may change
// meanwhile. The values a window sees are therefore always the unfiltered ones.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/image.h"

namespace window_rows {

// How a window position outside the image is read.
enum class Border {
  // Mirrored, for the median and Gaussian filters. Columns repeat the edge (column -1 is column 0,
  // column W is W - 1); rows repeat the bottom edge only (row -1 is row 1, row H is row H - 1). A mirror
  // that still lands outside an image smaller than the window is clamped to the edge.
  kMirror,
  kNearest,  // the nearest image pixel, for the whole-image box-car
  kInside,   // windows never leave the image (interior-only filtering)
};

int32_t MirrorColumn(int64_t c, int32_t width);
int32_t MirrorRow(int64_t r, int32_t height);
int32_t NearestIndex(int64_t i, int32_t count);

// Elements readable past the last window of a row, so that vector loops may load whole vectors.
inline constexpr int32_t kReadAhead = 64;

template <class T>
class WindowRows {
 public:
  // Windows for the columns [first, end) of the output rows [rowFirst, rowEnd) of `image` (every row
  // when rowEnd is below 0), with half-sizes hx and hy. Copies now what other writers may change: the
  // neighbouring columns, and the writer's own columns of the rows just above and below its rows. So it
  // must be set up before any writer starts. False: no memory.
  bool Init(const CImg<T, float>& image, int32_t first, int32_t end, int32_t hx, int32_t hy, Border border,
            int32_t rowFirst = 0, int32_t rowEnd = -1);

  // The window rows of output row y, top first: Rows(y)[r][x - first + dx] is window row r, column dx
  // of pixel x. Output rows must be asked for in increasing order; the image rows they need must not
  // have been overwritten in [first, end) before they were loaded (a writer loads before it writes).
  const T* const* Rows(int32_t y);

 private:
  void Load(int32_t row);
  const T* OwnColumns(int32_t row) const;
  T ImageValue(int32_t row, int32_t c) const;
  int32_t MapColumn(int64_t c) const;
  int32_t MapRow(int64_t r) const;

  const CImg<T, float>* image_ = nullptr;
  int32_t first_ = 0, end_ = 0, hx_ = 0, hy_ = 0;
  Border border_ = Border::kInside;
  int32_t rowFirst_ = 0, rowEnd_ = 0;                         // the writer's rows
  int32_t rowBase_ = 0, rowLimit_ = 0;                        // the rows its windows reach
  int32_t leftFirst_ = 0, leftWidth_ = 0, rightWidth_ = 0;  // the copied columns beside [first, end)
  std::vector<T> left_, right_;                               // rows [rowBase_, rowLimit_) x copied columns
  std::vector<T> above_, below_;                              // own columns of the rows beside the writer's
  size_t stride_ = 0;                                         // elements per ring row
  std::vector<T> ring_;                                       // 2hy + 1 rows, image row i in slot i % (2hy + 1)
  int32_t loadedEnd_ = 0;                                     // image rows below this are in the ring
  bool started_ = false;
  std::vector<const T*> pointers_;
};

}  // namespace window_rows
