#include "imaging/oblique_slice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/orientation_frame.h"
#include "imaging/vector_isa.h"
#include "test_support.h"

namespace {

// A grey 8-bit volume whose voxel (x, y, z) (buffer coordinates) is f(x, y, z).
template <class F>
void Fill(VolumeBuffer& v, F f) {
  for (int32_t z = 0; z < v.m_depth; ++z)
    for (int32_t y = 0; y < v.m_height; ++y)
      for (int32_t x = 0; x < v.m_width; ++x) v.Row<uint8_t>(y, z)[x] = static_cast<uint8_t>(f(x, y, z));
}

uint8_t Pattern(int x, int y, int z) { return static_cast<uint8_t>((x + 3 * y + 7 * z) % 251); }

// One cut: the arguments of ExtractObliqueSlice and the positions the sampling is defined on.
struct Cut {
  Vector3 centre;
  Vector3 u{1, 0, 0};
  Vector3 v{0, 1, 0};
  ISize size{0, 0};
  bool hasCentre = false;
  float ox = 0, oy = 0;
  float a = 1, b = 1;
  bool hasOffset = false;
  Vector3 offset;

  template <class Sample>
  int32_t Run(const VolumeBuffer& vol, std::vector<Sample>& out, int32_t interpolate) const {
    out.assign(size_t(size.cx) * size.cy * vol.m_channels, Sample(0xAB));
    return ExtractObliqueSlice(vol, centre, u, v, out.data(), &size, hasCentre ? &ox : nullptr,
                               hasCentre ? &oy : nullptr, a, b, interpolate, hasOffset ? &offset : nullptr);
  }

  // The same cut through ExtractObliqueRows (trilinear, pixel sizes 1), collected row by row; false
  // when a row comes out of order.
  template <class Sample>
  bool RunRows(const VolumeBuffer& vol, std::vector<Sample>& out) const {
    out.assign(size_t(size.cx) * size.cy, Sample(0xAB));
    std::vector<Sample> row(size_t(size.cx), Sample(0xCD));
    int32_t expected = 0;
    bool inOrder = true;
    const std::function<void(int32_t, const Sample*)> take = [&](int32_t j, const Sample* samples) {
      inOrder = inOrder && j == expected++;
      std::copy(samples, samples + size.cx, out.begin() + ptrdiff_t(j) * size.cx);
    };
    const float cx = hasCentre ? ox : size.cx * 0.5f, cy = hasCentre ? oy : size.cy * 0.5f;
    const int32_t done =
        ExtractObliqueRows(vol, centre, u, v, size, cx, cy, hasOffset ? offset : Vector3(), row.data(), take);
    return done == 1 && inOrder && expected == size.cy;
  }

