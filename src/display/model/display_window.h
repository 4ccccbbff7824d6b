// The display window: how a sample becomes a display byte for a window [low, high] and a gamma midpoint
// in percent. Conversions build one lookup table per call (65536 entries for 16-bit samples, 256 for
// bytes) and then only look up, so that the power function runs once per sample value, not per pixel.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/vector_isa.h"

namespace display_window {

// How the byte inside the window is cut: truncated, or rounded (0.5 added first).
enum class Cut { kTruncate, kRound };

// A gamma midpoint outside 1..99 has no finite exponent (100 divides by ln 1 = 0) or a negative one that
// overflows the byte: it counts as 50, linear.
int32_t UsableGamma(int32_t gamma) noexcept;

// The byte of value v: 255 from high on, 0 up to low (tested in this order), else the linear ramp
// (v - low) x 255 / (high - low) with the factor in single precision, or 255 x ((v - low) / (high -
// low))^e, e = -ln 2 / ln(g / 100), in single precision and rounded; results are clamped to 0..255.
uint8_t WindowByte(int32_t v, int32_t low, int32_t high, int32_t gamma, Cut linearCut) noexcept;

// WindowByte for v = 0 .. count - 1 into table[0 .. count - 1]; the factor and the exponent are
// computed once.
void FillWindowTable(uint8_t* table, int32_t count, int32_t low, int32_t high, int32_t gamma, Cut linearCut);

// The linear window (gamma 50) of `count` 16-bit samples computed side by side in vectors of the given
// instruction set rather than looked up: out[x] = WindowByte(in[x], low, high, 50, linearCut), the same
// single-precision product and cut.
void LinearWindowRow(vector_isa::Isa isa, const uint16_t* in, uint8_t* out, int32_t count, int32_t low, int32_t high,
                     Cut linearCut);

// The tables of the two sample widths.
std::vector<uint8_t> WindowTable16(int32_t low, int32_t high, int32_t gamma, Cut linearCut);
std::array<uint8_t, 256> WindowTable8(int32_t low, int32_t high, int32_t gamma, Cut linearCut);

}  // namespace display_window
