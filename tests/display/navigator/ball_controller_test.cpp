// The trackball's arithmetic and the navigator's presets and undo, against scipy's rotations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "display/navigator/ball_controller.h"
#include "display/navigator/img_gl_win.h"
#include "display/navigator/nav_gl_dlg.h"
#include "platform/numbers.h"
#include "test_support.h"

namespace {

using testing_support::RunPython;

// Rotations named as scipy composes them: each argument is an expression over `R` (scipy's Rotation)
// and `np`; the script prints each rotation's quaternion as w x y z.
std::vector<std::array<double, 4>> ScipyQuaternions(const std::vector<std::string>& expressions) {
  // scipy's as_quat gives x y z w. The script prints w first, matching the w, x, y, z order
  // ExpectSameRotation indexes.
  std::string script =
      "import sys\nimport numpy as np\nfrom scipy.spatial.transform import Rotation as R\n"
      "for e in sys.argv[1:]:\n"
      "    x, y, z, w = eval(e).as_quat()\n"
      "    print(repr(w), repr(x), repr(y), repr(z))\n";
  // The expressions reach the script as command-line arguments, read from sys.argv[1:], one
  // rotation each.
  const auto result = RunPython(script, expressions);
  // A failed script is reported with its error output but does not stop the test; the count check
  // below then fails as well.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::array<double, 4>> out;
  std::istringstream lines(result.out);
  std::array<double, 4> q{};
  while (lines >> q[0] >> q[1] >> q[2] >> q[3]) out.push_back(q);
  EXPECT_EQ(out.size(), expressions.size());
  return out;
}

// Equal rotations (a quaternion and its negative are the same rotation).
void ExpectSameRotation(const quaternion& q, const std::array<double, 4>& expected, const std::string& what) {
  // A negative four-component dot product means the expected quaternion is the negative of q's. It
  // is flipped before each part is compared within 2e-6.
  const double sign = (q.w * expected[0] + q.v.x * expected[1] + q.v.y * expected[2] + q.v.z * expected[3]) < 0 ? -1 : 1;
  EXPECT_NEAR(q.w, sign * expected[0], 2e-6) << what;
  EXPECT_NEAR(q.v.x, sign * expected[1], 2e-6) << what;
  EXPECT_NEAR(q.v.y, sign * expected[2], 2e-6) << what;
  EXPECT_NEAR(q.v.z, sign * expected[3], 2e-6) << what;
}

// An exact comparison, for values that must come back bit for bit rather than be recomputed.
void ExpectEqual(const quaternion& a, const quaternion& b, const std::string& what) {
  EXPECT_EQ(a.w, b.w) << what;
  EXPECT_EQ(a.v, b.v) << what;
}

TEST(Trackball, DragFromTheCentreToTheRightEdge) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  CBallController ball;
  ball.SetWindowSize(400, 300);
  // The drag starts at the centre of the 400 x 300 window and moves to its right edge at the same
  // height.
  ball.BeginDrag(200, 150);
  ball.DragTo(400, 150);
  // (0, 0) lies on the sphere at (0, 0, 1); (1, 0) on the sheet at (1, 0, 0.5). The axis is b x a.
  const auto expected = ScipyQuaternions(
      {"(lambda a, b: R.from_rotvec(2 * np.arcsin(np.linalg.norm(a - b) / 1.2) * np.cross(b, a) / "
       "np.linalg.norm(np.cross(b, a))))(np.array([0, 0, 1.0]), np.array([1, 0, 0.5]))"});
  ASSERT_EQ(expected.size(), 1u);
  ExpectSameRotation(ball.currentQuat, expected[0], "centre to right edge");
  const double degrees = 2 * std::acos(std::fabs(ball.currentQuat.w)) * 180 / M_PI;
  // Worked: |a - b| = sqrt(1 + 0.25) ≈ 1.118. Dividing by 1.2 gives 0.9317, whose arcsine is about
  // 68.7 degrees, so the turn is 137.4 degrees.
  EXPECT_NEAR(degrees, 137.4, 0.05);
  // The axis b x a is (0, -1, 0), so only the y part of the vector is nonzero, at minus the sine
  // of half the angle.
  EXPECT_NEAR(ball.currentQuat.v.y, -std::sin(degrees / 2 * M_PI / 180), 1e-5) << "about (0, -1, 0)";
  // Beginning the drag on a fresh ball records the identity it started from.
  ExpectEqual(ball.previousQuat, quaternion(1, 0, 0, 0), "the state before the drag");
}