  // Position of output pixel (i, j) in dataset voxels: the plane through the centre point whose output
  // centre shows the plane's point nearest the volume centre.
  void Positions(const VolumeBuffer& vol, std::vector<std::array<double, 3>>& p) const {
    const double ry = vol.m_ratioYX, rz = vol.m_ratioZX;
    const Vector3 U = u.UnitVector(), V = v.UnitVector();
    const double d[3] = {double(centre.x) - vol.m_centreX, ry * centre.y - ry * vol.m_centreY,
                         rz * centre.z - rz * vol.m_centreZ};
    const double cx = hasCentre ? ox : size.cx * 0.5, cy = hasCentre ? oy : size.cy * 0.5;
    const double su[3] = {U.x * double(a), U.y * double(a) / ry, U.z * double(a) / rz};
    const double sv[3] = {V.x * double(b), V.y * double(b) / ry, V.z * double(b) / rz};
    const double along = -(U.x * d[0] + U.y * d[1] + U.z * d[2]) / a - cx;
    const double across = -(V.x * d[0] + V.y * d[1] + V.z * d[2]) / b - cy;
    const double c[3] = {centre.x, centre.y, centre.z};
    const double off[3] = {hasOffset ? offset.x : 0.0f, hasOffset ? offset.y : 0.0f, hasOffset ? offset.z : 0.0f};
    p.clear();
    for (int j = 0; j < size.cy; ++j)
      for (int i = 0; i < size.cx; ++i) {
        std::array<double, 3> q;
        for (int k = 0; k < 3; ++k) q[k] = c[k] + along * su[k] + across * sv[k] - off[k] + j * sv[k] + i * su[k];
        p.push_back(q);
      }
  }
};

// What a pixel at position p must be, straight from the sampling rules: inside the voxel ranges a
// trilinear mix (exact, in double), on their first or last index the voxel as it is, else 0.
struct Expected {
  enum Kind { kOutside, kVoxel, kMix, kAmbiguous } kind = kOutside;
  double value = 0;      // the mix
  const void* voxel = nullptr;  // the voxel's first sample
};

template <class Sample>
Expected Reference(const VolumeBuffer& vol, const std::array<double, 3>& p, bool interpolateGrey) {
  const bool interpolate = interpolateGrey && vol.m_channels == 1;  // colour is always the nearest voxel
  const float origin[3] = {vol.m_originX, vol.m_originY, vol.m_originZ};
  const int size[3] = {vol.m_width, vol.m_height, vol.m_depth};
  int64_t idx[3];
  double frac[3];
  bool inside = true, closed = true;
  for (int k = 0; k < 3; ++k) {
    const double q = interpolate ? p[k] : p[k] + 0.5;
    // Positions this close to a whole number may fall either way by rounding alone.
    if (std::fabs(q - std::round(q)) < 1e-7) return {Expected::kAmbiguous};
    idx[k] = static_cast<int64_t>(std::trunc(q));
    frac[k] = q - idx[k];
    const int64_t lo = static_cast<int64_t>(std::trunc(origin[k]));
    const int64_t hi = interpolate ? static_cast<int64_t>(std::trunc(float(size[k] - 1) + origin[k]))
                                   : static_cast<int64_t>(std::trunc(float(size[k]) + origin[k])) - 1;
    inside = inside && idx[k] > lo && idx[k] < hi;
    closed = closed && idx[k] >= lo && idx[k] <= hi;
  }
  const auto voxel = [&](int64_t x, int64_t y, int64_t z) {
    const int64_t bx = x - int64_t(std::trunc(origin[0])), by = y - int64_t(std::trunc(origin[1])),
                  bz = z - int64_t(std::trunc(origin[2]));
    return vol.Row<Sample>(int32_t(by), int32_t(bz)) + bx * vol.m_channels;
  };
  if (!closed) return {Expected::kOutside};
  if (!interpolate || !inside) return {Expected::kVoxel, 0, voxel(idx[0], idx[1], idx[2])};
  double sum = 0;
  for (int n = 0; n < 8; ++n) {
    const int dx = n & 1, dy = (n >> 1) & 1, dz = (n >> 2) & 1;
    const double w = (dx ? frac[0] : 1 - frac[0]) * (dy ? frac[1] : 1 - frac[1]) * (dz ? frac[2] : 1 - frac[2]);
    sum += w * *voxel(idx[0] + dx, idx[1] + dy, idx[2] + dz);
  }
  // Towards zero, the whole part of a negative position lies above it: with a negative origin the mix
  // then extrapolates, and the result is held to the sample range.
  return {Expected::kMix, std::clamp(sum, 0.0, double(std::numeric_limits<Sample>::max()))};
}

// Compares a cut pixel by pixel with the rules; returns the number of pixels of each kind checked.
template <class Sample>
std::array<int, 3> CheckCut(const VolumeBuffer& vol, const Cut& cut, bool interpolate, double tolerance,
                            const std::string& what) {
  std::vector<Sample> out;
  EXPECT_EQ(cut.Run(vol, out, interpolate), 1) << what;
  std::vector<std::array<double, 3>> positions;
  cut.Positions(vol, positions);
  std::array<int, 3> counts{};
  int failures = 0;
  for (size_t n = 0; n < positions.size() && failures < 5; ++n) {
    const Expected e = Reference<Sample>(vol, positions[n], interpolate);
    if (e.kind == Expected::kAmbiguous) continue;
    for (int c = 0; c < vol.m_channels; ++c) {
      const double got = out[n * vol.m_channels + c];
      double want = e.value;
      if (e.kind == Expected::kOutside) want = 0;
      if (e.kind == Expected::kVoxel) want = static_cast<const Sample*>(e.voxel)[c];
      const bool ok = e.kind == Expected::kMix ? std::fabs(got - want) <= tolerance : got == want;
      if (!ok) {
        ++failures;
        ADD_FAILURE() << what << ": pixel " << n % cut.size.cx << "," << n / cut.size.cx << " at "
                      << positions[n][0] << " " << positions[n][1] << " " << positions[n][2] << " is " << got
                      << ", expected " << want << " (kind " << e.kind << ")";
      }
    }
    ++counts[e.kind];
  }
  return counts;
}

Cut RandomCut(std::mt19937& rng, const VolumeBuffer& vol) {
  std::uniform_real_distribution<float> unit(0, 1);
  const auto in = [&](float lo, float hi) { return lo + (hi - lo) * unit(rng); };
  OrientationFrame frame;
  frame.SetEulerAngles(in(0, 360), in(0, 360), in(0, 360));
  Cut cut;
  cut.u = ScaleVector(frame.xAxis, in(0.5f, 3));  // the axes are normalised by the cut
  cut.v = frame.yAxis;
  cut.centre = {vol.m_originX + in(-2, vol.m_width + 2), vol.m_originY + in(-2, vol.m_height + 2),
                vol.m_originZ + in(-2, vol.m_depth + 2)};
  cut.size = {int32_t(1 + rng() % 48), int32_t(1 + rng() % 48)};
  cut.a = in(0.3f, 2);
  cut.b = in(0.3f, 2);
  if (rng() % 2) {
    cut.hasCentre = true;
    cut.ox = in(-0.2f, 0.8f) * cut.size.cx;
    cut.oy = in(-0.2f, 0.8f) * cut.size.cy;
  }
  if (rng() % 3 == 0) {
    cut.hasOffset = true;
    cut.offset = {in(-3, 3), in(-3, 3), in(-3, 3)};
  }
  return cut;
}

}  // namespace

TEST(ObliqueSlice, AxesAndArgumentsThatDescribeNoPlaneAreRefused) {
  VolumeBuffer vol(8, 8, 8, 4, 0, 0, 0, 0, 0, 0, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    Vector3 u, v, centre;
    float a, b, ry;
  } cases[] = {
      {"not orthogonal", {1, 0, 0}, {0.01f, 1, 0}, {4, 4, 4}, 1, 1, 1},
      {"zero pixel size", {1, 0, 0}, {0, 1, 0}, {4, 4, 4}, 0, 1, 1},
      {"negative pixel size", {1, 0, 0}, {0, 1, 0}, {4, 4, 4}, 1, -1, 1},
      {"NaN pixel size", {1, 0, 0}, {0, 1, 0}, {4, 4, 4}, nan, 1, 1},
      {"zero axis", {0, 0, 0}, {0, 1, 0}, {4, 4, 4}, 1, 1, 1},
      {"NaN centre", {1, 0, 0}, {0, 1, 0}, {4, nan, 4}, 1, 1, 1},
      {"zero voxel ratio", {1, 0, 0}, {0, 1, 0}, {4, 4, 4}, 1, 1, 0},
  };
  for (const auto& c : cases) {
    vol.m_ratioYX = c.ry;
    std::vector<uint8_t> out(64, 0xAB);
    EXPECT_EQ(ExtractObliqueSlice(vol, c.centre, c.u, c.v, out.data(), nullptr, nullptr, nullptr, c.a, c.b, 1,
                                  nullptr),
              0)
        << c.what;
    EXPECT_EQ(ExtractObliqueSlab(vol, c.centre, c.u, c.v, out.data(), nullptr, nullptr, nullptr, c.a, c.b, 1,
                                 nullptr, 3, 0),
              0)
        << c.what;
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xAB)) << c.what;
  }
}

