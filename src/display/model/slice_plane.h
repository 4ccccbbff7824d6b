// SlicePlane: one of the navigator's three orthogonal slice planes in normalised scene coordinates,
// its four corners as last projected to the window and the edge lines of that projection. It answers
// whether a window point lies on the projected plane and at which depth, which is how the navigator
// picks the plane under the mouse without a selection buffer.
//
// Projected corners come in the order c0, c1, c2, c3: c0-c1 and c2-c3 are opposite edges of the quad,
// c0-c2 and c1-c3 the other two. The edges are numbered e0 = c0-c2, e1 = c1-c3, e2 = c0-c1, e3 = c2-c3.
#pragma once

#include <array>
#include <cstdint>

enum SlicePlaneType : uint8_t {
  kPlaneXY = 0,  // normal z
  kPlaneXZ = 1,  // normal y
  kPlaneYZ = 2,  // normal x
};

struct ScenePoint {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// A projected corner: window x, window y counted from the top, depth 0..1.
struct ProjectedPoint {
  float x = 0.0f;
  float y = 0.0f;
  float depth = 0.0f;
};

// x = slope * y + intercept; a horizontal edge stores kNoLine in both.
struct EdgeLine {
  float slope = 0.0f;
  float intercept = 0.0f;
};

class SlicePlane {
 public:
  static constexpr float kNoLine = 65535.0f;
  static constexpr float kNoDepth = 65535.0f;

  void ResetPlane();
  // Corners c0 = (lo1, lo2), c1 = (hi1, lo2), c2 = (lo1, hi2), c3 = (hi1, hi2) in the plane's two axes
  // (X-Y: x, y; X-Z: x, z; Y-Z: y, z), the normal axis at position. An unknown type clears the plane.
  bool SetPlane(uint8_t type, float position, float lo1, float hi1, float lo2, float hi2);
  // Moves a valid plane of the same type along its normal.
  bool MovePlane(uint8_t type, float position);
  // Stores the projection of a valid plane of the same type, its bounding box and edge lines.
  bool SetProjection(uint8_t type, const ProjectedPoint& p0, const ProjectedPoint& p1, const ProjectedPoint& p2,
                     const ProjectedPoint& p3);
  // True when the window point lies on the projected plane; then `depth` (when given) receives its
  // depth, or kNoDepth where none can be interpolated.
  bool HitTest(float px, float py, float* depth) const;

  uint8_t Type() const { return type_; }
  bool IsValid() const { return valid_; }
  bool IsProjectionValid() const { return projectionValid_; }
  const std::array<ScenePoint, 4>& Corners() const { return corners_; }
  const std::array<ProjectedPoint, 4>& Projected() const { return projected_; }
  const std::array<EdgeLine, 4>& Edges() const { return edges_; }
  float MinX() const { return minX_; }
  float MaxX() const { return maxX_; }
  float MinY() const { return minY_; }
  float MaxY() const { return maxY_; }

 private:
  uint8_t type_ = kPlaneXY;
  std::array<ScenePoint, 4> corners_{};
  std::array<ProjectedPoint, 4> projected_{};
  std::array<EdgeLine, 4> edges_{};
  float minX_ = 0.0f, maxX_ = 0.0f, minY_ = 0.0f, maxY_ = 0.0f;
  bool valid_ = false;
  bool projectionValid_ = false;
};
