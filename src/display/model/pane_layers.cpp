// Loading the layers of layer mode and the setters of their channels.
#include <cstring>

#include "display/model/image_pane_model.h"

namespace {

// Calls apply(i) for channel - 1, or for every channel when channel is 0; false for other channels.
template <class F>
bool ForChannels(const ImageLayer& layer, int32_t channel, F apply) {
  // Example with nChannels 3: channel 2 touches index 1 only, channel 0 touches 0..2, and channel
  // 4 fails. A layer with no channels and channel 0 applies nothing but still returns true.
  if (channel < 0 || channel > layer.nChannels) return false;
  const int32_t first = channel == 0 ? 0 : channel - 1, end = channel == 0 ? layer.nChannels : channel;
  for (int32_t i = first; i < end; ++i) apply(i);
  return true;
}

}  // namespace

bool ImagePaneModel::LoadLayer(int32_t nChannels, int32_t width, int32_t height, int32_t type,
                               const void* const* images, const RgbQuad* const* palettes, bool toReference,
                               bool clearFirst) {
  // The transform and the centre record are reset even when the load fails afterwards.
  targetXform = LayerTransform{};
  centreRecord.fill(0);
  if (toReference) {
    // A reference layer can only join a target that is already loaded in layer mode.
    if (!bLayerMode || !target.IsLoaded()) return false;
  } else if (clearFirst) {
    ClearImage(true, false);
  } else {
    target.EmptyLayer(false);
  }
  // The last argument is true only for ZY panes.
  if (!LoadLayerData(Layer(toReference), nChannels, width, height, type, images, palettes, iPaneType == kPaneZY))
    return false;
  // Layer mode is switched on only after the data loaded successfully.
  bLayerMode = 1;
  return true;
}

bool ImagePaneModel::SetChannelWeight(int32_t weight, int32_t channel, bool toReference) {
  ImageLayer& layer = Layer(toReference);
  return ForChannels(layer, channel, [&](int32_t i) { layer.weights[i] = weight; });
}

bool ImagePaneModel::SetChannelPalette(int32_t colorMap, const RgbQuad* palette, int32_t channel, bool toReference) {
  ImageLayer& layer = Layer(toReference);
  if (!layer.IsLoaded()) return false;
  return ForChannels(layer, channel, [&](int32_t i) {
    // A map number outside -2..24 leaves the map unchanged but still handles the palette. A null
    // palette drops the channel's palette, and a non-null one is copied only into a buffer the
    // channel already has.
    if (colorMap >= -2 && colorMap <= 24) layer.settings[i].iColorMap = colorMap;
    if (palette == nullptr)
      layer.palettes[i].reset();
    else if (layer.palettes[i])
      std::memcpy(layer.palettes[i].get(), palette, 256 * sizeof(RgbQuad));
  });
}

bool ImagePaneModel::SetChannelRange(int32_t low, int32_t high, int32_t paletteLow, int32_t paletteHigh,
                                     int32_t channel, int32_t gamma, bool toReference, const int32_t* tint) {
  ImageLayer& layer = Layer(toReference);
  const int32_t status = layer.LayerStatus();
  if (status != kLayer16 && status != kLayerPalette8) return false;
  // Equal bounds pass this check, but the lambda then leaves that range as it was, while gamma and
  // tint are still set.
  if (high < low || paletteHigh < paletteLow || paletteHigh > 255 || high > 65535) return false;
  return ForChannels(layer, channel, [&](int32_t i) {
    ChannelSetting& s = layer.settings[i];
    if (low < high) s.iLow = low, s.iHigh = high;
    if (paletteLow < paletteHigh) s.iPaletteLow = paletteLow, s.iPaletteHigh = paletteHigh;
    s.iGamma = gamma;
    if (tint) s.iTint = *tint;
  });
}

void ImagePaneModel::SetLayerPixelSize(float sizeX, float sizeY, float extra1, float extra2, bool toReference) {
  ImageLayer& layer = Layer(toReference);
  layer.fPixelSizeX = sizeX;
  layer.fPixelSizeY = sizeY;
  layer.fExtra1 = extra1;
  layer.fExtra2 = extra2;
  if (toReference) {
    // The reference's pixel size also becomes the pane's own, with Z taking the X size.
    fPixelSizeX = fPixelSizeZ = sizeX;
    fPixelSizeY = sizeY;
  }
}
