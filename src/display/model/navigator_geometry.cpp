/*
 * Works out the 3D navigator's geometry without OpenGL. SetVolume turns voxel counts into per-axis
 * extents, measured in units of the smallest pixel size, and records the largest of them.
 * HalfExtent and SlicePosition use those stored values to map a slice index to a normalised scene
 * coordinate, so SetVolume must run before SetPositions for the positions to match the volume. The
 * free functions handle the rest: a drag along a guide edge becomes a slice index, texture sides
 * are rounded up to a power of two, the wheel steps the camera, and the pane's buttons are laid
 * out.
 */
#include "display/model/navigator_geometry.h"

#include <algorithm>
#include <cmath>

#include "platform/float_convert.h"

float NavigatorGeometry::HalfExtent(int axis) const {
  if (largestExtent == 0) return 1.0f;
  return float(extent[size_t(axis)]) / float(largestExtent);
}

float NavigatorGeometry::HalfVoxel() const { return largestExtent == 0 ? 0.0f : 1.0f / float(largestExtent); }

void NavigatorGeometry::SetVolume(const std::array<uint32_t, 3>& sizes, const std::array<float, 3>& pixelSizes) {
  size = sizes;
  pixelSize = pixelSizes;
  const float smallest = std::min({pixelSizes[0], pixelSizes[1], pixelSizes[2]});
  for (size_t a = 0; a < 3; ++a)
    extent[a] = smallest > 0.0f ? platform::FloatToInt<uint32_t>(float(sizes[a]) * pixelSizes[a] / smallest) : 0;
  largestExtent = std::max({extent[0], extent[1], extent[2]});
}

float NavigatorGeometry::SlicePosition(int axis, uint32_t index) const {
  const size_t a = size_t(axis);
  const float smallest = std::min({pixelSize[0], pixelSize[1], pixelSize[2]});
  if (extent[a] == 0 || smallest <= 0.0f) return 0.0f;
  const float scaled = float(platform::FloatToInt<uint32_t>(float(index) * pixelSize[a] / smallest));
  // The index is first scaled into extent units and then mapped onto -e..+e. With extent 256 on an
  // axis that has the smallest pixel size, index 0 gives -e and index 128 gives 0.
  return HalfExtent(axis) * 2.0f * (scaled / float(extent[a]) - 0.5f);
}

void NavigatorGeometry::SetPositions(const std::array<uint32_t, 3>& indices) {
  sliceIndex = indices;
  for (int a = 0; a < 3; ++a) position[size_t(a)] = SlicePosition(a, indices[size_t(a)]);
}

int MovedAxis(uint8_t planeType) { return planeType == kPlaneXY ? 2 : (planeType == kPlaneXZ ? 1 : 0); }

SliceDrag DragAlongGuide(const WindowPoint& from, const WindowPoint& to, const WindowPoint& start,
                         const WindowPoint& current, float e, float p, uint32_t size) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // The negated comparisons also reject NaN values, which fail every ordered test.
  if (!(length > 1e-6f) || !(e > 0.0f) || size == 0) return {};
  const float along = ((current.x - start.x) * dx + (current.y - start.y) * dy) / length;
  // The full edge length stands for the whole box width 2e. With e = 0.5, p = 0 and a 50-pixel
  // move along a 100-pixel edge, moved is 0.5.
  const float moved = std::clamp(along * 2.0f * e / length + p, -e, e);
  const uint32_t index =
      std::min(platform::FloatToInt<uint32_t>((moved + e) * float(size) / (2.0f * e)), size - 1);
  return {moved - p, index};
}

int32_t TextureSide(int32_t side, int32_t limit, int32_t maxTexture) {
  // The bound of at least 1 keeps log2 defined. With side 300, limit 512 and maxTexture 2048,
  // log2(300) is about 8.2, which rounds up to 9 and gives 512.
  const int32_t bounded = std::max(1, std::min({limit, maxTexture, side}));
  return int32_t(1) << platform::FloatToInt<int32_t>(std::ceil(std::log2(double(bounded))));
}

float CameraAfterWheel(float distance, int delta) {
  // kCameraFar is the more negative bound, so max stops the camera from moving farther than that.
  if (delta < 0) return std::max(distance - 0.1f, kCameraFar);
  if (delta > 0) return std::min(distance + 0.1f, kCameraNear);
  return distance;
}

std::optional<NavGLLayout> LayoutNavGLControls(int32_t cx, int32_t cy, const IRect& defaultButton,
                                               const IRect& saveButton, const IRect& backgroundButton) {
  // The size arrives as two 16-bit halves of one message word.
  if (int16_t(cx) < 160 || int16_t(cy) < 192) return std::nullopt;
  // The save button sits 5 pixels above the bottom and the background button 4 pixels above it,
  // both as tall as the default button. The navigator starts 10 pixels right of the default button
  // and stays at least 64 wide.
  const int32_t h = defaultButton.bottom - defaultButton.top;
  NavGLLayout layout;
  layout.saveButton = {saveButton.left, cy - 5 - h, saveButton.right, cy - 5};
  layout.backgroundButton = {backgroundButton.left, layout.saveButton.top - 4 - h, backgroundButton.right,
                             layout.saveButton.top - 4};
  const int32_t left = defaultButton.right + 10;
  layout.navigator = {left, 5, std::max(cx - 5, left + 64), cy - 5};
  return layout;
}
