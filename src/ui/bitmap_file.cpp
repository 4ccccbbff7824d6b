/*
 * Turns top-down 32-bit blue, green, red, unused pixels into a bottom-up 24-bit bitmap.
 * MakeDib24Header checks the sizes and fills the header, ConvertToDib24 fills a buffer of
 * biSizeImage bytes, and WriteDib24File chains the two before handing them to the BMP writer.
 */
#include "ui/bitmap_file.h"

#include <cstring>
#include <limits>
#include <vector>

#include "formats/bmp.h"

namespace {

// The 14-byte file header plus the info header; the image bytes must leave room for both within a
// 32-bit file size.
constexpr uint32_t kHeadersBytes = 14 + sizeof(BitmapInfoHeader);

}  // namespace

uint32_t Dib24RowBytes(int32_t width) {
  // Example: width 5 gives 15 bytes, rounded up to 16; the 64-bit product keeps large widths from
  // wrapping before the rounding.
  return static_cast<uint32_t>((static_cast<uint64_t>(width) * 3 + 3) / 4 * 4);
}

bool MakeDib24Header(int32_t width, int32_t height, BitmapInfoHeader& header) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t imageBytes = uint64_t{Dib24RowBytes(width)} * static_cast<uint64_t>(height);
  if (imageBytes > std::numeric_limits<uint32_t>::max() - kHeadersBytes) return false;
  header = BitmapInfoHeader{};
  header.biSize = sizeof(BitmapInfoHeader);
  header.biPlanes = 1;
  header.biWidth = width;
  header.biHeight = height;
  header.biBitCount = 24;
  header.biSizeImage = static_cast<uint32_t>(imageBytes);
  header.biXPelsPerMeter = 1;
  header.biYPelsPerMeter = 1;
  return true;
}

void ConvertToDib24(const uint8_t* bgrx, int32_t width, int32_t height, size_t stride, uint8_t* out) {
  const size_t rowBytes = Dib24RowBytes(width);
  for (int32_t i = 0; i < height; ++i) {
    // Output row i takes source row height-1-i, which flips the picture to bottom-up; the fourth
    // byte of each source pixel is dropped.
    const uint8_t* src = bgrx + static_cast<size_t>(height - 1 - i) * stride;
    uint8_t* dst = out + static_cast<size_t>(i) * rowBytes;
    for (int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
    std::memset(dst, 0, rowBytes - static_cast<size_t>(width) * 3);
  }
}

bool WriteDib24File(const std::string& path, const uint8_t* bgrx, int32_t width, int32_t height, size_t stride) {
  BitmapInfoHeader info;
  if (path.empty() || !bgrx || !MakeDib24Header(width, height, info)) return false;
  std::vector<uint8_t> pixels(info.biSizeImage);
  ConvertToDib24(bgrx, width, height, stride, pixels.data());
  int32_t err = 0;
  return WriteBmpFile(path.c_str(), pixels.data(), &info, nullptr, nullptr, &err) == 1;
}
