#include "document/value_mapping.h"

#include <algorithm>
#include <cstring>

#include "imaging/vector_types.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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
  size_t i = table.highByte ? kHighBytes[int(isa)](in, out, count) : 0;
  // A look-up per sample: the table (64 KiB) stays in the core's caches, and the loop takes about a
  // processor cycle per sample. Computing the reader window's formula in vectors instead (an estimate
  // by the reciprocal, divided where it came close to an integer) took more than twice as long with
  // AVX2 and AVX-512 alike.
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
