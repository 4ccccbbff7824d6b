// The x86 vector forms of the trilinear inside run of an oblique cut. Both compute exactly what the
// portable form (oblique_slice.cpp) computes: the same double positions, truncations and
// single-precision weights, operation for operation (no fused multiply-add), so all give the same bytes.
#include "imaging/oblique_run.h"

#if PK_OBLIQUE_AVX2
#include <algorithm>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <type_traits>

namespace oblique {

namespace {

// The four neighbour pairs along x of one pixel, read with plain loads: pairs (y, z) and (y + 1, z) in
// `near`, (y, z + 1) and (y + 1, z + 1) in `far`, the first of each in the low half. Both vector forms
// read this way: a gather costs about as much per element as a load and a store together on the
// processors that have AVX-512, and several times more on many that have only AVX2 (where it is
// microcoded), while a pixel needs only four loads.
template <class Sample>
struct PairWords {
  using Pair = std::conditional_t<sizeof(Sample) == 1, uint16_t, uint32_t>;
  using Word = std::conditional_t<sizeof(Sample) == 1, uint32_t, uint64_t>;
  static Pair Load(const Sample* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Fetch(const Sample* p, int64_t sy, int64_t sz, Word& near, Word& far) {
    constexpr int kBits = 16 * sizeof(Sample);
    near = Word{Load(p)} | Word{Load(p + sy)} << kBits;
    far = Word{Load(p + sz)} | Word{Load(p + sz + sy)} << kBits;
  }
};

// The pixels of the inside run with AVX2, computing exactly what InterpolateRun computes: the same
// double positions, truncations and single-precision weights, operation for operation (no fused
// multiply-add), so the two give the same bytes. Blocks of 64 pixels, eight at a time: positions
// first, then the loads (PairWords), then the mix, so that the mix reads words whose stores are done.
#define PK_AVX2 __attribute__((target("avx2")))

// Whole parts (towards zero; the run guarantees they fit) and fractional parts of eight positions.
struct Avx2Axis {
  __m256i whole;
  __m256 fraction;
};

PK_AVX2 inline Avx2Axis SplitPositions(__m256d base, __m256d step, __m256d i0, __m256d i1) {
  const __m256d p0 = _mm256_add_pd(base, _mm256_mul_pd(i0, step));
  const __m256d p1 = _mm256_add_pd(base, _mm256_mul_pd(i1, step));
  const __m128i w0 = _mm256_cvttpd_epi32(p0);
  const __m128i w1 = _mm256_cvttpd_epi32(p1);
  const __m128 f0 = _mm256_cvtpd_ps(_mm256_sub_pd(p0, _mm256_cvtepi32_pd(w0)));
  const __m128 f1 = _mm256_cvtpd_ps(_mm256_sub_pd(p1, _mm256_cvtepi32_pd(w1)));
  return {_mm256_set_m128i(w1, w0), _mm256_set_m128(f1, f0)};
}

// Sample offsets (x + y sy + z sz, 64-bit) of four pixels from their voxel indices relative to the block.
PK_AVX2 inline __m256i SampleOffsets(__m128i x, __m128i y, __m128i z, __m256i sy, __m256i sz) {
  return _mm256_add_epi64(_mm256_cvtepi32_epi64(x),
                          _mm256_add_epi64(_mm256_mul_epi32(_mm256_cvtepi32_epi64(y), sy),
                                           _mm256_mul_epi32(_mm256_cvtepi32_epi64(z), sz)));
}

// Eight words of PairWords as the four samples each holds, as floats: (x, y), (x + 1, y), (x, y + 1),
// (x + 1, y + 1) of one z.
template <class Sample>
PK_AVX2 inline void Unpack8(const typename PairWords<Sample>::Word* words, __m256* v) {
  if constexpr (sizeof(Sample) == 1) {
    const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(words));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    v[0] = _mm256_cvtepi32_ps(_mm256_and_si256(w, byte));
    v[1] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 8), byte));
    v[2] = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(w, 16), byte));
    v[3] = _mm256_cvtepi32_ps(_mm256_srli_epi32(w, 24));
  } else {
    // The pairs at y are the even 32-bit halves, those at y + 1 the odd ones; the shuffle leaves the
    // pixels in the order 0 1 4 5 2 3 6 7, which the permutation puts right.
    const __m256 w0 = _mm256_load_ps(reinterpret_cast<const float*>(words));
    const __m256 w1 = _mm256_load_ps(reinterpret_cast<const float*>(words + 4));
    const __m256i low = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(w0, w1, 0x88)), 0xD8);
    const __m256i high = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(w0, w1, 0xDD)), 0xD8);
    const __m256i mask = _mm256_set1_epi32(0xFFFF);
    v[0] = _mm256_cvtepi32_ps(_mm256_and_si256(low, mask));
    v[1] = _mm256_cvtepi32_ps(_mm256_srli_epi32(low, 16));
    v[2] = _mm256_cvtepi32_ps(_mm256_and_si256(high, mask));
    v[3] = _mm256_cvtepi32_ps(_mm256_srli_epi32(high, 16));
  }
}

