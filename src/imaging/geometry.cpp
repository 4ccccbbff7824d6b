/*
 * Single-precision vector, matrix and quaternion arithmetic for the types declared in geometry.h.
 * Vector and quaternion normalisation divide in place, return the old length, and leave a zero
 * input unchanged. Both quaternion kinds build their rotation matrix through one helper,
 * FillRotation, that takes the scale s. The general quaternion derives s from its own norm, while
 * the unit quaternion passes 2.
 */
#include "imaging/geometry.h"

#include <cmath>

float Vector3::NormalizeVector() {
  const float length = std::sqrt(x * x + y * y + z * z);
  if (length > 0.0f) {
    x /= length;
    y /= length;
    z /= length;
  }
  return length;
}

Vector3 Vector3::UnitVector() const {
  Vector3 u = *this;
  u.NormalizeVector();
  return u;
}

void Vector3::ZeroTinyComponents() {
  // Each component is tested on its own, so (1e-8, 0.5, -3e-8) becomes (0, 0.5, 0).
  if (std::fabs(x) < kTinyComponent) x = 0.0f;
  if (std::fabs(y) < kTinyComponent) y = 0.0f;
  if (std::fabs(z) < kTinyComponent) z = 0.0f;
}

void Vector3::AssignIfNull(const Vector3& other) {
  if (&other == this) return;
  if (std::fabs(x) < kTinyComponent && std::fabs(y) < kTinyComponent && std::fabs(z) < kTinyComponent) *this = other;
}

Vector3 AddVectors(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 SubtractVectors(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 NegateVector(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
Vector3 ScaleVector(float s, const Vector3& a) { return {s * a.x, s * a.y, s * a.z}; }
Vector3 ScaleVector(const Vector3& a, float s) { return ScaleVector(s, a); }
float DotProduct(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3 CrossProduct(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void Matrix4::SetIdentity() {
  // i % 5 == 0 picks indices 0, 5, 10 and 15, which are the diagonal entries m[4r + r] of the
  // row-major layout.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void Matrix4::CopyMatrix(const Matrix4& source) {
  for (int i = 0; i < 16; ++i) m[i] = source.m[i];
}

namespace {

// The rotation matrix of (w, x, y, z) with the factor s = 2 / |q|^2 (2 for a unit quaternion).
Matrix4& FillRotation(Matrix4& out, float w, const Vector3& q, float s) {
  const float x = q.x, y = q.y, z = q.z;
  float* m = out.m;
  // Only the upper-left 3 x 3 block holds the rotation; the last row and column are those of the
  // identity.
  m[0] = 1.0f - s * (y * y + z * z);
  m[1] = s * (x * y - w * z);
  m[2] = s * (x * z + w * y);
  m[3] = 0.0f;
  m[4] = s * (x * y + w * z);
  m[5] = 1.0f - s * (x * x + z * z);
  m[6] = s * (y * z - w * x);
  m[7] = 0.0f;
  m[8] = s * (x * z - w * y);
  m[9] = s * (y * z + w * x);
  m[10] = 1.0f - s * (x * x + y * y);
  m[11] = 0.0f;
  m[12] = m[13] = m[14] = 0.0f;
  m[15] = 1.0f;
  return out;
}

}  // namespace

Matrix4& quaternion::ToMatrix(Matrix4& out) const {
  const float n = v.x * v.x + v.y * v.y + v.z * v.z + w * w;
  // A zero quaternion gives s = 0, which leaves every term 0 and the diagonal 1, so the result is
  // the identity. For q = (2, 0, 0, 0), n = 4, s = 0.5 and m[0] = 1.
  return FillRotation(out, w, v, n > 0.0f ? 2.0f / n : 0.0f);
}

Matrix4& unitquaternion::ToMatrix(Matrix4& out) const { return FillRotation(out, w, v, 2.0f); }

quaternion MultiplyQuaternions(const quaternion& a, const quaternion& b) {
  quaternion p;
  // The scalar part is a.w b.w minus the dot product of the vector parts. The vector part is a.w
  // b.v + b.w a.v + a.v x b.v.
  p.w = a.w * b.w - (a.v.x * b.v.x + a.v.y * b.v.y + a.v.z * b.v.z);
  p.v.x = a.w * b.v.x + b.w * a.v.x + a.v.y * b.v.z - a.v.z * b.v.y;
  p.v.y = a.w * b.v.y + b.w * a.v.y + a.v.z * b.v.x - a.v.x * b.v.z;
  p.v.z = a.w * b.v.z + b.w * a.v.z + a.v.x * b.v.y - a.v.y * b.v.x;
  return p;
}

quaternion& quaternion::MultiplyBy(const quaternion& q) {
  // The product goes into a temporary because every formula reads all of this quaternion's
  // components. Writing w first would corrupt the vector part.
  const quaternion p = MultiplyQuaternions(*this, q);
  w = p.w;
  v = p.v;
  return *this;
}

float quaternion::NormalizeQuaternion() {
  const float norm = std::sqrt(w * w + v.x * v.x + v.y * v.y + v.z * v.z);
  if (norm > 0.0f) {
    w /= norm;
    v.x /= norm;
    v.y /= norm;
    v.z /= norm;
  }
  return norm;
}
