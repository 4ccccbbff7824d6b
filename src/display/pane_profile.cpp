#include "display/pane_profile.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ui/curve.h"

namespace {

float PixelAspect(const ImagePaneModel& pane) {
  return pane.fPixelSizeX > 1e-6f ? pane.fPixelSizeY / pane.fPixelSizeX : 1.0f;
}

template <class Image>
bool Sample(const Image& image, IPoint p0, IPoint p1, const ImagePaneModel& pane, int32_t valuesPerPixel,
            std::vector<float>& out) {
  const float aspect = PixelAspect(pane);
  int32_t n = 0;
  if (image.IsEmpty() ||
      !image.GetLineProfile(p0, p1, nullptr, pane.iProfileHalfWidth, pane.bBilinear, aspect, &n, valuesPerPixel, -1,
                            nullptr) ||
      n < 1)
    return false;
  out.assign(size_t(n), 0.0f);  // a colour sample is the mean of its three bytes
  return image.GetLineProfile(p0, p1, out.data(), pane.iProfileHalfWidth, pane.bBilinear, aspect, &n, valuesPerPixel,
                              -1, nullptr) != 0;
}

bool StoreCurve(CCurve& curve, const std::vector<float>& values) {
  const int32_t n = int32_t(values.size());
  if (n < 1 || curve.AllocatePoints(n, false) != 0 || !curve.HasPoints()) return false;
  for (int32_t i = 0; i < n; ++i) {
    curve.pX[i] = float(i);
    curve.pY[i] = values[size_t(i)];
  }
  return true;
}

// A blended channel's samples in display bytes: 16-bit channels, and 8-bit grey channels whose data
// window is neither the full range nor empty, go through that window.
void MapToDataWindow(const ImageLayer& layer, int32_t channel, std::vector<float>& values) {
  const ChannelSetting& s = layer.settings[channel];
  const bool sixteen = layer.src16[channel].m_rows != nullptr;
  const bool full = s.iLow < 1 && s.iHigh > 254, empty = s.iHigh <= s.iLow;
  if (!sixteen && (layer.iType == kLayerRgb || full || empty)) return;
  const float low = float(s.iLow), high = float(s.iHigh);
  for (float& v : values) {
    if (v > high || (v >= high && empty)) v = 255;
    else if (v < low || empty) v = 0;
    else v = (v - low) * 255 / (high - low);
  }
}

// One channel of a layer along the line; the target's channels as the target transform shows them.
bool SampleChannel(const ImagePaneModel& pane, const ImageLayer& layer, int32_t channel, bool transformed, IPoint p0,
                   IPoint p1, std::vector<float>& out) {
  const LayerTransform& t = pane.targetXform;
  const bool move = transformed && t.IsActive();
  bool ok = true;
  if (layer.src16[channel].m_rows) {
    if (!move) return Sample(layer.src16[channel], p0, p1, pane, 1, out);
    CImg16 copy(layer.src16[channel]);
    copy.TransformImage(ok, t.fAngle, t.fShiftX, t.fShiftY, t.fScaleX, t.fScaleY, pane.bBilinear, 1,
                        PixelAspect(pane), nullptr, false, nullptr);
    return ok && Sample(copy, p0, p1, pane, 1, out);
  }
  const int32_t bpp = layer.BytesPerPixel();
  if (!move) return Sample(layer.src8[channel], p0, p1, pane, bpp, out);
  CImg8 copy(layer.src8[channel]);
  copy.TransformImage(ok, t.fAngle, t.fShiftX, t.fShiftY, t.fScaleX, t.fScaleY, pane.bBilinear, uint8_t(bpp),
                      PixelAspect(pane), nullptr, false, nullptr);
  return ok && Sample(copy, p0, p1, pane, bpp, out);
}

// Blend mode: the profile gets the reference layer's first channel, each weighted target channel its
// own curve.
bool SampleBlend(ImagePaneModel& pane, IPoint p0, IPoint p1, std::vector<float>& values) {
  if (!pane.reference.IsLoaded() || !SampleChannel(pane, pane.reference, 0, false, p0, p1, values)) return false;
  MapToDataWindow(pane.reference, 0, values);
  const ImageLayer& target = pane.target;
  for (int32_t c = 0; c < target.nChannels && c < kMaxLayerChannels; ++c) {
    CCurve* curve = pane.pChannelCurves[size_t(c)];
    if (!curve || target.weights[c] <= 0) continue;
    std::vector<float> channel;
    if (!SampleChannel(pane, target, c, true, p0, p1, channel)) continue;
    MapToDataWindow(target, c, channel);
    StoreCurve(*curve, channel);
  }
  return true;
}

float Maximum(const std::vector<float>& v) { return v.empty() ? 0.0f : *std::max_element(v.begin(), v.end()); }

// The comparison image's profile; levelled against the shown one by their maxima when the comparison
// image is not the one shown, so that both curves fill the plot alike.
void SampleComparison(ImagePaneModel& pane, IPoint p0, IPoint p1, std::vector<float>& values) {
  if (!pane.bCompareMode || !pane.pCompareImage || !pane.pCompareCurve) return;
  std::vector<float> compare;
  if (!Sample(*pane.pCompareImage, p0, p1, pane, 1, compare)) return;
  if (!pane.bCompareShown) {
    const float m = Maximum(values), c = Maximum(compare);
    if (c > 1.05f * m && m > 0.005f) {
      for (float& v : values) v *= c / m;
    } else if (m > 1.05f * c && c > 0.005f) {
      for (float& v : compare) v *= m / c;
    }
  }
  StoreCurve(*pane.pCompareCurve, compare);
}

enum class ProfileSource { kBlend, kDisplay, kHeld16, kHeld8 };

// Where the pane's profile samples come from: the layers in blend mode, the display bytes in comparison
// mode, with another layer selected or without a held source, else the held source (16-bit first).
ProfileSource SourceOf(const ImagePaneModel& pane) {
  if (pane.bLayerMode) return SelectedLayer(pane.iLayerSelection) == 2 ? ProfileSource::kBlend : ProfileSource::kDisplay;
  if (pane.bCompareMode || (!pane.pSource16 && !pane.pSource8)) return ProfileSource::kDisplay;
  return pane.pSource16 ? ProfileSource::kHeld16 : ProfileSource::kHeld8;
}

}  // namespace