// The whole run: the lanes of the last group past its end are mixed from zeros and never stored.
template <class Sample>
PK_AVX2 void Avx2Run(const Plan& plan, const Sample* data, const RowLine& line, Run run, Sample* out) {
  using Word = typename PairWords<Sample>::Word;
  constexpr int32_t kBlock = 64;
  const int32_t count = run.end - run.begin;
  const int64_t sy = plan.steps[1], sz = plan.steps[2];
  const __m256i syv = _mm256_set1_epi64x(sy);
  const __m256i szv = _mm256_set1_epi64x(sz);
  __m256i first[3];
  __m256d base[3], step[3];
  for (int k = 0; k < 3; ++k) {
    first[k] = _mm256_set1_epi32(static_cast<int32_t>(plan.voxels[k].first));
    base[k] = _mm256_set1_pd(line.base[k]);
    step[k] = _mm256_set1_pd(line.step[k]);
  }
  const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps();
  const __m256 top = _mm256_set1_ps(static_cast<float>(std::numeric_limits<Sample>::max()));
  const double b = run.begin;
  __m256d i0 = _mm256_setr_pd(b, b + 1, b + 2, b + 3);
  __m256d i1 = _mm256_add_pd(i0, _mm256_set1_pd(4.0));
  const __m256d eight = _mm256_set1_pd(8.0);
  alignas(32) int64_t offsets[kBlock];
  alignas(32) float fraction[3][kBlock];
  alignas(32) Word near[kBlock], far[kBlock];
  for (int32_t block = 0; block < count; block += kBlock) {
    const int32_t n = std::min(kBlock, count - block);
    for (int32_t k = 0; k < n; k += 8) {
      Avx2Axis a[3];
      for (int c = 0; c < 3; ++c) {
        a[c] = SplitPositions(base[c], step[c], i0, i1);
        a[c].whole = _mm256_sub_epi32(a[c].whole, first[c]);
        _mm256_store_ps(fraction[c] + k, a[c].fraction);
      }
      i0 = _mm256_add_pd(i0, eight);
      i1 = _mm256_add_pd(i1, eight);
      _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + k),
                         SampleOffsets(_mm256_castsi256_si128(a[0].whole), _mm256_castsi256_si128(a[1].whole),
                                       _mm256_castsi256_si128(a[2].whole), syv, szv));
      _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + k + 4),
                         SampleOffsets(_mm256_extracti128_si256(a[0].whole, 1),
                                       _mm256_extracti128_si256(a[1].whole, 1),
                                       _mm256_extracti128_si256(a[2].whole, 1), syv, szv));
    }
    for (int32_t k = 0; k < n; ++k) PairWords<Sample>::Fetch(data + offsets[k], sy, sz, near[k], far[k]);
    for (int32_t k = n; k % 8 != 0; ++k) near[k] = far[k] = 0;
    for (int32_t k = 0; k < n; k += 8) {
      __m256 v[8];
      Unpack8<Sample>(near + k, v);
      Unpack8<Sample>(far + k, v + 4);
      const __m256 fx = _mm256_load_ps(fraction[0] + k), fy = _mm256_load_ps(fraction[1] + k);
      const __m256 fz = _mm256_load_ps(fraction[2] + k);
      const __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy), gz = _mm256_sub_ps(one, fz);
      const __m256 w00 = _mm256_mul_ps(gx, gy), w10 = _mm256_mul_ps(fx, gy);
      const __m256 w01 = _mm256_mul_ps(gx, fy), w11 = _mm256_mul_ps(fx, fy);
      const __m256 s00 = _mm256_add_ps(_mm256_mul_ps(gz, v[0]), _mm256_mul_ps(fz, v[4]));
      const __m256 s10 = _mm256_add_ps(_mm256_mul_ps(gz, v[1]), _mm256_mul_ps(fz, v[5]));
      const __m256 s01 = _mm256_add_ps(_mm256_mul_ps(gz, v[2]), _mm256_mul_ps(fz, v[6]));
      const __m256 s11 = _mm256_add_ps(_mm256_mul_ps(gz, v[3]), _mm256_mul_ps(fz, v[7]));
      __m256 sum = _mm256_add_ps(_mm256_mul_ps(w00, s00), _mm256_mul_ps(w10, s10));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(w01, s01));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(w11, s11));
      // FloatToInt's saturation, done on the float before the truncation.
      const __m256 rounded = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(sum, half), zero), top);
      const __m256i whole = _mm256_cvttps_epi32(rounded);
      const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
      alignas(16) Sample last[8];
      Sample* o = n - k >= 8 ? out + run.begin + block + k : last;
      if constexpr (sizeof(Sample) == 1) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(words, words));
      } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), words);
      }
      if (o == last) std::memcpy(out + run.begin + block + k, last, size_t(n - k) * sizeof(Sample));
    }
  }
}
#undef PK_AVX2