TEST(ObliqueSlice, PlacesThePlaneAsTheViewsExpect) {
  VolumeBuffer vol(50, 100, 80, 4, 0, 0, 0, 0, 0, 0, 1);
  Fill(vol, Pattern);
  std::vector<uint8_t> out(100 * 80);
  for (int32_t interpolate : {0, 1}) {
    // The x and y of the centre point do not shift the image: the output centre shows the volume centre.
    ASSERT_EQ(ExtractObliqueSlice(vol, {10, 20, 30}, {1, 0, 0}, {0, 1, 0}, out.data(), nullptr, nullptr, nullptr, 1,
                                  1, interpolate, nullptr),
              1);
    int wrong = 0;
    for (int j = 0; j < 80; ++j)
      for (int i = 0; i < 100; ++i) wrong += out[j * 100 + i] != Pattern(i, j, 30);
    EXPECT_EQ(wrong, 0) << "interpolate " << interpolate;

    const float zero = 0;
    ASSERT_EQ(ExtractObliqueSlice(vol, {10, 20, 30}, {1, 0, 0}, {0, 1, 0}, out.data(), nullptr, &zero, nullptr, 1,
                                  1, interpolate, nullptr),
              1);
    EXPECT_EQ(out[7 * 100 + 0], Pattern(50, 7, 30));
    EXPECT_EQ(out[7 * 100 + 49], Pattern(99, 7, 30));
    EXPECT_EQ(out[7 * 100 + 50], 0);  // past the volume
  }

  // A slice along y and z, as a sagittal view cuts it, with a smaller output.
  const ISize size{80, 50};
  ASSERT_EQ(ExtractObliqueSlice(vol, {33, 0, 0}, {0, 1, 0}, {0, 0, 1}, out.data(), &size, nullptr, nullptr, 1, 1, 1,
                                nullptr),
            1);
  EXPECT_EQ(out[0], Pattern(33, 0, 0));
  EXPECT_EQ(out[49 * 80 + 79], Pattern(33, 79, 49));
}

TEST(ObliqueSlice, SamplesByTheWholePartsOfThePosition) {
  // x positions along one row: voxel x holds 20 x + 5, and 100 more at x = 6.
  VolumeBuffer vol(4, 10, 4, 4, 0, 0, 0, 0, 0, 0, 1);
  Fill(vol, [](int x, int, int) { return 20 * x + 5 + (x == 6 ? 100 : 0); });
  const struct {
    float x;
    int interpolated, nearest;
  } cases[] = {
      {5.25f, 135, 105},  // 0.75 * 105 + 0.25 * 225
      {5.5f, 165, 225},   // the tie goes up for the nearest voxel
      {5.999f, 225, 225},
      {8.4f, 173, 165},
      {9.0f, 185, 185},   // the last voxel plane: the voxel, not a mix
      {9.7f, 185, 0},     // still whole part 9 when interpolating
      {10.0f, 0, 0},
      {-0.6f, 5, 5},      // whole parts go towards zero: the first voxel
      {-1.0f, 0, 5},
  };
  for (const auto& c : cases) {
    // With the centre point on the volume centre, output pixel 0 lies at centre.x - output centre x.
    const float ox = 5.0f - c.x;
    for (int32_t interpolate : {1, 0}) {
      uint8_t out[1] = {0xAB};
      const ISize size{1, 1};
      const float oy = 0;
      ASSERT_EQ(ExtractObliqueSlice(vol, {5, 2, 2}, {1, 0, 0}, {0, 1, 0}, out, &size, &ox, &oy, 1, 1, interpolate,
                                    nullptr),
                1);
      EXPECT_EQ(out[0], interpolate ? c.interpolated : c.nearest) << c.x << " interpolate " << interpolate;
    }
  }

  // On the last y plane a fractional z is not mixed either: (2, 3, 2.5) gives voxel (2, 3, 2).
  VolumeBuffer slab(4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 1);
  Fill(slab, [](int, int y, int z) { return 10 * y + 50 * z; });
  uint8_t out[1];
  const ISize one{1, 1};
  const float ox = 0, oy = -0.5f;
  ASSERT_EQ(ExtractObliqueSlice(slab, {1.5f, 3, 1.5f}, {1, 0, 0}, {0, 0, 1}, out, &one, &ox, &oy, 1, 1, 1, nullptr), 1);
  EXPECT_EQ(out[0], 130);
}

