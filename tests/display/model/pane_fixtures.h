// Panes with a display bitmap of a given size and depth, pseudo-random pixels, and the bitmap's rows
// read back packed (no padding).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "display/model/image_pane_model.h"

namespace pane_fixtures {

inline std::unique_ptr<ImagePaneModel> MakePane(int32_t width, int32_t height, int32_t bitCount) {
  auto pane = std::make_unique<ImagePaneModel>();
  pane->dib.Create(ISize{width, height}, bitCount, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  pane->bRgb = bitCount == 24;
  return pane;
}

// width x height pixels of `bytesPerPixel` bytes, rows packed, memory row r first.
inline std::vector<uint8_t> PackedBitmap(const ImagePaneModel& pane) {
  const ISize size = pane.dib.GetDimensions();
  const int32_t bpp = pane.BitmapBytesPerPixel();
  const size_t rowBytes = pane.dib.GetRowBytes(), n = size_t(size.cx) * size_t(bpp);
  std::vector<uint8_t> out(n * size_t(size.cy));
  for (int32_t r = 0; r < size.cy; ++r) std::memcpy(out.data() + n * size_t(r), pane.dib.Pixels() + rowBytes * size_t(r), n);
  return out;
}

// The whole pixel array, padding included (for "unchanged" checks).
inline std::vector<uint8_t> AllPixels(const ImagePaneModel& pane) {
  return std::vector<uint8_t>(pane.dib.Pixels(), pane.dib.Pixels() + pane.dib.GetImageBytes());
}

template <class T>
std::vector<T> RandomSamples(size_t count, uint32_t seed, uint32_t modulo) {
  std::vector<T> out(count);
  uint32_t s = seed;
  for (T& v : out) {
    s = s * 1664525u + 1013904223u;
    v = T((s >> 8) % modulo);
  }
  return out;
}

}  // namespace pane_fixtures