// The same computation sixteen pixels at a time with AVX-512, again operation for operation. Sample
// offsets are 32-bit here (the plan allows this kernel only for blocks of fewer than 2^31 samples). The
// samples are read with plain loads (PairWords). The run's last pixels are done under a mask, so no
// pixel is left to the caller.
#define PK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
// GCC 12 takes the deliberately undefined start values inside its own AVX-512 conversion intrinsics for
// uninitialised variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Sixteen words of PairWords as the four samples each holds, as floats: (x, y), (x + 1, y), (x, y + 1),
// (x + 1, y + 1) of one z.
template <class Sample>
PK_AVX512 inline void Unpack16(const typename PairWords<Sample>::Word* words, __m512 (&v)[4]) {
  if constexpr (sizeof(Sample) == 1) {
    const __m512i w = _mm512_loadu_si512(words);
    const __m512i byte = _mm512_set1_epi32(0xFF);
    v[0] = _mm512_cvtepi32_ps(_mm512_and_si512(w, byte));
    v[1] = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(w, 8), byte));
    v[2] = _mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(w, 16), byte));
    v[3] = _mm512_cvtepi32_ps(_mm512_srli_epi32(w, 24));
  } else {
    const __m512i w0 = _mm512_loadu_si512(words), w1 = _mm512_loadu_si512(words + 8);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    const __m512i low = _mm512_permutex2var_epi32(w0, even, w1), high = _mm512_permutex2var_epi32(w0, odd, w1);
    const __m512i mask = _mm512_set1_epi32(0xFFFF);
    v[0] = _mm512_cvtepi32_ps(_mm512_and_si512(low, mask));
    v[1] = _mm512_cvtepi32_ps(_mm512_srli_epi32(low, 16));
    v[2] = _mm512_cvtepi32_ps(_mm512_and_si512(high, mask));
    v[3] = _mm512_cvtepi32_ps(_mm512_srli_epi32(high, 16));
  }
}

