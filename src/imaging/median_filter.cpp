// The median over (2hx + 1) x (2hy + 1) windows: every pixel with the mirrored border, or only the
// pixels whose window lies inside the image.
#include <new>
#include <vector>

#include "imaging/filter_rows.h"
#include "imaging/image.h"
#include "imaging/window_median.h"

template <class T, class U>
CImg<T, U>& CImg<T, U>::MedianFilter(int32_t hx, int32_t hy, bool interiorOnly, const uint8_t* mask,
                                     uint8_t maskValue, bool* ok) {
  // The ok flag starts true, so an empty image or a negative half size returns unchanged as a
  // success.
  filter_rows::SetOk(ok, true);
  if (IsEmpty() || hx < 0 || hy < 0) return *this;
  if (hx > kMaxSmoothingHalfSize || hy > kMaxSmoothingHalfSize) {
    filter_rows::SetOk(ok, false);
    return *this;
  }
  std::vector<T> scratch;
  try {
    // The scratch holds one full window, for example 3 x 5 = 15 values for hx = 1 and hy = 2, and
    // every call of the lambda reuses it.
    scratch.resize(size_t(2 * hx + 1) * size_t(2 * hy + 1));
  } catch (const std::bad_alloc&) {
    filter_rows::SetOk(ok, false);
    return *this;
  }
  const window_median::Isa isa = window_median::BestIsa();
  filter_rows::Mask selection;
  selection.bytes = mask;
  selection.byValue = true;
  selection.value = maskValue;
  const auto medians = [&](const T* const* rows, int32_t count, T* out) {
    window_median::Medians(isa, rows, hx, hy, count, out, scratch.data());
  };
  // The ok flag reports whether the mirrored or interior row pass completed.
  const bool done = filter_rows::FilterMirroredOrInterior(*this, hx, hy, interiorOnly, selection, medians);
  filter_rows::SetOk(ok, done);
  return *this;
}

template CImg8& CImg8::MedianFilter(int32_t, int32_t, bool, const uint8_t*, uint8_t, bool*);
template CImg16& CImg16::MedianFilter(int32_t, int32_t, bool, const uint8_t*, uint8_t, bool*);
