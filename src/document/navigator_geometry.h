// The arithmetic of the 3D navigator's slice planes: the volume's box in units of its smallest pixel
// size, normalised to the largest side, and the planes' positions for a point. The navigator window
// applies the results to its planes; nothing here needs a window.
#pragma once

#include <cstdint>

struct NavigatorPlane {
  float u0 = 0, u1 = 0;  // the plane's extent along its first axis
  float v0 = 0, v1 = 0;  // and along its second
};

struct NavigatorGeometry {
  uint16_t w = 0, h = 0, d = 0;            // the volume in pixels
  uint32_t scaledW = 0, scaledH = 0, scaledD = 0;  // in units of the smallest pixel size
  uint32_t largest = 0;                    // the largest scaled side; 0: no planes
  int32_t x = 0, y = 0, z = 0;             // the point
  float px = 0, py = 0, pz = 0;            // the planes' normalised positions
};

// Stores the volume and fills `planes` (0 X-Y, 1 X-Z, 2 Y-Z). False, setting no plane, when the
// largest scaled side is 0. Pixel sizes of 0 or less (unknown) count as 1.
bool SetNavigatorVolume(NavigatorGeometry& g, uint16_t w, uint16_t h, uint16_t d, float sx, float sy, float sz,
                        NavigatorPlane planes[3]);
// Stores the point and its plane positions px, py, pz; false (positions unchanged) without a volume.
bool SetNavigatorPositions(NavigatorGeometry& g, int32_t x, int32_t y, int32_t z, float sx, float sy, float sz);
