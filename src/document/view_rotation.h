// The in-plane rotation of the displayed slices, read from the document's orientation frame.
#pragma once

#include <cmath>

#include "imaging/orientation_frame.h"

// theta = atan2 of the frame's x axis in degrees, in [0, 360), with values above 359.999 taken as 0;
// the slices are shown turned by -theta.
inline double InPlaneTheta(const OrientationFrame& frame) {
  double theta = std::atan2(double(frame.xAxis.y), double(frame.xAxis.x)) * 180 / kFramePi;
  while (theta < 0) theta += 360;
  return theta > 359.999 ? 0 : theta;
}

// The frame tilts the slice plane (its z axis leaves the volume's z axis).
inline bool IsFrameTilted(const OrientationFrame& frame) { return std::fabs(double(frame.zAxis.z) - 1) >= 1e-6; }

// The frame is rotated at all (its quaternion differs from the identity).
inline bool IsFrameRotated(const OrientationFrame& frame) { return std::fabs(double(frame.rotation.w) - 1) > 1e-7; }
