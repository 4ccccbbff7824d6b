// Plain point, size and rectangle records in the convention of the system's interfaces: 32-bit signed
// coordinates, rectangles with exclusive right and bottom edges.
#pragma once

#include <cstdint>

struct IPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct ISize {
  int32_t cx = 0;
  int32_t cy = 0;
};

struct IRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
