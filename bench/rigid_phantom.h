// The phantom pair of the rigid-registration benchmarks: a 192^3 phantom (nested soft-edged ellipsoids,
// a few small spheres, noise) and the same phantom seen through a known transform, turned by 7 degrees
// about a tilted axis and shifted by about 5 voxels; and the error of a found transform over the corners.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "imaging/orientation_frame.h"

namespace rigid_phantom {

constexpr int32_t kN = 192;

// The known transform: reference voxel r appears in the moving volume at t = c + R (r - c - p).
constexpr double kShift[3] = {3.0, -3.5, 2.0};       // |p| = 5.02 voxels
constexpr double kAxis[3] = {0.3, 0.5, 0.81};         // tilted rotation axis (normalised below)
constexpr double kDegrees = 7.0;
constexpr double kShift2D[2] = {4.0, -3.0};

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

// An 8-bit MetaImage pair of files <folder>/<name>.mhd and .raw (rows `stride` bytes apart).
inline void WriteMetaImage(const std::string& folder, const std::string& name, const std::vector<int32_t>& size, const uint8_t* data,
                    size_t rowBytes, size_t rows, size_t stride) {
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

}  // namespace rigid_phantom
