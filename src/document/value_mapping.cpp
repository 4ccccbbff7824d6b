#include "document/value_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/vector_types.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

using vector_types::Load;
using vector_types::Vec;

template <class Map>
std::unique_ptr<ByteTable> Tabulate(Map map) {
  auto table = std::make_unique<ByteTable>();
  for (uint32_t v = 0; v < 65536; ++v) (*table)[v] = map(v);
  return table;
}

std::unique_ptr<ByteTable> HighByteTable() {
  auto table = Tabulate([](uint32_t v) { return uint8_t(v >> 8); });
  table->highByte = true;
  return table;
}

// The high bytes of whole vectors of samples; returns how many were done.
template <int Bytes>
PK_INLINE size_t HighByteVectors(const uint16_t* in, uint8_t* out, size_t count) {
  constexpr size_t lanes = Bytes / 2;
  using In = Vec<uint16_t, Bytes>;
  using Out = Vec<uint8_t, Bytes / 2>;
  size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    const Out bytes = __builtin_convertvector(Load<In>(in + i) >> 8, Out);
    std::memcpy(out + i, &bytes, sizeof bytes);
  }
  return i;
}

size_t HighBytesBase(const uint16_t* in, uint8_t* out, size_t count) { return HighByteVectors<32>(in, out, count); }
__attribute__((target("avx2"))) size_t HighBytesAvx2(const uint16_t* in, uint8_t* out, size_t count) {
  return HighByteVectors<64>(in, out, count);
}
__attribute__((target("avx512f,avx512bw,avx512vl"))) size_t HighBytesAvx512(const uint16_t* in, uint8_t* out,
                                                                            size_t count) {
  return HighByteVectors<128>(in, out, count);
}

// The reader window as its vectors compute it. Samples are integers, so the window's ends become
// integer bounds: v <= low exactly when v < firstInside, v >= high exactly when v >= firstTop.
struct ReaderWindow {
  float low, width;     // width = high - low, as the table computes it
  float reciprocal;     // 1 / width, or 0 where the estimate below is not used
  int32_t firstInside;  // floor(low) + 1, held to 0 .. 65536
  int32_t firstTop;     // ceil(high), held to 0 .. 65536
};

ReaderWindow MakeReaderWindow(float low, float high) {
  ReaderWindow w{low, high - low, 0.0f, 0, 0};
  // With a width and a low end of moderate size every quotient of 1 or more is a normal number, which
  // the error bound below needs.
  if (w.width >= 1e-30f && w.width <= 1e30f && std::fabs(low) <= 1e30f) w.reciprocal = 1.0f / w.width;
  w.firstInside = int32_t(std::clamp(std::floor(low) + 1.0f, 0.0f, 65536.0f));
  w.firstTop = int32_t(std::clamp(std::ceil(high), 0.0f, 65536.0f));
  return w;
}

template <class I>
PK_INLINE bool AnyLane(I mask) {
  int32_t any = 0;
  for (size_t k = 0; k < sizeof(I) / sizeof(int32_t); ++k) any |= mask[k];
  return any != 0;
}

