// The row kernel of the 2D cost: one row of the region compared with the target sampled bilinearly,
// on as many pixels at once as the processor's vectors hold. Internal to the registration engine.
#pragma once

#include <cstdint>

#include "imaging/vector_isa.h"

namespace rigid_reg_rows {

// Where reference pixel (u, v) samples the target: X = ax + bx u + cx v, Y = ay + by u + cy v, evaluated
// as (ax + bx u) + cx v.
struct Sampling {
  double ax, bx, cx, ay, by, cy;
};

// The squared differences of one row and the number of pixels compared.
struct RowSum {
  double sum = 0.0;
  int64_t count = 0;
};

// The target image the rows sample: width x height samples of one channel, rows packed.
template <class T>
struct Target {
  const T* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// A pixel is compared when its position lies in 0 <= X < width - 1 and 0 < Y < height - 1 (its four
// neighbours exist): the squared difference of the reference sample and the bilinear mix (weights in
// double precision, added left to right). The squares go into eight partial sums by the pixel's index in
// the row modulo 8, which are added pairwise at the end ((0 + 1) + (2 + 3)) + ((4 + 5) + (6 + 7)).
//
// `reference` holds the row's `width` samples; columnX[i] and columnY[i] are ax + bx u and ay + by u of
// its pixels (room for `width` rounded up to 8), rowX and rowY are cx v and cy v. Every instruction set
// gives the same sum, bit for bit.
template <class T>
RowSum RowSsd(vector_isa::Isa isa, const Target<T>& target, const T* reference, const double* columnX,
              const double* columnY, int32_t width, double rowX, double rowY);

// The same definition written pixel by pixel, for the tests.
template <class T>
RowSum RowSsdPlain(const Target<T>& target, const T* reference, const double* columnX, const double* columnY,
                   int32_t width, double rowX, double rowY);

// Pixels of several interleaved channels (`channels` samples each, compared together): one sum over
// the row in pixel order, a pixel counted once.
template <class T>
RowSum RowSsdChannels(const Target<T>& target, int32_t channels, const T* reference, const double* columnX,
                      const double* columnY, int32_t width, double rowX, double rowY);

// Room for `width` column positions, rounded up to whole vectors.
inline int32_t PaddedColumns(int32_t width) { return (width + 7) / 8 * 8; }

}  // namespace rigid_reg_rows
