#include "imaging/orientation_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Angles of 1e-5 degrees or less are not applied: they are what is left of "no rotation" after a
// round trip through text.
constexpr float kNegligibleDegrees = 1e-5f;
constexpr float kUnrotatedW = 1e-7f;
constexpr float kInPlaneTolerance = 1e-6f;
constexpr float kVerticalZ = 1e-4f;

double Degrees(double radians) { return radians * 180.0 / kFramePi; }

// Rounding can carry a cosine just past +-1, where acos has no value.
double AcosDegrees(double cosine) { return Degrees(std::acos(std::clamp(cosine, -1.0, 1.0))); }

// The mirrored angle 360 - a when `mirror`; anything that would print as 360 becomes 0.
float FoldAngle(double angle, bool mirror) {
  if (mirror) angle = 360.0 - angle;
  return static_cast<float>(angle >= 359.999 ? 0.0 : angle);
}

// The angle of the x axis about world z, in [0, 360).
double AngleOfXAxis(const Vector3& x) {
  double angle = Degrees(std::atan2(static_cast<double>(x.y), static_cast<double>(x.x)));
  while (angle < 0.0) angle += 360.0;
  return angle;
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vector3 Conjugated(const quaternion& q, const Vector3& v, bool inverse) {
  const quaternion conj(q.w, -q.v.x, -q.v.y, -q.v.z);
  const quaternion p(0.0f, v);
  if (!inverse) return MultiplyQuaternions(MultiplyQuaternions(q, p), conj).v;
  return MultiplyQuaternions(MultiplyQuaternions(conj, p), q).v;
}

// Per-axis minimum and maximum of a set of points, starting from the limits the box routines use.
struct Extent {
  Vector3 lo{65535.0f, 65535.0f, 65535.0f};
  Vector3 hi{-65535.0f, -65535.0f, -65535.0f};
  void Add(const Vector3& p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
};

// Corner `index` (0..7) of the box from `low` to `low + size`.
Vector3 Corner(const Vector3& low, const Vector3& size, int index) {
  return {(index & 1) ? low.x + size.x : low.x, (index & 2) ? low.y + size.y : low.y,
          (index & 4) ? low.z + size.z : low.z};
}

}  // namespace

OrientationFrame& OrientationFrame::operator=(const OrientationFrame& other) {
  if (this == &other) return *this;
  xAxis = other.xAxis;
  yAxis = other.yAxis;
  zAxis = other.zAxis;
  rotation.w = other.rotation.w;
  rotation.v = other.rotation.v;
  return *this;
}

void OrientationFrame::ResetFrame() {
  xAxis.SetVector(1.0f, 0.0f, 0.0f);
  yAxis.SetVector(0.0f, 1.0f, 0.0f);
  zAxis.SetVector(0.0f, 0.0f, 1.0f);
  rotation.w = 1.0f;
  rotation.v.SetVector(0.0f, 0.0f, 0.0f);
}

Vector3 OrientationFrame::RotateVectorAboutAxis(const Vector3& vector, float angle, const Vector3& axis,
                                                quaternion* accumulator) {
  const double half = static_cast<double>(angle) * 0.5;
  const float c = static_cast<float>(std::cos(half));
  const float s = static_cast<float>(std::sin(half));
  const quaternion r(c, ScaleVector(s, axis.UnitVector()));
  if (accumulator) {
    const quaternion product = MultiplyQuaternions(r, *accumulator);
    accumulator->w = product.w;
    accumulator->v = product.v;
  }
  return Conjugated(r, vector, false);
}

void OrientationFrame::RotateAboutOwnAxis(float angle, int32_t axisIndex) {
  if (DotProduct(xAxis, xAxis) < 0.9f) return;
  Vector3* first;
  Vector3* second;
  const Vector3* axis;
  if (axisIndex == 0) {
    axis = &xAxis, first = &yAxis, second = &zAxis;
  } else if (axisIndex == 1) {
    axis = &yAxis, first = &xAxis, second = &zAxis;
  } else {
    axis = &zAxis, first = &xAxis, second = &yAxis;
  }
  *first = RotateVectorAboutAxis(*first, angle, *axis, &rotation);
  *second = RotateVectorAboutAxis(*second, angle, *axis, nullptr);
  first->ZeroTinyComponents();
  second->ZeroTinyComponents();
}

int32_t OrientationFrame::SetEulerAngles(float alpha, float beta, float gamma) {
  ResetFrame();
  const struct {
    float degrees;
    int32_t axis;
  } turns[] = {{alpha, 2}, {beta, 0}, {gamma, 2}};
  for (const auto& t : turns) {
    if (std::fabs(t.degrees) > kNegligibleDegrees)
      RotateAboutOwnAxis(static_cast<float>(static_cast<double>(t.degrees) * kFramePi / 180.0), t.axis);
  }
  return 1;
}

int32_t OrientationFrame::GetInPlaneAngle(float* angle) const {
  if (std::fabs(zAxis.z - 1.0f) >= kInPlaneTolerance) return 1;
  if (angle) {
    const double a = AngleOfXAxis(xAxis);
    *angle = static_cast<float>(a > 359.999 ? 0.0 : a);
  }
  return 0;
}

int32_t OrientationFrame::GetEulerAngles(float& alpha, float& beta, float& gamma, bool shortcut) const {
  const Vector3& X = xAxis;
  const Vector3& Z = zAxis;
  if (shortcut) {
    if (std::fabs(rotation.w - 1.0f) <= kUnrotatedW) {
      alpha = beta = gamma = 0.0f;
      return 1;
    }
    if (GetInPlaneAngle(&alpha) == 0) {
      beta = gamma = 0.0f;
      return 1;
    }
  }

  const float e = std::sqrt(Z.y * Z.y + Z.x * Z.x);
  if (e < kVerticalZ) {
    beta = gamma = 0.0f;
    if (Z.z < 0.0f) {
      // Turned upside down: alpha and gamma are not unique, so gamma is taken as 0 and alpha is read
      // from the x axis, which then lies in the world x-y plane.
      beta = 180.0f;
      alpha = FoldAngle(AngleOfXAxis(X), false);
      return 1;
    }
    if (GetInPlaneAngle(&alpha) == 0) return 1;
    if (std::fabs(X.x - 1.0f) < kVerticalZ) {
      alpha = 0.0f;
      return 1;
    }
    if (e == 0.0f) {  // a z axis that is not of unit length
      alpha = FoldAngle(AngleOfXAxis(X), false);
      return 1;
    }
  }

  // The line of nodes N = (h, l, 0): the world x axis turned by alpha about world z.
  const float g = Z.y / e;
  const float h = X.x > 0.0f ? std::fabs(g) : -std::fabs(g);
  float l;
  if (std::fabs(Z.y) >= 0.001f) {
    l = -h * Z.x / Z.y;
  } else if (Z.y != 0.0f) {
    // Same value as -h Z.x / Z.y, written without the division by the small Z.y: N stays a unit vector
    // however small the tilt is.
    const float sign = (X.x > 0.0f) == (Z.y > 0.0f) ? -1.0f : 1.0f;
    l = sign * Z.x / e;
  } else {
    // A z axis in the world x-z plane: N is the world y axis itself (alpha 90), and beta turns either way
    // about it, so the angles read back as they were set where alpha was 90.
    l = 1.0f;
  }

  alpha = FoldAngle(AcosDegrees(h), l < 0.0f);
  const float nodeSide = -Z.y * h + Z.x * l;  // (world z x Z) . N
  beta = FoldAngle(AcosDegrees(Z.z), nodeSide < 0.0f);
  const float u = h * X.x + l * X.y;  // N . X
  if (u > 0.9999f) {
    gamma = 0.0f;
  } else if (u < -0.9999f) {
    gamma = 180.0f;
  } else {
    const Vector3 nx(l * X.z, -h * X.z, h * X.y - l * X.x);  // N x X
    gamma = FoldAngle(AcosDegrees(u), DotProduct(nx, Z) < 0.0f);
  }
  return 1;
}

int32_t OrientationFrame::SetFromAxes(Vector3& u, Vector3& v) {
  ResetFrame();
  // The axes may come from another instance's link record: refuse what cannot be normalised.
  if (!IsFinite(u) || !IsFinite(v)) return 0;
  const float lu = std::sqrt(DotProduct(u, u));
  const float lv = std::sqrt(DotProduct(v, v));
  if (!(lu > 0.0f) || !(lv > 0.0f) || !std::isfinite(lu) || !std::isfinite(lv)) return 0;
  if (std::fabs(DotProduct(u, v)) > 0.001f) return 0;
  u.NormalizeVector();
  v.NormalizeVector();
  u.ZeroTinyComponents();
  v.ZeroTinyComponents();
  xAxis = u;
  yAxis = v;
  zAxis = CrossProduct(xAxis, yAxis);
  zAxis.ZeroTinyComponents();
  // Rebuild through the Euler angles so that the rotation quaternion matches the axes.
  float alpha = 0.0f, beta = 0.0f, gamma = 0.0f;
  GetEulerAngles(alpha, beta, gamma, false);
  SetEulerAngles(alpha, beta, gamma);
  return 1;
}

Vector3 OrientationFrame::RotateByFrame(const Vector3& vector, int32_t inverse) const {
  return Conjugated(rotation, vector, inverse != 0);
}

Vector3 OrientationFrame::WorldToFrame(const Vector3& v) const {
  return {DotProduct(xAxis, v), DotProduct(yAxis, v), DotProduct(zAxis, v)};
}

Vector3 OrientationFrame::FrameToWorld(const Vector3& v) const {
  return AddVectors(AddVectors(ScaleVector(v.x, xAxis), ScaleVector(v.y, yAxis)), ScaleVector(v.z, zAxis));
}

int32_t OrientationFrame::GetRotatedBoundingBox(Vector3& size, Vector3& origin, const Vector3& boxSize,
                                                int32_t margin) const {
  size = origin = Vector3{};
  const Vector3 h = ScaleVector(boxSize, -0.5f);
  Extent extent;
  for (int i = 0; i < 8; ++i) extent.Add(SubtractVectors(WorldToFrame(Corner(h, boxSize, i)), h));
  const auto awayFromZero = [](float v) { return v > 0.0f ? std::ceil(v) : std::floor(v); };
  const float extra = margin >= 1 ? static_cast<float>(margin) : 0.0f;
  origin = {awayFromZero(extent.lo.x), awayFromZero(extent.lo.y), awayFromZero(extent.lo.z)};
  size = {std::ceil(extent.hi.x - extent.lo.x) + extra, std::ceil(extent.hi.y - extent.lo.y) + extra,
          std::ceil(extent.hi.z - extent.lo.z) + extra};
  return 1;
}

int32_t OrientationFrame::GetRotatedVoiSourceBox(Vector3& sizeOut, const Vector3& voiStart, const Vector3& voiSize,
                                                 const Vector3& scale, const Vector3& centre,
                                                 const Vector3& volumeSize, Vector3* startOut,
                                                 const int32_t* border) const {
  Vector3 start = voiStart;
  Vector3 size = voiSize;
  if (border) {
    const float b[3] = {static_cast<float>(std::abs(border[0])), static_cast<float>(std::abs(border[1])),
                        static_cast<float>(std::abs(border[2]))};
    start = {start.x - b[0], start.y - b[1], start.z - b[2]};
    size = {size.x + 2.0f * b[0], size.y + 2.0f * b[1], size.z + 2.0f * b[2]};
  }
  sizeOut = Vector3{};
  Extent extent;
  for (int i = 0; i < 8; ++i) {
    const Vector3 c = Corner(start, size, i);
    const Vector3 s(c.x * scale.x, c.y * scale.y, c.z * scale.z);
    extent.Add(AddVectors(FrameToWorld(SubtractVectors(s, centre)), centre));
  }
  const auto first = [](float lo) { return std::trunc(std::max(0.0f, lo - 3.0f)); };
  const auto end = [](float hi, float limit) { return std::floor(std::min(limit, hi + 3.0f)); };
  const Vector3 f(first(extent.lo.x), first(extent.lo.y), first(extent.lo.z));
  const Vector3 e(end(extent.hi.x, volumeSize.x), end(extent.hi.y, volumeSize.y), end(extent.hi.z, volumeSize.z));
  if (startOut) *startOut = f;
  sizeOut = {std::trunc(e.x - f.x), std::trunc(e.y - f.y), std::trunc(e.z - f.z)};
  return 1;
}
