// How a pane packs what the user did into the words of its messages, and how the receiver unpacks
// them: the volume point under the cursor, angles and shifts as value x 1000.
#pragma once

#include <cstdint>

#include "display/model/image_layer.h"

struct VolumePoint {
  int32_t x = 0, y = 0, z = 0;
};

// The volume point of image pixel (px, py) on a pane of `paneType` showing slice `slice`.
inline VolumePoint PaneVolumePoint(int32_t paneType, int32_t px, int32_t py, int32_t slice) {
  if (paneType == kPaneXZ || paneType == kPaneSide) return VolumePoint{px, slice, py};
  if (paneType == kPaneZY) return VolumePoint{slice, py, px};
  return VolumePoint{px, py, slice};
}

// An angle or shift d as sent: trunc(d x 1000 + 0.5) (toward zero).
inline int64_t EncodeThousandths(float d) { return static_cast<int64_t>(d * 1000.0f + 0.5f); }

// "Shift_Image_View": wParam carries dx and the pane type, lParam dy.
inline uint64_t EncodeShiftWParam(float dx, int32_t paneType) {
  return static_cast<uint64_t>(EncodeThousandths(dx) * 4 + paneType);
}
struct DecodedShift {
  float dx = 0, dy = 0;
  int32_t paneType = 0;
};
inline DecodedShift DecodeShift(uint64_t wParam, int64_t lParam) {
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(wParam));
  return DecodedShift{float(low >> 2) / 1000.0f, float(static_cast<int32_t>(lParam)) / 1000.0f,
                      static_cast<int32_t>(wParam & 3)};
}
