/*
 * Rotating the displayed volume runs through these functions in turn. DecodeRotateRequest unpacks
 * a request, and TurnFrame and AccumulateInPlaneAngle apply its angle. The Carry functions move
 * points from the old frame to the new one. The prompt functions write the frame's Euler angles as
 * text and read the answers back into a frame and the lParam of the request that applies it.
 */
#include "display/model/view_rotation_math.h"

#include <algorithm>
#include <cmath>

#include "platform/float_convert.h"
#include "platform/numbers.h"

namespace {

// Adds 0.5 and truncates, as every conversion of the rotation code does.
int32_t RoundHalfUp(double v) { return platform::FloatToInt<int32_t>(v + 0.5); }

// Narrows the centred double coordinates to the float vector the frame takes.
Vector3 Sub(double x, double y, double z) { return {float(x), float(y), float(z)}; }

// Centre of an axis of `size` voxels stretched by `ratio`: 10 slices at ratio 2 span 20 units, so
// the centre is 9.5.
double Centre(int32_t size, float ratio) { return (size * double(ratio) - 1) / 2; }

VoxelPoint ClampInto(VoxelPoint p, const RotationGeometry& g) {
  // Each upper bound is kept at 0 or above, so clamp's bounds stay ordered for an empty volume.
  p.x = std::clamp(p.x, 0, std::max(g.width - 1, 0));
  p.y = std::clamp(p.y, 0, std::max(g.height - 1, 0));
  p.z = std::clamp(p.z, 0, std::max(g.depth - 1, 0));
  return p;
}

// A typed angle; 0 for text without a number or with one beyond the floats (its frame would be NaN).
float ParsedOrZero(const std::string& text) {
  const double v = platform::ParseDecimal(text);
  return platform::FitsFloat(v) ? static_cast<float>(v) : 0.0f;
}

// 360 - angle, less 360 when that is 360 or more, as the prompt shows it.
std::string PromptAngle(float alpha) {
  // Alpha 90 shows as 270; alpha 0 shows as 0, not 360.
  float shown = 360.0f - alpha;
  if (shown >= 360.0f) shown -= 360.0f;
  return platform::FormatC("%.3f", double(shown));
}

}  // namespace

RotateRequest DecodeRotateRequest(int64_t wParam, int64_t lParam) {
  RotateRequest r;
  // A drag announcement carries nothing else, and the other fields keep their defaults.
  if (lParam > 10000) {
    r.dragStart = true;
    return r;
  }
  // wParam 45000 gives 45 degrees. lParam 1200 gives view 2 with no reset and no broadcast; lParam
  // 101 gives view 1 with reset and broadcast.
  r.angle = static_cast<float>(static_cast<int32_t>(wParam) / 1000.0);
  r.view = static_cast<int32_t>((lParam % 1000) / 100);
  r.reset = lParam % 100 != 0;
  r.broadcast = lParam < 1000;
  return r;
}

float AccumulateInPlaneAngle(float current, float angle) {
  // For example, 350 + 20 gives 10, and 10 - 40 gives 330.
  float sum = current + angle;
  while (sum >= 360.0f) sum -= 360.0f;
  while (sum < 0.0f) sum += 360.0f;
  return sum;
}

void TurnFrame(OrientationFrame& frame, int32_t view, float angleDegrees) {
  const float radians = static_cast<float>(angleDegrees * kFramePi / 180);
  switch (view) {
    case 0: frame.RotateAboutOwnAxis(-radians, 2); break;
    case 1: frame.RotateAboutOwnAxis(radians, 1); break;
    case 2: frame.RotateAboutOwnAxis(radians, 0); break;
    default: frame.ResetFrame();
  }
}

float CutRatio(int32_t resizeOther, float pixelOther, int32_t resizeX, float pixelX) {
  const double other = double(resizeOther) * pixelOther;
  const double x = double(resizeX) * pixelX;
  // The negated tests also send NaN products to the fallback of 1; resize 2 x 3.0 over 1 x 1.5
  // gives 4.
  if (!(other > 0) || !(x > 0)) return 1.0f;
  return static_cast<float>(other / x);
}

