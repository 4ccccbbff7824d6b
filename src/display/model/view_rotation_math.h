// The arithmetic of turning the displayed volume: decoding a rotation request, turning the orientation
// frame, accumulating the in-plane angle, carrying the point of interest and the reference points through
// a change of frame, and the texts of the Euler-angle prompt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/orientation_frame.h"

// A rotation request as the panes and commands send it: wParam the angle in thousandths of a degree,
// lParam view x 100 + reset (view 0 TRA about z, 1 COR about y, 2 SAG about x); 10001 announces a drag;
// 1000..10000 act like their value modulo 1000 without broadcasting the new point.
struct RotateRequest {
  bool dragStart = false;
  float angle = 0;  // degrees
  int32_t view = 0;
  bool reset = false;
  bool broadcast = true;
};
RotateRequest DecodeRotateRequest(int64_t wParam, int64_t lParam);

// `angle` added to the accumulated in-plane angle, brought into [0, 360).
float AccumulateInPlaneAngle(float current, float angle);

// Turns `frame` for view v: TRA about its own z axis by -angle, COR about its y axis and SAG about its x
// axis by +angle; any other view resets it.
void TurnFrame(OrientationFrame& frame, int32_t view, float angleDegrees);

struct VoxelPoint {
  int32_t x = 0, y = 0, z = 0;
  friend bool operator==(const VoxelPoint&, const VoxelPoint&) = default;
};

// The displayed volume: its voxels and the ratios of the y and z voxel sizes to the x size (the ratios
// the slices are cut with; 1 when unknown).
struct RotationGeometry {
  int32_t width = 0, height = 0, depth = 0;
  float yRatio = 1, zRatio = 1;
};

// The z/x voxel-size ratio of the cut: the resize factors times the pixel sizes; 1 when a size is unknown.
float CutRatio(int32_t resizeOther, float pixelOther, int32_t resizeX, float pixelX);

// The point of interest, given in the components of `from`, expressed in `to` about the volume's centre
// (its y axis unscaled, its z axis scaled by zRatio) and clamped into the volume.
VoxelPoint CarryPointOfInterest(const VoxelPoint& point, const OrientationFrame& from, const OrientationFrame& to,
                                const RotationGeometry& geometry);

// One reference point carried from `from` to `to`, snapped to whole voxels in volume coordinates on the
// way, each coordinate kept at 0 or above.
VoxelPoint CarryLandmark(const VoxelPoint& point, const OrientationFrame& from, const OrientationFrame& to,
                         const RotationGeometry& geometry);

// Carries the list's points held before the turn: those before the first point with a negative
// coordinate (the end of the list). `Point` has int32 members x, y, z; other members stay.
template <class Point>
void RotateLandmarks(std::vector<Point>& points, const OrientationFrame& from, const OrientationFrame& to,
                     const RotationGeometry& geometry) {
  for (Point& p : points) {
    if (p.x < 0 || p.y < 0 || p.z < 0) break;
    const VoxelPoint carried = CarryLandmark({p.x, p.y, p.z}, from, to, geometry);
    p.x = carried.x, p.y = carried.y, p.z = carried.z;
  }
}

// The Euler-angle prompt: its caption, message, rows and what its answers mean.
struct EulerPrompt {
  std::string caption;
  std::string message;
  std::vector<std::string> labels;
  std::vector<std::string> values;
};
// `inPlaneOnly`: the single-image mode, where only the angle within the slice is asked.
EulerPrompt MakeEulerPrompt(const OrientationFrame& frame, bool inPlaneOnly);
// The frame the answers ask for and the lParam of the rotation that applies it (0 in-plane, 100 tilted).
struct EulerAnswer {
  OrientationFrame frame;
  int32_t lParam = 0;
};
EulerAnswer ReadEulerAnswers(const std::vector<std::string>& values, bool inPlaneOnly);
