// Moving the target by hand: steps, drags, typed values, the reset, and the rotation steps against
// scipy's rotations.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/numbers.h"
#include "registration/model/reg3d_session.h"
#include "test_support.h"

using namespace reg3d;

namespace {

// A loaded session whose channel volumes are the common matrix down-sized by `n`.
struct LoadedSession {
  // Built without a document; the constructor sets up the loaded state by hand.
  Reg3DSession s{nullptr};
  int changes = 0;

  explicit LoadedSession(int n) {
    s.common = std::make_unique<ImgDscp>();
    s.common->pixelSizeX = s.common->pixelSizeY = s.common->pixelSizeZ = 0.01f;
    for (int side : {kTarget, kReference}) {
      // Each side gets one channel whose voxel size is n x 0.01 mm, n times that of the common
      // matrix.
      s.side[side].state = 101;
      s.side[side].files[0] = "/data/x_0000.tif";
      s.side[side].channels[0] = std::make_unique<RegChannel>();
      ImgDscp& v = s.side[side].channels[0]->image.dscp;
      v.pixelSizeX = v.pixelSizeY = v.pixelSizeZ = 0.01f * float(n);
    }
    // 256 voxels per axis set the limit of the typed shifts.
    s.commonMatrix = true;
    s.volDims = {256, 256, 256};
    s.tarViewsStale = false;
    // Counts the viewsChanged callbacks, one per applied change.
    s.viewsChanged = [this] { ++changes; };
  }
};

}  // namespace

TEST(Reg3DAdjust, ShiftStepsScaleWithTheDownsizing) {
  struct Case {
    int n, axis, sign;
    float expected;
    const char* text;
  } cases[] = {
      {1, 2, +1, 0.5f, "Shift up by 0.500 pixel in Z (up in X-Z(COR) view, right in Z-Y(SAG) view)"},
      {2, 2, +1, 1.0f, "Shift up by 0.500 pixel in Z (up in X-Z(COR) view, right in Z-Y(SAG) view)"},
      {1, 0, -1, -0.5f, "Shift to the left by 0.500 pixel in X-Y(TRA)/X-Z(COR) view"},
      {2, 1, -1, -1.0f, "Shift down by 0.500 pixel in X-Y(TRA) view"},
  };
  for (const Case& c : cases) {
    LoadedSession l(c.n);
    // A step is half a pixel of the channel's own volume, so with n = 2 it moves 1.0 in common
    // pixels while the text still says 0.500.
    ASSERT_TRUE(l.s.ShiftStep(c.axis, c.sign));
    const float shifts[3] = {l.s.regTransform.shiftX, l.s.regTransform.shiftY, l.s.regTransform.shiftZ};
    EXPECT_FLOAT_EQ(shifts[c.axis], c.expected);
    EXPECT_EQ(l.s.stateText, c.text);
    // Each applied step marks the target views stale and calls viewsChanged once.
    EXPECT_TRUE(l.s.tarViewsStale);
    EXPECT_EQ(l.changes, 1);
  }
}

TEST(Reg3DAdjust, TypedAngles) {
  struct Case {
    const char* typed;
    float alpha;  // from 10
    bool applied;
  } cases[] = {
      {"-90", 270, true},      {"720", 0, true},     {"359.9995", 0, true}, {"-", 0, true},
      {"10.0005", 10, false},  {"inf", 10, false},   {"-NaN", 10, false},   {"1e40", 10, false},
      {"", 10, false},
      // Up to a million degrees a float holds the angle to a sixteenth of a degree; beyond, no value.
      {"1000000", 280, true},  {"-999999", 81, true}, {"1000000.2", 10, false}, {"-1000000.2", 10, false},
      {"1e10", 10, false},     {"1e30", 10, false},
  };
  for (const Case& c : cases) {
    LoadedSession l(1);
    l.s.regTransform.alpha = 10;
    // Angles wrap into 0..360: -90 gives 270, 1 000 000 gives 280 (1 000 000 - 2777 x 360) and
    // -999 999 gives 81. "-" reads as 0, and 10.0005 after 10 is refused with no callback.
    EXPECT_EQ(l.s.TypedAngle(0, c.typed), c.applied) << c.typed;
    EXPECT_FLOAT_EQ(l.s.regTransform.alpha, c.alpha) << c.typed;
    EXPECT_EQ(l.changes, c.applied ? 1 : 0) << c.typed;
  }
}

TEST(Reg3DAdjust, TypedShiftsWithinTheReferenceExtent) {
  struct Case {
    const char* typed;
    float shift;
  } cases[] = {{"127.9", 127.9f}, {"128", 3}, {"-127.9", -127.9f}, {"1e10", 3}, {"inf", 3}, {"-1e30", 3},
               {"3.0004", 3}, {"abc", 0}};
  for (const Case& c : cases) {
    LoadedSession l(2);  // 256 voxels of the reference, down-sized by 2: |shift| < 128
    l.s.regTransform.shiftX = 3;
    // 128 itself is refused, and so are non-finite or huge values and 3.0004 right after 3, all
    // keeping 3; "abc" sets 0.
    l.s.TypedShift(0, c.typed);
    EXPECT_FLOAT_EQ(l.s.regTransform.shiftX, c.shift) << c.typed;
  }
}

