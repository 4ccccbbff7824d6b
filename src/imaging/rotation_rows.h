// The row kernels of the bilinear image rotation: the source positions of a row's pixels, and the mix
// of the pixels whose four neighbours lie inside the image, on as many pixels at once as the
// processor's vectors hold. Every instruction set gives the bytes of the portable mix.
#pragma once

#include <cstdint>

#include "imaging/vector_isa.h"
#include "platform/float_convert.h"

namespace rotation_rows {

// The bilinear mix: each weight product in single precision, their sum in double, rounded by adding
// 0.5 and truncating. s10 and s11 lie one row below s00 and s01.
template <class T>
T Mix(T s00, T s10, T s01, T s11, float fx, float fy) {
  const float p00 = float(s00) * (1 - fy) * (1 - fx);
  const float p10 = float(s10) * fy * (1 - fx);
  const float p01 = float(s01) * (1 - fy) * fx;
  const float p11 = float(s11) * fy * fx;
  return platform::FloatToInt<T>(double(p00) + double(p10) + double(p01) + double(p11) + 0.5);
}

// The positions of `rows` (1 .. kMaxRows) rows of `width` pixels, stepped from each row's first position
// by one addition per pixel and coordinate: xs[r * width + j] and ys[r * width + j]. The rows are
// stepped side by side (with AVX-512, sixteen rows in the lanes of a vector), so the additions of one
// row do not wait for each other alone.
inline constexpr int32_t kMaxRows = 16;
void StepPositions(vector_isa::Isa isa, const float* startX, const float* startY, int32_t rows, float stepX,
                   float stepY, int32_t width, float* xs, float* ys);

// The image a rotation reads: its row table, and the distance in bytes between its rows when they lie in
// one block at equal distances that 32-bit offsets reach (the vector forms gather from the block); 0
// otherwise (the portable form reads through the table).
template <class T>
struct Source {
  const T* const* rows = nullptr;
  int32_t strideBytes = 0;
};

// The pixels [0, count) whose positions lie inside 1 <= x < width - 1, 1 <= y < height - 1 (the whole
// parts name a pixel with a right and a lower neighbour): out[j] = Mix of the four neighbours of
// (xs[j], ys[j]) in `source`.
void MixInterior(vector_isa::Isa isa, const Source<uint8_t>& source, const float* xs, const float* ys, int32_t count,
                 uint8_t* out);
void MixInterior(vector_isa::Isa isa, const Source<uint16_t>& source, const float* xs, const float* ys, int32_t count,
                 uint16_t* out);

// The portable form of MixInterior for the pixels [first, end).
template <class T>
void MixInteriorPortable(const T* const* source, const float* xs, const float* ys, int32_t first, int32_t end, T* out);

// The pixels of a row whose positions lie inside that rectangle: one run, as positions stepped by
// additions move monotonically along a row. [begin, end), empty when none.
struct Run {
  int32_t begin = 0;
  int32_t end = 0;
};
Run InteriorRun(const float* xs, const float* ys, int32_t count, int32_t width, int32_t height);
// Likewise the pixels whose whole parts name a pixel of the image: -1 < x < width, -1 < y < height.
Run InsideRun(const float* xs, const float* ys, int32_t count, int32_t width, int32_t height);

}  // namespace rotation_rows
