// BlendLayers: the display bytes of layer mode, one channel of one layer or the weighted colour blend of
// every channel of both layers.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "display/model/display_window.h"
#include "display/model/image_pane_model.h"
#include "display/model/row_bands.h"
#include "formats/colour_map.h"
#include "platform/colorref.h"
#include "platform/float_convert.h"

namespace {

using display_window::Cut;

// One weighted palette colour per display byte: blue, green, red, each entry x share.
using WeightedPalette = std::array<std::array<float, 3>, 256>;

// Builds the 256-entry colour map of the given type over the channel's palette range, using the
// default contrast for 256 entries and gamma 1. The channel's tint, stored as a ColorRef, becomes
// the custom colour.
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
  // A 16-bit channel gets the full window table with the requested gamma and rounding.
  if (layer.src16[channel].m_rows) return display_window::WindowTable16(s.iLow, s.iHigh, gamma, Cut::kRound);
  std::vector<uint8_t> table(256);
  // An 8-bit channel is windowed only when its window is narrower than 0..255, and always linearly
  // (gamma 50). For example, low 0, high 127 maps 64 to 64 x 255/127 + 0.5 = 129.004, cut to 129.
  // A full window gives the identity table.
  if (s.iHigh < 255 || s.iLow > 0)
    display_window::FillWindowTable(table.data(), 256, s.iLow, s.iHigh, 50, Cut::kRound);
  else
    for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(i);
  return table;
}

