#include "imaging/rotation_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/vector_types.h"

namespace rotation_rows {

namespace {

using vector_types::Load;
using vector_types::Vec;

// Rows stepped side by side; each row's positions are exactly those of stepping it alone.
template <int Rows>
PK_INLINE void StepRows(const float* startX, const float* startY, float stepX, float stepY, int32_t width, float* xs,
                        float* ys) {
  float x[Rows], y[Rows];
  for (int r = 0; r < Rows; ++r) {
    x[r] = startX[r];
    y[r] = startY[r];
  }
  for (int32_t j = 0; j < width; ++j)
    for (int r = 0; r < Rows; ++r) {
      xs[size_t(r) * size_t(width) + size_t(j)] = x[r];
      ys[size_t(r) * size_t(width) + size_t(j)] = y[r];
      x[r] += stepX;
      y[r] += stepY;
    }
}

#if defined(__x86_64__)
#define PK_AVX512F __attribute__((target("avx512f")))
// GCC 12 takes the deliberately undefined start values inside its own AVX-512 intrinsics for
// uninitialised variables.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// r[k] lane i becomes r[i] lane k.
PK_AVX512F inline void Transpose16(__m512 (&r)[16]) {
  __m512 t[16];
  for (int i = 0; i < 8; ++i) {  // pairs of rows, 32-bit elements: 0 1 0 1 | 2 3 2 3 in each 128-bit lane
    t[2 * i] = _mm512_unpacklo_ps(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_ps(r[2 * i], r[2 * i + 1]);
  }
  for (int q = 0; q < 4; ++q) {  // quads of rows: lane l of r[4q + c] holds column 4l + c of rows 4q .. 4q + 3
    const __m512d a = _mm512_castps_pd(t[4 * q]), b = _mm512_castps_pd(t[4 * q + 1]);
    const __m512d c = _mm512_castps_pd(t[4 * q + 2]), d = _mm512_castps_pd(t[4 * q + 3]);
    r[4 * q] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, c));
    r[4 * q + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, c));
    r[4 * q + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(b, d));
    r[4 * q + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(b, d));
  }
  for (int c = 0; c < 4; ++c) {  // the 128-bit lanes: column 4l + c gathers lane l of the four quads
    const __m512 v0 = _mm512_shuffle_f32x4(r[c], r[4 + c], 0x44), v1 = _mm512_shuffle_f32x4(r[c], r[4 + c], 0xEE);
    const __m512 w0 = _mm512_shuffle_f32x4(r[8 + c], r[12 + c], 0x44);
    const __m512 w1 = _mm512_shuffle_f32x4(r[8 + c], r[12 + c], 0xEE);
    t[c] = _mm512_shuffle_f32x4(v0, w0, 0x88);
    t[4 + c] = _mm512_shuffle_f32x4(v0, w0, 0xDD);
    t[8 + c] = _mm512_shuffle_f32x4(v1, w1, 0x88);
    t[12 + c] = _mm512_shuffle_f32x4(v1, w1, 0xDD);
  }
  for (int k = 0; k < 16; ++k) r[k] = t[k];
}

// One coordinate of sixteen rows, a row per lane: sixteen additions give sixteen columns, which are
// turned into rows and stored whole. The rest of each row is stepped on from its lane.
PK_AVX512F void StepSixteenRows(const float* start, float step, int32_t width, float* out) {
  __m512 v = _mm512_loadu_ps(start);
  const __m512 s = _mm512_set1_ps(step);
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    __m512 columns[16];
    for (int k = 0; k < 16; ++k) {
      columns[k] = v;
      v = _mm512_add_ps(v, s);
    }
    Transpose16(columns);
    for (int r = 0; r < 16; ++r) _mm512_storeu_ps(out + size_t(r) * size_t(width) + size_t(j), columns[r]);
  }
  alignas(64) float next[16];
  _mm512_store_ps(next, v);
  for (int r = 0; r < 16; ++r) {
    float value = next[r];
    for (int32_t k = j; k < width; ++k, value += step) out[size_t(r) * size_t(width) + size_t(k)] = value;
  }
}
#pragma GCC diagnostic pop
#undef PK_AVX512F
#endif

