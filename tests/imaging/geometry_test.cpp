/*
 * Checks the vector, quaternion and matrix helpers against hand-worked values: cross and dot
 * products, the cutoff of ZeroTinyComponents, normalising that returns the old length, the
 * Hamilton product, and the rotation matrix a quaternion builds. The matrix test compares ToMatrix
 * with the conjugation q (0, v) q* built from MultiplyQuaternions, so the two helpers check each
 * other. Apply and IsIdentity read Matrix4 only through At(row, column).
 */
#include "imaging/geometry.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// With the default tolerance of zero, EXPECT_NEAR becomes an exact comparison, which the
// integer-valued products rely on.
void ExpectVector(const Vector3& v, float x, float y, float z, float tolerance = 0.0f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// Matrix times column vector.
Vector3 Apply(const Matrix4& m, const Vector3& v) {
  // Only the upper-left 3 x 3 block is used, so anything in the fourth row or column has no effect
  // on the result.
  return {m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z,
          m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z,
          m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z};
}

// Exact comparison, so an entry that is off by rounding makes the matrix count as not identity.
bool IsIdentity(const Matrix4& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m.At(r, c) != (r == c ? 1.0f : 0.0f)) return false;
  return true;
}

}  // namespace

TEST(Vector3, ProductsAndTinyComponents) {
  ExpectVector(CrossProduct({1, 0, 0}, {0, 1, 0}), 0, 0, 1);
  ExpectVector(CrossProduct({0, 1, 0}, {1, 0, 0}), 0, 0, -1);
  // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
  ExpectVector(CrossProduct({1, 2, 3}, {4, 5, 6}), -3, 6, -3);
  // 4 - 10 + 18 = 12.
  EXPECT_EQ(DotProduct({1, 2, 3}, {4, -5, 6}), 12.0f);
  EXPECT_EQ(ScaleVector(2.0f, Vector3{1, -2, 3}), ScaleVector(Vector3{1, -2, 3}, 2.0f));
  // (5, 7, 9) minus (-1, -1, -1) gives (6, 8, 10).
  ExpectVector(SubtractVectors(AddVectors({1, 2, 3}, {4, 5, 6}), NegateVector({1, 1, 1})), 6, 8, 10);

  // Components whose magnitude is below the cutoff become zero on either sign, and the 1.0 stays.
  Vector3 tiny(5e-8f, -5e-8f, 1.0f);
  tiny.ZeroTinyComponents();
  EXPECT_EQ(tiny, (Vector3{0, 0, 1}));
  Vector3 limit(1e-7f, -1e-7f, 0.0f);
  limit.ZeroTinyComponents();
  EXPECT_EQ(limit, (Vector3{1e-7f, -1e-7f, 0}));  // exactly the limit is not residue

  // An all-zero vector counts as unset; a single component of 1e-6 already counts as set, and
  // assigning a vector to itself changes nothing.
  Vector3 unset;
  unset.AssignIfNull({1, 2, 3});
  EXPECT_EQ(unset, (Vector3{1, 2, 3}));
  Vector3 set(0, 0, 1e-6f);
  set.AssignIfNull({1, 2, 3});
  EXPECT_EQ(set, (Vector3{0, 0, 1e-6f}));
  set.AssignIfNull(set);
  EXPECT_EQ(set, (Vector3{0, 0, 1e-6f}));
}

TEST(Vector3, NormalisingReturnsTheLengthAndKeepsZeroFinite) {
  Vector3 v(3, 0, 4);
  // Returns the length before scaling: 3-4-5 gives 5, leaving components of 3/5 and 4/5 within
  // float rounding.
  EXPECT_EQ(v.NormalizeVector(), 5.0f);
  ExpectVector(v, 0.6f, 0.0f, 0.8f, 1e-7f);
  const Vector3 w(0, -2, 0);
  // UnitVector is const and returns a new vector, leaving w as it was.
  EXPECT_EQ(w.UnitVector(), (Vector3{0, -1, 0}));
  EXPECT_EQ(w, (Vector3{0, -2, 0}));
  Vector3 zero;
  // A zero vector returns length 0 and stays zero.
  EXPECT_EQ(zero.NormalizeVector(), 0.0f);
  EXPECT_EQ(zero, (Vector3{0, 0, 0}));
}