// Calls f(row, x, byte) for every pixel of a grey channel, the byte through `table`.
template <class F>
void ForChannelBytes(const ImageLayer& layer, int32_t channel, const std::vector<uint8_t>& table, F f) {
  // The table is indexed by raw samples, so it must hold 65536 entries for 16-bit rows and 256 for
  // 8-bit rows, as ChannelTable makes them.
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

// True when every non-RGB channel of both layers has the same iColorMap. RGB layers are skipped,
// and with no grey channel at all the answer is true.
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

// What one weighted channel adds to the blend.
struct ChannelPass {
  const ImageLayer* layer = nullptr;
  int32_t channel = 0;
  // For example, weights 100, 100 and 50 give a total of 250 and shares 0.4, 0.4 and 0.2.
  float share = 0;              // weight / total weight
  std::vector<uint8_t> table;   // sample -> display byte (grey channels)
  WeightedPalette weighted{};   // display byte -> colour x share
};

// The sums of one row: blue, green, red per pixel, and the two planes of blend type 2.
struct BlendRow {
  // colour holds blue, green and red for each pixel (3 x width floats); each plane holds one float
  // per pixel.
  explicit BlendRow(int32_t width) : colour(3 * size_t(width)), targetPlane(size_t(width)), referencePlane(size_t(width)) {}

  // Row r of the blend: the target channels in order (or the transformed target row), then the
  // reference channels, accumulated in single precision as the channels come.
  void Sum(const std::vector<ChannelPass>& targetPasses, const std::vector<ChannelPass>& referencePasses, int32_t r,
           bool planes, const float* const* transformedTarget) {
    // Row objects are reused for every row of a band, so all sums start again from zero.
    std::fill(colour.begin(), colour.end(), 0.0f);
    std::fill(targetPlane.begin(), targetPlane.end(), 0.0f);
    std::fill(referencePlane.begin(), referencePlane.end(), 0.0f);
    if (transformedTarget) {
      std::vector<float>& sum = planes ? targetPlane : colour;
      // A transformed target row stands in for all the target channels: it is copied into the
      // target plane or the colour sums and nothing is added on top of it.
      std::copy(transformedTarget[r], transformedTarget[r] + sum.size(), sum.begin());
    } else {
      for (const ChannelPass& p : targetPasses) Add(p, r, planes, targetPlane);
    }
    for (const ChannelPass& p : referencePasses) Add(p, r, planes, referencePlane);
  }

  void Add(const ChannelPass& p, int32_t r, bool planes, std::vector<float>& plane) {
    const ImageLayer& layer = *p.layer;
    const size_t W = plane.size();
    // An RGB channel adds its three bytes per pixel times its share straight into the colour sums,
    // whatever the blend type.
    if (layer.iType == kLayerRgb) {
      const uint8_t* in = layer.src8[p.channel].m_rows[r];
      for (size_t x = 0; x < 3 * W; ++x) colour[x] += float(in[x]) * p.share;
      return;
    }
    const uint8_t* table = p.table.data();
    auto each = [&](auto sample) {
      if (planes) {
        for (size_t x = 0; x < W; ++x) plane[x] = float(table[sample(x)]) * p.share;
        return;
      }
      float* acc = colour.data();
      for (size_t x = 0; x < W; ++x, acc += 3) {
        // In colour mode the display byte picks the pre-weighted palette entry, so each pixel
        // costs three additions and no multiplication.
        const std::array<float, 3>& add = p.weighted[table[sample(x)]];
        acc[0] += add[0];
        acc[1] += add[1];
        acc[2] += add[2];
      }
    };
    if (layer.src16[p.channel].m_rows) {
      const uint16_t* in = layer.src16[p.channel].m_rows[r];
      each([in](size_t x) { return in[x]; });
    } else {
      const uint8_t* in = layer.src8[p.channel].m_rows[r];
      each([in](size_t x) { return in[x]; });
    }
  }

  std::vector<float> colour;
  std::vector<float> targetPlane;
  std::vector<float> referencePlane;
};

int32_t TotalWeight(const ImageLayer& a, const ImageLayer& b) {
  // Sums in 64 bits and clamps, so many large weights cannot wrap around to a small or negative
  // total.
  int64_t total = 0;
  for (const ImageLayer* layer : {&a, &b})
    for (int32_t i = 0; i < layer->nChannels; ++i) total += layer->weights[i];
  return int32_t(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

}  // namespace

bool ImagePaneModel::BitmapMatches(const ImageLayer& layer, int32_t bitCount) const {
  const BitmapInfoHeader* h = dib.Header();
  const ISize size = dib.GetDimensions();
  // The bitmap must already exist with the layer's width, height and bit depth; nothing here
  // resizes it.
  return h && h->biBitCount == bitCount && size.cx == layer.iWidth && size.cy == layer.iHeight;
}

bool ImagePaneModel::BlendLayers(int32_t layer, int32_t channel, float* scale, int32_t blendType, uint16_t low,
                                 uint16_t high, int32_t gamma, const LayerTransform* xform, const int32_t* centre) {
  if (!bLayerMode) return false;
  // A layer outside 0..2 means the layer of the current selection; a negative channel means its
  // channel.
  const int32_t shown = layer >= 0 && layer <= 2 ? layer : SelectedLayer(iLayerSelection);
  int32_t effectiveChannel = 0;
  if (shown == 0 || shown == 1) {
    effectiveChannel = channel < 0 ? SelectedChannel(iLayerSelection) : channel;
    // Only an explicitly given channel is checked here; a channel taken from the selection is
    // checked in ShowSingleLayer.
    if (channel >= 0 && channel >= Layer(shown == 1).nChannels) return false;
  }
  // The selection is updated before the bitmap is checked, so it changes even when nothing can be
  // drawn.
  if (shown <= 2 && effectiveChannel <= 7) iLayerSelection = MakeLayerSelection(shown, effectiveChannel);
  // A centre record resets the target transform and stores five words. A given xform, applied
  // next, then wins for the target.
  if (centre) {
    targetXform = LayerTransform{};
    std::copy(centre, centre + 5, centreRecord.begin());
  }
  if (xform && shown == 0) targetXform = *xform;
  // Only a proper window (low < high) with a gamma of 1..99 for layer 0 or 1 is passed to
  // SetChannelRange.
  if ((shown == 0 || shown == 1) && low < high && gamma >= 1 && gamma <= 99)
    SetChannelRange(low, high, 0, 0, effectiveChannel + 1, gamma, shown == 1, nullptr);
  if (dib.Pixels() == nullptr) return false;
  try {
    // The blend reads and writes *scale, so it needs the pointer. bad_alloc from the tables and
    // row buffers below becomes false.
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
  // An RGB layer needs a 24-bit bitmap and a grey layer an 8-bit one, both of the layer's size.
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
  // Only the target layer is drawn with its transform; the reference is always shown as loaded.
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
  // Both layers must match the 24-bit bitmap, so they share one size, and W and H are taken from
  // the target.
  if (!BitmapMatches(target, 24) || !BitmapMatches(reference, 24)) return false;
  const int32_t total = TotalWeight(target, reference);
  if (total < 1) return false;
  const bool share = SharesOneColorMap(target, reference);
  const bool anyRgb = target.iType == kLayerRgb || reference.iType == kLayerRgb;
  const bool planes = blendType == 2;
  const int32_t W = target.iWidth, H = target.iHeight;

  // What every weighted channel adds, prepared once: its table and its palette times its share.
  std::vector<ChannelPass> targetPasses, referencePasses;
  for (const bool isReference : {false, true}) {
    const ImageLayer& layer = isReference ? reference : target;
    for (int32_t c = 0; c < layer.nChannels; ++c) {
      // Channels with a weight below 1 add nothing and get no pass.
      if (layer.weights[c] < 1) continue;
      ChannelPass pass;
      pass.layer = &layer;
      pass.channel = c;
      pass.share = float(layer.weights[c]) / float(total);
      if (layer.iType != kLayerRgb) {
        pass.table = ChannelTable(layer, c, gamma);
        // If either layer is RGB, every palette is grey. Blend type 0 uses the tint (custom map)
        // when all channels share one map, and each channel's own map otherwise. Other blend types
        // use map 1 for the reference and grey for the target.
        const ColorScaleType type = anyRgb ? kColorMapGrey
                                    : blendType == 0 ? (share ? kColorMapCustom : layer.settings[c].iColorMap)
                                                     : (isReference ? 1 : kColorMapGrey);
        const std::array<RgbQuad, 256> palette = BlendPalette(layer.settings[c], type);
        for (size_t i = 0; i < 256; ++i)
          pass.weighted[i] = {float(palette[i].blue) * pass.share, float(palette[i].green) * pass.share,
                              float(palette[i].red) * pass.share};
      }
      (isReference ? referencePasses : targetPasses).push_back(std::move(pass));
    }
  }

  const int32_t bands = row_bands::BandCount(H, W);
  // The target's contribution, transformed before the reference is added when the transform is active.
  CImgF transformed;
  if (targetXform.IsActive()) {
    transformed = CImgF((planes ? 1 : 3) * W, H, 4);
    if (transformed.IsEmpty()) return false;
    // One BlendRow per band, so no two bands write the same row buffer.
    std::vector<BlendRow> rows(static_cast<size_t>(bands), BlendRow{W});
    row_bands::ForRowBands(H, bands, [&](int32_t band, int32_t first, int32_t end) {
      for (int32_t r = first; r < end; ++r) {
        rows[size_t(band)].Sum(targetPasses, {}, r, planes, nullptr);
        const std::vector<float>& sum = planes ? rows[size_t(band)].targetPlane : rows[size_t(band)].colour;
        std::copy(sum.begin(), sum.end(), transformed.m_rows[r]);
      }
    });
    // The rotation centre is the image centre plus the offset held as float bits in the first two
    // record words. For example, W 512 gives 255.5 plus the x offset.
    const FPoint centre{float(W - 1) / 2 + std::bit_cast<float>(centreRecord[0]),
                        float(H - 1) / 2 + std::bit_cast<float>(centreRecord[1])};
    const LayerTransform& t = targetXform;
    bool ok = false;
    transformed.TransformImage(ok, t.fAngle, t.fShiftX, t.fShiftY, t.fScaleX, t.fScaleY, bBilinear,
                               uint8_t(planes ? 1 : 3), 1.0f, &centre, false, nullptr);
  }
  // Without an active transform this is null, and Sum adds the target passes directly.
  const float* const* targetRows = transformed.IsEmpty() ? nullptr : transformed.m_rows;

  // Every row's sums are made from the layers again in each pass, so that no accumulation of the whole
  // image is needed; the sums of a row do not depend on the band that makes them.
  std::vector<BlendRow> rows(static_cast<size_t>(bands), BlendRow{W});
  float factor = 1.0f;
  // Automatic scaling needs a whole first pass: the largest summed component sets factor = 255 /
  // most, and the result is written back through scale. For example, most 510 gives 0.5.
  const bool automatic = !planes && *scale < 1e-6f;
  if (automatic) {
    std::vector<float> brightest(size_t(bands), 0.0f);
    row_bands::ForRowBands(H, bands, [&](int32_t band, int32_t first, int32_t end) {
      BlendRow& row = rows[size_t(band)];
      for (int32_t r = first; r < end; ++r) {
        row.Sum(targetPasses, referencePasses, r, false, targetRows);
        for (const float v : row.colour) brightest[size_t(band)] = std::max(brightest[size_t(band)], v);
      }
    });
    const float most = *std::max_element(brightest.begin(), brightest.end());
    factor = most > 0 ? 255.0f / most : 1.0f;
    *scale = factor;
  } else if (!planes) {
    // Without automatic scaling, an RGB layer uses 1, a shared map with blend type 0 uses 2, and
    // otherwise the caller's scale is used.
    factor = anyRgb ? 1.0f : (share && blendType == 0 ? 2.0f : *scale);
  }

  CImg8 bitmap = BitmapRows(3);
  row_bands::ForRowBands(H, bands, [&](int32_t band, int32_t first, int32_t end) {
    BlendRow& row = rows[size_t(band)];
    for (int32_t r = first; r < end; ++r) {
      row.Sum(targetPasses, referencePasses, r, planes, targetRows);
      uint8_t* out = bitmap.m_rows[r];
      if (planes) {
        // In plane mode each pixel's three bytes come from PolarToRgb, with the reference and
        // target planes scaled to 0..1.
        for (int32_t x = 0; x < W; ++x)
          PolarToRgb(&out[3 * x + 2], &out[3 * x + 1], &out[3 * x], row.referencePlane[size_t(x)] / 255.0f,
                     row.targetPlane[size_t(x)] / 255.0f);
        continue;
      }
      // Rounded and capped at 255. For example, factor 2 and a sum of 100.3 give 201.1 + 0.5,
      // which cuts to 201.
      for (int32_t x = 0; x < 3 * W; ++x)
        out[x] = uint8_t(std::min(255, platform::FloatToInt<int32_t>(factor * row.colour[size_t(x)] + 0.5f)));
    }
  });
  // In automatic mode the computed factor is recorded; otherwise it is the caller's scale, even
  // when 1 or 2 was used.
  fBlendScale = automatic ? factor : *scale;
  iBlendType = blendType;
  // The blend takes its pixel sizes from the reference, with Z following X.
  fPixelSizeX = fPixelSizeZ = reference.fPixelSizeX;
  fPixelSizeY = reference.fPixelSizeY;
  return true;
}
