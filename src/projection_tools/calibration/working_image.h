// The 8-bit picture the ball search works on, made from the shown display bitmap: ball pixels non-zero,
// background 0.
#pragma once

#include <cstdint>

#include "imaging/image.h"

// The display bytes as they lie in a bitmap: bottom row first, rows `stride` bytes apart.
struct DisplayRows {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
};

// Into `out` (made packed, of the display's size; reused when it has that size already). A normal scan
// shows dark balls: the display is inverted, so everything above the window becomes 0. A micro-XRF scan
// shows bright balls: the display smoothed by the 21 x 21 box-car mean, every pixel not above a
// twentieth of the maximum set to 0. False when there is nothing to build from.
bool BuildWorkingImage(const DisplayRows& display, bool microXrf, CImg8& out);
