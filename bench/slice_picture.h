// The synthetic slice the picture benchmarks work on: a bright disc with soft edges over a darker
// background, plus noise, the same bytes in every run.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// Fills side x side bytes, rows `stride` bytes apart.
inline void FillSlicePicture(uint8_t* pixels, int side, size_t stride) {
  uint32_t s = 1;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double r = std::hypot(x - side / 2.0, y - side / 2.0) / (side * 0.4);
      const double base = r < 1.0 ? 160.0 + 40.0 * std::cos(r * 9.0) : 30.0;
      s = s * 1103515245u + 12345u;
      pixels[size_t(y) * stride + size_t(x)] = uint8_t(std::lround(base) + int((s >> 24) % 9) - 4);
    }
}
