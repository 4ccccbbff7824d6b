// Records of the overlay and registration subsystems that the document stores and hands on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image3d.h"  // RegTransform
#include "platform/rect_types.h"

inline constexpr int kMaxOverlayLayers = 8;

// What the overlay dialog returns: the layers' weights, which image is shown first and how big the
// composed images are.
struct OverlaySetup {
  float layerWeights[kMaxOverlayLayers] = {};
  int32_t layerCount = 0;
  int32_t startPosition = 0;   // sequence position of the current image
  int32_t step = 1;
  int32_t fusion3D = 0;        // 0 2D overlay, 1 3D fusion
  int32_t chosenIndex = 0;
  int32_t sizeSelected = 0;    // the two sizes below apply
  ISize sourceSize;
  ISize outputSize;
  int32_t usePrimaryPath = 1;   // the dialog is given the dataset's path
  float sequenceScale = 1.0f;   // 2D sequence numbers per frame of the primary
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
