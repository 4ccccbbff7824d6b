// The mappings of the document's loaders from wide sample values to narrower ones: stored raw and
// float values onto 8 or 16 bits through the dataset's data range, and 16-bit samples onto 8 bits
// through a display window. A 16-to-8-bit mapping is applied to every sample of a volume, so it is
// computed once per job into a table of 65,536 entries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "imaging/vector_isa.h"
#include "platform/float_convert.h"

// Maps data values onto 0..top over [low, high]: below low 0, above high top, else (v - low) x factor
// truncated, the factor top / (high - low) taken once in single precision. NaN gives 0.
class DataRangeWindow {
 public:
  DataRangeWindow(float low, float high, uint32_t top) : low_(low), high_(high), top_(top),
      factor_(static_cast<float>(top) / (high - low)) {}
  uint32_t operator()(float v) const noexcept {
    if (v < low_) return 0;
    if (v > high_) return top_;
    const uint32_t mapped = platform::FloatToInt<uint32_t>((v - low_) * factor_);
    return mapped > top_ ? top_ : mapped;
  }

 private:
  float low_, high_;
  uint32_t top_;
  float factor_;
};

// 8-bit value of every 16-bit sample. `highByte` says the table is v >> 8, which MapSamples then computes
// instead of looking it up: a volume read through the full-range window maps a gigabyte that way.
struct ByteTable : std::array<uint8_t, 65536> {
  bool highByte = false;
};

// The readers' mapping of 16-bit samples into an 8-bit volume: the high byte when high <= low or the
// window is the full range 0..65535; otherwise 0 up to low, 255 from high on, and
// (v - low) x 255 / (high - low) truncated between.
std::unique_ptr<ByteTable> ReaderWindowTable(float low, float high);
// The mapping of 16-bit pages into a memory volume through the display window: with a window wider
// than 1e-6, 0 up to trunc(low), 255 from trunc(high) on and (v - trunc(low)) x 255 / (high - low) + 0.5
// truncated between; with an empty window v / 256 + 0.5 truncated, at most 255.
std::unique_ptr<ByteTable> MemoryWindowTable(float low, float high);
// The mapping of a copy of pages into memory: unless the window is 0..65535 (then the high byte), 0 up
// to low, 255 from high on and (v - low) x 255 / (high - low + 1) truncated between.
std::unique_ptr<ByteTable> CopyWindowTable(int32_t low, int32_t high);

// Maps `count` samples through the table, with the processor's widest vectors.
void MapSamples(const ByteTable& table, const uint16_t* in, uint8_t* out, size_t count) noexcept;
// MapSamples into memory that nothing reads again soon (a volume being filled): the bytes pass the caches
// by, which saves reading each line of fresh memory in before it is written.
void MapSamplesStreaming(const ByteTable& table, const uint16_t* in, uint8_t* out, size_t count) noexcept;
// The same with the vectors of `isa` (the tests compare every set the processor has).
void MapSamples(vector_isa::Isa isa, const ByteTable& table, const uint16_t* in, uint8_t* out, size_t count) noexcept;