TEST(ObliqueSlice, VoxelRatiosAndVolumesOfInterest) {
  // Voxels twice as long in y and four times in z: one output row step is half a y voxel.
  VolumeBuffer vol(6, 8, 10, 4, 0, 0, 0, 0, 0, 0, 1);
  vol.m_ratioYX = 2;
  vol.m_ratioZX = 4;
  Fill(vol, [](int x, int y, int z) { return 10 * y + x + 40 * z; });
  std::vector<uint8_t> out(8 * 20);
  const ISize size{8, 20};
  ASSERT_EQ(ExtractObliqueSlice(vol, {4, 5, 3}, {1, 0, 0}, {0, 1, 0}, out.data(), &size, nullptr, nullptr, 1, 1, 1,
                                nullptr),
            1);
  EXPECT_EQ(out[10 * 8 + 2], 10 * 5 + 2 + 120);  // the output centre row shows the volume centre y = 5
  EXPECT_EQ(out[11 * 8 + 2], 10 * 5 + 5 + 2 + 120);  // y = 5.5
  EXPECT_EQ(out[0 * 8 + 2], 2 + 120);                // y = 0

  // A buffer holding x 10..15 of a 40-voxel-wide dataset answers exactly those positions.
  VolumeBuffer voi(3, 6, 4, 4, 10, 0, 0, 40, 4, 3, 1);
  Fill(voi, [](int x, int, int) { return 100 + x; });
  std::vector<uint8_t> row(40);
  const ISize line{40, 1};
  const float ox = 20, oy = 0;
  for (int32_t interpolate : {0, 1}) {
    ASSERT_EQ(ExtractObliqueSlice(voi, {20, 1, 1}, {1, 0, 0}, {0, 1, 0}, row.data(), &line, &ox, &oy, 1, 1,
                                  interpolate, nullptr),
              1);
    EXPECT_EQ(row[5], 0) << interpolate;
    EXPECT_EQ(row[9], 0) << interpolate;
    EXPECT_EQ(row[10], 100) << interpolate;
    EXPECT_EQ(row[15], 105) << interpolate;
    EXPECT_EQ(row[16], 0) << interpolate;
  }
}

TEST(ObliqueSlice, ColourAndSixteenBitVolumes) {
  VolumeBuffer rgb;
  ASSERT_EQ(rgb.AllocateVolume(2, 3, 2, 4, 0, 0, 0, 0, 0, 0, 3), 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) rgb.Row<uint8_t>(y, 1)[x * 3 + c] = static_cast<uint8_t>(100 * c + 10 * y + x);
  std::vector<uint8_t> out(3 * 2 * 3);
  const ISize size{3, 2};
  // Interpolation asked for, but colour is always taken from the nearest voxel.
  ASSERT_EQ(ExtractObliqueSlice(rgb, {1.5f, 1, 1.2f}, {1, 0, 0}, {0, 1, 0}, out.data(), &size, nullptr, nullptr, 1,
                                1, 1, nullptr),
            1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(out[(y * 3 + x) * 3 + c], 100 * c + 10 * y + x);

  VolumeBuffer wide;
  ASSERT_EQ(wide.AllocateVolume<uint16_t>(3, 4, 3, 2, 0, 0, 0, 0, 0, 0, 1), 1);
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) wide.Row<uint16_t>(y, z)[x] = static_cast<uint16_t>(20000 * z + 1000 * y + x);
  uint16_t value[1];
  const ISize one{1, 1};
  const float o = 0;
  // (1.5, 1, 1.25) between the slices 20000 apart: 1000 + 1.5 + 25000.
  ASSERT_EQ(ExtractObliqueSlice(wide, {1.5f, 1, 1.25f}, {1, 0, 0}, {0, 1, 0}, value, &one, &o, &o, 1, 1, 1, nullptr),
            1);
  // The plane through the centre point shows the volume centre (2, 1.5) at the output centre (0, 0).
  EXPECT_EQ(value[0], 25000 + 1500 + 2);

  // A volume laid out for 8-bit samples is not read as 16-bit samples past its rows.
  VolumeBuffer narrow(2, 5, 2, 1, 0, 0, 0, 0, 0, 0, 1);
  std::vector<uint16_t> out16(10, 7);
  EXPECT_EQ(ExtractObliqueSlice(narrow, {2, 1, 1}, {1, 0, 0}, {0, 1, 0}, out16.data(), nullptr, nullptr, nullptr, 1,
                                1, 1, nullptr),
            0);

  // Row by row only grey volumes are cut (colour is never interpolated); no row is handed over.
  VolumeBuffer colour(2, 4, 4, 1, 0, 0, 0, 0, 0, 0, 3);
  std::vector<uint8_t> row(4 * 3);
  EXPECT_EQ(ExtractObliqueRows(colour, {2, 2, 1}, {1, 0, 0}, {0, 1, 0}, ISize{4, 4}, 2, 2, {}, row.data(),
                               [](int32_t, const uint8_t*) { ADD_FAILURE() << "a colour row was cut"; }),
            0);
}

