// The box-car mean over (2r + 1) x (2r + 1) pixels, or 2r + 1 pixels of a row: by default only where
// the whole window lies inside the image, or everywhere with the border continued by the nearest pixel.
//
// Each result is the window sum in single precision divided by the pixel count and truncated. While
// every partial sum stays below 2^24 a single-precision sum is exact in any order, so such windows are
// summed in integers with running sums; larger ones (16-bit values over more than 256 pixels) are
// summed pixel by pixel in the defined order, row by row from the top left.
#include <limits>
#include <new>
#include <vector>

#include "imaging/filter_rows.h"
#include "imaging/image.h"

namespace {

template <class T>
bool SumsAreExact(int64_t pixels) {
  return double(pixels) * double(std::numeric_limits<T>::max()) <= 16777216.0;
}

// Running sums: first the columns of the window rows, then along the row.
template <class T>
void ExactMeans(const T* const* rows, int32_t windowRows, int32_t r, int32_t count, float pixels, uint32_t* columns,
                T* out) {
  const int32_t width = count + 2 * r;
  for (int32_t p = 0; p < width; ++p) columns[p] = 0;
  for (int32_t i = 0; i < windowRows; ++i)
    for (int32_t p = 0; p < width; ++p) columns[p] += rows[i][p];
  uint64_t sum = 0;
  for (int32_t p = 0; p < 2 * r + 1; ++p) sum += columns[p];
  for (int32_t x = 0;; ++x) {
    out[x] = platform::FloatToInt<T>(float(sum) / pixels);
    if (x + 1 == count) break;
    sum += columns[x + 2 * r + 1];
    sum -= columns[x];
  }
}

template <class T>
void OrderedMeans(const T* const* rows, int32_t windowRows, int32_t r, int32_t count, float pixels, float* sums,
                  T* out) {
  for (int32_t x = 0; x < count; ++x) sums[x] = 0;
  for (int32_t i = 0; i < windowRows; ++i)
    for (int32_t d = 0; d <= 2 * r; ++d) {
      const T* in = rows[i] + d;
      for (int32_t x = 0; x < count; ++x) sums[x] = sums[x] + float(in[x]);
    }
  for (int32_t x = 0; x < count; ++x) out[x] = platform::FloatToInt<T>(sums[x] / pixels);
}

}  // namespace

template <class T, class U>
CImg<T, U>& CImg<T, U>::BoxCarFilter(int32_t radius, bool wholeImage, bool horizontalOnly,
                                     const CImg<uint8_t, float>* mask, bool* ok) {
  filter_rows::SetOk(ok, true);
  if (IsEmpty() || radius <= 0) return *this;
  if (radius > kMaxSmoothingHalfSize ||
      (mask && (mask->IsEmpty() || mask->m_width != m_width || mask->m_height != m_height))) {
    filter_rows::SetOk(ok, false);
    return *this;
  }
  const int32_t r = radius, W = m_width, H = m_height;
  const int32_t windowRows = horizontalOnly ? 1 : 2 * r + 1;
  const int64_t pixels = int64_t{windowRows} * (2 * r + 1);
  const bool exact = SumsAreExact<T>(pixels);
  std::vector<uint32_t> columns;
  std::vector<float> sums;
  try {
    if (exact)
      columns.resize(size_t(W) + 2 * size_t(r));
    else
      sums.resize(size_t(W));
  } catch (const std::bad_alloc&) {
    filter_rows::SetOk(ok, false);
    return *this;
  }
  const auto means = [&](const T* const* rows, int32_t count, T* out) {
    if (exact)
      ExactMeans(rows, windowRows, r, count, float(pixels), columns.data(), out);
    else
      OrderedMeans(rows, windowRows, r, count, float(pixels), sums.data(), out);
  };
  filter_rows::Mask selection;
  selection.image = mask;
  const int32_t x0 = wholeImage ? 0 : r, x1 = wholeImage ? W : W - r;
  const int32_t y0 = wholeImage || horizontalOnly ? 0 : r, y1 = wholeImage || horizontalOnly ? H : H - r;
  const auto border = wholeImage ? window_rows::Border::kNearest : window_rows::Border::kInside;
  filter_rows::SetOk(ok, filter_rows::FilterRows(*this, x0, x1, y0, y1, r, windowRows / 2, border, selection, means));
  return *this;
}

template CImg8& CImg8::BoxCarFilter(int32_t, bool, bool, const CImg8*, bool*);
template CImg16& CImg16::BoxCarFilter(int32_t, bool, bool, const CImg8*, bool*);