// 32-bit words at byte offsets from `base`, one per lane. Offsets and words pass through memory, as
// vectors wider than the base instruction set may only pass between functions built for one set (the
// stores and loads vanish where the words are inlined). The AVX2 form puts eight plain loads together in
// a register, not a gather: many processors that have AVX2 and not AVX-512 microcode the gather, which
// then costs several times the loads. (The 64-byte form below gathers: on the processors that have
// AVX-512 a gather costs about as much per word as a load.)
template <int Bytes>
struct Words {
  static PK_INLINE void Gather(const uint8_t* base, const int32_t* offsets, int32_t* words) {
    for (int k = 0; k < Bytes / 4; ++k) std::memcpy(words + k, base + offsets[k], sizeof(int32_t));
  }
};
#if defined(__x86_64__)
template <>
struct Words<32> {
  __attribute__((target("avx2"))) static inline void Gather(const uint8_t* base, const int32_t* offsets,
                                                           int32_t* words) {
    int32_t w[8];
    for (int k = 0; k < 8; ++k) std::memcpy(w + k, base + offsets[k], sizeof(int32_t));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words),
                        _mm256_setr_epi32(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]));
  }
};
#endif

// Whole vectors of pixels; returns how many were done. The two horizontal neighbours of a row come as
// one 32-bit word (8-bit samples read two bytes early, the pair in the word's upper half, so that the
// word stays inside the image).
template <class T, int Bytes>
PK_INLINE int32_t MixVectors(const Source<T>& source, const float* xs, const float* ys, int32_t count, T* out) {
  constexpr int32_t lanes = Bytes / 4;
  using F = Vec<float, Bytes>;
  using I = Vec<int32_t, Bytes>;
  using PF = Vec<float, Bytes / 2>;  // half of F
  using D = Vec<double, Bytes>;       // half of F, widened
  using DI = Vec<int32_t, Bytes / 2>;
  using DT = Vec<T, lanes / 2 * int32_t(sizeof(T))>;
  constexpr int32_t bits = 8 * int32_t(sizeof(T)), early = sizeof(T) == 1 ? 2 : 0, low = 8 * early;
  const auto* base = reinterpret_cast<const uint8_t*>(source.rows[0]);
  const I stride = I{} + source.strideBytes, mask = I{} + ((1 << bits) - 1);
  const DI top = DI{} + int32_t(std::numeric_limits<T>::max());
  int32_t j = 0;
  for (; j + lanes <= count; j += lanes) {
    const F x = Load<F>(xs + j), y = Load<F>(ys + j);
    const I col = __builtin_convertvector(x, I), row = __builtin_convertvector(y, I);
    const F fx = x - __builtin_convertvector(col, F), fy = y - __builtin_convertvector(row, F);
    alignas(Bytes) int32_t offsets[2][lanes], words[2][lanes];
    const I upperOffsets = row * stride + col * int32_t(sizeof(T)) - early, lowerOffsets = upperOffsets + stride;
    std::memcpy(offsets[0], &upperOffsets, sizeof upperOffsets);
    std::memcpy(offsets[1], &lowerOffsets, sizeof lowerOffsets);
    Words<Bytes>::Gather(base, offsets[0], words[0]);
    Words<Bytes>::Gather(base, offsets[1], words[1]);
    const I upper = Load<I>(words[0]), lower = Load<I>(words[1]);
    const F s00 = __builtin_convertvector((upper >> low) & mask, F);
    const F s01 = __builtin_convertvector((upper >> (low + bits)) & mask, F);
    const F s10 = __builtin_convertvector((lower >> low) & mask, F);
    const F s11 = __builtin_convertvector((lower >> (low + bits)) & mask, F);
    const F gx = 1.0f - fx, gy = 1.0f - fy;
    const F p[4] = {s00 * gy * gx, s10 * fy * gx, s01 * gy * fx, s11 * fy * fx};
    for (int half = 0; half < 2; ++half) {
      D d[4];
      for (int i = 0; i < 4; ++i) {
        PF part;
        std::memcpy(&part, reinterpret_cast<const char*>(&p[i]) + half * int(sizeof(PF)), sizeof part);
        d[i] = __builtin_convertvector(part, D);
      }
      DI whole = __builtin_convertvector(d[0] + d[1] + d[2] + d[3] + 0.5, DI);
      whole = whole < top ? whole : top;
      const DT result = __builtin_convertvector(whole, DT);
      std::memcpy(out + j + half * lanes / 2, &result, sizeof result);
    }
  }
  return j;
}

#define PK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
#if defined(__x86_64__)
// GCC 12 takes the deliberately undefined start values inside its own AVX-512 intrinsics for
// uninitialised variables.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The 64-byte form of MixVectors in intrinsics, with the same operations in the same order: written over
// the vector types, the conversions between float, double and the sample type come out as several
// shuffles each, and the kernel takes half as long again. (The lower or upper eight lanes, widened.)
PK_AVX512 inline __m512d WidenHalf(__m512 v, int half) {
  return _mm512_cvtps_pd(half ? _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1))
                              : _mm512_castps512_ps256(v));
}

