#include "document/value_mapping.h"

#include <cstring>

#include "imaging/vector_types.h"

namespace {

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

// Sixteen samples at a time; the compiler keeps the loop in vector registers.
void MapHighBytes(const uint16_t* in, uint8_t* out, size_t count) noexcept {
  using In = vector_types::Vec<uint16_t, 32>;
  using Out = vector_types::Vec<uint8_t, 16>;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const Out bytes = __builtin_convertvector(vector_types::Load<In>(in + i) >> 8, Out);
    std::memcpy(out + i, &bytes, sizeof bytes);
  }
  for (; i < count; ++i) out[i] = uint8_t(in[i] >> 8);
}

}  // namespace

std::unique_ptr<ByteTable> ReaderWindowTable(float low, float high) {
  if (!(high > low) || (low == 0.0f && high == 65535.0f))
    return HighByteTable();
  return Tabulate([=](uint32_t v) -> uint8_t {
    const float value = static_cast<float>(v);
    if (value <= low) return 0;
    if (value >= high) return 255;
    return platform::FloatToInt<uint8_t>((value - low) * 255.0f / (high - low));
  });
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

void MapSamples(const ByteTable& table, const uint16_t* in, uint8_t* out, size_t count) noexcept {
  if (table.highByte) return MapHighBytes(in, out, count);
  for (size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}
