// The phantom pairs of the registration benchmarks: a 192^3 8-bit phantom (nested ellipsoids, a few
// small spheres, noise) and its central slice at 512 x 512 with the same slice turned by 7 degrees and
// shifted by about 5 pixels. The pairs are also written as MetaImage files into $PALLASKOP_BENCH_DATA
// (default $TMPDIR/pallaskop-bench-registration), where the reference scripts register them with elastix.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rigid_phantom.h"

namespace registration_bench {

using namespace rigid_phantom;

constexpr int32_t kSide2D = 512;

inline std::string DataFolder() {
  if (const char* d = std::getenv("PALLASKOP_BENCH_DATA")) return d;
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/pallaskop-bench-registration";
}

struct Pair2D {
  std::vector<uint8_t> reference = std::vector<uint8_t>(size_t(kSide2D) * kSide2D);
  std::vector<uint8_t> moving = std::vector<uint8_t>(size_t(kSide2D) * kSide2D);
};

// The central slice of the phantom at 512 x 512: pixel (x, y) shows phantom position c + (x - C) / f.
inline const Pair2D& ThePair2D() {
  static Pair2D* pair = [] {
    auto* p = new Pair2D;
    const double f = double(kSide2D) / kN, c = kN / 2.0, C = (kSide2D - 1) / 2.0;
    const double a = kDegrees * M_PI / 180.0, cs = std::cos(a), sn = std::sin(a);
    const auto slice = [&](double x, double y) { return Phantom(c + (x - C) / f, c + (y - C) / f, c); };
    for (int32_t y = 0; y < kSide2D; ++y)
      for (int32_t x = 0; x < kSide2D; ++x) {
        const uint32_t index = uint32_t(y) * kSide2D + x;
        p->reference[index] = Noisy(slice(x, y), index);
        // moving(t) = slice(C + R^T (t - C) + shift), R turning by +7 degrees
        const double dx = x - C, dy = y - C;
        p->moving[index] = Noisy(slice(C + cs * dx + sn * dy + kShift2D[0], C - sn * dx + cs * dy + kShift2D[1]),
                                 index ^ 0x85EBCA6Bu);
      }
    WriteMetaImage(DataFolder(), "fixed2d", {kSide2D, kSide2D}, p->reference.data(), kSide2D, kSide2D, kSide2D);
    WriteMetaImage(DataFolder(), "moving2d", {kSide2D, kSide2D}, p->moving.data(), kSide2D, kSide2D, kSide2D);
    return p;
  }();
  return *pair;
}

// The engine's transform maps reference pixel r to t = C + M (r - C) - M shift, M = [[c, s], [-s, c]];
// the pair's true one maps r to t = C + R (r - C - shift), R = M^T of +7 degrees... compared at corners.
inline double CornerError2D(float sx, float sy, float degrees) {
  const double C = (kSide2D - 1) / 2.0;
  const double a = degrees * 3.1415926 / 180.0, c = std::cos(a), s = std::sin(a);
  const double t0 = kDegrees * M_PI / 180.0, c0 = std::cos(t0), s0 = std::sin(t0);
  double worst = 0;
  for (int corner = 0; corner < 4; ++corner) {
    const double rx = (corner & 1 ? kSide2D - 1.0 : 0.0) - C, ry = (corner & 2 ? kSide2D - 1.0 : 0.0) - C;
    const double ex = c * rx + s * ry - (sx * c + sy * s), ey = -s * rx + c * ry - (sy * c - sx * s);
    const double ux = rx - kShift2D[0], uy = ry - kShift2D[1];
    const double tx = c0 * ux - s0 * uy, ty = s0 * ux + c0 * uy;
    worst = std::max(worst, std::hypot(ex - tx, ey - ty));
  }
  return worst;
}

}  // namespace registration_bench