VoxelPoint CarryPointOfInterest(const VoxelPoint& point, const OrientationFrame& from, const OrientationFrame& to,
                                const RotationGeometry& g) {
  const double r = g.zRatio > 0 ? g.zRatio : 1.0;
  const double cx = (g.width - 1) / 2.0, cy = (g.height - 1) / 2.0, cz = Centre(g.depth, float(r));
  VoxelPoint world = point;
  // When from's rotation.w is within 1e-7 of 1, the point is taken as world coordinates unchanged
  // and gains no rounding. Otherwise it goes to world and is rounded to whole voxels before it
  // enters `to`.
  if (std::fabs(double(from.rotation.w) - 1) > 1e-7) {
    const Vector3 v = from.FrameToWorld(Sub(point.x - cx, point.y - cy, point.z * r - cz));
    world = {RoundHalfUp(v.x + cx), RoundHalfUp(v.y + cy), RoundHalfUp((v.z + cz) / r)};
  }
  const Vector3 w = to.WorldToFrame(Sub(world.x - cx, world.y - cy, world.z * r - cz));
  return ClampInto({RoundHalfUp(w.x + cx), RoundHalfUp(w.y + cy), RoundHalfUp((w.z + cz) / r)}, g);
}

VoxelPoint CarryLandmark(const VoxelPoint& point, const OrientationFrame& from, const OrientationFrame& to,
                         const RotationGeometry& g) {
  // Unlike the point of interest, y is scaled by yRatio about its own centre. The world position
  // is snapped by rounding in voxel units and scaling back.
  const double ry = g.yRatio > 0 ? g.yRatio : 1.0, rz = g.zRatio > 0 ? g.zRatio : 1.0;
  const double cx = (g.width - 1) / 2.0, cy = Centre(g.height, float(ry)), cz = Centre(g.depth, float(rz));
  const Vector3 u = from.FrameToWorld(Sub(point.x - cx, point.y * ry - cy, point.z * rz - cz));
  const Vector3 snapped = Sub(RoundHalfUp(cx + u.x) - cx, RoundHalfUp((cy + u.y) / ry) * ry - cy,
                              RoundHalfUp((cz + u.z) / rz) * rz - cz);
  const Vector3 w = to.WorldToFrame(snapped);
  return {std::max(RoundHalfUp(cx + w.x), 0), std::max(RoundHalfUp((cy + w.y) / ry), 0),
          std::max(RoundHalfUp((cz + w.z) / rz), 0)};
}

EulerPrompt MakeEulerPrompt(const OrientationFrame& frame, bool inPlaneOnly) {
  float alpha = 0, beta = 0, gamma = 0;
  frame.GetEulerAngles(alpha, beta, gamma, true);
  EulerPrompt prompt;
  prompt.caption = inPlaneOnly ? "Image rotation" : "Image rotation (defined by Euler angles)";
  prompt.message = platform::FormatC("(Alternative: Ctrl+left-mouse on the image view%s)", inPlaneOnly ? "" : "s");
  if (inPlaneOnly) {
    prompt.labels = {"Rotate to angle (in deg, CCW): "};
    prompt.values = {PromptAngle(alpha)};
    return prompt;
  }
  prompt.labels = {"Alpha (deg.): ", "Beta (deg.): ", "Gamma (deg.): "};
  prompt.values = {PromptAngle(alpha), platform::FormatC("%.3f", double(beta)),
                   platform::FormatC("%.3f", double(gamma))};
  return prompt;
}

EulerAnswer ReadEulerAnswers(const std::vector<std::string>& values, bool inPlaneOnly) {
  const auto value = [&](size_t i) { return i < values.size() ? ParsedOrZero(values[i]) : 0.0f; };
  EulerAnswer answer;
  // Undoes PromptAngle: an answer of 270 gives alpha 90. Missing or unreadable rows count as 0.
  const float alpha = 360.0f - value(0);
  const float beta = inPlaneOnly ? 0.0f : value(1);
  const float gamma = inPlaneOnly ? 0.0f : value(2);
  answer.frame.SetEulerAngles(alpha, beta, gamma);
  // A tilt beyond 1e-4 in beta or gamma gives 100, which DecodeRotateRequest reads as view 1
  // without reset; 0 reads as view 0.
  answer.lParam = std::fabs(beta) > 1e-4f || std::fabs(gamma) > 1e-4f ? 100 : 0;
  return answer;
}