void ProfileValueRange(const ImagePaneModel& pane, float& low, float& high) {
  const ProfileSource source = SourceOf(pane);
  low = 0;
  high = source == ProfileSource::kHeld16 ? 65535.0f : 255.0f;
  if (source != ProfileSource::kHeld16 && source != ProfileSource::kHeld8) return;
  if (!pane.bValueMapping) return;
  low = pane.fValueOffset;
  high = high * pane.fValueSlope + pane.fValueOffset;
  if (high < low) std::swap(low, high);  // inverted images map with a negative slope
}

bool UpdatePaneProfile(ImagePaneModel& pane, IPoint p0, IPoint p1, CCurve* curve) {
  CCurve* target = curve ? curve : pane.pProfileCurve;
  if (!target) return false;
  target->FreePoints();
  if (pane.pCompareCurve) pane.pCompareCurve->FreePoints();
  for (CCurve* c : pane.pChannelCurves)
    if (c) c->FreePoints();
  if (!pane.GetImageSize(nullptr)) return false;
  std::vector<float> values;
  const ProfileSource source = SourceOf(pane);
  bool ok = false;
  const bool held = source == ProfileSource::kHeld16 || source == ProfileSource::kHeld8;
  if (source == ProfileSource::kBlend) {
    ok = SampleBlend(pane, p0, p1, values);
  } else if (source == ProfileSource::kDisplay) {
    const int32_t bpp = pane.BitmapBytesPerPixel();
    ok = Sample(pane.BitmapRows(bpp), p0, p1, pane, bpp, values);
  } else if (source == ProfileSource::kHeld16) {
    ok = Sample(*pane.pSource16, p0, p1, pane, 1, values);
  } else {
    ok = Sample(*pane.pSource8, p0, p1, pane, 1, values);
  }
  if (!ok || values.empty()) return false;
  if (held && pane.bValueMapping)
    for (float& v : values) v = v * pane.fValueSlope + pane.fValueOffset;
  if (!pane.bLayerMode) SampleComparison(pane, p0, p1, values);
  return StoreCurve(*target, values);
}
