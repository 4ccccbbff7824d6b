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

#include "imaging/orientation_frame.h"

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

// An 8-bit MetaImage pair of files <folder>/<name>.mhd and .raw (rows `stride` bytes apart).
inline void WriteMetaImageIn(const std::string& folder, const std::string& name, const std::vector<int32_t>& size,
                             const uint8_t* data, size_t rowBytes, size_t rows, size_t stride) {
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

inline void WriteMetaImage(const std::string& name, const std::vector<int32_t>& size, const uint8_t* data,
                           size_t rowBytes, size_t rows, size_t stride) {
  WriteMetaImageIn(DataFolder(), name, size, data, rowBytes, rows, stride);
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

struct Matrix3 {
  double m[3][3];
  void Apply(const double v[3], double out[3]) const {
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  }
  void ApplyTransposed(const double v[3], double out[3]) const {
    for (int i = 0; i < 3; ++i) out[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
  }
};

inline Matrix3 AxisAngle(const double axis[3], double degrees) {
  const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double x = axis[0] / n, y = axis[1] / n, z = axis[2] / n;
  const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a), t = 1 - c;
  return {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
           {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
           {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}};
}

// Largest distance between where the found and the true transform put the volume's corners.
inline double CornerError3D(const float* found) {
  OrientationFrame frame;
  frame.SetEulerAngles(found[3], found[4], found[5]);
  const Matrix3 est{{{frame.xAxis.x, frame.yAxis.x, frame.zAxis.x},
                     {frame.xAxis.y, frame.yAxis.y, frame.zAxis.y},
                     {frame.xAxis.z, frame.yAxis.z, frame.zAxis.z}}};
  const Matrix3 truth = AxisAngle(kAxis, kDegrees);
  const double c = kN / 2.0;
  double worst = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const double r[3] = {corner & 1 ? kN - 1.0 : 0.0, corner & 2 ? kN - 1.0 : 0.0, corner & 4 ? kN - 1.0 : 0.0};
    const double a[3] = {r[0] - c - found[0], r[1] - c - found[1], r[2] - c - found[2]};
    const double b[3] = {r[0] - c - kShift[0], r[1] - c - kShift[1], r[2] - c - kShift[2]};
    double ta[3], tb[3];
    est.Apply(a, ta);
    truth.Apply(b, tb);
    worst = std::max(worst, std::hypot(ta[0] - tb[0], ta[1] - tb[1], ta[2] - tb[2]));
  }
  return worst;
}

}  // namespace registration_bench