// The trilinear mix of sixteen pixels from their eight neighbours (v[0..3] at z, v[4..7] at z + 1, each
// as (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1)) and their fractions, rounded and held to the sample
// range, as whole numbers: the portable form's operations in its order.
template <class Sample>
PK_AVX512 inline __m512i Mix16(const __m512 (&v)[8], __m512 fx, __m512 fy, __m512 fz) {
  const __m512 one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps();
  const __m512 top = _mm512_set1_ps(static_cast<float>(std::numeric_limits<Sample>::max()));
  const __m512 gx = _mm512_sub_ps(one, fx), gy = _mm512_sub_ps(one, fy), gz = _mm512_sub_ps(one, fz);
  const __m512 w00 = _mm512_mul_ps(gx, gy), w10 = _mm512_mul_ps(fx, gy);
  const __m512 w01 = _mm512_mul_ps(gx, fy), w11 = _mm512_mul_ps(fx, fy);
  const __m512 s00 = _mm512_add_ps(_mm512_mul_ps(gz, v[0]), _mm512_mul_ps(fz, v[4]));
  const __m512 s10 = _mm512_add_ps(_mm512_mul_ps(gz, v[1]), _mm512_mul_ps(fz, v[5]));
  const __m512 s01 = _mm512_add_ps(_mm512_mul_ps(gz, v[2]), _mm512_mul_ps(fz, v[6]));
  const __m512 s11 = _mm512_add_ps(_mm512_mul_ps(gz, v[3]), _mm512_mul_ps(fz, v[7]));
  __m512 sum = _mm512_add_ps(_mm512_mul_ps(w00, s00), _mm512_mul_ps(w10, s10));
  sum = _mm512_add_ps(sum, _mm512_mul_ps(w01, s01));
  sum = _mm512_add_ps(sum, _mm512_mul_ps(w11, s11));
  return _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(_mm512_add_ps(sum, half), zero), top));
}

// Stores the first of sixteen results under `mask` as samples.
template <class Sample>
PK_AVX512 inline void Store16(Sample* out, __mmask16 mask, __m512i whole) {
  if constexpr (sizeof(Sample) == 1) {
    _mm_mask_storeu_epi8(out, mask, _mm512_cvtusepi32_epi8(whole));
  } else {
    _mm256_mask_storeu_epi16(out, mask, _mm512_cvtusepi32_epi16(whole));
  }
}

// The mask of the first `left` of sixteen lanes.
inline __mmask16 FirstLanes(int32_t left) {
  return left >= 16 ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << left) - 1u);
}

// The positions of a run's pixels in blocks of up to 64: per pixel the sample offset x + y sy + z sz
// (whole parts relative to the block's first voxel) and the three fractions. Eight pixels at a time in
// double precision: the fraction p - trunc(p) in one step (exact, as the portable form's subtraction),
// the whole part as p less it, and the offset from the whole parts in double, exact for the offsets of
// inside pixels (below 2^31), converted once.
class BlockPositions {
 public:
  static constexpr int32_t kBlock = 64;
  alignas(64) int32_t offsets[kBlock];
  alignas(64) float fraction[3][kBlock];

  PK_AVX512 BlockPositions(const Plan& plan, const RowLine& line, int32_t begin, int64_t sy, int64_t sz)
      : sy_(_mm512_set1_pd(static_cast<double>(sy))), sz_(_mm512_set1_pd(static_cast<double>(sz))) {
    for (int k = 0; k < 3; ++k) {
      first_[k] = _mm512_set1_pd(static_cast<double>(plan.voxels[k].first));
      base_[k] = _mm512_set1_pd(line.base[k]);
      step_[k] = _mm512_set1_pd(line.step[k]);
    }
    const double b = begin;
    i_ = _mm512_setr_pd(b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7);
  }

