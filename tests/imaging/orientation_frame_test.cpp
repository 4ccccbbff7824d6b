#include "imaging/orientation_frame.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/numbers.h"
#include "test_support.h"

namespace {

// Column c of the frame's rotation matrix is its axis c.
using Matrix3 = std::array<float, 9>;

Matrix3 AxesOf(const OrientationFrame& f) {
  return {f.xAxis.x, f.yAxis.x, f.zAxis.x, f.xAxis.y, f.yAxis.y, f.zAxis.y, f.xAxis.z, f.yAxis.z, f.zAxis.z};
}

float MaxDifference(const Matrix3& a, const Matrix3& b) {
  float worst = 0.0f;
  for (int k = 0; k < 9; ++k) worst = std::max(worst, std::fabs(a[k] - b[k]));
  return worst;
}

Matrix3 FrameOfAngles(float alpha, float beta, float gamma) {
  OrientationFrame f;
  EXPECT_EQ(f.SetEulerAngles(alpha, beta, gamma), 1);
  return AxesOf(f);
}

struct Angles {
  float alpha, beta, gamma;
};

Angles EulerOf(const OrientationFrame& f, bool shortcut) {
  Angles a{-1, -1, -1};
  EXPECT_EQ(f.GetEulerAngles(a.alpha, a.beta, a.gamma, shortcut), 1);
  return a;
}

bool InRange(const Angles& a) {
  for (float v : {a.alpha, a.beta, a.gamma})
    if (!(v >= 0.0f && v < 360.0f)) return false;  // also false for NaN
  return true;
}

void ExpectVector(const Vector3& v, float x, float y, float z, float tolerance = 0.0f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

}  // namespace

TEST(OrientationFrame, EulerAnglesMatchIntrinsicZxzAndSurviveTheRoundTrip) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  std::vector<Angles> grid;
  for (int alpha = 0; alpha < 360; alpha += 30)
    for (int gamma = 0; gamma < 360; gamma += 30)
      for (int beta : {0, 20, 90, 180, 340}) grid.push_back({float(alpha), float(beta), float(gamma)});
  std::string input;
  for (const Angles& a : grid) input += platform::FormatC("%g %g %g\n", a.alpha, a.beta, a.gamma);
  const char* script = R"(
import sys, numpy as np
from scipy.spatial.transform import Rotation
angles = np.loadtxt(sys.stdin).reshape(-1, 3)
for m in Rotation.from_euler('ZXZ', angles, degrees=True).as_matrix():
    print(' '.join(repr(float(v)) for v in m.reshape(9)))
)";
  const auto result = testing_support::RunTool({testing_support::kPython, "-c", script}, input);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  size_t n = 0;
  for (const Angles& a : grid) {
    ASSERT_TRUE(std::getline(lines, line));
    Matrix3 expected;
    size_t pos = 0;
    for (float& v : expected) {
      size_t used = 0;
      v = static_cast<float>(platform::ParseDecimal(std::string_view(line).substr(pos), &used));
      ASSERT_GT(used, 0u) << line;
      pos += used;
    }
    OrientationFrame f;
    f.SetEulerAngles(a.alpha, a.beta, a.gamma);
    const Matrix3 axes = AxesOf(f);
    EXPECT_LT(MaxDifference(axes, expected), 2e-6f) << a.alpha << " " << a.beta << " " << a.gamma;
    for (bool shortcut : {true, false}) {
      const Angles back = EulerOf(f, shortcut);
      EXPECT_TRUE(InRange(back)) << a.alpha << " " << a.beta << " " << a.gamma << " -> " << back.alpha << " "
                                 << back.beta << " " << back.gamma;
      EXPECT_LT(MaxDifference(FrameOfAngles(back.alpha, back.beta, back.gamma), axes), 1e-5f)
          << a.alpha << " " << a.beta << " " << a.gamma << " -> " << back.alpha << " " << back.beta << " "
          << back.gamma << (shortcut ? " (shortcut)" : "");
    }
    ++n;
  }
  EXPECT_EQ(n, grid.size());
}

