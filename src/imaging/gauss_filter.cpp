// Gaussian smoothing with the 3x3 and 5x5 integer kernels. Each pixel's sum of weight x value is formed
// in single precision in the kernel's row order and divided by the kernel's sum; a row's pixels are
// summed side by side in vectors (gauss_rows.h), each with exactly that sequence of operations. Large
// images are filtered in row bands on the band workers.
#include "imaging/band_tasks.h"
#include "imaging/filter_rows.h"
#include "imaging/gauss_rows.h"
#include "imaging/image.h"

template <class T, class U>
CImg<T, U>& CImg<T, U>::GaussFilter(int32_t code, bool interiorOnly, const uint8_t* mask, bool* ok) {
  filter_rows::SetOk(ok, true);
  const gauss_rows::Kernel kernel = gauss_rows::KernelOfCode(code);
  if (IsEmpty() || kernel.half == 0) return *this;
  const int32_t h = kernel.half;
  filter_rows::Mask selection;
  selection.bytes = mask;
  const vector_isa::Isa isa = vector_isa::BestIsa();
  const auto smooth = [&](const T* const* rows, int32_t count, T* out) {
    gauss_rows::SmoothRow(isa, kernel, rows, count, out);
  };
  const int32_t bands = BandsForPixels(int64_t{m_width} * m_height);
  const bool done = filter_rows::FilterMirroredOrInterior(*this, h, h, interiorOnly, selection, smooth, bands);
  filter_rows::SetOk(ok, done);
  return *this;
}

template CImg8& CImg8::GaussFilter(int32_t, bool, const uint8_t*, bool*);
template CImg16& CImg16::GaussFilter(int32_t, bool, const uint8_t*, bool*);