template <class T>
PK_AVX512 inline int32_t MixVectors512(const Source<T>& source, const float* xs, const float* ys, int32_t count,
                                       T* out) {
  constexpr int bits = 8 * int(sizeof(T)), early = sizeof(T) == 1 ? 2 : 0, low = 8 * early;
  const auto* base = reinterpret_cast<const uint8_t*>(source.rows[0]);
  const __m512i stride = _mm512_set1_epi32(source.strideBytes), mask = _mm512_set1_epi32((1 << bits) - 1);
  const __m512i top = _mm512_set1_epi32(int32_t(std::numeric_limits<T>::max()));
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512d half = _mm512_set1_pd(0.5);
  int32_t j = 0;
  for (; j + 16 <= count; j += 16) {
    const __m512 x = _mm512_loadu_ps(xs + j), y = _mm512_loadu_ps(ys + j);
    const __m512i col = _mm512_cvttps_epi32(x), row = _mm512_cvttps_epi32(y);
    const __m512 fx = _mm512_sub_ps(x, _mm512_cvtepi32_ps(col)), fy = _mm512_sub_ps(y, _mm512_cvtepi32_ps(row));
    const __m512i upperOffsets = _mm512_sub_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(row, stride), _mm512_slli_epi32(col, sizeof(T) == 2 ? 1 : 0)),
        _mm512_set1_epi32(early));
    const __m512i upper = _mm512_i32gather_epi32(upperOffsets, base, 1);
    const __m512i lower = _mm512_i32gather_epi32(_mm512_add_epi32(upperOffsets, stride), base, 1);
    // The right neighbour fills the word's top bits.
    static_assert(low + 2 * bits == 32);
    const __m512 s00 = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(upper, low), mask));
    const __m512 s01 = _mm512_cvtepi32_ps(_mm512_srli_epi32(upper, low + bits));
    const __m512 s10 = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(lower, low), mask));
    const __m512 s11 = _mm512_cvtepi32_ps(_mm512_srli_epi32(lower, low + bits));
    const __m512 gx = _mm512_sub_ps(one, fx), gy = _mm512_sub_ps(one, fy);
    const __m512 p00 = _mm512_mul_ps(_mm512_mul_ps(s00, gy), gx), p10 = _mm512_mul_ps(_mm512_mul_ps(s10, fy), gx);
    const __m512 p01 = _mm512_mul_ps(_mm512_mul_ps(s01, gy), fx), p11 = _mm512_mul_ps(_mm512_mul_ps(s11, fy), fx);
    __m256i whole[2];
    for (int h = 0; h < 2; ++h) {
      const __m512d sum = _mm512_add_pd(WidenHalf(p00, h), WidenHalf(p10, h));
      const __m512d more = _mm512_add_pd(_mm512_add_pd(sum, WidenHalf(p01, h)), WidenHalf(p11, h));
      whole[h] = _mm512_cvttpd_epi32(_mm512_add_pd(more, half));
    }
    const __m512i result = _mm512_min_epi32(_mm512_inserti64x4(_mm512_castsi256_si512(whole[0]), whole[1], 1), top);
    if constexpr (sizeof(T) == 2)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm512_cvtepi32_epi16(result));
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm512_cvtepi32_epi8(result));
  }
  return j;
}
#pragma GCC diagnostic pop
#endif

template <class T, int Bytes>
PK_INLINE void MixInteriorWith(const Source<T>& source, const float* xs, const float* ys, int32_t count, T* out) {
  int32_t done = 0;
  if (source.strideBytes > 0) {
#if defined(__x86_64__)
    if constexpr (Bytes == 64) done = MixVectors512<T>(source, xs, ys, count, out);
    else
#endif
      done = MixVectors<T, Bytes>(source, xs, ys, count, out);
  }
  MixInteriorPortable(source.rows, xs, ys, done, count, out);
}

#define PK_ROTATION_ENTRY(T, suffix, attributes, bytes)                                                        \
  attributes void MixInterior##suffix(const Source<T>& source, const float* xs, const float* ys, int32_t count, \
                                      T* out) {                                                                  \
    MixInteriorWith<T, bytes>(source, xs, ys, count, out);                                                       \
  }
PK_ROTATION_ENTRY(uint8_t, 8Base, , 16)
PK_ROTATION_ENTRY(uint16_t, 16Base, , 16)
PK_ROTATION_ENTRY(uint8_t, 8Avx2, __attribute__((target("avx2"))), 32)
PK_ROTATION_ENTRY(uint16_t, 16Avx2, __attribute__((target("avx2"))), 32)
PK_ROTATION_ENTRY(uint8_t, 8Avx512, PK_AVX512, 64)
PK_ROTATION_ENTRY(uint16_t, 16Avx512, PK_AVX512, 64)
#undef PK_ROTATION_ENTRY