// Four vectors of 32-bit whole numbers 0..255 stored as bytes, in order. Below AVX-512 GCC narrows a
// vector of 32-bit lanes to bytes one lane at a time (eight extractions and shifts per 32 bytes), which
// took most of a series load's time; the packs of each set do it in a few instructions.
template <int Bytes>
struct Narrow {
  using I = Vec<int32_t, Bytes>;
  static PK_INLINE void Store(const I (&b)[4], uint8_t* out) {
    for (int k = 0; k < 4; ++k) {
      const auto bytes = __builtin_convertvector(b[k], Vec<uint8_t, Bytes / 4>);
      std::memcpy(out + k * (Bytes / 4), &bytes, sizeof bytes);
    }
  }
};
#if defined(__x86_64__)
template <>
struct Narrow<16> {
  static inline void Store(const Vec<int32_t, 16> (&b)[4], uint8_t* out) {
    const __m128i low = _mm_packs_epi32(__m128i(b[0]), __m128i(b[1]));
    const __m128i high = _mm_packs_epi32(__m128i(b[2]), __m128i(b[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
  }
};
template <>
struct Narrow<32> {
  // The packs work within 128-bit halves: the bytes come as 32-bit groups of vectors 0 1 2 3 0 1 2 3,
  // which the permutation puts in order.
  __attribute__((target("avx2"))) static inline void Store(const Vec<int32_t, 32> (&b)[4], uint8_t* out) {
    const __m256i low = _mm256_packus_epi32(__m256i(b[0]), __m256i(b[1]));
    const __m256i high = _mm256_packus_epi32(__m256i(b[2]), __m256i(b[3]));
    const __m256i bytes = _mm256_packus_epi16(low, high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
  }
};
#endif

// ReaderWindowTable's formula for whole groups of four vectors of samples; returns how many were done.
// Inside the window the quotient a / width (a = (v - low) x 255) is first estimated as a x (1 / width),
// a product instead of a division. Two roundings of at most 2^-24 each keep the estimate within 2^-23
// (relative) of the exact quotient, so below 256 both truncate alike unless an integer lies within
// 2^-14 of the estimate; lanes of 256 and more give 255 either way. A group with a lane that close is
// divided as the table divides.
template <int Bytes>
PK_INLINE size_t WindowVectors(const uint16_t* in, uint8_t* out, size_t count, const ReaderWindow& w) {
  constexpr size_t lanes = Bytes / 4, group = 4 * lanes;
  using F = Vec<float, Bytes>;
  using I = Vec<int32_t, Bytes>;
  using S = Vec<uint16_t, Bytes / 2>;
  constexpr float kTolerance = 1.0f / 4096.0f;
  const F low = F{} + w.low, width = F{} + w.width, reciprocal = F{} + w.reciprocal;
  const F zero = F{}, top = F{} + 255.0f, limit = F{} + 512.0f, tolerance = F{} + kTolerance;
  const I firstInside = I{} + w.firstInside, firstTop = I{} + w.firstTop, byteTop = I{} + 255;
  const bool estimate = w.reciprocal != 0.0f;
  size_t i = 0;
  for (; i + group <= count; i += group) {
    I v[4], belowTop[4], close = I{};
    F a[4], q[4];
    for (size_t k = 0; k < 4; ++k) {
      v[k] = __builtin_convertvector(Load<S>(in + i + k * lanes), I);
      a[k] = (__builtin_convertvector(v[k], F) - low) * 255.0f;
      belowTop[k] = (v[k] - firstTop) >> 31;  // all ones where v < firstTop
      q[k] = a[k] * reciprocal;
      const F held = q[k] > zero ? (q[k] < limit ? q[k] : limit) : zero;
      const F t = held + tolerance;
      const I n = __builtin_convertvector(t, I);
      const F gap = t - __builtin_convertvector(n, F);
      close |= (gap < tolerance + tolerance) & (n > I{}) & belowTop[k];
    }
    if (!estimate || AnyLane(close))
      for (size_t k = 0; k < 4; ++k) q[k] = a[k] / width;
    I b[4];
    for (size_t k = 0; k < 4; ++k) {
      // As FloatToInt<uint8_t> takes the quotient: NaN and up to 0 give 0, from 255 on 255.
      b[k] = __builtin_convertvector(q[k] > zero ? (q[k] < top ? q[k] : top) : zero, I);
      b[k] &= ~((v[k] - firstInside) >> 31);  // 0 where v <= low
      b[k] = (b[k] & belowTop[k]) | (byteTop & ~belowTop[k]);  // 255 where v >= high
    }
    Narrow<Bytes>::Store(b, out + i);
  }
  return i;
}

size_t WindowBase(const uint16_t* in, uint8_t* out, size_t count, const ReaderWindow& w) {
  return WindowVectors<16>(in, out, count, w);
}
__attribute__((target("avx2"))) size_t WindowAvx2(const uint16_t* in, uint8_t* out, size_t count,
                                                  const ReaderWindow& w) {
  return WindowVectors<32>(in, out, count, w);
}
__attribute__((target("avx512f,avx512bw,avx512vl"))) size_t WindowAvx512(const uint16_t* in, uint8_t* out,
                                                                         size_t count, const ReaderWindow& w) {
  return WindowVectors<64>(in, out, count, w);
}

}  // namespace

std::unique_ptr<ByteTable> ReaderWindowTable(float low, float high) {
  if (!(high > low) || (low == 0.0f && high == 65535.0f))
    return HighByteTable();
  auto table = Tabulate([=](uint32_t v) -> uint8_t {
    const float value = static_cast<float>(v);
    if (value <= low) return 0;
    if (value >= high) return 255;
    return platform::FloatToInt<uint8_t>((value - low) * 255.0f / (high - low));
  });
  table->readerWindow = true;
  table->low = low;
  table->high = high;
  return table;
}

std::unique_ptr<ByteTable> MemoryWindowTable(float low, float high) {
  if (!(high - low > 1e-6f))
    return Tabulate([](uint32_t v) -> uint8_t {
      const uint32_t rounded = platform::FloatToInt<uint32_t>(static_cast<float>(v) / 256.0f + 0.5f);
      return uint8_t(rounded > 255 ? 255 : rounded);
    });
  const int64_t lo = platform::FloatToInt<int64_t>(low), hi = platform::FloatToInt<int64_t>(high);
  const float width = high - low;
  return Tabulate([=](uint32_t v) -> uint8_t {
    if (int64_t{v} >= hi) return 255;
    if (int64_t{v} <= lo) return 0;
    const uint32_t mapped = platform::FloatToInt<uint32_t>(static_cast<float>((int64_t{v} - lo) * 255) / width + 0.5f);
    return uint8_t(mapped > 255 ? 255 : mapped);
  });
}

std::unique_ptr<ByteTable> CopyWindowTable(int32_t low, int32_t high) {
  if (low == 0 && high == 65535) return HighByteTable();
  return Tabulate([=](uint32_t v) -> uint8_t {
    if (int64_t{v} <= low) return 0;
    if (int64_t{v} >= high) return 255;
    return uint8_t((int64_t{v} - low) * 255 / (int64_t{high} - low + 1));
  });
}

void MapSamples(vector_isa::Isa isa, const ByteTable& table, const uint16_t* in, uint8_t* out,
                size_t count) noexcept {
  static constexpr size_t (*kHighBytes[])(const uint16_t*, uint8_t*, size_t) = {HighBytesBase, HighBytesAvx2,
                                                                                 HighBytesAvx512};
  static constexpr size_t (*kWindow[])(const uint16_t*, uint8_t*, size_t, const ReaderWindow&) = {
      WindowBase, WindowAvx2, WindowAvx512};
  size_t i = 0;
  if (table.highByte) i = kHighBytes[int(isa)](in, out, count);
  else if (table.readerWindow) i = kWindow[int(isa)](in, out, count, MakeReaderWindow(table.low, table.high));
  for (; i < count; ++i) out[i] = table[in[i]];
}

void MapSamples(const ByteTable& table, const uint16_t* in, uint8_t* out, size_t count) noexcept {
  MapSamples(vector_isa::BestIsa(), table, in, out, count);
}

void MapSamplesStreaming(const ByteTable& table, const uint16_t* in, uint8_t* out, size_t count) noexcept {
#if defined(__SSE2__)
  // Mapped a piece at a time into a buffer that stays in the first-level cache, then stored with
  // non-temporal stores on 16-byte boundaries; the bytes before the first and after the last boundary
  // are stored as usual.
  constexpr size_t kPiece = 4096;
  alignas(16) uint8_t piece[kPiece];
  while (count > 0) {
    const size_t n = std::min(count, kPiece);
    MapSamples(table, in, piece, n);
    const size_t head = std::min(n, (16 - reinterpret_cast<uintptr_t>(out) % 16) % 16);
    std::memcpy(out, piece, head);
    size_t i = head;
    for (; i + 16 <= n; i += 16) {
      __m128i bytes;
      std::memcpy(&bytes, piece + i, 16);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    std::memcpy(out + i, piece + i, n - i);
    in += n;
    out += n;
    count -= n;
  }
  // Later stores (the worker's end, seen by the thread that joins it) stay behind these.
  _mm_sfence();
#else
  MapSamples(table, in, out, count);
#endif
}