TEST(ObliqueSlice, RandomCutsFollowTheSamplingRules) {
  std::mt19937 rng(20240611);
  std::array<int, 3> seen{};
  for (int n = 0; n < 200; ++n) {
    const int32_t w = 1 + rng() % 16, h = 1 + rng() % 16, d = 1 + rng() % 16;
    const bool wide = n % 3 == 0, colour = n % 5 == 0 && !wide;
    // Origins whole or fractional, some of them negative; ratios around 1.
    const float ox = (rng() % 3 == 0) ? float(int(rng() % 9) - 3) + 0.5f : float(rng() % 6);
    const float oy = float(int(rng() % 5) - 1), oz = (rng() % 2) ? 0.25f : 3.0f;
    VolumeBuffer vol;
    if (wide) {
      ASSERT_EQ(vol.AllocateVolume<uint16_t>(d, w, h, 4, ox, oy, oz, w + 9, h + 3, d + 5, 1), 1);
      for (int32_t z = 0; z < d; ++z)
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) vol.Row<uint16_t>(y, z)[x] = static_cast<uint16_t>(rng());
    } else {
      ASSERT_EQ(vol.AllocateVolume(d, w, h, int32_t(1 + rng() % 8), ox, oy, oz, w + 9, h + 3, d + 5, colour ? 3 : 1), 1);
      for (int32_t z = 0; z < d; ++z)
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w * vol.m_channels; ++x) vol.Row<uint8_t>(y, z)[x] = static_cast<uint8_t>(rng());
    }
    vol.m_ratioYX = 0.5f + (rng() % 100) / 66.0f;
    vol.m_ratioZX = 0.5f + (rng() % 100) / 66.0f;
    const Cut cut = RandomCut(rng, vol);
    for (bool interpolate : {true, false}) {
      const std::string what = "cut " + std::to_string(n) + (interpolate ? " interpolated" : " nearest");
      const auto counts = wide ? CheckCut<uint16_t>(vol, cut, interpolate, 0.55, what)
                               : CheckCut<uint8_t>(vol, cut, interpolate, 0.501, what);
      for (int k = 0; k < 3; ++k) seen[k] += counts[k];
    }
    if (HasFailure()) break;
  }
  // The cuts reach outside, the border and the inside of their volumes many times.
  EXPECT_GT(seen[Expected::kOutside], 1000);
  EXPECT_GT(seen[Expected::kVoxel], 1000);
  EXPECT_GT(seen[Expected::kMix], 1000);
}

// Rows that run along x through whole voxel positions (unturned transaxial and coronal cuts) give the
// voxels as they are up to the volume's last ones and 0 beyond; moved by a quarter voxel they mix again.
// A grey volume of `width` x 7 x 6 voxels at (2, 1, 3) of a 14 x 10 x 12 dataset (centre (7, 5, 6)),
// 8 or 16 bits, of random samples.
namespace {
void AllocateRandomVolume(VolumeBuffer& vol, bool wide, int32_t width, std::mt19937& rng) {
  if (wide) ASSERT_EQ(vol.AllocateVolume<uint16_t>(6, width, 7, 4, 2, 1, 3, 14, 10, 12, 1), 1);
  else ASSERT_EQ(vol.AllocateVolume(6, width, 7, 4, 2, 1, 3, 14, 10, 12, 1), 1);
  for (int32_t z = 0; z < 6; ++z)
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (wide) vol.Row<uint16_t>(y, z)[x] = static_cast<uint16_t>(rng());
        else vol.Row<uint8_t>(y, z)[x] = static_cast<uint8_t>(rng());
}
}  // namespace

TEST(ObliqueSlice, RowsThroughWholeVoxelsAreTheVoxels) {
  std::mt19937 rng(7);
  for (const bool wide : {false, true}) {
    VolumeBuffer vol;
    AllocateRandomVolume(vol, wide, 9, rng);
    if (HasFatalFailure()) return;
    for (const Vector3& across : {Vector3(0, 1, 0), Vector3(0, 0, 1)}) {
      Cut cut;
      cut.centre = Vector3(7, 5, 6);
      cut.v = across;
      cut.size = {16, 12};
      cut.hasCentre = true;
      cut.ox = 8, cut.oy = 6;
      std::vector<uint16_t> out16;
      std::vector<uint8_t> out8;
      ASSERT_EQ(wide ? cut.Run(vol, out16, 1) : cut.Run(vol, out8, 1), 1);
      std::vector<std::array<double, 3>> positions;
      cut.Positions(vol, positions);
      int voxels = 0;
      for (size_t n = 0; n < positions.size(); ++n) {
        const double x = positions[n][0] - 2, y = positions[n][1] - 1, z = positions[n][2] - 3;
        ASSERT_TRUE(std::floor(x) == x && std::floor(y) == y && std::floor(z) == z) << n;
        const bool in = x >= 0 && x <= 8 && y >= 0 && y <= 6 && z >= 0 && z <= 5;
        const uint32_t want = !in ? 0u
                              : wide ? vol.Row<uint16_t>(int32_t(y), int32_t(z))[int32_t(x)]
                                     : vol.Row<uint8_t>(int32_t(y), int32_t(z))[int32_t(x)];
        ASSERT_EQ(wide ? uint32_t(out16[n]) : uint32_t(out8[n]), want) << wide << " pixel " << n;
        voxels += in;
      }
      EXPECT_GE(voxels, 54);  // the whole plane of the volume: 9 x 7 or 9 x 6 voxels
      cut.ox = 8.25f;
      if (wide) CheckCut<uint16_t>(vol, cut, true, 0.55, "shifted");
      else CheckCut<uint8_t>(vol, cut, true, 0.501, "shifted");
    }
  }
}