template <class T>
using Entry = void (*)(const Source<T>&, const float*, const float*, int32_t, T*);
constexpr Entry<uint8_t> kEntries8[] = {MixInterior8Base, MixInterior8Avx2, MixInterior8Avx512};
constexpr Entry<uint16_t> kEntries16[] = {MixInterior16Base, MixInterior16Avx2, MixInterior16Avx512};

// The first index in [0, count) where holds(i) differs from holds(0), or count; holds is monotonic.
template <class Holds>
int32_t FirstChange(int32_t count, Holds holds) {
  const bool first = holds(0);
  int32_t low = 0, high = count;  // holds(low) == first; the change lies in (low, high]
  while (high - low > 1) {
    const int32_t mid = low + (high - low) / 2;
    (holds(mid) == first ? low : high) = mid;
  }
  return high;
}

// The indices of [0, count) where a monotonic condition holds: a prefix or a suffix. Most runs of a
// tile lie wholly inside or outside, which the two ends tell.
template <class Holds>
Run Where(int32_t count, Holds holds) {
  if (count <= 0) return {};
  const bool first = holds(0);
  if (holds(count - 1) == first) return first ? Run{0, count} : Run{count, count};
  const int32_t change = FirstChange(count, holds);
  return first ? Run{0, change} : Run{change, count};
}

Run Intersect(Run a, Run b) {
  Run r{std::max(a.begin, b.begin), std::min(a.end, b.end)};
  if (r.end < r.begin) r.end = r.begin;
  return r;
}

}  // namespace

void StepPositions(vector_isa::Isa isa, const float* startX, const float* startY, int32_t rows, float stepX,
                   float stepY, int32_t width, float* xs, float* ys) {
#if defined(__x86_64__)
  if (isa == vector_isa::Isa::kAvx512 && rows == kMaxRows) {
    StepSixteenRows(startX, stepX, width, xs);
    StepSixteenRows(startY, stepY, width, ys);
    return;
  }
#endif
  for (int32_t r = 0; r < rows;) {
    const size_t offset = size_t(r) * size_t(width);
    if (rows - r >= 4) {
      StepRows<4>(startX + r, startY + r, stepX, stepY, width, xs + offset, ys + offset);
      r += 4;
    } else {
      StepRows<1>(startX + r, startY + r, stepX, stepY, width, xs + offset, ys + offset);
      r += 1;
    }
  }
}

template <class T>
void MixInteriorPortable(const T* const* source, const float* xs, const float* ys, int32_t first, int32_t end,
                         T* out) {
  for (int32_t j = first; j < end; ++j) {
    const float X = xs[j], Y = ys[j];
    const int32_t col = platform::FloatToInt<int32_t>(X), row = platform::FloatToInt<int32_t>(Y);
    const T* s0 = source[row];
    const T* s1 = source[row + 1];
    out[j] = Mix(s0[col], s1[col], s0[col + 1], s1[col + 1], X - float(col), Y - float(row));
  }
}

void MixInterior(vector_isa::Isa isa, const Source<uint8_t>& source, const float* xs, const float* ys, int32_t count,
                 uint8_t* out) {
  kEntries8[int(isa)](source, xs, ys, count, out);
}

void MixInterior(vector_isa::Isa isa, const Source<uint16_t>& source, const float* xs, const float* ys,
                 int32_t count, uint16_t* out) {
  kEntries16[int(isa)](source, xs, ys, count, out);
}

Run InteriorRun(const float* xs, const float* ys, int32_t count, int32_t width, int32_t height) {
  const float right = float(width - 1), bottom = float(height - 1);
  Run run = Where(count, [&](int32_t j) { return xs[j] >= 1; });
  run = Intersect(run, Where(count, [&](int32_t j) { return xs[j] < right; }));
  run = Intersect(run, Where(count, [&](int32_t j) { return ys[j] >= 1; }));
  return Intersect(run, Where(count, [&](int32_t j) { return ys[j] < bottom; }));
}

Run InsideRun(const float* xs, const float* ys, int32_t count, int32_t width, int32_t height) {
  const float right = float(width), bottom = float(height);
  Run run = Where(count, [&](int32_t j) { return xs[j] > -1; });
  run = Intersect(run, Where(count, [&](int32_t j) { return xs[j] < right; }));
  run = Intersect(run, Where(count, [&](int32_t j) { return ys[j] > -1; }));
  return Intersect(run, Where(count, [&](int32_t j) { return ys[j] < bottom; }));
}

template void MixInteriorPortable(const uint8_t* const*, const float*, const float*, int32_t, int32_t, uint8_t*);
template void MixInteriorPortable(const uint16_t* const*, const float*, const float*, int32_t, int32_t, uint16_t*);

}  // namespace rotation_rows