  // The next n pixels (at most kBlock), rounded up to whole groups of eight.
  PK_AVX512 void Next(int32_t n) {
    const __m512d eight = _mm512_set1_pd(8.0);
    for (int32_t k = 0; k < n; k += 8) {
      __m512d whole[3];
      for (int c = 0; c < 3; ++c) {
        const __m512d p = _mm512_add_pd(base_[c], _mm512_mul_pd(i_, step_[c]));
        const __m512d f = _mm512_reduce_pd(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        whole[c] = _mm512_sub_pd(_mm512_sub_pd(p, f), first_[c]);
        _mm256_store_ps(fraction[c] + k, _mm512_cvtpd_ps(f));
      }
      i_ = _mm512_add_pd(i_, eight);
      const __m512d offset =
          _mm512_add_pd(whole[0], _mm512_add_pd(_mm512_mul_pd(whole[1], sy_), _mm512_mul_pd(whole[2], sz_)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + k), _mm512_cvttpd_epi32(offset));
    }
  }

  // The mix of pixels k .. k + 15 of the block from their eight neighbours, stored under `lanes`.
  template <class Sample>
  PK_AVX512 void MixAndStore(int32_t k, const __m512 (&v)[8], __mmask16 lanes, Sample* out) const {
    Store16(out, lanes, Mix16<Sample>(v, _mm512_load_ps(fraction[0] + k), _mm512_load_ps(fraction[1] + k),
                                      _mm512_load_ps(fraction[2] + k)));
  }

 private:
  __m512d sy_, sz_, first_[3], base_[3], step_[3], i_;
};

// Blocks of 64 pixels: positions first, then the loads, then the mix, so that the mix reads words
// whose stores have long been done.
template <class Sample>
PK_AVX512 void Avx512Run(const Plan& plan, const Sample* data, const RowLine& line, Run run, Sample* out) {
  using Word = typename PairWords<Sample>::Word;
  const int64_t sy = plan.steps[1], sz = plan.steps[2];
  BlockPositions positions(plan, line, run.begin, sy, sz);
  alignas(64) Word near[BlockPositions::kBlock], far[BlockPositions::kBlock];
  for (int32_t i0 = run.begin; i0 < run.end; i0 += BlockPositions::kBlock) {
    const int32_t n = std::min(BlockPositions::kBlock, run.end - i0);
    positions.Next(n);
    for (int32_t k = 0; k < n; ++k) PairWords<Sample>::Fetch(data + positions.offsets[k], sy, sz, near[k], far[k]);
    for (int32_t k = n; k % 16 != 0; ++k) near[k] = far[k] = 0;  // lanes past the run: mixed, never stored
    for (int32_t k = 0; k < n; k += 16) {
      __m512 v[8];
      Unpack16<Sample>(near + k, reinterpret_cast<__m512(&)[4]>(v[0]));
      Unpack16<Sample>(far + k, reinterpret_cast<__m512(&)[4]>(v[4]));
      positions.MixAndStore(k, v, FirstLanes(n - k), out + i0 + k);
    }
  }
}

#pragma GCC diagnostic pop
#undef PK_AVX512

}  // namespace

void InterpolateRunAvx2(const Plan& plan, const uint8_t* data, const RowLine& line, Run run, uint8_t* out) {
  Avx2Run(plan, data, line, run, out);
}
void InterpolateRunAvx2(const Plan& plan, const uint16_t* data, const RowLine& line, Run run, uint16_t* out) {
  Avx2Run(plan, data, line, run, out);
}
void InterpolateRunAvx512(const Plan& plan, const uint8_t* data, const RowLine& line, Run run, uint8_t* out) {
  Avx512Run(plan, data, line, run, out);
}
void InterpolateRunAvx512(const Plan& plan, const uint16_t* data, const RowLine& line, Run run, uint16_t* out) {
  Avx512Run(plan, data, line, run, out);
}

}  // namespace oblique

#endif