TEST(OrientationFrame, EulerAnglesComeBackAsSet) {
  const struct {
    Angles set, expected;
  } cases[] = {
      {{30, 0, 0}, {30, 0, 0}},         {{0, 0, 0}, {0, 0, 0}},           {{10, 20, 30}, {10, 20, 30}},
      {{350, 20, 30}, {350, 20, 30}},   {{10, -20, 30}, {10, 340, 30}},   {{100, 200, 300}, {100, 200, 300}},
      {{0.00002f, 0, 0}, {0.00002f, 0, 0}},
      // alpha 90 or 270 leaves the z axis in the world x-z plane, Z.y exactly 0: the line of nodes is then
      // the world y axis, alpha 90, with beta turning either way about it.
      {{90, 20, 300}, {90, 20, 300}},   {{90, 340, 45}, {90, 340, 45}},   {{90, 160, 10}, {90, 160, 10}},
      {{270, 20, 300}, {90, 340, 120}}, {{270, 200, 0}, {90, 160, 180}},
      // A tilt a little off that plane (Z.y near, not at 0) reads back as the general rule gives it, as
      // set for alpha near 90 and as the same frame's other triple for alpha near 270.
      {{90.05f, 90, 40}, {90.05f, 90, 40}}, {{89.97f, 20, 300}, {89.97f, 20, 300}},
      {{269.98f, 30, 10}, {89.98f, 330, 190}},
  };
  for (const auto& c : cases) {
    OrientationFrame f;
    f.SetEulerAngles(c.set.alpha, c.set.beta, c.set.gamma);
    for (bool shortcut : {true, false}) {
      const Angles a = EulerOf(f, shortcut);
      EXPECT_NEAR(a.alpha, c.expected.alpha, 2e-3f) << c.set.alpha << " " << c.set.beta << " " << c.set.gamma;
      EXPECT_NEAR(a.beta, c.expected.beta, 2e-3f) << c.set.alpha << " " << c.set.beta << " " << c.set.gamma;
      EXPECT_NEAR(a.gamma, c.expected.gamma, 2e-3f) << c.set.alpha << " " << c.set.beta << " " << c.set.gamma;
    }
  }

  OrientationFrame reset;
  reset.SetEulerAngles(0, 0, 0);
  EXPECT_EQ(AxesOf(reset), AxesOf(OrientationFrame()));
  EXPECT_EQ(reset.rotation.w, 1.0f);

  OrientationFrame skipped;
  skipped.SetEulerAngles(0.00001f, -0.00001f, 0.00001f);
  EXPECT_EQ(skipped.rotation.w, 1.0f);
  EXPECT_EQ(skipped.rotation.v, (Vector3{0, 0, 0}));
  OrientationFrame applied;
  applied.SetEulerAngles(0.00002f, 0, 0);
  EXPECT_NE(applied.rotation.v.z, 0.0f);
}

TEST(OrientationFrame, UpsideDownAndBarelyTiltedFramesGiveFiniteAnglesThatRebuildThem) {
  // z pointing down: alpha and gamma are not unique, so gamma becomes 0 and alpha carries both.
  const struct {
    Angles set;
    float alpha;
  } down[] = {{{0, 180, 0}, 0}, {{40, 180, 0}, 40}, {{40, 180, 70}, 330}, {{300, 180, 30}, 270}};
  for (const auto& c : down) {
    OrientationFrame f;
    f.SetEulerAngles(c.set.alpha, c.set.beta, c.set.gamma);
    for (bool shortcut : {true, false}) {
      const Angles a = EulerOf(f, shortcut);
      EXPECT_NEAR(a.alpha, c.alpha, 1e-3f) << c.set.alpha << " " << c.set.gamma;
      EXPECT_EQ(a.beta, 180.0f);
      EXPECT_EQ(a.gamma, 0.0f);
      EXPECT_LT(MaxDifference(FrameOfAngles(a.alpha, a.beta, a.gamma), AxesOf(f)), 1e-5f);
    }
  }
  // The same orientation arriving as axes (a peer's link record): x kept, y and z flipped.
  OrientationFrame flipped;
  Vector3 u(1, 0, 0), v(0, -1, 0);
  ASSERT_EQ(flipped.SetFromAxes(u, v), 1);
  ExpectVector(flipped.zAxis, 0, 0, -1, 1e-6f);
  ExpectVector(flipped.yAxis, 0, -1, 0, 1e-6f);

  // Tilts of a few hundredths of a degree, the kind a registration leaves behind. Beta comes from the
  // arc cosine of a float near 1 and is only good to about 0.003 degrees there; a wrong choice of the
  // line of nodes would be off by whole degrees.
  for (const Angles& set : {Angles{330, 0.05f, 0}, Angles{200, 0.03f, 10}, Angles{90.05f, 90, 40},
                            Angles{269.97f, 15, 200}, Angles{30, 359.95f, 120}}) {
    OrientationFrame f;
    f.SetEulerAngles(set.alpha, set.beta, set.gamma);
    const Angles a = EulerOf(f, false);
    EXPECT_TRUE(InRange(a));
    EXPECT_LT(MaxDifference(FrameOfAngles(a.alpha, a.beta, a.gamma), AxesOf(f)), 1e-4f)
        << set.alpha << " " << set.beta << " " << set.gamma << " -> " << a.alpha << " " << a.beta << " " << a.gamma;
  }
}

