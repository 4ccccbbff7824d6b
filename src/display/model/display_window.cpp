#include "display/model/display_window.h"

#include <algorithm>
#include <cmath>

#include "imaging/vector_types.h"
#include "platform/float_convert.h"

namespace display_window {

namespace {

struct Ramp {
  int32_t low = 0;
  int32_t high = 0;
  int32_t gamma = 50;
  float factor = 0;    // 255 / (high - low), computed in double and kept in single precision
  float exponent = 1;  // -ln 2 / ln(g / 100)
  float span = 1;      // high - low
  Cut cut = Cut::kTruncate;
};

Ramp MakeRamp(int32_t low, int32_t high, int32_t gamma, Cut cut) {
  Ramp r;
  r.low = low;
  r.high = high;
  r.gamma = UsableGamma(gamma);
  r.cut = cut;
  if (high > low) {
    r.factor = static_cast<float>(255.0 / static_cast<double>(high - low));
    r.span = static_cast<float>(high - low);
  }
  if (r.gamma != 50) r.exponent = -0.6931472f / std::log(static_cast<float>(r.gamma) / 100.0f);
  return r;
}

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

uint8_t RampByte(const Ramp& r, int32_t v) {
  if (v >= r.high) return 255;
  if (v <= r.low) return 0;
  const float offset = static_cast<float>(v - r.low);
  if (r.gamma == 50) {
    const float scaled = offset * r.factor;
    return Clamp255(platform::FloatToInt<int32_t>(r.cut == Cut::kRound ? scaled + 0.5f : scaled));
  }
  const float power = std::pow(offset / r.span, r.exponent);
  return Clamp255(platform::FloatToInt<int32_t>(power * 255.0f + 0.5f));
}

using vector_types::Load;
using vector_types::Vec;

// RampByte of the linear ramp for whole vectors of samples; returns how many were done.
template <int Bytes>
PK_INLINE int32_t LinearVectors(const uint16_t* in, uint8_t* out, int32_t count, const Ramp& r) {
  constexpr int32_t lanes = Bytes / 4;
  using I = Vec<int32_t, Bytes>;
  using F = Vec<float, Bytes>;
  using S = Vec<uint16_t, lanes * 2>;
  using B = Vec<uint8_t, lanes>;
  // The ramp's fields as locals: the byte stores below may alias any object.
  const I low = I{} + r.low, high = I{} + r.high, top = I{} + 255;
  const float factor = r.factor, add = r.cut == Cut::kRound ? 0.5f : 0.0f;
  int32_t x = 0;
  for (; x + lanes <= count; x += lanes) {
    const I v = __builtin_convertvector(Load<S>(in + x), I);
    // Inside the window the product stays below 255 (below 255.5 with the 0.5 added), so it needs no
    // clamp. The window's ends are selected with the signs of differences: the compiler splits vector
    // comparisons of this width into single lanes.
    I b = __builtin_convertvector(__builtin_convertvector(v - low, F) * factor + add, I);
    const I aboveLow = (low - v) >> 31, belowHigh = (v - high) >> 31;
    b &= aboveLow;
    b = (b & belowHigh) | (top & ~belowHigh);  // v >= high decides last: RampByte tests it first
    const B bytes = __builtin_convertvector(b, B);
    std::memcpy(out + x, &bytes, sizeof bytes);
  }
  return x;
}

template <int Bytes>
PK_INLINE void LinearRowWith(const uint16_t* in, uint8_t* out, int32_t count, const Ramp& r) {
  for (int32_t x = LinearVectors<Bytes>(in, out, count, r); x < count; ++x) out[x] = RampByte(r, in[x]);
}

void LinearRowBase(const uint16_t* in, uint8_t* out, int32_t count, const Ramp& r) {
  LinearRowWith<16>(in, out, count, r);
}
__attribute__((target("avx2"))) void LinearRowAvx2(const uint16_t* in, uint8_t* out, int32_t count, const Ramp& r) {
  LinearRowWith<32>(in, out, count, r);
}
__attribute__((target("avx512bw,avx512vl"))) void LinearRowAvx512(const uint16_t* in, uint8_t* out, int32_t count,
                                                                  const Ramp& r) {
  LinearRowWith<64>(in, out, count, r);
}

}  // namespace

void LinearWindowRow(vector_isa::Isa isa, const uint16_t* in, uint8_t* out, int32_t count, int32_t low, int32_t high,
                     Cut linearCut) {
  static constexpr void (*kEntries[])(const uint16_t*, uint8_t*, int32_t, const Ramp&) = {
      LinearRowBase, LinearRowAvx2, LinearRowAvx512};
  kEntries[int(isa)](in, out, count, MakeRamp(low, high, 50, linearCut));
}

int32_t UsableGamma(int32_t gamma) noexcept { return gamma >= 1 && gamma <= 99 ? gamma : 50; }

uint8_t WindowByte(int32_t v, int32_t low, int32_t high, int32_t gamma, Cut linearCut) noexcept {
  return RampByte(MakeRamp(low, high, gamma, linearCut), v);
}

void FillWindowTable(uint8_t* table, int32_t count, int32_t low, int32_t high, int32_t gamma, Cut linearCut) {
  if (count <= 0) return;
  const Ramp r = MakeRamp(low, high, gamma, linearCut);
  // Below low and above high the table is constant: only the inside needs the ramp.
  // (An empty or inverted window has no inside: every entry takes the tests.)
  const int32_t first = high > low ? std::clamp(low + 1, 0, count) : 0;
  std::fill(table, table + first, uint8_t{0});
  for (int32_t v = first; v < count; ++v) table[v] = RampByte(r, v);
}

std::vector<uint8_t> WindowTable16(int32_t low, int32_t high, int32_t gamma, Cut linearCut) {
  std::vector<uint8_t> table(65536);
  FillWindowTable(table.data(), 65536, low, high, gamma, linearCut);
  return table;
}

std::array<uint8_t, 256> WindowTable8(int32_t low, int32_t high, int32_t gamma, Cut linearCut) {
  std::array<uint8_t, 256> table{};
  FillWindowTable(table.data(), 256, low, high, gamma, linearCut);
  return table;
}

}  // namespace display_window
