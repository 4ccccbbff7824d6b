#include "document/navigator_geometry.h"

#include <algorithm>

#include "platform/float_convert.h"

namespace {

// Sizes of 0 or less mean "unknown": they count as 1 so that no division by zero or sign flip follows.
float Known(float size) { return size > 0 ? size : 1.0f; }

float Smallest(float& sx, float& sy, float& sz) {
  sx = Known(sx), sy = Known(sy), sz = Known(sz);
  return std::min({sx, sy, sz});
}

uint32_t Scaled(int64_t count, float size, float smallest) {
  return platform::FloatToInt<uint32_t>(double(count) * size / smallest);
}

// (X' / S - 0.5) x 2 x (S / M) for the scaled coordinate X' of a point on a side of S.
float Position(int32_t coordinate, float size, float smallest, uint32_t S, uint32_t M) {
  if (S == 0 || M == 0) return 0;
  const uint32_t scaled = platform::FloatToInt<uint32_t>(double(coordinate) * size / smallest);
  return float((double(scaled) / S - 0.5) * 2 * (double(S) / M));
}

}  // namespace

bool SetNavigatorVolume(NavigatorGeometry& g, uint16_t w, uint16_t h, uint16_t d, float sx, float sy, float sz,
                        NavigatorPlane planes[3]) {
  g.w = w, g.h = h, g.d = d;
  const float m = Smallest(sx, sy, sz);
  g.scaledW = Scaled(w, sx, m), g.scaledH = Scaled(h, sy, m), g.scaledD = Scaled(d, sz, m);
  g.largest = std::max({g.scaledW, g.scaledH, g.scaledD});
  if (g.largest == 0) return false;
  const float a = float(g.scaledW) / float(g.largest), b = float(g.scaledH) / float(g.largest),
              c = float(g.scaledD) / float(g.largest);
  planes[0] = {-a, a, b, -b};
  planes[1] = {-a, a, -c, c};
  planes[2] = {-b, b, -c, c};
  return true;
}

bool SetNavigatorPositions(NavigatorGeometry& g, int32_t x, int32_t y, int32_t z, float sx, float sy, float sz) {
  g.x = x, g.y = y, g.z = z;
  if (g.largest == 0) return false;
  const float m = Smallest(sx, sy, sz);
  g.px = Position(x, sx, m, g.scaledW, g.largest);
  g.py = Position(y, sy, m, g.scaledH, g.largest);
  g.pz = Position(z, sz, m, g.scaledD, g.largest);
  return true;
}
