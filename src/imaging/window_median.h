// The medians of a row of filter windows, and the selective median's keep-or-replace rule, run on as
// many windows at once as the processor's vectors hold.
//
// Windows of 1x1 to 5x5 and 7x7 go through a median-selection network (median_network.h), many windows
// per vector; other sizes gather each window and select its median (select_kth.h). The median of a
// window is one value however it is found, so every path gives the same result.
#pragma once

#include <cstdint>

#include "imaging/vector_isa.h"

namespace window_median {

// The kernels are built for every vector instruction set; the best the processor has is used.
using vector_isa::AvailableIsas;
using vector_isa::BestIsa;
using vector_isa::Isa;

// True when (2hx + 1) x (2hy + 1) windows have a network.
bool HasNetwork(int32_t hx, int32_t hy);

// out[x] = the median of window x, for x in [0, count): window x holds rows[r][x .. x + 2hx] for r in
// 0 .. 2hy. Each row must be readable window_rows::kReadAhead elements past its last window. `scratch`
// holds (2hx + 1)(2hy + 1) values and is used for windows without a network.
void Medians(Isa isa, const uint8_t* const* rows, int32_t hx, int32_t hy, int32_t count, uint8_t* out,
             uint8_t* scratch);
void Medians(Isa isa, const uint16_t* const* rows, int32_t hx, int32_t hy, int32_t count, uint16_t* out,
             uint16_t* scratch);

// out[x] = medians[x] when it is not 0 and |values[x] - medians[x]| / medians[x], in single precision,
// is greater than threshold; else values[x].
void ReplaceDeviating(Isa isa, const uint8_t* values, const uint8_t* medians, int32_t count, float threshold,
                      uint8_t* out);
void ReplaceDeviating(Isa isa, const uint16_t* values, const uint16_t* medians, int32_t count, float threshold,
                      uint16_t* out);

// The scalar rule, for single pixels.
template <class T>
bool Deviates(T value, T median, float threshold) {
  if (median == 0) return false;
  const int32_t difference = int32_t(value) - int32_t(median);
  return float(difference < 0 ? -difference : difference) / float(median) > threshold;
}

}  // namespace window_median
