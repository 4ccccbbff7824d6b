// The arithmetic of the 3D navigator that needs no OpenGL: the volume box in normalised scene
// coordinates, dragging a plane along its guide edge to a slice index, texture sizes, the camera
// distance under the wheel, and where the 3D navigation pane puts its controls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "display/model/slice_plane.h"
#include "platform/rect_types.h"

// The volume as the navigator shows it. Axis 0 is x, 1 y, 2 z. The box spans -e..+e on each axis with
// e = extent / largest extent, so the longest axis spans -1..1.
struct NavigatorGeometry {
  std::array<uint32_t, 3> extent{128, 128, 128};  // trunc(size x pixel size / smallest pixel size)
  std::array<uint32_t, 3> size{64, 64, 64};       // voxels
  std::array<uint32_t, 3> sliceIndex{64, 64, 64};  // of the shown point
  std::array<float, 3> position{0.0f, 0.0f, 0.0f};  // normalised slice positions
  std::array<float, 3> pixelSize{1.0f, 1.0f, 1.0f};
  uint32_t largestExtent = 128;

  // Half the box along an axis; the default box (1) when there is no extent to scale by.
  float HalfExtent(int axis) const;
  // Half a voxel of the longest axis.
  float HalfVoxel() const;
  // Sizes in voxels and pixel sizes of the three axes; the slice indices are kept.
  void SetVolume(const std::array<uint32_t, 3>& sizes, const std::array<float, 3>& pixelSizes);
  // The normalised positions of the given slice indices.
  void SetPositions(const std::array<uint32_t, 3>& indices);
  // The scene position of slice `index` on `axis`.
  float SlicePosition(int axis, uint32_t index) const;
};

// The axis along which a plane moves: X-Y along z, X-Z along y, Y-Z along x.
int MovedAxis(uint8_t planeType);

struct WindowPoint {
  float x = 0.0f;
  float y = 0.0f;
};

struct SliceDrag {
  float displacement = 0.0f;          // scene units along the moved axis
  std::optional<uint32_t> index;      // the slice the plane now stands on, when one was found
};

// A drag from `start` to `current` along the guide edge `from` -> `to` (window pixels) of a plane whose
// moved axis has half-extent e, current position p and `size` slices. Nothing (0, no index) for an edge
// shorter than 1e-6 pixels, e not above 0 or no slices.
SliceDrag DragAlongGuide(const WindowPoint& from, const WindowPoint& to, const WindowPoint& start,
                         const WindowPoint& current, float e, float p, uint32_t size);

// The texture side for an image side: the smallest power of two not below min(limit, maxTexture, side).
int32_t TextureSide(int32_t side, int32_t limit, int32_t maxTexture);

inline constexpr float kCameraStart = -4.0f;
inline constexpr float kCameraFar = -9.4f;
inline constexpr float kCameraNear = -0.6f;
// The camera distance after one wheel event: a step of 0.1 away for a negative delta, nearer for a
// positive one, within kCameraFar..kCameraNear; a zero delta changes nothing.
float CameraAfterWheel(float distance, int delta);

// Rectangles (client coordinates) of the 3D navigation pane's controls after a size change.
struct NavGLLayout {
  IRect saveButton;
  IRect backgroundButton;
  IRect navigator;
};
// The pane of client size cx x cy with its current "Default", "Save as ..." and "Background..."
// rectangles; nothing when the pane is narrower than 160 or lower than 192 pixels.
std::optional<NavGLLayout> LayoutNavGLControls(int32_t cx, int32_t cy, const IRect& defaultButton,
                                               const IRect& saveButton, const IRect& backgroundButton);