TEST(Reg3DAdjust, DragsInAView) {
  LoadedSession l(1);
  // View 1 (X-Z) maps the drag's dx to x and its dy to z.
  ASSERT_TRUE(l.s.NudgeTransformInView(1, std::nullopt, 3.0f, 2.0f));
  EXPECT_FLOAT_EQ(l.s.regTransform.shiftX, 3);
  EXPECT_FLOAT_EQ(l.s.regTransform.shiftZ, 2);
  EXPECT_EQ(l.s.stateText, "Shift by (3.000, 2.000) pixel and rotate by 0.000 deg in X-Z(COR) view");
  l.s.stateText = "before";
  // View 3 is refused with no change and no callback.
  EXPECT_FALSE(l.s.NudgeTransformInView(3, 10.0f, 1.0f, 1.0f));
  EXPECT_EQ(l.s.stateText, "before");
  EXPECT_EQ(l.changes, 1);
  LoadedSession twice(2);
  // In a volume down-sized by 2 the drag is doubled, so 1 and -1 become z 2 and y -2.
  twice.s.NudgeTransformInView(2, std::nullopt, 1.0f, -1.0f);  // Z-Y: dx is z, dy is y
  EXPECT_FLOAT_EQ(twice.s.regTransform.shiftZ, 2);
  EXPECT_FLOAT_EQ(twice.s.regTransform.shiftY, -2);
}

TEST(Reg3DAdjust, ResetAndTheUnloadedSession) {
  Reg3DSession s(nullptr);
  s.stateText = "old";
  s.regTransform.alpha = 5;
  // When unloaded, Reset clears the state text but leaves the transform, and steps and drags are
  // refused.
  EXPECT_FALSE(s.Reset());
  EXPECT_EQ(s.stateText, "");
  EXPECT_FLOAT_EQ(s.regTransform.alpha, 5);
  EXPECT_FALSE(s.ShiftStep(0, 1));
  EXPECT_FALSE(s.RotateStep(2, 1));
  EXPECT_FALSE(s.NudgeTransformInView(0, 1.0f, 1.0f, 1.0f));
  LoadedSession l(1);
  // Any field away from its neutral value makes IsIdentity false; Reset brings all of them back.
  l.s.regTransform = {1, 2, 3, 4, 5, 6, 1.1f, 1, 1};
  EXPECT_FALSE(l.s.IsIdentity());
  ASSERT_TRUE(l.s.Reset());
  EXPECT_TRUE(l.s.IsIdentity());
  EXPECT_EQ(l.s.stateText, "Registration parameters are reset.");
}

TEST(Reg3DAdjust, RotationStepsTurnAboutTheViewNormal) {
  // "R2L" in the X-Y group from the identity: a turn about z by -0.5 degrees.
  LoadedSession first(1);
  // Sign -1 turns by -0.5 degrees, and alpha wraps to 359.5.
  ASSERT_TRUE(first.s.RotateStep(2, -1));
  EXPECT_NEAR(first.s.regTransform.alpha, 359.5f, 1e-3f);
  EXPECT_NEAR(first.s.regTransform.beta, 0.0f, 1e-3f);
  EXPECT_NEAR(first.s.regTransform.gamma, 0.0f, 1e-3f);
  EXPECT_EQ(first.s.stateText, "Rotate to the left by 0.500deg in X-Y(TRA) view");

  PK_REQUIRE_PYTHON("numpy", "scipy");
  // Every button from a tilted start: the new frame is the old one turned about its own axis k.
  struct Button {
    int axis, sign;
  } buttons[] = {{2, -1}, {2, 1}, {1, 1}, {1, -1}, {0, 1}, {0, -1}};
  std::ostringstream lines;
  for (const Button& b : buttons) {
    LoadedSession l(1);
    l.s.options.rotationStep = 7.5f;
    l.s.regTransform.alpha = 30;
    l.s.regTransform.beta = 20;
    l.s.regTransform.gamma = 10;
    // The script rebuilds each start from ZXZ Euler angles (30, 20, 10), right-multiplies a turn
    // of sign x 7.5 degrees about the start's own axis k, and compares that matrix with the one
    // from the returned angles.
    ASSERT_TRUE(l.s.RotateStep(b.axis, b.sign));
    const RegTransform& t = l.s.regTransform;
    // Each line holds the axis, the signed angle and the three resulting angles, and the script
    // reads them from stdin.
    lines << b.axis << ' ' << b.sign * 7.5 << ' '
          << platform::FormatC("%.9g %.9g %.9g", double(t.alpha), double(t.beta), double(t.gamma)) << '\n';
  }
  const auto checked = testing_support::RunTool({testing_support::kPython, "-c", R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation as R
worst = 0.0
for line in sys.stdin.read().split('\n'):
    if not line.strip():
        continue
    k, theta, a, b, g = line.split()
    start = R.from_euler('ZXZ', [30, 20, 10], degrees=True)
    turn = R.from_rotvec(np.eye(3)[int(k)] * np.radians(float(theta)))
    want = (start * turn).as_matrix()
    got = R.from_euler('ZXZ', [float(a), float(b), float(g)], degrees=True).as_matrix()
    worst = max(worst, float(np.abs(want - got).max()))
print(worst)
)"},
                                                lines.str());
  ASSERT_EQ(checked.exitCode, 0) << checked.err;
  // The largest difference of any matrix entry over all six buttons must stay below 1e-5.
  EXPECT_LT(platform::ParseDecimal(checked.out), 1e-5) << lines.str();
}
