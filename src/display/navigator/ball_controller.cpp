/*
 * Keeps the trackball's orientation as a quaternion and updates it from pointer drags and rotation
 * keys. BeginDrag records the normalised start point and saves the orientation for one level of
 * undo. Each DragTo turns by the arc between the previous and new sphere points, then makes the
 * new point the start of the next step. EndDrag stops the drag, and DragTo does nothing outside a
 * BeginDrag–EndDrag pair. Points are normalised with the size last given to SetWindowSize.
 */
#include "display/navigator/ball_controller.h"

#include <algorithm>
#include <cmath>

namespace {

// The point on the virtual sphere of radius 1 under a normalised window point: the sphere near the
// centre, the hyperbolic sheet z = 1 / (2 r) further out, so that the two meet smoothly.
Vector3 SpherePoint(float nx, float ny) {
  const float d2 = nx * nx + ny * ny;
  // At d2 = 0.5 both branches give 0.7071, so z is continuous where they meet.
  const float z = d2 < 0.5f ? std::sqrt(1.0f - d2) : 1.0f / (2.0f * std::sqrt(d2));
  return {nx, ny, z};
}

constexpr float kRadiansPerDegree = 0.01745329251994f;

}  // namespace

CBallController::~CBallController() = default;

void CBallController::ResetBall() {
  currentQuat = unitquaternion(1.0f, 0.0f, 0.0f, 0.0f);
  previousQuat = quaternion(1.0f, 0.0f, 0.0f, 0.0f);
  ballRadius = 0.6f;
  lastX = lastY = 0.0f;
  bDragging = false;
  bDrawBallArea = false;
  bShowBall = false;
  ballColor[0] = 0.0f, ballColor[1] = 0.5f, ballColor[2] = 1.0f;
  keyStep = 5;
}

void CBallController::SetBallColor(uint32_t colorRef) {
  // Red is the low byte: 0x1E5082 gives r = 130/255, g = 80/255, b = 30/255.
  ballColor[0] = float(colorRef & 0xFF) / 255.0f;
  ballColor[1] = float((colorRef >> 8) & 0xFF) / 255.0f;
  ballColor[2] = float((colorRef >> 16) & 0xFF) / 255.0f;
}

void CBallController::SetWindowSize(float width, float height) {
  winWidth = width;
  winHeight = height;
}

void CBallController::Normalise(float px, float py, float& nx, float& ny) const {
  // Maps the window onto -1..1 with y up: for width 400, px 100 gives (200 - 400) / 400 = -0.5.
  nx = (2.0f * px - winWidth) / winWidth;
  ny = (winHeight - 2.0f * py) / winHeight;
}

void CBallController::BeginDrag(float px, float py) {
  Normalise(px, py, lastX, lastY);
  previousQuat = currentQuat;
  // The circle shows during this drag only when the space-bar toggle is on.
  bShowBall = bDrawBallArea;
  bDragging = true;
}

void CBallController::DragTo(float px, float py) {
  if (!bDragging) return;
  float nx = 0.0f, ny = 0.0f;
  Normalise(px, py, nx, ny);
  const Vector3 a = SpherePoint(lastX, lastY);
  const Vector3 b = SpherePoint(nx, ny);
  Vector3 axis = CrossProduct(b, a);
  // Equal or parallel points give a zero cross product, which UnitVector cannot normalise; any
  // axis will do because the angle is then about zero.
  if (std::fabs(axis.x) < kTinyComponent && std::fabs(axis.y) < kTinyComponent && std::fabs(axis.z) < kTinyComponent)
    axis = Vector3(1.0f, 0.0f, 0.0f);
  const Vector3 chord = SubtractVectors(a, b);
  // The clamp keeps asin in its domain: chord 0.3 with radius 0.6 gives t = 0.25, so the angle is
  // about 0.505 rad.
  const float t = std::clamp(std::sqrt(DotProduct(chord, chord)) / (2.0f * ballRadius), -1.0f, 1.0f);
  const float angle = 2.0f * std::asin(t);
  const Vector3 unit = axis.UnitVector();
  currentQuat.MultiplyBy(quaternion(std::cos(angle / 2.0f), ScaleVector(std::sin(angle / 2.0f), unit)));
  lastX = nx;
  lastY = ny;
}

void CBallController::EndDrag() {
  bDragging = false;
  lastX = lastY = 0.0f;
  bShowBall = false;
}

unitquaternion CBallController::AxisRotation(float degrees, const Vector3& axis) {
  const float half = degrees * kRadiansPerDegree / 2.0f;
  return unitquaternion(std::cos(half), ScaleVector(std::sin(half), axis));
}

void CBallController::OnKey(uint32_t virtualKey) {
  // The undo state is overwritten even when the key is not a rotation key.
  previousQuat = currentQuat;
  const float step = float(keyStep);
  Vector3 axis;
  float degrees = 0.0f;
  switch (virtualKey) {
    case kKeyPageUp: case kKeyNumpad9: axis = {0, 0, 1}, degrees = step; break;
    case kKeyHome: case kKeyNumpad7: axis = {0, 0, 1}, degrees = -step; break;
    case kKeyLeft: case kKeyNumpad4: axis = {0, 1, 0}, degrees = step; break;
    case kKeyRight: case kKeyNumpad6: axis = {0, 1, 0}, degrees = -step; break;
    case kKeyUp: case kKeyNumpad8: axis = {1, 0, 0}, degrees = step; break;
    case kKeyDown: case kKeyNumpad2: axis = {1, 0, 0}, degrees = -step; break;
    default: return;
  }
  currentQuat.MultiplyBy(AxisRotation(degrees, axis));
  // Also ends any drag in progress and hides the circle.
  EndDrag();
}