TEST(OrientationFrame, InPlaneAngle) {
  OrientationFrame f;
  f.RotateAboutOwnAxis(static_cast<float>(-90 * kFramePi / 180), 2);
  float angle = -1;
  EXPECT_EQ(f.GetInPlaneAngle(&angle), 0);
  EXPECT_NEAR(angle, 270.0f, 1e-4f);
  EXPECT_EQ(f.GetInPlaneAngle(nullptr), 0);

  const struct {
    double degrees;
    float expected;
  } wraps[] = {{359.9995, 0.0f}, {359.9985, 359.9985f}, {-0.0004, 0.0f}};
  for (const auto& w : wraps) {
    OrientationFrame g;
    const double r = w.degrees * M_PI / 180;
    g.xAxis = {static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)), 0};
    angle = -1;
    EXPECT_EQ(g.GetInPlaneAngle(&angle), 0);
    EXPECT_NEAR(angle, w.expected, 2e-4f) << w.degrees;
  }

  OrientationFrame tilted;
  tilted.RotateAboutOwnAxis(0.1f, 0);
  angle = 123;
  EXPECT_EQ(tilted.GetInPlaneAngle(&angle), 1);
  EXPECT_EQ(angle, 123.0f);
}

TEST(OrientationFrame, RotationAboutOwnAxes) {
  OrientationFrame f;
  f.RotateAboutOwnAxis(static_cast<float>(kFramePi / 2), 2);
  EXPECT_EQ(f.xAxis, (Vector3{0, 1, 0}));  // the residues below 1e-7 are zeroed
  EXPECT_EQ(f.yAxis, (Vector3{-1, 0, 0}));
  EXPECT_EQ(f.zAxis, (Vector3{0, 0, 1}));
  EXPECT_NEAR(f.rotation.w, std::sqrt(0.5f), 1e-7f);
  ExpectVector(f.rotation.v, 0, 0, std::sqrt(0.5f), 1e-7f);

  // A quarter turn about x then about the new y: each axis is carried along.
  OrientationFrame g;
  g.RotateAboutOwnAxis(static_cast<float>(kFramePi / 2), 0);
  ExpectVector(g.yAxis, 0, 0, 1, 1e-6f);
  ExpectVector(g.zAxis, 0, -1, 0, 1e-6f);
  g.RotateAboutOwnAxis(static_cast<float>(kFramePi / 2), 1);
  ExpectVector(g.xAxis, 0, 1, 0, 1e-6f);
  ExpectVector(g.yAxis, 0, 0, 1, 1e-6f);
  ExpectVector(g.zAxis, 1, 0, 0, 1e-6f);
  // The accumulated quaternion carries the world axes onto the frame's.
  ExpectVector(g.RotateByFrame({1, 0, 0}, 0), 0, 1, 0, 1e-6f);
  ExpectVector(g.RotateByFrame({0, 0, 1}, 0), 1, 0, 0, 1e-6f);
  const Vector3 p(0.3f, -2, 5);
  const Vector3 back = g.RotateByFrame(g.RotateByFrame(p, 0), 1);
  ExpectVector(back, p.x, p.y, p.z, 1e-5f);
  const Vector3 w = g.FrameToWorld(p);
  ExpectVector(g.WorldToFrame(w), p.x, p.y, p.z, 1e-5f);

  OrientationFrame unset;
  unset.xAxis = {0.5f, 0, 0};  // shorter than sqrt(0.9): not a frame that was set up
  unset.RotateAboutOwnAxis(1.0f, 2);
  EXPECT_EQ(unset.yAxis, (Vector3{0, 1, 0}));
  EXPECT_EQ(unset.rotation.w, 1.0f);

  OrientationFrame copy;
  copy = g;
  EXPECT_EQ(AxesOf(copy), AxesOf(g));
  EXPECT_EQ(copy.rotation.v, g.rotation.v);
  copy = copy;
  EXPECT_EQ(AxesOf(copy), AxesOf(g));
}

