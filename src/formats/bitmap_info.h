// The 40-byte bitmap information header that every image header reader fills (width, height, bit
// count, pixels per metre, colours used) and the 4-byte colour-table entry. Both are laid out exactly as
// in a BMP file, so on this little-endian machine they are read and written with memcpy.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "on-disk records are read by memcpy");

struct BitmapInfoHeader {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};
static_assert(sizeof(RgbQuad) == 4);

// The colour table a caller hands to the readers always has room for 256 entries.
using ColourTable = std::array<RgbQuad, 256>;

// Bytes of one stored row: `width` pixels of `bitCount` bits padded to a multiple of 4 bytes.
constexpr int64_t PaddedRowBytes(int64_t width, int64_t bitCount) noexcept { return (width * bitCount + 31) / 32 * 4; }

// Bytes of `height` such rows, or -1 when width, height or bit count is below 1, the bit count above 64
// or the size beyond int64. Header fields are checked here before they are multiplied: a product of
// forged sizes must never overflow.
constexpr int64_t PaddedImageBytes(int64_t width, int64_t height, int64_t bitCount) noexcept {
  if (width < 1 || height < 1 || bitCount < 1 || bitCount > 64 || width > INT64_MAX / 64) return -1;
  int64_t bytes = 0;
  if (__builtin_mul_overflow(PaddedRowBytes(width, bitCount), height, &bytes)) return -1;
  return bytes;
}
