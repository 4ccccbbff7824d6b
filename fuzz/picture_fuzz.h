// JPEG and PNG go through the same picture reader: the header with its calibration, then the pixels
// whole and as a window, in the grey mode the first byte picks, into buffers sized from the header.
#pragma once

#include "formats/jpeg_png.h"
#include "formats/pixel_buffers.h"
#include "fuzz_support.h"

inline int FuzzPicture(const char* name, const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const auto greyMode = static_cast<int16_t>(static_cast<int>(fuzz::TakeChoice(input, 7)) - 1);
  const std::string path = fuzz::WriteInput(name, input);
  BitmapInfoHeader header;
  MakerBlock maker;
  int32_t calibrated = 0, err = 0;
  if (!ReadGdiplusImageHeader(path.c_str(), &header, &maker, &calibrated, &err)) return 0;
  const int32_t w = header.biWidth, h = header.biHeight;
  if (w < 1 || h < 1) return 0;
  const int32_t bytes = GdiplusOutputPixelBytes(header.biBitCount, calibrated != 0, greyMode);
  const fuzz::Buffer pixels({w, h, bytes});
  if (pixels.empty()) return 0;
  ReadGdiplusImage(path.c_str(), pixels.data(), pixels.size(), nullptr, nullptr, &err, greyMode, 0);
  const IPoint origin{w / 3, h / 4};
  const ISize window{w - origin.x - w / 5, h - origin.y - h / 3};
  if (window.cx > 0 && window.cy > 0)
    ReadGdiplusImage(path.c_str(), pixels.data(), pixels.size(), &origin, &window, &err, greyMode, kReadFlip);
  return 0;
}
