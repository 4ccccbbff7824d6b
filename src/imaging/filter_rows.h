// The loop shared by the in-place smoothing filters: for each output row, the window rows (with the
// border rule of the filter) go to a row kernel, and its results are written back where the mask allows.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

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
  for (int32_t y = y0; y < y1; ++y) {
    kernel(rows.Rows(y), count, results.data());
    T* out = image.m_rows[y] + x0;
    if (mask.All()) {
      std::memcpy(out, results.data(), size_t(count) * sizeof(T));
      continue;
    }
    for (int32_t i = 0; i < count; ++i)
      if (mask.Selects(x0 + i, y, image.m_width)) out[i] = results[size_t(i)];
  }
  return true;
}

// The whole image with the mirrored border, or only the pixels whose window lies inside it.
template <class T, class Kernel>
bool FilterMirroredOrInterior(CImg<T, float>& image, int32_t hx, int32_t hy, bool interiorOnly, const Mask& mask,
                              Kernel kernel) {
  if (interiorOnly)
    return FilterRows(image, hx, image.m_width - hx, hy, image.m_height - hy, hx, hy, window_rows::Border::kInside,
                      mask, kernel);
  return FilterRows(image, 0, image.m_width, 0, image.m_height, hx, hy, window_rows::Border::kMirror, mask, kernel);
}

}  // namespace filter_rows
