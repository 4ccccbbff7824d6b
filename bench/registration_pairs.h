// The phantom pairs of the registration benchmarks: a 192^3 8-bit phantom (nested ellipsoids, a few
// small spheres, noise) and its central slice at 512 x 512 with the same slice turned by 7 degrees and
// shifted by about 5 pixels. The pairs are also written as MetaImage files into $PALLASKOP_BENCH_DATA
// (default $TMPDIR/pallaskop-bench-registration), where the reference scripts register them with elastix.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace registration_bench {

constexpr int32_t kN = 192;
constexpr int32_t kSide2D = 512;

// The known transform: reference voxel r appears in the moving volume at t = c + R (r - c - p).
constexpr double kShift[3] = {3.0, -3.5, 2.0};       // |p| = 5.02 voxels
constexpr double kAxis[3] = {0.3, 0.5, 0.81};         // tilted rotation axis (normalised below)
constexpr double kDegrees = 7.0;
constexpr double kShift2D[2] = {4.0, -3.0};

inline double Smoothstep(double edge) { return edge <= 0 ? 0 : edge >= 1 ? 1 : edge * edge * (3 - 2 * edge); }

// The phantom at a continuous position (voxels of a kN^3 volume): soft-edged nested ellipsoids and
// small spheres.
inline double Phantom(double x, double y, double z) {
  const double c = kN / 2.0;
  struct Ellipsoid {
    double cx, cy, cz, a, b, e, value;
  };
  static const Ellipsoid shapes[] = {
      {0, 0, 0, 70, 58, 50, 70},     {8, -6, 4, 42, 30, 26, 60},    {-14, 12, -8, 18, 22, 14, 70},
      {30, 22, -16, 7, 7, 7, -40},   {-36, -20, 12, 6, 6, 6, 50},   {12, -34, 26, 5, 5, 5, 60},
      {-8, 30, 24, 8, 8, 8, -30},    {40, -10, 10, 4, 4, 4, 80}};
  double v = 0;
  for (const Ellipsoid& s : shapes) {
    const double u = (x - c - s.cx) / s.a, w = (y - c - s.cy) / s.b, q = (z - c - s.cz) / s.e;
    const double r = std::sqrt(u * u + w * w + q * q);
    const double scale = std::min({s.a, s.b, s.e});
    v += s.value * Smoothstep((1 - r) * scale / 1.5 + 0.5);  // an edge about 1.5 voxels wide
  }
  return v;
}

inline uint8_t Noisy(double v, uint32_t seed) {
  seed = seed * 747796405u + 2891336453u;
  seed = ((seed >> ((seed >> 28) + 4)) ^ seed) * 277803737u;
  const double noise = ((seed >> 22) ^ seed) % 9 - 4.0;  // -4 .. 4
  return static_cast<uint8_t>(std::clamp(std::floor(v + noise + 0.5), 0.0, 255.0));
}

inline std::string DataFolder() {
  if (const char* d = std::getenv("PALLASKOP_BENCH_DATA")) return d;
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/pallaskop-bench-registration";
}

inline void WriteMetaImage(const std::string& name, const std::vector<int32_t>& size, const uint8_t* data,
                    size_t rowBytes, size_t rows, size_t stride) {
  const std::string folder = DataFolder();
  mkdir(folder.c_str(), 0755);
  FILE* raw = std::fopen((folder + "/" + name + ".raw").c_str(), "wb");
  if (raw == nullptr) return;
  for (size_t r = 0; r < rows; ++r) std::fwrite(data + r * stride, 1, rowBytes, raw);
  std::fclose(raw);
  FILE* mhd = std::fopen((folder + "/" + name + ".mhd").c_str(), "w");
  if (mhd == nullptr) return;
  std::string dims, ones, zeros;
  for (const int32_t s : size) dims += " " + std::to_string(s), ones += " 1", zeros += " 0";
  std::fprintf(mhd,
               "ObjectType = Image\nNDims = %zu\nBinaryData = True\nBinaryDataByteOrderMSB = False\n"
               "DimSize =%s\nElementSpacing =%s\nOffset =%s\nElementType = MET_UCHAR\nElementDataFile = %s.raw\n",
               size.size(), dims.c_str(), ones.c_str(), zeros.c_str(), name.c_str());
  std::fclose(mhd);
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
    WriteMetaImage("fixed2d", {kSide2D, kSide2D}, p->reference.data(), kSide2D, kSide2D, kSide2D);
    WriteMetaImage("moving2d", {kSide2D, kSide2D}, p->moving.data(), kSide2D, kSide2D, kSide2D);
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
