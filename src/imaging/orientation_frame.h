// OrientationFrame: the one representation of a rotated view. Three orthonormal axes in volume (world)
// coordinates and the accumulated rotation quaternion that carries the world axes onto them.
//
// Angles at the interface are degrees, converted with pi taken as 3.1415926; the rotation primitives
// take radians. Euler angles are z-x-z about the frame's own (moving) axes: alpha about z, then beta
// about the new x axis, then gamma about the new z axis.
#pragma once

#include <cstdint>

#include "imaging/geometry.h"

inline constexpr double kFramePi = 3.1415926;

class OrientationFrame {
 public:
  Vector3 xAxis;
  Vector3 yAxis;
  Vector3 zAxis;
  quaternion rotation;  // latest rotation on the left

  OrientationFrame() { ResetFrame(); }
  OrientationFrame(const OrientationFrame&) = default;
  OrientationFrame& operator=(const OrientationFrame& other);

  void ResetFrame();

  // Rotates `vector` by `angle` radians about `axis` (counter-clockwise seen from the axis tip). When
  // `accumulator` is given it becomes r * accumulator, r the rotation's quaternion.
  static Vector3 RotateVectorAboutAxis(const Vector3& vector, float angle, const Vector3& axis,
                                       quaternion* accumulator);
  // Axis index 0 x, 1 y, anything else z. A frame whose x axis is shorter than sqrt(0.9) is left alone.
  void RotateAboutOwnAxis(float angle, int32_t axisIndex);

  int32_t SetEulerAngles(float alpha, float beta, float gamma);
  // Every angle comes out in [0, 360). With `shortcut`, an unrotated or in-plane frame is answered from
  // the quaternion or the in-plane angle before the general decomposition.
  int32_t GetEulerAngles(float& alpha, float& beta, float& gamma, bool shortcut) const;
  // 0 when the frame only rotates within the slice plane (angle written when given), 1 when it tilts.
  int32_t GetInPlaneAngle(float* angle) const;
  // u becomes the x axis and v the y axis (both are normalised in place). 0 when they are not
  // orthogonal, zero or not finite; the frame is then reset.
  int32_t SetFromAxes(Vector3& u, Vector3& v);

  // inverse 0: q v q*; otherwise q* v q.
  Vector3 RotateByFrame(const Vector3& vector, int32_t inverse) const;
  Vector3 WorldToFrame(const Vector3& v) const;
  Vector3 FrameToWorld(const Vector3& v) const;

  // The axis-aligned box in frame coordinates that holds a box of `boxSize` centred on the origin:
  // origin rounded away from zero, size rounded up, plus `margin` when it is 1 or more.
  int32_t GetRotatedBoundingBox(Vector3& size, Vector3& origin, const Vector3& boxSize, int32_t margin) const;
  // The part of a volume of `volumeSize` voxels that a VOI (start, size, voxel scale) defined in this
  // frame about `centre` needs, widened by 3 voxels and by `border` (3 values) when given.
  int32_t GetRotatedVoiSourceBox(Vector3& sizeOut, const Vector3& voiStart, const Vector3& voiSize,
                                 const Vector3& scale, const Vector3& centre, const Vector3& volumeSize,
                                 Vector3* startOut, const int32_t* border) const;
};
