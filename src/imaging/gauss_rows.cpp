#include "imaging/gauss_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/image_operation_types.h"
#include "imaging/vector_types.h"
#include "platform/float_convert.h"


namespace gauss_rows {

namespace {

constexpr std::array<float, 9> k3 = {1, 2, 1, 2, 4, 2, 1, 2, 1};
constexpr std::array<float, 25> k5 = {2,  7,  12, 7,  2,  7,  31, 52, 31, 7,  12, 52, 127,
                                      52, 12, 7,  31, 52, 31, 7,  2,  7,  12, 7,  2};

constexpr float Sum(const float* w, int32_t n) {
  float s = 0;
  for (int32_t i = 0; i < n; ++i) s += w[i];
  return s;
}

using vector_types::Load;
using vector_types::Vec;

// Pixels go in chunks of up to kChunk: the chunk's window rows are widened to floats once (each sample
// serves 2 x half + 1 taps of a row), then every tap reads floats. kSums vectors of sums side by side
// keep the additions, which must follow each other for one pixel, from waiting on each other. Returns
// how many pixels were done (whole steps of kSums vectors). The quotient lies in [0, max(T)] up to the
// rounding of the sum (a few units in the last place), so its truncation fits T; the limit to max(T)
// is kept as the portable FloatToInt has it.
constexpr int32_t kChunk = 256;
constexpr int32_t kSums = 4;
constexpr int32_t kRowFloats = kChunk + 64;  // a widened row of a chunk, with room for its window

// The sums of kSums vectors of 16 pixels with fused multiply-adds, for AVX-512 (whose processors all
// have them): one operation per tap instead of a multiply and an add. Every product of an integer
// weight (at most 127) and a sample (at most 65535) is an integer below 2^24, exact in single
// precision, so the separate multiply never rounds and the fused form rounds each addition exactly as
// the separate add does.
struct FusedTaps {
#if defined(__x86_64__)
  static constexpr bool kAvailable = true;
  __attribute__((target("avx512f"))) static inline void Sums(const float* samples, int32_t size,
                                                            const float* weights, int32_t i, float* sums) {
    __m512 acc[kSums];
    for (__m512& a : acc) a = _mm512_setzero_ps();
    for (int32_t r = 0; r < size; ++r)
      for (int32_t c = 0; c < size; ++c) {
        const __m512 w = _mm512_set1_ps(weights[r * size + c]);
        const float* in = samples + size_t(r) * kRowFloats + size_t(i + c);
        for (int32_t u = 0; u < kSums; ++u) acc[u] = _mm512_fmadd_ps(w, _mm512_loadu_ps(in + 16 * u), acc[u]);
      }
    for (int32_t u = 0; u < kSums; ++u) _mm512_storeu_ps(sums + 16 * u, acc[u]);
  }
#else
  static constexpr bool kAvailable = false;
  static void Sums(const float*, int32_t, const float*, int32_t, float*) {}
#endif
};

template <class T, int Bytes, int32_t Half>
PK_INLINE int32_t SmoothVectors(const Kernel& kernel, const T* const* rows, int32_t count, T* out) {
  using F = Vec<float, Bytes>;
  using I = Vec<int32_t, Bytes>;
  constexpr int32_t lanes = Bytes / 4, size = 2 * Half + 1, step = kSums * lanes;
  using S = Vec<T, lanes * int32_t(sizeof(T))>;
  static_assert(kChunk % step == 0);
  alignas(64) float samples[size][kRowFloats];
  const F sum = F{} + kernel.sum;
  const I top = I{} + int32_t(std::numeric_limits<T>::max());
  int32_t x = 0;
  for (;;) {
    const int32_t n = std::min(kChunk, (count - x) / step * step);
    if (n <= 0) break;
    for (int32_t r = 0; r < size; ++r)
      for (int32_t i = 0; i < n + 2 * Half; i += lanes) {
        const F wide = __builtin_convertvector(Load<S>(rows[r] + x + i), F);
        std::memcpy(samples[r] + i, &wide, sizeof wide);
      }
    for (int32_t i = 0; i < n; i += step) {
      F acc[kSums] = {};
      if constexpr (Bytes == 64 && FusedTaps::kAvailable) {
        alignas(64) float fused[kSums * lanes];
        FusedTaps::Sums(samples[0], size, kernel.weights, i, fused);
        for (int32_t u = 0; u < kSums; ++u) acc[u] = Load<F>(fused + u * lanes);
      } else {
        for (int32_t r = 0; r < size; ++r)
          for (int32_t c = 0; c < size; ++c) {
            const float w = kernel.weights[r * size + c];
            for (int32_t u = 0; u < kSums; ++u) acc[u] = acc[u] + w * Load<F>(samples[r] + i + u * lanes + c);
          }
      }
      for (int32_t u = 0; u < kSums; ++u) {
        I whole = __builtin_convertvector(acc[u] / sum, I);
        whole = whole < top ? whole : top;
        const S result = __builtin_convertvector(whole, S);
        std::memcpy(out + x + i + u * lanes, &result, sizeof result);
      }
    }
    x += n;
  }
  return x;
}

template <class T, int Bytes>
PK_INLINE void SmoothRowWith(const Kernel& kernel, const T* const* rows, int32_t count, T* out) {
  int32_t done = 0;
  if (kernel.half == 1) done = SmoothVectors<T, Bytes, 1>(kernel, rows, count, out);
  else if (kernel.half == 2) done = SmoothVectors<T, Bytes, 2>(kernel, rows, count, out);
  SmoothRowPortable(kernel, rows, done, count, out);
}

#define PK_GAUSS_ENTRY(T, suffix, attributes, bytes)                                                    \
  attributes void SmoothRow##suffix(const Kernel& kernel, const T* const* rows, int32_t count, T* out) { \
    SmoothRowWith<T, bytes>(kernel, rows, count, out);                                                   \
  }
PK_GAUSS_ENTRY(uint8_t, 8Base, , 16)
PK_GAUSS_ENTRY(uint16_t, 16Base, , 16)
PK_GAUSS_ENTRY(uint8_t, 8Avx2, __attribute__((target("avx2"))), 32)
PK_GAUSS_ENTRY(uint16_t, 16Avx2, __attribute__((target("avx2"))), 32)
PK_GAUSS_ENTRY(uint8_t, 8Avx512, __attribute__((target("avx512bw,avx512vl"))), 64)
PK_GAUSS_ENTRY(uint16_t, 16Avx512, __attribute__((target("avx512bw,avx512vl"))), 64)
#undef PK_GAUSS_ENTRY

using Entry8 = void (*)(const Kernel&, const uint8_t* const*, int32_t, uint8_t*);
using Entry16 = void (*)(const Kernel&, const uint16_t* const*, int32_t, uint16_t*);
constexpr Entry8 kEntries8[] = {SmoothRow8Base, SmoothRow8Avx2, SmoothRow8Avx512};
constexpr Entry16 kEntries16[] = {SmoothRow16Base, SmoothRow16Avx2, SmoothRow16Avx512};

}  // namespace

