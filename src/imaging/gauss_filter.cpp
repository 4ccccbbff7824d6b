// Gaussian smoothing with the 3x3 and 5x5 integer kernels. Each pixel's sum of weight x value is formed
// in single precision in the kernel's row order and divided by the kernel's sum; a row's pixels are
// summed side by side, each with exactly that sequence of operations.
#include <array>
#include <new>
#include <vector>

#include "imaging/filter_rows.h"
#include "imaging/image.h"

namespace {

struct GaussKernel {
  int32_t half = 0;
  std::vector<float> weights;  // row by row
  float sum = 0;
};

void MakeKernel(int32_t code, GaussKernel& kernel) {
  static constexpr std::array<float, 9> k3 = {1, 2, 1, 2, 4, 2, 1, 2, 1};
  static constexpr std::array<float, 25> k5 = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                                               52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};
  if (code == kGaussCode3x3) {
    kernel.half = 1;
    kernel.weights.assign(k3.begin(), k3.end());
  } else {
    kernel.half = 2;
    kernel.weights.assign(k5.begin(), k5.end());
  }
  for (float w : kernel.weights) kernel.sum += w;
}

}  // namespace

template <class T, class U>
CImg<T, U>& CImg<T, U>::GaussFilter(int32_t code, bool interiorOnly, const uint8_t* mask, bool* ok) {
  filter_rows::SetOk(ok, true);
  if (IsEmpty() || (code != kGaussCode3x3 && code != kGaussCode5x5)) return *this;
  GaussKernel kernel;
  std::vector<float> sums;
  try {
    MakeKernel(code, kernel);
    sums.resize(size_t(m_width));
  } catch (const std::bad_alloc&) {
    filter_rows::SetOk(ok, false);
    return *this;
  }
  const int32_t h = kernel.half, size = 2 * h + 1;
  filter_rows::Mask selection;
  selection.bytes = mask;
  const auto smooth = [&](const T* const* rows, int32_t count, T* out) {
    float* acc = sums.data();
    for (int32_t x = 0; x < count; ++x) acc[x] = 0;
    for (int32_t k = 0; k < size * size; ++k) {
      const float w = kernel.weights[size_t(k)];
      const T* in = rows[k / size] + k % size;
      for (int32_t x = 0; x < count; ++x) acc[x] = acc[x] + w * float(in[x]);
    }
    for (int32_t x = 0; x < count; ++x) out[x] = platform::FloatToInt<T>(acc[x] / kernel.sum);
  };
  const bool done = filter_rows::FilterMirroredOrInterior(*this, h, h, interiorOnly, selection, smooth);
  filter_rows::SetOk(ok, done);
  return *this;
}

template CImg8& CImg8::GaussFilter(int32_t, bool, const uint8_t*, bool*);
template CImg16& CImg16::GaussFilter(int32_t, bool, const uint8_t*, bool*);