TEST(Trackball, DragsThatReturnChangeNothing) {
  CBallController ball;
  ball.SetWindowSize(400, 300);
  // AxisRotation takes degrees, as the keypad test shows by matching the Up key with a 5 degree
  // turn.
  ball.currentQuat = CBallController::AxisRotation(30, {0, 0, 1});
  const quaternion before = ball.currentQuat;
  ball.BeginDrag(250, 100);
  // A drag that has not moved yields exactly the starting rotation, not a recomputed near copy.
  ball.DragTo(250, 100);
  ExpectEqual(ball.currentQuat, before, "a drag that has not moved");
  ball.DragTo(330, 40);
  // Returning to the start point restores the orientation. The rotation depends on the start and
  // current points, not on the path between them.
  ball.DragTo(250, 100);
  ExpectSameRotation(ball.currentQuat, {before.w, before.v.x, before.v.y, before.v.z}, "out and back");
  ball.EndDrag();
  // After EndDrag, DragTo changes nothing.
  ball.DragTo(10, 10);
  ExpectSameRotation(ball.currentQuat, {before.w, before.v.x, before.v.y, before.v.z}, "no drag after its end");
}

TEST(Trackball, RotationKeysTurnFiveDegrees) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  struct Key {
    uint32_t code;
    const char* scipy;
  } keys[] = {
      {kKeyPageUp, "R.from_euler('z', 5, degrees=True)"},  {kKeyNumpad9, "R.from_euler('z', 5, degrees=True)"},
      {kKeyHome, "R.from_euler('z', -5, degrees=True)"},   {kKeyNumpad7, "R.from_euler('z', -5, degrees=True)"},
      {kKeyLeft, "R.from_euler('y', 5, degrees=True)"},    {kKeyNumpad4, "R.from_euler('y', 5, degrees=True)"},
      {kKeyRight, "R.from_euler('y', -5, degrees=True)"},  {kKeyNumpad6, "R.from_euler('y', -5, degrees=True)"},
      {kKeyUp, "R.from_euler('x', 5, degrees=True)"},      {kKeyNumpad8, "R.from_euler('x', 5, degrees=True)"},
      {kKeyDown, "R.from_euler('x', -5, degrees=True)"},   {kKeyNumpad2, "R.from_euler('x', -5, degrees=True)"},
  };
  // Each key after a turn of 40 degrees about (1, 1, 0): the key's rotation composes on the right.
  const char* start = "R.from_rotvec(np.radians(40) * np.array([1, 1, 0]) / np.sqrt(2))";
  std::vector<std::string> expressions;
  for (const Key& key : keys) expressions.push_back(std::string(start) + " * " + key.scipy);
  const auto expected = ScipyQuaternions(expressions);
  // There is one scipy result per key; a mismatch stops the test before indexing.
  ASSERT_EQ(expected.size(), std::size(keys));
  for (size_t i = 0; i < std::size(keys); ++i) {
    CBallController ball;
    // UnitVector turns (1, 1, 0) into (0.707, 0.707, 0), the same axis scipy gets by dividing by
    // sqrt(2).
    ball.currentQuat = CBallController::AxisRotation(40, Vector3(1, 1, 0).UnitVector());
    const quaternion before = ball.currentQuat;
    // A drag is begun first so the test can see the key end it.
    ball.BeginDrag(10, 10);
    ball.OnKey(keys[i].code);
    ExpectSameRotation(ball.currentQuat, expected[i], "key " + std::to_string(keys[i].code));
    ExpectEqual(ball.previousQuat, before, "undo state of key " + std::to_string(keys[i].code));
    EXPECT_FALSE(ball.bDragging) << "a rotation key ends a drag";
  }
}

// Codes that turn nothing still copy the current orientation into previousQuat.
TEST(Trackball, AnyKeySetsTheUndoState) {
  for (uint32_t code : {uint32_t{kKeySpace}, uint32_t{0}, uint32_t{0x41}}) {
    CBallController ball;
    ball.currentQuat = CBallController::AxisRotation(20, {0, 1, 0});
    const quaternion before = ball.currentQuat;
    ball.OnKey(code);
    ExpectEqual(ball.previousQuat, before, "previous after key " + std::to_string(code));
    ExpectEqual(ball.currentQuat, before, "no turn by key " + std::to_string(code));
  }
}

TEST(Trackball, ResetAndColour) {
  CBallController ball;
  // Colour components are stored as fractions of 255, so 130 becomes about 0.51.
  ball.SetBallColor(CImgGLwin::kBallColour);
  EXPECT_NEAR(ball.ballColor[0], 130 / 255.0f, 1e-7);
  EXPECT_NEAR(ball.ballColor[1], 80 / 255.0f, 1e-7);
  EXPECT_NEAR(ball.ballColor[2], 30 / 255.0f, 1e-7);
  ball.currentQuat = CBallController::AxisRotation(20, {0, 1, 0});
  ball.keyStep = 9;
  // Reset restores the identity and a key step of 5. It also sets the green part to 0.5, replacing
  // the 80 / 255 set above.
  ball.ResetBall();
  ExpectEqual(ball.currentQuat, quaternion(1, 0, 0, 0), "reset orientation");
  EXPECT_EQ(ball.keyStep, 5);
  EXPECT_EQ(ball.ballColor[1], 0.5f);
}

