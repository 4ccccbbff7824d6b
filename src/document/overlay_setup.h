// Records of the overlay and registration subsystems that the document stores and hands on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image3d.h"  // RegTransform
#include "platform/rect_types.h"
#include "registration/engine/overlay_setup.h"

// The overlay set-up itself is the registration engine's record.
inline constexpr int kMaxOverlayLayers = kMaxOverlaySecondaries;

// What the overlay dialog answers besides its set-up: whether the fused volume is loaded in 3D, the
// slice it showed last (a sequence number of the secondary series; negative: none), the secondaries'
// colours (blue, green, red, 0; 0 where the dialog has none) and the primary file it ended with (the
// user may have chosen, reloaded or removed it; empty when the set-up has no primary).
struct OverlayDialogAnswer {
  bool loadIn3D = false;
  int32_t currentSlice = -1;
  uint32_t colours[kMaxOverlaySecondaries] = {};
  std::string primary;
};


// What the document proposes to the overlay dialog when it opens a multi-channel dataset: the primary
// image (none when `primary` is empty) and one layer per channel.
struct OverlayLayerProposal {
  std::string file;
  int32_t low = 0;
  int32_t high = 255;
  uint8_t colourMark[3] = {};  // blue, green, red; all 0: the dialog's default colour
  std::string label;
};
struct OverlayProposal {
  std::string primary;
  int32_t primaryLow = 0;
  int32_t primaryHigh = 255;
  uint32_t primaryColour = 0xFFFFFF;  // COLORREF
  std::vector<OverlayLayerProposal> layers;
  int32_t digits = 4;
};