Kernel KernelOfCode(int32_t code) {
  static constexpr float sum3 = Sum(k3.data(), 9), sum5 = Sum(k5.data(), 25);
  if (code == kGaussCode3x3) return {1, k3.data(), sum3};
  if (code == kGaussCode5x5) return {2, k5.data(), sum5};
  return {};
}

template <class T>
void SmoothRowPortable(const Kernel& kernel, const T* const* rows, int32_t first, int32_t end, T* out) {
  const int32_t size = 2 * kernel.half + 1;
  for (int32_t x = first; x < end; ++x) {
    float acc = 0;
    for (int32_t k = 0; k < size * size; ++k) acc = acc + kernel.weights[k] * float(rows[k / size][x + k % size]);
    out[x] = platform::FloatToInt<T>(acc / kernel.sum);
  }
}

void SmoothRow(vector_isa::Isa isa, const Kernel& kernel, const uint8_t* const* rows, int32_t count, uint8_t* out) {
  kEntries8[int(isa)](kernel, rows, count, out);
}

void SmoothRow(vector_isa::Isa isa, const Kernel& kernel, const uint16_t* const* rows, int32_t count,
               uint16_t* out) {
  kEntries16[int(isa)](kernel, rows, count, out);
}

template void SmoothRowPortable(const Kernel&, const uint8_t* const*, int32_t, int32_t, uint8_t*);
template void SmoothRowPortable(const Kernel&, const uint16_t* const*, int32_t, int32_t, uint16_t*);

}  // namespace gauss_rows
