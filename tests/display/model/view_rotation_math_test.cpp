#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "display/model/view_rotation_math.h"
#include "test_support.h"

namespace {

struct Landmark {
  int32_t x, y, z, value;
};

OrientationFrame Turned(int32_t view, float degrees) {
  OrientationFrame frame;
  TurnFrame(frame, view, degrees);
  return frame;
}

TEST(ViewRotationMath, DecodesTheRequestWords) {
  struct Case {
    int64_t w, l;
    bool drag;
    float angle;
    int32_t view;
    bool reset, broadcast;
  };
  const Case cases[] = {{90000, 0, false, 90, 0, false, true},     {-90000, 100, false, -90, 1, false, true},
                        {1500, 200, false, 1.5f, 2, false, true},  {0, 1, false, 0, 0, true, true},
                        {0, 101, false, 0, 1, true, true},         {30000, 1200, false, 30, 2, false, false},
                        {45000, 10001, true, 0, 0, false, true}};
  for (const Case& c : cases) {
    const RotateRequest r = DecodeRotateRequest(c.w, c.l);
    EXPECT_EQ(r.dragStart, c.drag) << c.l;
    if (c.drag) continue;
    EXPECT_FLOAT_EQ(r.angle, c.angle) << c.l;
    EXPECT_EQ(r.view, c.view) << c.l;
    EXPECT_EQ(r.reset, c.reset) << c.l;
    EXPECT_EQ(r.broadcast, c.broadcast) << c.l;
  }
}

// Three 90-degree left turns and one right turn leave 180; a reset subtracts the accumulated angle.
TEST(ViewRotationMath, TheInPlaneAngleStaysWithin0And360) {
  float angle = 0;
  for (float step : {90.0f, 90.0f, 90.0f, -90.0f}) angle = AccumulateInPlaneAngle(angle, step);
  EXPECT_FLOAT_EQ(angle, 180);
  EXPECT_FLOAT_EQ(AccumulateInPlaneAngle(30, -30), 0);
  EXPECT_FLOAT_EQ(AccumulateInPlaneAngle(350, 730), 0);
  EXPECT_FLOAT_EQ(AccumulateInPlaneAngle(10, -370), 0);
}

// A TRA turn rotates about z by -angle, COR about y, SAG about x by +angle; each keeps its axis.
TEST(ViewRotationMath, EachViewTurnsAboutItsOwnNormal) {
  const OrientationFrame tra = Turned(0, 90), cor = Turned(1, 90), sag = Turned(2, 90);
  EXPECT_NEAR(tra.zAxis.z, 1, 1e-6);
  EXPECT_NEAR(tra.xAxis.y, -1, 1e-6);
  EXPECT_NEAR(cor.yAxis.y, 1, 1e-6);
  EXPECT_NEAR(std::fabs(cor.zAxis.x), 1, 1e-6);
  EXPECT_NEAR(sag.xAxis.x, 1, 1e-6);
  EXPECT_NEAR(std::fabs(sag.zAxis.y), 1, 1e-6);
  OrientationFrame reset = tra;
  TurnFrame(reset, 3, 0);
  EXPECT_FLOAT_EQ(reset.rotation.w, 1);
}

// Over a 100 x 50 x 30 volume a 90-degree turn loses no point (none becomes negative and ends the list),
// and 45 degrees there and back brings inner points back within one voxel.
TEST(ViewRotationMath, LandmarksSurviveATurnAndComeBack) {
  const RotationGeometry g{100, 50, 30, 1, 1};
  std::vector<Landmark> points;
  for (int32_t i = 0; i < 20; ++i) points.push_back({i * 5, (i * 7) % 50, (i * 3) % 30, i});
  std::vector<Landmark> turned = points;
  const OrientationFrame none, cor90 = Turned(1, 90), tra90 = Turned(0, 90);
  for (const OrientationFrame* to : {&cor90, &tra90}) {
    turned = points;
    RotateLandmarks(turned, none, *to, g);
    for (size_t i = 0; i < turned.size(); ++i) {
      EXPECT_GE(turned[i].x, 0) << i;
      EXPECT_GE(turned[i].y, 0) << i;
      EXPECT_GE(turned[i].z, 0) << i;
      EXPECT_EQ(turned[i].value, points[i].value);
    }
  }

  std::vector<Landmark> inner;
  for (int32_t i = 0; i < 10; ++i) inner.push_back({40 + i, 20 + i % 5, 10 + i % 7, 0});
  std::vector<Landmark> back = inner;
  const OrientationFrame tilt = Turned(1, 45);
  RotateLandmarks(back, none, tilt, g);
  RotateLandmarks(back, tilt, none, g);
  for (size_t i = 0; i < inner.size(); ++i) {
    EXPECT_LE(std::abs(back[i].x - inner[i].x), 1) << i;
    EXPECT_LE(std::abs(back[i].y - inner[i].y), 1) << i;
    EXPECT_LE(std::abs(back[i].z - inner[i].z), 1) << i;
  }

  // The list ends at the first negative coordinate: points after it are not touched.
  std::vector<Landmark> ended = {{10, 10, 10, 0}, {-1, 0, 0, 0}, {10, 10, 10, 0}};
  RotateLandmarks(ended, none, tra90, g);
  EXPECT_EQ(ended[1].x, -1);
  EXPECT_EQ(ended[2].x, 10);
  EXPECT_NE(ended[0].y, 10);
}

// The point of interest of a 100 x 50 slice turned by 90 degrees would leave the volume: it is clamped.
// With unequal resize factors the cut's ratio (not the bare pixel sizes) keeps it in place through a tilt
// and back.
TEST(ViewRotationMath, ThePointOfInterestIsClampedAndKeptThroughATiltAndBack) {
  const RotationGeometry slice{100, 50, 1, 1, 1};
  const OrientationFrame none, tra90 = Turned(0, 90);
  const VoxelPoint corner = CarryPointOfInterest({95, 25, 0}, none, tra90, slice);
  EXPECT_GE(corner.y, 0);
  EXPECT_LE(corner.y, 49);
  EXPECT_LE(corner.x, 99);

  const float ratio = CutRatio(1, 10.0f, 2, 10.0f);  // resize 2, 2, 1 on 10 um voxels
  EXPECT_FLOAT_EQ(ratio, 0.5f);
  EXPECT_FLOAT_EQ(CutRatio(1, -1.0f, 2, 10.0f), 1.0f);
  const RotationGeometry g{60, 60, 120, 1, ratio};
  const VoxelPoint poi{20, 30, 70};
  const OrientationFrame tilt = Turned(1, 30);
  const VoxelPoint there = CarryPointOfInterest(poi, none, tilt, g);
  const VoxelPoint back = CarryPointOfInterest(there, tilt, none, g);
  EXPECT_LE(std::abs(back.x - poi.x), 1);
  EXPECT_LE(std::abs(back.y - poi.y), 1);
  EXPECT_LE(std::abs(back.z - poi.z), 2);  // z voxels are half as long as the cut's: two steps are one
}

// The Euler prompt shows 360 - alpha, beta and gamma, and reads them back into the same frame; a frame
// built from its answers matches scipy's intrinsic 'ZXZ' rotation.
TEST(ViewRotationMath, TheEulerPromptAgreesWithScipy) {
  PK_REQUIRE_PYTHON("scipy");
  OrientationFrame start;
  start.SetEulerAngles(30, 40, 50);
  const EulerPrompt prompt = MakeEulerPrompt(start, false);
  EXPECT_EQ(prompt.caption, "Image rotation (defined by Euler angles)");
  EXPECT_EQ(prompt.message, "(Alternative: Ctrl+left-mouse on the image views)");
  ASSERT_EQ(prompt.values.size(), 3u);
  EXPECT_NEAR(std::stod(prompt.values[0]), 330, 1e-3);
  EXPECT_NEAR(std::stod(prompt.values[1]), 40, 1e-3);
  EXPECT_NEAR(std::stod(prompt.values[2]), 50, 1e-3);

  struct Case {
    float alpha, beta, gamma;
  };
  const Case cases[] = {{30, 40, 50}, {350, 10, 0}, {0, 90, 0}, {120, 170, 300}};
  std::ostringstream in;
  std::vector<OrientationFrame> frames;
  for (const Case& c : cases) {
    const EulerAnswer a = ReadEulerAnswers(
        {std::to_string(360 - c.alpha), std::to_string(c.beta), std::to_string(c.gamma)}, false);
    EXPECT_EQ(a.lParam, 100);
    frames.push_back(a.frame);
    in << c.alpha << ' ' << c.beta << ' ' << c.gamma << '\n';
  }
  const auto run = testing_support::RunTool({testing_support::kPython, "-c", R"(
import sys
from scipy.spatial.transform import Rotation
for line in sys.stdin:
    a, b, g = map(float, line.split())
    m = Rotation.from_euler('ZXZ', [a, b, g], degrees=True).as_matrix()
    print(' '.join('%.7f' % v for v in m.T.flatten()))
)"},
                                            in.str());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream out(run.out);
  for (const OrientationFrame& f : frames) {
    // Rows of m.T are the rotated x, y and z axes in volume coordinates.
    const Vector3 axes[3] = {f.xAxis, f.yAxis, f.zAxis};
    for (const Vector3& axis : axes) {
      double x, y, z;
      out >> x >> y >> z;
      EXPECT_NEAR(axis.x, x, 2e-5);
      EXPECT_NEAR(axis.y, y, 2e-5);
      EXPECT_NEAR(axis.z, z, 2e-5);
    }
  }

  // beta 0.00005 and gamma 0 rotate in the slice plane only; the single-image prompt asks one angle.
  EXPECT_EQ(ReadEulerAnswers({"20", "0.00005", "0"}, false).lParam, 0);
  const EulerPrompt single = MakeEulerPrompt(OrientationFrame(), true);
  EXPECT_EQ(single.caption, "Image rotation");
  EXPECT_EQ(single.message, "(Alternative: Ctrl+left-mouse on the image view)");
  EXPECT_EQ(single.labels, std::vector<std::string>{"Rotate to angle (in deg, CCW): "});
  EXPECT_EQ(single.values, std::vector<std::string>{"0.000"});
  // Text without a number, or with one beyond the floats, is 0.
  for (const char* text : {"abc", "1e39"}) {
    const EulerAnswer unreadable = ReadEulerAnswers({text}, true);
    EXPECT_EQ(unreadable.lParam, 0) << text;
    EXPECT_NEAR(std::fabs(unreadable.frame.rotation.w), 1, 1e-6) << text;  // 360 - 0: a full turn
  }
}

}  // namespace
