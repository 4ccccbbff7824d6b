// The layer model of an image pane: one dataset of up to eight channels (16-bit, 8-bit with palette or
// RGB), the display settings of each channel, and the transform the target layer is shown with.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "formats/bitmap_info.h"
#include "imaging/image.h"

// The pane's kind.
enum PaneType : int32_t {
  kPaneXY = 0,  // transaxial, also a pane that shows a single image
  kPaneXZ = 1,
  kPaneZY = 2,
  kPaneSide = 3,  // side image of the image-control pane
  kPaneInfo = 4,  // text and scale bar only
};

// The selection word of layer mode: layer << 8 | channel; layer 0 target, 1 reference, 2 blend.
using LayerSelection = int32_t;
constexpr LayerSelection MakeLayerSelection(int32_t layer, int32_t channel) noexcept { return layer << 8 | channel; }
constexpr int32_t SelectedLayer(LayerSelection s) noexcept { return (s >> 8) & 3; }
constexpr int32_t SelectedChannel(LayerSelection s) noexcept { return s & 0xFF; }

inline constexpr int32_t kMaxLayerChannels = 8;

// Layer types.
inline constexpr int32_t kLayerPalette8 = 1;
inline constexpr int32_t kLayer16 = 2;
inline constexpr int32_t kLayerRgb = 3;

struct ChannelSetting {
  int32_t iLow = 0;
  int32_t iHigh = 0;
  int32_t iPaletteLow = 0;
  int32_t iPaletteHigh = 0;
  int32_t iColorMap = 0;
  int32_t iGamma = 0;
  int32_t iTint = 0;  // COLORREF
  friend bool operator==(const ChannelSetting&, const ChannelSetting&) = default;
};
static_assert(sizeof(ChannelSetting) == 28);

struct ImageLayer {
  CImg16 src16[kMaxLayerChannels];
  CImg8 src8[kMaxLayerChannels];  // RGB rows hold 3 bytes per pixel
  ChannelSetting settings[kMaxLayerChannels];
  std::unique_ptr<RgbQuad[]> palettes[kMaxLayerChannels];  // 256 entries, 8-bit palette layers only
  int32_t weights[kMaxLayerChannels] = {};
  float fPixelSizeX = 0;
  float fPixelSizeY = 0;
  float fExtra1 = 0;
  float fExtra2 = 0;
  int32_t nChannels = 0;
  int32_t iWidth = 0;
  int32_t iHeight = 0;
  int32_t iType = kLayerPalette8;

  // Back to empty (type 1, no channels, no pixels); the palette tables go too unless kept.
  void EmptyLayer(bool keepPalettes);
  // 2 when the first channel has 16-bit rows, the type (1 or 3) when it has 8-bit rows, 0 when not
  // loaded.
  int32_t LayerStatus() const;
  bool IsLoaded() const { return LayerStatus() != 0; }
  // Bytes per pixel of the layer's 8-bit rows (3 for RGB).
  int32_t BytesPerPixel() const { return iType == kLayerRgb ? 3 : 1; }
};

// Fills `layer` from the caller's packed channel buffers (width x height samples each; 2 bytes per sample
// for type 2, 3 for type 3, 1 for type 1). With transpose the layer is the input turned: height columns
// and width rows, pixel (c, r) being input sample (r, c). False for a refused argument or when memory
// cannot hold the channels; the layer is empty then.
bool LoadLayerData(ImageLayer& layer, int32_t nChannels, int32_t width, int32_t height, int32_t type,
                   const void* const* images, const RgbQuad* const* palettes, bool transpose);

struct LayerTransform {
  float fShiftX = 0;
  float fShiftY = 0;
  float fAngle = 0;
  float fScaleX = 1;
  float fScaleY = 1;

  // Any component further than 0.001 from the identity.
  bool IsActive() const;
  friend bool operator==(const LayerTransform&, const LayerTransform&) = default;
};
