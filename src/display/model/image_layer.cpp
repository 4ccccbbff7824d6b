/*
 * Copies caller-supplied channel buffers into an ImageLayer, one aligned image per channel,
 * optionally transposed, and gives each channel default display settings, weight 100 and, for
 * palette layers, a grey palette. LoadLayerData checks every argument before it touches the layer.
 * It then empties the layer and copies channel by channel. Any allocation failure empties the
 * layer again, so it ends up either fully loaded or empty. The layer's size, type and channel
 * count are written only after every channel has copied, and LayerStatus reads them to report
 * whether a layer is usable.
 */
#include "display/model/image_layer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int32_t kRowAlignment = 4;

// The window spans the whole sample range (0..65535 for 16-bit, 0..255 otherwise), the palette
// range is 0..255, and gamma 50 is the linear ramp.
ChannelSetting DefaultSetting(int32_t type) { return ChannelSetting{0, type == kLayer16 ? 65535 : 255, 0, 255, 0, 50, 0}; }

// A grey ramp: the table of palette channels loaded without one.
std::unique_ptr<RgbQuad[]> GreyPalette() {
  auto table = std::make_unique<RgbQuad[]>(256);
  // All three colour components of entry i equal i, with 0 in the fourth byte.
  for (int i = 0; i < 256; ++i) table[i] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return table;
}

// Copies the packed samples into `image`, turned when asked; false without memory.
template <class T>
bool CopyChannel(CImg<T, float>& image, const T* data, int32_t width, int32_t height, int32_t valuesPerPixel,
                 bool transpose) {
  const int32_t outWidth = transpose ? height : width, outHeight = transpose ? width : height;
  // The row length in elements must fit int32_t. For example, an RGB layer 800000000 pixels wide
  // would need 2400000000 elements per row and is refused.
  if (int64_t{outWidth} * valuesPerPixel > std::numeric_limits<int32_t>::max()) return false;
  image = CImg<T, float>(outWidth * valuesPerPixel, outHeight, kRowAlignment);
  if (image.IsEmpty()) return false;
  const size_t v = size_t(valuesPerPixel);
  for (int32_t r = 0; r < outHeight; ++r) {
    T* row = image.m_rows[r];
    if (!transpose) {
      // Untransposed, input row r is width x v contiguous samples starting at element r x width x
      // v, so the row is copied in one piece.
      std::memcpy(row, data + size_t(r) * size_t(width) * v, size_t(width) * v * sizeof(T));
      continue;
    }
    for (int32_t c = 0; c < outWidth; ++c)
      std::memcpy(row + size_t(c) * v, data + (size_t(c) * size_t(width) + size_t(r)) * v, v * sizeof(T));
  }
  return true;
}

}  // namespace

void ImageLayer::EmptyLayer(bool keepPalettes) {
  iType = kLayerPalette8;
  fPixelSizeX = fPixelSizeY = fExtra1 = fExtra2 = 0;
  nChannels = iWidth = iHeight = 0;
  for (int32_t i = 0; i < kMaxLayerChannels; ++i) {
    src16[i].FreeImage();
    src8[i].FreeImage();
    settings[i] = ChannelSetting{};
    weights[i] = 0;
    if (!keepPalettes) palettes[i].reset();
  }
}

int32_t ImageLayer::LayerStatus() const {
  // A layer with no channels or a type outside 1..3 is not loaded, whatever rows it holds.
  if (nChannels <= 0 || iWidth < 0 || iHeight < 0 || iType < 1 || iType > 3) return 0;
  // Channel 0 having 16-bit rows reports 2 whatever iType says.
  if (src16[0].m_rows) return 2;
  if (src8[0].m_rows && iType != 0) return iType;
  return 0;
}

bool LoadLayerData(ImageLayer& layer, int32_t nChannels, int32_t width, int32_t height, int32_t type,
                   const void* const* images, const RgbQuad* const* palettes, bool transpose) {
  // These checks run before EmptyLayer, so a refused argument leaves the layer's previous contents
  // in place.
  if (nChannels <= 0 || nChannels > kMaxLayerChannels || width <= 0 || height <= 0 || images == nullptr ||
      type < 1 || type > 3)
    return false;
  for (int32_t i = 0; i < nChannels; ++i)
    if (images[i] == nullptr) return false;
  layer.EmptyLayer(false);
  try {
    for (int32_t i = 0; i < nChannels; ++i) {
      layer.settings[i] = DefaultSetting(type);
      layer.weights[i] = 100;
      const bool copied =
          type == kLayer16
              ? CopyChannel(layer.src16[i], static_cast<const uint16_t*>(images[i]), width, height, 1, transpose)
              : CopyChannel(layer.src8[i], static_cast<const uint8_t*>(images[i]), width, height,
                            type == kLayerRgb ? 3 : 1, transpose);
      // A failed copy is turned into bad_alloc so that one handler empties the layer for every
      // kind of failure.
      if (!copied) throw std::bad_alloc();
      if (type == kLayerPalette8) {
        layer.palettes[i] = GreyPalette();
        // The grey ramp is made first and is then overwritten by the caller's table when one is
        // given; that table must hold 256 entries.
        if (palettes && palettes[i]) std::memcpy(layer.palettes[i].get(), palettes[i], 256 * sizeof(RgbQuad));
      }
    }
  } catch (const std::bad_alloc&) {
    layer.EmptyLayer(false);
    return false;
  }
  layer.nChannels = nChannels;
  // A transposed load swaps the stored width and height.
  layer.iWidth = transpose ? height : width;
  layer.iHeight = transpose ? width : height;
  layer.iType = type;
  return true;
}

bool LayerTransform::IsActive() const {
  // Each component gets a tolerance of 0.001, so tiny float noise from the widget does not count
  // as a transform.
  return std::fabs(fShiftX) > 0.001f || std::fabs(fShiftY) > 0.001f || std::fabs(fAngle) > 0.001f ||
         std::fabs(fScaleX - 1) > 0.001f || std::fabs(fScaleY - 1) > 0.001f;
}