TEST(NavigatorPresets, EqualTheirCompositions) {
  PK_REQUIRE_PYTHON("numpy", "scipy");
  const auto expected = ScipyQuaternions({
      "R.from_euler('x', 15, degrees=True) * R.from_euler('y', 15, degrees=True)",
      "R.from_euler('x', 75, degrees=True) * R.from_euler('y', 10, degrees=True)",
      "R.from_euler('z', 90, degrees=True) * R.from_euler('x', 90, degrees=True) * "
      "R.from_euler('x', -10, degrees=True) * R.from_euler('y', 10, degrees=True)",
  });
  ASSERT_EQ(expected.size(), 3u);
  CImgGLwin navigator(nullptr, true);
  ExpectSameRotation(navigator.Ball().currentQuat, expected[0], "the navigator starts in Default");
  // The presets are applied one after another, and each is checked against an absolute
  // expectation. This shows that a preset sets the orientation outright rather than composing on
  // the previous one.
  for (int preset = 0; preset < 3; ++preset) {
    navigator.ApplyPreset(preset);
    ExpectSameRotation(navigator.Ball().currentQuat, expected[size_t(preset)], "preset " + std::to_string(preset));
  }
}

TEST(NavigatorPane, UndoAfterAPreset) {
  CNavGLdlg pane(nullptr, true);
  CBallController& ball = pane.Navigator()->Ball();
  // A key turn comes first, so the orientation before the preset differs from the preset's own.
  ball.OnKey(kKeyUp);
  const quaternion before = ball.currentQuat;
  pane.OnPreset1();
  pane.OnUndo();
  ExpectEqual(ball.currentQuat, before, "undo returns to the orientation before the preset");
  // Undo restores one saved state and does not swap back to the preset.
  pane.OnUndo();
  ExpectEqual(ball.currentQuat, before, "a second undo changes nothing");
}

TEST(NavigatorPane, TheSceneKeepsWithinAPaneTooSmallToLayOut) {
  CNavGLdlg pane(nullptr, true);
  // The scene's place before any resize; its top-left stays fixed in every case.
  const QRect place = pane.Navigator()->geometry();
  struct Case {
    QSize size;
    QRect scene;
  } cases[] = {
      // Below the height the controls need: the scene is cut back to what the pane shows, and grows again.
      {{300, 150}, QRect(place.topLeft(), QPoint(std::min(place.right(), 294), 144))},
      {{200, 120}, QRect(place.topLeft(), QPoint(194, 114))},
      {{300, 150}, QRect(place.topLeft(), QPoint(std::min(place.right(), 294), 144))},
  };
  // The event is sent directly so the pane's resize handler runs at once, before the geometry is
  // read.
  const auto resize = [&pane](QSize size) {
    pane.resize(size);
    QResizeEvent event(size, size);
    QCoreApplication::sendEvent(&pane, &event);
  };
  // Below the needed height, the scene's bottom-right sits 6 pixels inside the pane: 300 x 150
  // gives (294, 144) and 200 x 120 gives (194, 114). Its right edge never passes its first place.
  for (const Case& c : cases) {
    resize(c.size);
    EXPECT_EQ(pane.Navigator()->geometry(), c.scene) << c.size.width() << " x " << c.size.height();
  }
  // Big enough: the layout of the controls takes over and gives the scene the rest of the pane.
  resize({500, 400});
  // The same 6-pixel margin holds once the layout applies, so 500 x 400 gives (494, 394).
  EXPECT_EQ(pane.Navigator()->geometry().bottomRight(), QPoint(494, 394));
}

}  // namespace

namespace {

TEST(NavigatorKeys, KeypadTwinsWithNumLockOnOrOffAndOtherKeys) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool turnsUp;  // as the Up key does
  } cases[] = {
      {Qt::Key_Up, Qt::NoModifier, true},
      {Qt::Key_8, Qt::KeypadModifier, true},   // Num Lock on
      {Qt::Key_Up, Qt::KeypadModifier, true},  // Num Lock off
      {Qt::Key_8, Qt::NoModifier, false},      // the 8 of the main keys
      {Qt::Key_Exclam, Qt::NoModifier, false},
  };
  for (const Case& c : cases) {
    // A new navigator per case, so each case starts from the same orientation and undo state.
    CImgGLwin navigator(nullptr, true);
    CBallController& ball = navigator.Ball();
    const quaternion before = ball.currentQuat;
    // Only the keypad modifier tells the keypad 8 from the main-row 8, so the event must carry it.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    QApplication::sendEvent(&navigator, &press);
    quaternion expected = before;
    // The expected turn composes a 5 degree rotation about x on the right of the start, as the Up
    // key does in the key table above.
    if (c.turnsUp) expected = MultiplyQuaternions(before, CBallController::AxisRotation(5, {1, 0, 0}));
    ExpectEqual(ball.currentQuat, expected, "key " + std::to_string(c.key));
    // Every key press, turning or not, records the orientation before it as the undo state.
    ExpectEqual(ball.previousQuat, before, "undo state, key " + std::to_string(c.key));
  }
  CImgGLwin navigator(nullptr, true);
  // A fresh navigator receives one press of space, which turns nothing.
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(&navigator, &space);
  EXPECT_TRUE(navigator.Ball().bDrawBallArea) << "space toggles the circle";
}

}  // namespace
