// f4f raw volumes: the header and its optional blocks, then the first and a later slice whole and as a
// mirrored window, into buffers sized from the header.
#include "formats/raw_volume.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInput("volume.f4f", fuzz::AsText(data, size));
  F4fHeader header;
  uint8_t block1[kF4fBlockBytes[0]], block2[kF4fBlockBytes[1]], block3[kF4fBlockBytes[2]];
  BitmapInfoHeader bitmap;
  int32_t err = 0;
  if (!ReadF4fHeader(path.c_str(), &header, block1, block2, block3, &err, &bitmap)) return 0;
  const int32_t w = bitmap.biWidth, h = bitmap.biHeight, bytes = bitmap.biBitCount / 8;
  if (w < 1 || h < 1 || bytes < 1) return 0;
  const fuzz::Buffer slice({w, h, bytes});
  if (slice.empty()) return 0;
  ReadRawSlice(path.c_str(), slice.data(), slice.size(), 0, 1, nullptr, nullptr, &err, nullptr, nullptr, false, false);
  ReadRawSlice(path.c_str(), slice.data(), slice.size(), bitmap.biPlanes > 1 ? bitmap.biPlanes - 1 : 0, 1, nullptr,
               nullptr, &err, &header, nullptr, true, false);
  const IPoint origin{w / 3, h / 4};
  const ISize window{w - origin.x + 3, h - origin.y - h / 3};  // past the right edge on purpose
  if (window.cy > 0)
    ReadRawSlice(path.c_str(), slice.data(), slice.size(), 0, 1, &origin, &window, &err, nullptr, nullptr, true, true);
  return 0;
}