TEST(OrientationFrame, SetFromAxesAcceptsOnlyUsableAxes) {
  OrientationFrame f;
  f.SetEulerAngles(10, 20, 30);
  Vector3 u(1, 0, 0), v(0.1f, 1, 0);
  EXPECT_EQ(f.SetFromAxes(u, v), 0);
  EXPECT_EQ(AxesOf(f), AxesOf(OrientationFrame()));

  Vector3 a(0, 2, 0), b(-3, 0, 0);
  EXPECT_EQ(f.SetFromAxes(a, b), 1);
  EXPECT_EQ(a, (Vector3{0, 1, 0}));  // the caller's vectors are normalised
  EXPECT_EQ(f.xAxis, (Vector3{0, 1, 0}));
  EXPECT_EQ(f.yAxis, (Vector3{-1, 0, 0}));
  EXPECT_EQ(f.zAxis, (Vector3{0, 0, 1}));
  ExpectVector(f.RotateByFrame({1, 0, 0}, 0), 0, 1, 0, 1e-6f);  // the quaternion follows the axes

  // Axes from another instance's link record: nothing that cannot be normalised gets in.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    Vector3 u, v;
  } refused[] = {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 0}}, {{nan, 0, 0}, {0, 1, 0}},
                 {{1, 0, 0}, {0, inf, 0}}, {{0, 0, 0}, {0, 0, 0}}};
  for (const auto& r : refused) {
    OrientationFrame g;
    g.SetEulerAngles(40, 50, 60);
    Vector3 ru = r.u, rv = r.v;
    EXPECT_EQ(g.SetFromAxes(ru, rv), 0);
    EXPECT_EQ(AxesOf(g), AxesOf(OrientationFrame()));
    EXPECT_EQ(g.rotation.w, 1.0f);
  }
}

TEST(OrientationFrame, RotatedBoxes) {
  OrientationFrame f;
  Vector3 size, origin;
  EXPECT_EQ(f.GetRotatedBoundingBox(size, origin, {10, 20, 30}, 2), 1);
  EXPECT_EQ(origin, (Vector3{0, 0, 0}));
  EXPECT_EQ(size, (Vector3{12, 22, 32}));
  f.GetRotatedBoundingBox(size, origin, {10.5f, 20, 30}, 0);
  EXPECT_EQ(size, (Vector3{11, 20, 30}));

  OrientationFrame r;
  r.SetEulerAngles(45, 0, 0);
  r.GetRotatedBoundingBox(size, origin, {10, 10, 1}, 0);
  EXPECT_EQ(size.x, 15.0f);  // 14.14 rounded up
  EXPECT_EQ(size.y, 15.0f);
  EXPECT_EQ(size.z, 1.0f);
  EXPECT_EQ(origin.x, -3.0f);  // -2.07 rounded away from zero
  EXPECT_EQ(origin.y, -3.0f);

  Vector3 start(-1, -1, -1);
  EXPECT_EQ(f.GetRotatedVoiSourceBox(size, {10, 10, 10}, {5, 5, 5}, {1, 1, 1}, {50, 50, 50}, {12, 100, 100}, &start,
                                     nullptr),
            1);
  EXPECT_EQ(start, (Vector3{7, 7, 7}));
  EXPECT_EQ(size, (Vector3{5, 11, 11}));  // the x end is clamped to the volume
  const int32_t border[3] = {-2, 0, 1};
  f.GetRotatedVoiSourceBox(size, {10, 10, 10}, {5, 5, 5}, {2, 1, 1}, {0, 0, 0}, {100, 100, 100}, &start, border);
  EXPECT_EQ(start, (Vector3{13, 7, 6}));  // x: (10 - 2) * 2 - 3
  EXPECT_EQ(size, (Vector3{24, 11, 13}));  // x: (10 - 2 + 5 + 4) * 2 + 3 - 13
  f.GetRotatedVoiSourceBox(size, {1, 1, 1}, {2, 2, 2}, {1, 1, 1}, {0, 0, 0}, {100, 100, 100}, nullptr, nullptr);
  EXPECT_EQ(size, (Vector3{6, 6, 6}));  // the start is clamped at 0

  // Rotated about the volume centre: a VOI around the centre needs a box around the centre.
  r.GetRotatedVoiSourceBox(size, {40, 40, 0}, {20, 20, 10}, {1, 1, 1}, {50, 50, 5}, {100, 100, 10}, &start, nullptr);
  EXPECT_EQ(start.x, 32.0f);  // 50 - 14.14 - 3, whole part
  EXPECT_EQ(size.x, 35.0f);   // floor(50 + 14.14 + 3) - 32
  EXPECT_EQ(start.z, 0.0f);
  EXPECT_EQ(size.z, 10.0f);
}
