// BlendLayers: the display bytes of layer mode, one channel of one layer or the weighted colour blend of
// every channel of both layers.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "display/model/display_window.h"
#include "display/model/image_pane_model.h"
#include "formats/colour_map.h"
#include "platform/float_convert.h"
#include "platform/qt/colorref.h"

namespace {

using display_window::Cut;

// One weighted palette colour per display byte: blue, green, red, each entry x share.
using WeightedPalette = std::array<std::array<float, 3>, 256>;

std::array<RgbQuad, 256> BlendPalette(const ChannelSetting& s, ColorScaleType type) {
  ColorMapParameters p;
  p.type = type;
  p.low = s.iPaletteLow;
  p.high = s.iPaletteHigh;
  p.count = 256;
  p.c1 = DefaultContrastLow(256);
  p.c2 = DefaultContrastHigh(256);
  p.gamma = 1.0f;
  const auto tint = static_cast<platform::ColorRef>(s.iTint);
  p.custom = RgbQuad{platform::BlueOf(tint), platform::GreenOf(tint), platform::RedOf(tint), 0};
  std::array<RgbQuad, 256> table{};
  FillColorMap(p, table.data());
  return table;
}

// The display byte of every sample value of a channel: 65536 entries for 16-bit channels, 256 for bytes.
std::vector<uint8_t> ChannelTable(const ImageLayer& layer, int32_t channel, int32_t gamma) {
  const ChannelSetting& s = layer.settings[channel];
  if (layer.src16[channel].m_rows) return display_window::WindowTable16(s.iLow, s.iHigh, gamma, Cut::kRound);
  std::vector<uint8_t> table(256);
  if (s.iHigh < 255 || s.iLow > 0)
    display_window::FillWindowTable(table.data(), 256, s.iLow, s.iHigh, 50, Cut::kRound);
  else
    for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(i);
  return table;
}

// Calls f(row, x, byte) for every pixel of a grey channel, the byte through `table`.
template <class F>
void ForChannelBytes(const ImageLayer& layer, int32_t channel, const std::vector<uint8_t>& table, F f) {
  const bool sixteen = layer.src16[channel].m_rows != nullptr;
  for (int32_t r = 0; r < layer.iHeight; ++r) {
    if (sixteen) {
      const uint16_t* in = layer.src16[channel].m_rows[r];
      for (int32_t x = 0; x < layer.iWidth; ++x) f(r, x, table[in[x]]);
    } else {
      const uint8_t* in = layer.src8[channel].m_rows[r];
      for (int32_t x = 0; x < layer.iWidth; ++x) f(r, x, table[in[x]]);
    }
  }
}

bool SharesOneColorMap(const ImageLayer& a, const ImageLayer& b) {
  bool first = true;
  int32_t code = 0;
  for (const ImageLayer* layer : {&a, &b}) {
    if (layer->iType == kLayerRgb) continue;
    for (int32_t i = 0; i < layer->nChannels; ++i) {
      if (!first && layer->settings[i].iColorMap != code) return false;
      code = layer->settings[i].iColorMap;
      first = false;
    }
  }
  return true;
}

int32_t TotalWeight(const ImageLayer& a, const ImageLayer& b) {
  int64_t total = 0;
  for (const ImageLayer* layer : {&a, &b})
    for (int32_t i = 0; i < layer->nChannels; ++i) total += layer->weights[i];
  return int32_t(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

}  // namespace

bool ImagePaneModel::BitmapMatches(const ImageLayer& layer, int32_t bitCount) const {
  const BitmapInfoHeader* h = dib.Header();
  const ISize size = dib.GetDimensions();
  return h && h->biBitCount == bitCount && size.cx == layer.iWidth && size.cy == layer.iHeight;
}

bool ImagePaneModel::BlendLayers(int32_t layer, int32_t channel, float* scale, int32_t blendType, uint16_t low,
                                 uint16_t high, int32_t gamma, const LayerTransform* xform, const int32_t* centre) {
  if (!bLayerMode) return false;
  const int32_t shown = layer >= 0 && layer <= 2 ? layer : SelectedLayer(iLayerSelection);
  int32_t effectiveChannel = 0;
  if (shown == 0 || shown == 1) {
    effectiveChannel = channel < 0 ? SelectedChannel(iLayerSelection) : channel;
    if (channel >= 0 && channel >= Layer(shown == 1).nChannels) return false;
  }
  if (shown <= 2 && effectiveChannel <= 7) iLayerSelection = MakeLayerSelection(shown, effectiveChannel);
  if (centre) {
    targetXform = LayerTransform{};
    std::copy(centre, centre + 5, centreRecord.begin());
  }
  if (xform && shown == 0) targetXform = *xform;
  if ((shown == 0 || shown == 1) && low < high && gamma >= 1 && gamma <= 99)
    SetChannelRange(low, high, 0, 0, effectiveChannel + 1, gamma, shown == 1, nullptr);
  if (dib.Pixels() == nullptr) return false;
  try {
    if (shown == 2) return scale != nullptr && ComposeBlend(scale, blendType, gamma);
    return ShowSingleLayer(shown, effectiveChannel, gamma);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ImagePaneModel::ShowSingleLayer(int32_t shown, int32_t channel, int32_t gamma) {
  const ImageLayer& source = Layer(shown == 1);
  if (!source.IsLoaded() || channel >= source.nChannels) return false;
  const int32_t bpp = source.BytesPerPixel();
  if (!BitmapMatches(source, bpp == 3 ? 24 : 8)) return false;
  fPixelSizeX = fPixelSizeZ = source.fPixelSizeX;
  fPixelSizeY = source.fPixelSizeY;
  CImg8 bitmap = BitmapRows(bpp);
  if (bpp == 3) {
    for (int32_t r = 0; r < bitmap.m_height; ++r)
      std::memcpy(bitmap.m_rows[r], source.src8[channel].m_rows[r], size_t(bitmap.m_width));
  } else {
    const std::vector<uint8_t> table = ChannelTable(source, channel, gamma);
    ForChannelBytes(source, channel, table, [&](int32_t r, int32_t x, uint8_t b) { bitmap.m_rows[r][x] = b; });
  }
  if (shown == 0 && targetXform.IsActive()) {
    bool ok = false;
    const LayerTransform& t = targetXform;
    bitmap.TransformImage(ok, t.fAngle, t.fShiftX, t.fShiftY, t.fScaleX, t.fScaleY, bBilinear, uint8_t(bpp), 1.0f,
                          nullptr, false, nullptr);
  }
  return true;
}

bool ImagePaneModel::ComposeBlend(float* scale, int32_t blendType, int32_t gamma) {
  if (!target.IsLoaded() || !reference.IsLoaded()) return false;
  if (!BitmapMatches(target, 24) || !BitmapMatches(reference, 24)) return false;
  const int32_t total = TotalWeight(target, reference);
  if (total < 1) return false;
  const bool share = SharesOneColorMap(target, reference);
  const bool anyRgb = target.iType == kLayerRgb || reference.iType == kLayerRgb;
  const int32_t W = target.iWidth, H = target.iHeight;

  const bool planes = blendType == 2;
  CImgF accumulation(3 * W, H, 4);
  CImgF targetPlane, referencePlane;
  if (planes) {
    targetPlane = CImgF(W, H, 4);
    referencePlane = CImgF(W, H, 4);
    if (targetPlane.IsEmpty() || referencePlane.IsEmpty()) return false;
  }
  if (accumulation.IsEmpty()) return false;

  for (const bool isReference : {false, true}) {
    const ImageLayer& layer = isReference ? reference : target;
    CImgF& plane = isReference ? referencePlane : targetPlane;
    for (int32_t c = 0; c < layer.nChannels; ++c) {
      if (layer.weights[c] < 1) continue;
      const float weight = float(layer.weights[c]) / float(total);
      if (layer.iType == kLayerRgb) {
        for (int32_t r = 0; r < H; ++r) {
          const uint8_t* in = layer.src8[c].m_rows[r];
          float* acc = accumulation.m_rows[r];
          for (int32_t x = 0; x < 3 * W; ++x) acc[x] += float(in[x]) * weight;
        }
        continue;
      }
      const std::vector<uint8_t> table = ChannelTable(layer, c, gamma);
      if (planes) {
        ForChannelBytes(layer, c, table, [&](int32_t r, int32_t x, uint8_t b) { plane.m_rows[r][x] = float(b) * weight; });
        continue;
      }
      const ColorScaleType type = anyRgb ? kColorMapGrey
                                  : blendType == 0 ? (share ? kColorMapCustom : layer.settings[c].iColorMap)
                                                   : (isReference ? 1 : kColorMapGrey);
      const std::array<RgbQuad, 256> palette = BlendPalette(layer.settings[c], type);
      WeightedPalette weighted;
      for (size_t i = 0; i < 256; ++i)
        weighted[i] = {float(palette[i].blue) * weight, float(palette[i].green) * weight, float(palette[i].red) * weight};
      ForChannelBytes(layer, c, table, [&](int32_t r, int32_t x, uint8_t b) {
        float* acc = accumulation.m_rows[r] + 3 * size_t(x);
        acc[0] += weighted[b][0];
        acc[1] += weighted[b][1];
        acc[2] += weighted[b][2];
      });
    }
    if (!isReference && targetXform.IsActive()) {
      const FPoint centre{float(W - 1) / 2 + std::bit_cast<float>(centreRecord[0]),
                          float(H - 1) / 2 + std::bit_cast<float>(centreRecord[1])};
      const LayerTransform& t = targetXform;
      bool ok = false;
      (planes ? targetPlane : accumulation)
          .TransformImage(ok, t.fAngle, t.fShiftX, t.fShiftY, t.fScaleX, t.fScaleY, bBilinear, uint8_t(planes ? 1 : 3),
                          1.0f, &centre, false, nullptr);
    }
  }

  CImg8 bitmap = BitmapRows(3);
  if (planes) {
    for (int32_t r = 0; r < H; ++r) {
      uint8_t* out = bitmap.m_rows[r];
      for (int32_t x = 0; x < W; ++x)
        PolarToRgb(&out[3 * x + 2], &out[3 * x + 1], &out[3 * x], referencePlane.m_rows[r][x] / 255.0f,
                   targetPlane.m_rows[r][x] / 255.0f);
    }
    fBlendScale = *scale;
  } else {
    float factor = 0;
    const bool automatic = *scale < 1e-6f;
    if (automatic) {
      float brightest = 0;
      for (int32_t r = 0; r < H; ++r)
        for (int32_t x = 0; x < 3 * W; ++x) brightest = std::max(brightest, accumulation.m_rows[r][x]);
      factor = brightest > 0 ? 255.0f / brightest : 1.0f;
      *scale = factor;
    } else {
      factor = anyRgb ? 1.0f : (share && blendType == 0 ? 2.0f : *scale);
    }
    for (int32_t r = 0; r < H; ++r) {
      const float* acc = accumulation.m_rows[r];
      uint8_t* out = bitmap.m_rows[r];
      for (int32_t x = 0; x < 3 * W; ++x)
        out[x] = uint8_t(std::min(255, platform::FloatToInt<int32_t>(factor * acc[x] + 0.5f)));
    }
    fBlendScale = automatic ? factor : *scale;
  }
  iBlendType = blendType;
  fPixelSizeX = fPixelSizeZ = reference.fPixelSizeX;
  fPixelSizeY = reference.fPixelSizeY;
  return true;
}
