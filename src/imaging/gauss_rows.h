// The row kernel of the Gaussian filter: one output row from the window rows of its pixels, on as many
// pixels at once as the processor's vectors hold. Every instruction set gives the bytes of the portable
// loop: each pixel's sum is formed in single precision, weight times value added in the kernel's row
// order (no fused multiply-add), then divided by the kernel's sum and truncated.
#pragma once

#include <cstdint>

#include "imaging/vector_isa.h"

namespace gauss_rows {

// The integer kernels: half 1 (3 x 3) or 2 (5 x 5), weights row by row, and their sum.
struct Kernel {
  int32_t half = 0;
  const float* weights = nullptr;
  float sum = 0;
};
Kernel KernelOfCode(int32_t code);  // kGaussCode3x3 or kGaussCode5x5; half 0 for other codes

// out[x] for x in [0, count): window row r, column dx of pixel x is rows[r][x + dx]. Each row must be
// readable window_rows::kReadAhead elements past its last window.
void SmoothRow(vector_isa::Isa isa, const Kernel& kernel, const uint8_t* const* rows, int32_t count, uint8_t* out);
void SmoothRow(vector_isa::Isa isa, const Kernel& kernel, const uint16_t* const* rows, int32_t count, uint16_t* out);

// The portable loop, one pixel after another.
template <class T>
void SmoothRowPortable(const Kernel& kernel, const T* const* rows, int32_t first, int32_t end, T* out);

}  // namespace gauss_rows