// The rows found for writing a cut straight from the volume are exactly what the cut copies: an
// unturned transaxial or coronal plane over the whole volume (rows one stride or one slice apart), in
// 8 and 16 bits; any cut that would interpolate or clear a pixel finds none.
TEST(ObliqueSlice, RowsFoundAreTheRowsTheCutCopies) {
  std::mt19937 rng(11);
  for (const bool wide : {false, true}) {
    VolumeBuffer vol;
    AllocateRandomVolume(vol, wide, 8, rng);
    if (HasFatalFailure()) return;
    const int32_t bytes = wide ? 2 : 1;
    struct Case {
      const char* name;
      Vector3 centre, v;
      ISize size;
      float ox, oy;
      Vector3 u{1, 0, 0};
      const uint8_t* first = nullptr;  // expected; null: none found
      int64_t step = 0;
    };
    const Case cases[] = {
        {"transaxial", {7, 5, 5}, {0, 1, 0}, {8, 7}, 5, 4, {1, 0, 0}, vol.Row<uint8_t>(0, 2), vol.m_stride},
        {"coronal", {7, 4, 6}, {0, 0, 1}, {8, 6}, 5, 3, {1, 0, 0}, vol.Row<uint8_t>(3, 0), vol.SliceBytes()},
        {"moved a quarter voxel", {7, 5, 5}, {0, 1, 0}, {8, 7}, 5.25f, 4},
        {"wider than the volume", {7, 5, 5}, {0, 1, 0}, {12, 7}, 5, 4},
        {"inside the volume", {7, 5, 5}, {0, 1, 0}, {6, 5}, 4, 3},
        {"turned", {7, 5, 5}, {0, 1, 0}, {8, 7}, 5, 4, Vector3(0.8f, 0.6f, 0)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wide ? " 16-bit" : " 8-bit"));
      Cut cut;
      cut.centre = c.centre;
      cut.u = c.u;
      cut.v = c.u.x == 1 ? c.v : Vector3(-0.6f, 0.8f, 0);
      cut.size = c.size;
      cut.hasCentre = true;
      cut.ox = c.ox, cut.oy = c.oy;
      const ObliqueSliceRows rows =
          FindObliqueSliceRows(vol, bytes, cut.centre, cut.u, cut.v, &cut.size, &cut.ox, &cut.oy, 1, 1, nullptr);
      EXPECT_EQ(rows.first, c.first);
      if (!c.first || rows.first != c.first) continue;
      EXPECT_EQ(rows.rowStep, c.step);
      std::vector<uint16_t> out16;
      std::vector<uint8_t> out8;
      ASSERT_EQ(wide ? cut.Run(vol, out16, 1) : cut.Run(vol, out8, 1), 1);
      const size_t rowBytes = size_t(c.size.cx) * size_t(bytes);
      const auto* out = wide ? reinterpret_cast<const uint8_t*>(out16.data()) : out8.data();
      for (int32_t j = 0; j < c.size.cy; ++j)
        EXPECT_EQ(std::memcmp(out + size_t(j) * rowBytes, rows.first + j * rows.rowStep, rowBytes), 0) << "row " << j;
    }
  }
}

TEST(ObliqueSlice, VectorAndPortableKernelsGiveTheSameBytes) {
  // The cut takes a vector form exactly when the set in use (the processor's, within the cap) has it;
  // below AVX2 only the portable loop runs, which the other cases check.
  const vector_isa::Isa isa = vector_isa::BestIsa();
  if (isa != vector_isa::Isa::kAvx512) {
    EXPECT_FALSE(UseWideVectorObliqueKernel(true));
  }
  if (!UseVectorObliqueKernel(true)) {
    EXPECT_EQ(isa, vector_isa::Isa::kBase);
    return;
  }
  struct Restore {
    ~Restore() { UseVectorObliqueKernel(true), UseWideVectorObliqueKernel(true); }
  } restore;
  // Each vector form the processor has: the AVX2 form alone, and the AVX-512 form where it exists.
  std::vector<bool> wideForms{false};
  if (UseWideVectorObliqueKernel(true)) wideForms.push_back(true);
  std::mt19937 rng(4711);
  // Whole, fractional and negative origins (a negative one makes the mix extrapolate and saturate),
  // voxel ratios, 8-bit and 16-bit samples; random contents so that any difference in the arithmetic
  // shows in some byte.
  const struct {
    bool wide;
    int32_t width, height, depth;
    float ox, oy, oz, ry, rz;
  } volumes[] = {
      {false, 40, 36, 30, 0, 0, 0, 1, 1},      {false, 33, 41, 27, 10.5f, 2, 0.25f, 1.3f, 2.2f},
      {false, 37, 29, 31, -3.5f, -2, -4, 0.7f, 1}, {true, 38, 35, 29, 0, 5, 0, 1, 1.7f},
      {true, 31, 40, 33, -2.5f, 0, -1, 0.8f, 0.6f},
  };
  int compared = 0;
  for (const auto& d : volumes) {
    VolumeBuffer vol;
    if (d.wide) {
      ASSERT_EQ(vol.AllocateVolume<uint16_t>(d.depth, d.width, d.height, 4, d.ox, d.oy, d.oz, 0, 0, 0, 1), 1);
      for (int32_t z = 0; z < d.depth; ++z)
        for (int32_t y = 0; y < d.height; ++y)
          for (int32_t x = 0; x < d.width; ++x) vol.Row<uint16_t>(y, z)[x] = static_cast<uint16_t>(rng());
    } else {
      ASSERT_EQ(vol.AllocateVolume(d.depth, d.width, d.height, 4, d.ox, d.oy, d.oz, 0, 0, 0, 1), 1);
      Fill(vol, [&](int, int, int) { return rng(); });
    }
    vol.m_ratioYX = d.ry;
    vol.m_ratioZX = d.rz;
    for (int n = 0; n < 40; ++n) {
      Cut cut = RandomCut(rng, vol);
      cut.size = {int32_t(8 + rng() % 90), int32_t(1 + rng() % 60)};
      if (n == 0) cut.u = {1, 0, 0}, cut.v = {0, 1, 0};  // along the rows as well
      const auto compare = [&](auto sample) {
        using Sample = decltype(sample);
        std::vector<Sample> portable, vector;
        const auto same = [&](const char* form, const Cut& c) {
          size_t first = 0;
          while (first < portable.size() && portable[first] == vector[first]) ++first;
          EXPECT_EQ(first, portable.size()) << form << " form, volume " << d.width << "x" << d.height << "x"
                                            << d.depth << ", cut " << n << ": pixel " << first << " of "
                                            << c.size.cx << "x" << c.size.cy << " differs";
        };
        ASSERT_FALSE(UseVectorObliqueKernel(false));
        ASSERT_EQ(cut.Run(vol, portable, 1), 1);
        ASSERT_TRUE(UseVectorObliqueKernel(true));
        for (const bool wide : wideForms) {
          ASSERT_EQ(UseWideVectorObliqueKernel(wide), wide);
          ASSERT_EQ(cut.Run(vol, vector, 1), 1);
          same(wide ? "AVX-512" : "AVX2", cut);
        }
        compared += static_cast<int>(std::count_if(portable.begin(), portable.end(), [](Sample v) { return v != 0; }));
        // Row by row with pixels one voxel apart, as a registration search cuts.
        Cut unit = cut;
        unit.a = unit.b = 1;
        ASSERT_FALSE(UseVectorObliqueKernel(false));
        ASSERT_EQ(unit.Run(vol, portable, 1), 1);
        ASSERT_TRUE(UseVectorObliqueKernel(true));
        for (const bool wide : wideForms) {
          ASSERT_EQ(UseWideVectorObliqueKernel(wide), wide);
          ASSERT_TRUE(unit.RunRows(vol, vector));
          same(wide ? "AVX-512 rows" : "AVX2 rows", unit);
        }
      };
      if (d.wide) compare(uint16_t{});
      else compare(uint8_t{});
    }
  }
  EXPECT_GT(compared, 50000);  // the cuts do reach into their volumes
}

