// The small fixed-size algebra of the program, all in single precision: 3-vectors, 4 x 4 matrices and
// rotation quaternions. The orientation frame, the oblique slices, the navigator's trackball and the
// registration build on these.
#pragma once

#include <cstdint>

// Components smaller than this in magnitude count as rounding residue: rotations zero them and
// AssignIfNull treats a vector made only of them as unset.
inline constexpr float kTinyComponent = 1e-7f;

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  void SetVector(float x_, float y_, float z_) {
    x = x_;
    y = y_;
    z = z_;
  }
  // Divides by the length in place and returns the former length. A zero vector stays zero (and 0 is
  // returned) instead of turning into NaNs.
  float NormalizeVector();
  // A normalised copy; this vector is unchanged.
  Vector3 UnitVector() const;
  void ZeroTinyComponents();
  // Takes other's values when every component of this vector is tiny.
  void AssignIfNull(const Vector3& other);

  friend bool operator==(const Vector3&, const Vector3&) = default;
};
static_assert(sizeof(Vector3) == 12);

Vector3 AddVectors(const Vector3& a, const Vector3& b);
Vector3 SubtractVectors(const Vector3& a, const Vector3& b);
Vector3 NegateVector(const Vector3& a);
Vector3 ScaleVector(float s, const Vector3& a);
Vector3 ScaleVector(const Vector3& a, float s);
float DotProduct(const Vector3& a, const Vector3& b);
Vector3 CrossProduct(const Vector3& a, const Vector3& b);

// Row-major: element (r, c) is m[4 * r + c].
struct Matrix4 {
  float m[16] = {};

  float& At(int r, int c) { return m[4 * r + c]; }
  float At(int r, int c) const { return m[4 * r + c]; }
  void SetIdentity();
  void CopyMatrix(const Matrix4& source);
};

// A rotation by angle a about the unit axis u is (cos(a/2), sin(a/2) u).
class quaternion {
 public:
  float w = 0.0f;  // scalar part
  Vector3 v;       // vector part x, y, z

  quaternion() = default;
  quaternion(float w_, float x_, float y_, float z_) : w(w_), v(x_, y_, z_) {}
  quaternion(float w_, const Vector3& v_) : w(w_), v(v_) {}
  quaternion(const quaternion&) = default;
  quaternion& operator=(const quaternion&) = default;
  virtual ~quaternion() = default;

  // The rotation matrix of the quaternion, for any length (the zero quaternion gives the identity).
  virtual Matrix4& ToMatrix(Matrix4& out) const;
  // this = this * q; returns this.
  quaternion& MultiplyBy(const quaternion& q);
  // Divides by the norm in place and returns the norm; the zero quaternion stays zero.
  float NormalizeQuaternion();
};

// A quaternion known to have length 1: its matrix skips the norm.
class unitquaternion : public quaternion {
 public:
  using quaternion::quaternion;
  unitquaternion() = default;
  explicit unitquaternion(const quaternion& q) : quaternion(q) {}

  Matrix4& ToMatrix(Matrix4& out) const override;
};

// The Hamilton product a b.
quaternion MultiplyQuaternions(const quaternion& a, const quaternion& b);
