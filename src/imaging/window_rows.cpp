/*
 * Builds the input rows for one writer of an in-place filter. Init copies what may be overwritten
 * before it is read: the columns beside the writer's and its own columns in the rows just above
 * and below its band. Rows then loads image rows into a ring of 2hy + 1 slots and returns one
 * pointer per window row. Each value is read through ImageValue, which takes a copy where one
 * exists and the live image otherwise.
 */
#include "imaging/window_rows.h"

#include <algorithm>
#include <new>

namespace window_rows {

int32_t NearestIndex(int64_t i, int32_t count) { return int32_t(std::clamp<int64_t>(i, 0, count - 1)); }

// The edge column is repeated: with width 5, column -1 becomes 0, -2 becomes 1, 5 becomes 4 and 6
// becomes 3.
int32_t MirrorColumn(int64_t c, int32_t width) {
  if (c < 0)
    c = -c - 1;
  else if (c >= width)
    c = 2 * int64_t{width} - 1 - c;
  return NearestIndex(c, width);
}

// The top row is not repeated (-1 becomes 1, -2 becomes 2) but the bottom one is (with height 5,
// row 5 becomes 4).
int32_t MirrorRow(int64_t r, int32_t height) {
  if (r < 0)
    r = -r;
  else if (r >= height)
    r = 2 * int64_t{height} - 1 - r;
  return NearestIndex(r, height);
}

template <class T>
bool WindowRows<T>::Init(const CImg<T, float>& image, int32_t first, int32_t end, int32_t hx, int32_t hy,
                         Border border, int32_t rowFirst, int32_t rowEnd) {
  image_ = &image;
  first_ = first;
  end_ = end;
  hx_ = hx;
  hy_ = hy;
  border_ = border;
  started_ = false;
  const int32_t W = image.m_width, H = image.m_height;
  rowFirst_ = std::clamp(rowFirst, 0, H);
  rowEnd_ = rowEnd < 0 ? H : std::clamp(rowEnd, rowFirst_, H);
  // Mirrored and nearest rows of windows that leave the image stay within hy rows of the edge row.
  rowBase_ = int32_t(std::max<int64_t>(0, int64_t{rowFirst_} - hy));
  rowLimit_ = int32_t(std::min<int64_t>(H, int64_t{rowEnd_} + hy));
  leftFirst_ = int32_t(std::max<int64_t>(0, int64_t{first} - hx));
  leftWidth_ = first - leftFirst_;
  rightWidth_ = int32_t(std::min<int64_t>(W, int64_t{end} + hx) - end);
  try {
    const size_t rows = size_t(rowLimit_ - rowBase_);
    left_.resize(rows * size_t(leftWidth_));
    right_.resize(rows * size_t(rightWidth_));
    // A few values per row: plain loops, as a library copy call per run would cost more than the run.
    T* left = left_.data();
    T* right = right_.data();
    for (int32_t i = rowBase_; i < rowLimit_; ++i) {
      const T* row = image.m_rows[i];
      for (int32_t c = leftFirst_; c < first; ++c) *left++ = row[c];
      for (int32_t c = end; c < end + rightWidth_; ++c) *right++ = row[c];
    }
    const size_t width = size_t(end - first);
    // The rows the windows reach above and below the writer's band are copied in its own columns,
    // since the writers of those rows may filter them first.
    above_.resize(size_t(rowFirst_ - rowBase_) * width);
    below_.resize(size_t(rowLimit_ - rowEnd_) * width);
    for (int32_t i = rowBase_; i < rowFirst_; ++i)
      std::copy_n(image.m_rows[i] + first, width, above_.data() + size_t(i - rowBase_) * width);
    for (int32_t i = rowEnd_; i < rowLimit_; ++i)
      std::copy_n(image.m_rows[i] + first, width, below_.data() + size_t(i - rowEnd_) * width);
    // A ring row holds hx left border values, end - first own values and hx right border values,
    // then kReadAhead elements that Load never writes, so they stay zero from the assign.
    stride_ = size_t(end - first) + 2 * size_t(hx) + kReadAhead;
    ring_.assign((2 * size_t(hy) + 1) * stride_, T(0));
    pointers_.assign(2 * size_t(hy) + 1, nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

template <class T>
int32_t WindowRows<T>::MapColumn(int64_t c) const {
  return border_ == Border::kMirror ? MirrorColumn(c, image_->m_width) : NearestIndex(c, image_->m_width);
}

template <class T>
int32_t WindowRows<T>::MapRow(int64_t r) const {
  return border_ == Border::kMirror ? MirrorRow(r, image_->m_height) : NearestIndex(r, image_->m_height);
}

template <class T>
const T* WindowRows<T>::OwnColumns(int32_t row) const {
  const size_t width = size_t(end_ - first_);
  if (row < rowFirst_) return above_.data() + size_t(row - rowBase_) * width;
  if (row >= rowEnd_) return below_.data() + size_t(row - rowEnd_) * width;
  return image_->m_rows[row] + first_;  // the writer's own pixels, not yet overwritten in this row
}

template <class T>
T WindowRows<T>::ImageValue(int32_t row, int32_t c) const {
  const size_t i = size_t(row - rowBase_);
  // The copied ranges are checked first, so a mirrored or clamped column beside [first, end) reads
  // the copy.
  if (c >= leftFirst_ && c < first_) return left_[i * size_t(leftWidth_) + size_t(c - leftFirst_)];
  if (c >= end_ && c < end_ + rightWidth_) return right_[i * size_t(rightWidth_) + size_t(c - end_)];
  return OwnColumns(row)[c - first_];
}

template <class T>
void WindowRows<T>::Load(int32_t row) {
  // Image row i goes to slot i % (2hy + 1): with hy 1, rows 3, 4 and 5 fill slots 0, 1 and 2, and
  // loading row 6 replaces row 3.
  T* out = ring_.data() + size_t(row % (2 * hy_ + 1)) * stride_;
  for (int32_t d = 0; d < hx_; ++d) {
    out[d] = ImageValue(row, MapColumn(int64_t{first_} - hx_ + d));
    out[size_t(end_ - first_) + size_t(hx_ + d)] = ImageValue(row, MapColumn(int64_t{end_} + d));
  }
  std::copy_n(OwnColumns(row), end_ - first_, out + hx_);
}

template <class T>
const T* const* WindowRows<T>::Rows(int32_t y) {
  // The mapped rows span [low, high] with high - low at most 2hy, because each mapping moves
  // neighbouring rows at most one apart, so they all fit the ring together.
  int32_t low = image_->m_height, high = -1;
  for (int32_t r = 0; r <= 2 * hy_; ++r) {
    const int32_t i = MapRow(int64_t{y} - hy_ + r);
    low = std::min(low, i);
    high = std::max(high, i);
  }
  // Only the first call starts at low; later calls load just the rows past the last one loaded,
  // which needs y to increase.
  if (!started_) {
    loadedEnd_ = low;
    started_ = true;
  }
  for (; loadedEnd_ <= high; ++loadedEnd_) Load(loadedEnd_);
  for (int32_t r = 0; r <= 2 * hy_; ++r)
    pointers_[size_t(r)] = ring_.data() + size_t(MapRow(int64_t{y} - hy_ + r) % (2 * hy_ + 1)) * stride_;
  return pointers_.data();
}

template class WindowRows<uint8_t>;
template class WindowRows<uint16_t>;

}  // namespace window_rows