TEST(ObliqueSlice, AgreesWithScipyMapCoordinates) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  testing_support::TempDir dir;
  constexpr int kN = 32;
  VolumeBuffer vol(kN, kN, kN, 1, 0, 0, 0, 0, 0, 0, 1);
  std::mt19937 rng(7);
  std::vector<uint8_t> raw(size_t(kN) * kN * kN);
  for (auto& v : raw) v = static_cast<uint8_t>(rng() >> 24);
  std::memcpy(vol.m_data, raw.data(), raw.size());  // stride 32: the block is the packed array
  testing_support::WriteBytes(dir.File("volume.raw"), raw.data(), raw.size());

  const struct {
    float alpha, beta, gamma;
  } orientations[] = {{30, 40, 50}, {100, 70, 20}, {200, 130, 310}};
  std::vector<Cut> cuts;
  std::vector<double> coords;  // z, y, x per pixel: numpy's axis order
  for (const auto& o : orientations) {
    OrientationFrame f;
    f.SetEulerAngles(o.alpha, o.beta, o.gamma);
    Cut cut;
    cut.centre = {15.3f, 16.7f, 14.2f};
    cut.u = f.xAxis;
    cut.v = f.yAxis;
    cut.size = {48, 48};
    cut.a = 0.8f;
    cut.b = 0.9f;
    std::vector<std::array<double, 3>> p;
    cut.Positions(vol, p);
    for (const auto& q : p) coords.insert(coords.end(), {q[2], q[1], q[0]});
    cuts.push_back(cut);
  }
  testing_support::WriteBytes(dir.File("coords.raw"), coords.data(), coords.size() * sizeof(double));
  const char* script = R"(