TEST(Quaternion, HamiltonProduct) {
  const float h = std::sqrt(0.5f);
  // The first constructor argument is w and the last three form v.
  const quaternion quarter(h, 0, 0, h);  // a quarter turn about z
  const quaternion half = MultiplyQuaternions(quarter, quarter);
  EXPECT_NEAR(half.w, 0.0f, 1e-7f);
  ExpectVector(half.v, 0, 0, 1, 1e-6f);

  const quaternion i(0, 1, 0, 0), j(0, 0, 1, 0);
  // i j = k while j i = -k, so the order of the operands matters.
  const quaternion ij = MultiplyQuaternions(i, j), ji = MultiplyQuaternions(j, i);
  EXPECT_EQ(ij.w, 0.0f);
  EXPECT_EQ(ij.v, (Vector3{0, 0, 1}));
  EXPECT_EQ(ji.v, (Vector3{0, 0, -1}));

  quaternion q = i;
  // MultiplyBy returns the quaternion itself and multiplies on the right, matching
  // MultiplyQuaternions(i, j).
  EXPECT_EQ(&q.MultiplyBy(j), &q);
  EXPECT_EQ(q.v, ij.v);
  q = quaternion(1, 2, 3, 4);
  q.MultiplyBy(q);  // both operands are read before the result is stored
  const quaternion square = MultiplyQuaternions(quaternion(1, 2, 3, 4), quaternion(1, 2, 3, 4));
  EXPECT_EQ(q.w, square.w);
  EXPECT_EQ(q.v, square.v);

  quaternion n(2, 0, 0, 0);
  EXPECT_EQ(n.NormalizeQuaternion(), 2.0f);
  EXPECT_EQ(n.w, 1.0f);
  quaternion zero;
  EXPECT_EQ(zero.NormalizeQuaternion(), 0.0f);
  EXPECT_EQ(zero.w, 0.0f);
}

TEST(Quaternion, MatrixRotatesAsTheConjugationDoes) {
  // Any length: the general matrix divides by the norm; the unit form assumes it is 1.
  const quaternion q(0.9f, -0.6f, 1.3f, 0.4f);
  quaternion unit = q;
  unit.NormalizeQuaternion();
  Matrix4 m;
  // ToMatrix gets the unnormalised q, while the expected rotation uses the normalised copy.
  q.ToMatrix(m);
  const Vector3 v(0.3f, -1.2f, 2.5f);
  const quaternion conj(unit.w, NegateVector(unit.v));
  const Vector3 expected = MultiplyQuaternions(MultiplyQuaternions(unit, quaternion(0, v)), conj).v;
  ExpectVector(Apply(m, v), expected.x, expected.y, expected.z, 1e-5f);
  EXPECT_EQ(m.At(3, 3), 1.0f);
  EXPECT_EQ(m.At(0, 3), 0.0f);
  EXPECT_EQ(m.At(3, 0), 0.0f);

  const unitquaternion u(unit);
  const quaternion& asBase = u;  // the override is reached through the base
  Matrix4 mu;
  // ToMatrix returns the matrix it filled, so its result can be passed straight to Apply.
  ExpectVector(Apply(asBase.ToMatrix(mu), v), expected.x, expected.y, expected.z, 1e-5f);

  // A quaternion of length 2: the general form still gives the rotation (here the half turn about x),
  // the unit form scales by the squared length.
  Matrix4 scaled;
  // The norm squared of 4 is divided out, leaving the diagonal (1, -1, -1).
  quaternion(0, 2, 0, 0).ToMatrix(scaled);
  EXPECT_EQ(scaled.At(0, 0), 1.0f);
  EXPECT_EQ(scaled.At(1, 1), -1.0f);
  EXPECT_EQ(scaled.At(2, 2), -1.0f);
  unitquaternion(0, 2, 0, 0).ToMatrix(scaled);
  // Without that division, the entry 1 - 2(x² + z²) with x = 2 gives 1 - 8 = -7.
  EXPECT_EQ(scaled.At(1, 1), -7.0f);
  // A quaternion with only a w part gives the identity at any length, and the zero quaternion
  // gives it too.
  EXPECT_TRUE(IsIdentity(quaternion(2, 0, 0, 0).ToMatrix(scaled)));
  EXPECT_TRUE(IsIdentity(quaternion().ToMatrix(scaled)));  // the zero quaternion

  Matrix4 id, copy;
  id.SetIdentity();
  EXPECT_TRUE(IsIdentity(id));
  copy.CopyMatrix(m);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(copy.m[k], m.m[k]);
}