import sys, numpy as np
from scipy import ndimage
folder = sys.argv[1]
vol = np.fromfile(folder + '/volume.raw', dtype=np.uint8).reshape(32, 32, 32).astype(np.float64)
coords = np.fromfile(folder + '/coords.raw', dtype=np.float64).reshape(-1, 3).T
for order in (0, 1):
    ndimage.map_coordinates(vol, coords, order=order, mode='nearest').astype(np.float64).tofile(
        folder + '/order%d.raw' % order)
)";
  const auto result = testing_support::RunPython(script, {dir.Path()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<uint8_t> bytes1 = testing_support::ReadBytes(dir.File("order1.raw"));
  const std::vector<uint8_t> bytes0 = testing_support::ReadBytes(dir.File("order0.raw"));
  ASSERT_EQ(bytes1.size(), coords.size() / 3 * sizeof(double));
  ASSERT_EQ(bytes0.size(), bytes1.size());
  const auto* linear = reinterpret_cast<const double*>(bytes1.data());
  const auto* nearest = reinterpret_cast<const double*>(bytes0.data());

  size_t base = 0;
  for (size_t n = 0; n < cuts.size(); ++n) {
    std::vector<uint8_t> interpolated, picked;
    ASSERT_EQ(cuts[n].Run(vol, interpolated, 1), 1);
    ASSERT_EQ(cuts[n].Run(vol, picked, 0), 1);
    int mixed = 0, exact = 0;
    for (size_t i = 0; i < interpolated.size(); ++i) {
      const double* p = &coords[(base + i) * 3];  // z, y, x
      bool inside = true, wellInside = true, tie = false;
      for (int k = 0; k < 3; ++k) {
        inside = inside && p[k] >= 1 && p[k] < kN - 1;
        wellInside = wellInside && p[k] >= 0 && p[k] < kN - 0.5;
        tie = tie || std::fabs(p[k] - std::floor(p[k]) - 0.5) < 1e-6;
      }
      // Where all eight neighbours exist the two trilinear mixes agree to rounding.
      if (inside) {
        EXPECT_LE(std::fabs(interpolated[i] - linear[base + i]), 1.0) << "orientation " << n << " pixel " << i;
        ++mixed;
      }
      if (wellInside && !tie) {
        EXPECT_EQ(picked[i], nearest[base + i]) << "orientation " << n << " pixel " << i;
        ++exact;
      }
    }
    EXPECT_GT(mixed, 500) << "orientation " << n;
    EXPECT_GT(exact, 500) << "orientation " << n;
    base += interpolated.size();
  }
}

TEST(ObliqueSlab, PlanesOneVoxelApartAlongZ) {
  // The slab around z = 10 with 3 planes samples z = 8.5, 9.5 and 10.5: nearest voxels 9, 10 and 11.
  VolumeBuffer vol(16, 4, 4, 4, 0, 0, 0, 0, 0, 0, 1);
  Fill(vol, [](int x, int, int z) { return z == 9 ? 10 : z == 10 ? (x == 0 ? 40 : 20) : z == 11 ? 31 : 200; });
  const struct {
    int32_t mode;
    uint8_t first, second;
  } cases[] = {{kSlabMaximum, 40, 31}, {kSlabMinimum, 10, 10}, {0, 27, 20}, {7, 27, 20}};
  const ISize size{2, 1};
  const float two = 2, zero = 0;  // output pixels 0 and 1 show x = 0 and 1
  for (const auto& c : cases) {
    uint8_t out[2] = {0xAB, 0xAB};
    ASSERT_EQ(ExtractObliqueSlab(vol, {2, 2, 10}, {1, 0, 0}, {0, 1, 0}, out, &size, &two, &zero, 1, 1, 0, nullptr, 3,
                                 c.mode),
              1);
    EXPECT_EQ(out[0], c.first) << "mode " << c.mode;   // mean of 10, 40, 31 is 27
    EXPECT_EQ(out[1], c.second) << "mode " << c.mode;  // mean of 10, 20, 31 is 20.33
  }
  // Fewer than two planes is the plain slice.
  uint8_t one[2], plain[2];
  ASSERT_EQ(ExtractObliqueSlab(vol, {2, 2, 9.6f}, {1, 0, 0}, {0, 1, 0}, one, &size, &two, &zero, 1, 1, 1, nullptr, 1,
                               kSlabMaximum),
            1);
  ASSERT_EQ(ExtractObliqueSlice(vol, {2, 2, 9.6f}, {1, 0, 0}, {0, 1, 0}, plain, &size, &two, &zero, 1, 1, 1, nullptr),
            1);
  EXPECT_EQ(std::memcmp(one, plain, 2), 0);
  EXPECT_EQ(one[1], 16);  // 0.4 * 10 + 0.6 * 20
}

TEST(ProjectSlabRow, CombinesTheSlicesAroundZ) {
  VolumeBuffer vol(6, 3, 2, 4, 0, 0, 0, 0, 0, 0, 1);
  Fill(vol, [](int x, int y, int z) { return 10 * z + x + 100 * y; });
  const struct {
    int32_t z, t, mode;
    uint8_t expected0;
  } cases[] = {
      {1, 5, 0, 15},             // slices 0..3: mean of 0, 10, 20, 30 is 15
      {1, 5, kSlabMaximum, 30},  //
      {1, 5, kSlabMinimum, 0},   //
      {3, 4, 0, 25},             // slices 1..4 (t / 2 below, the rest above)
      {5, 1, kSlabMaximum, 50},  //
      {4, 9, 0, 25},             // clipped at both ends: slices 0..5
  };
  uint8_t row[3];
  std::vector<uint8_t> scratch(16);
  for (const auto& c : cases) {
    for (uint8_t* s : {static_cast<uint8_t*>(nullptr), scratch.data()}) {
      std::memset(row, 0xAB, 3);
      ASSERT_EQ(ProjectSlabRow(vol, row, c.z, c.t, 0, c.mode, s), 1);
      EXPECT_EQ(row[0], c.expected0) << c.z << "/" << c.t << "/" << c.mode;
      EXPECT_EQ(row[2], c.expected0 + 2) << c.z << "/" << c.t << "/" << c.mode;
    }
  }
  ASSERT_EQ(ProjectSlabRow(vol, row, 2, 1, 1, kSlabMinimum, nullptr), 1);
  EXPECT_EQ(row[1], 121);

  // No slice in range gives a zero row instead of a division by zero; a row outside the volume fails.
  for (int32_t z : {100, -10}) {
    std::memset(row, 0xAB, 3);
    EXPECT_EQ(ProjectSlabRow(vol, row, z, 3, 0, 0, nullptr), 1);
    EXPECT_EQ(row[0] + row[1] + row[2], 0) << z;
  }
  for (int32_t y : {-1, 2}) EXPECT_EQ(ProjectSlabRow(vol, row, 2, 3, y, 0, nullptr), 0) << y;
  EXPECT_EQ(ProjectSlabRow(vol, row, 2, 0, 0, 0, nullptr), 0);
}

TEST(ProjectSlabRow, ByteRuns) {
  std::vector<uint8_t> values(1000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(100 + (i * 37) % 50);
  values[613] = 251;
  values[17] = 3;
  EXPECT_EQ(MaxOfBytes(values.data(), 1000), 251);
  EXPECT_EQ(MinOfBytes(values.data(), 1000), 3);
  EXPECT_EQ(MaxOfBytes(values.data(), 17), 148);
  EXPECT_EQ(MinOfBytes(values.data() + 613, 1), 251);
  const uint8_t three[] = {10, 20, 31};
  EXPECT_FLOAT_EQ(MeanOfBytes(three, 3), 61.0f / 3);
  EXPECT_EQ(MaxOfBytes(three, 0), 0);
  EXPECT_EQ(MeanOfBytes(three, 0), 0.0f);
}
