// Combining the layers of one slice into a 24-bit blue-green-red image.
//
// Without a primary the secondaries add up, each scaled by its weight / 255. "Overlay" with a primary is
// a weighted mean of the coloured layers in which the mean secondary weight acts as a gain. "Regulate"
// lets the primary's brightness (squared) scale the secondaries, and can record per-layer masks.
#include <algorithm>
#include <cstring>

#include "platform/float_convert.h"
#include "registration/engine/overlay_setup.h"

namespace {

constexpr uint32_t kPrimaryColour = 0x00FFFFFF;  // the primary is drawn in white

int ColourByte(uint32_t colour, int c) { return int((colour >> (8 * c)) & 0xFF); }

uint8_t RoundedByte(float acc) { return uint8_t(std::min(255, platform::FloatToInt<int32_t>(acc + 0.5f))); }

struct Layers {
  const OverlaySetup& o;
  const uint8_t* values;  // n per pixel
  const uint32_t* colours;
  int n;
};

void ComposeWithoutPrimary(const Layers& l, size_t k, uint8_t* out) {
  for (int c = 0; c < 3; ++c) {
    float acc = 0.0f;
    for (int i = 0; i < l.n; ++i) {
      const int v = l.values[k * size_t(l.n) + size_t(i)], w = l.o.Weight[i + 1];
      if (v != 0 && w != 0) acc += float(ColourByte(l.colours[i], c)) * float(v) * (float(w) / 255.0f);
    }
    out[c] = RoundedByte(acc);
  }
}

// The per-layer factors of "Overlay": (w_k / (255 S)) x (S - w_0) / n, the quotient in double.
void OverlayFactors(const OverlaySetup& o, int n, float (&factor)[kOverlayLayers]) {
  int sum = 0;
  for (int k = 0; k <= n; ++k) sum += o.Weight[k];
  const float gain = float(sum - o.Weight[0]) / float(n);
  for (int k = 0; k <= n; ++k)
    factor[k] = sum == 0 ? 0.0f : float(double(o.Weight[k]) / (255.0 * double(sum))) * gain;
}

void ComposeOverlay(const Layers& l, const float (&factor)[kOverlayLayers], int p, size_t k, uint8_t* out) {
  for (int c = 0; c < 3; ++c) {
    float acc = float(ColourByte(kPrimaryColour, c)) * float(p) * factor[0];
    for (int i = 0; i < l.n; ++i) {
      const int v = l.values[k * size_t(l.n) + size_t(i)];
      if (v != 0 && l.o.Weight[i + 1] != 0) acc += float(ColourByte(l.colours[i], c)) * float(v) * factor[i + 1];
    }
    out[c] = RoundedByte(acc);
  }
}

// "Regulate": the secondaries scaled by p^2 / 4096 on top of the primary; masks get min(255, v x Q).
void ComposeRegulate(const Layers& l, int p, size_t k, size_t planeSize, uint8_t* masks, uint8_t* out) {
  const OverlaySetup& o = l.o;
  const float q = float(p * p) / 4096.0f;
  const bool primaryWeighted = o.Weight[0] != 0;
  if (primaryWeighted && p == 0) return;  // black, masks stay 0
  const float share = o.Weight[1] != 0 ? float(o.Weight[0]) / float(o.Weight[1]) : 0.25f;
  for (int c = 0; c < 3; ++c) {
    const int primary = ColourByte(kPrimaryColour, c) * p;
    int32_t acc = primaryWeighted ? platform::FloatToInt<int32_t>(float(primary) * share) : primary / 4;
    for (int i = 0; i < l.n; ++i) {
      const int v = l.values[k * size_t(l.n) + size_t(i)];
      if (v == 0) continue;
      acc = platform::FloatToInt<int32_t>(float(acc) + float(ColourByte(l.colours[i], c)) * float(v) * q);
    }
    out[c] = uint8_t(std::min(255, acc / 256));
  }
  if (!primaryWeighted || !masks) return;
  for (int i = 0; i < l.n; ++i) {
    const int v = l.values[k * size_t(l.n) + size_t(i)];
    if (v != 0) masks[size_t(i) * planeSize + k] = uint8_t(std::min(255, platform::FloatToInt<int32_t>(float(v) * q)));
  }
}

}  // namespace

bool OverlaySetup::ComposeRgb(uint8_t* rgbOut, size_t rgbStride, const uint8_t* layers, const uint8_t* primary,
                              const uint32_t* colourTable, uint8_t* masks) const {
  const int n = NrSecondary;
  const size_t width = PrimaryWidth, height = PrimaryHeight, planeSize = width * height;
  if (n < 1 || n > kMaxOverlaySecondaries || !rgbOut || !layers || !colourTable || rgbStride < 3 * width)
    return false;
  for (size_t v = 0; v < height; ++v) std::memset(rgbOut + v * rgbStride, 0, rgbStride);
  if (masks) std::memset(masks, 0, planeSize * size_t(n));

  const Layers l{*this, layers, colourTable, n};
  const bool withPrimary = primary && PrimaryBytes != 0;
  float factor[kOverlayLayers] = {};
  if (withPrimary && CombineMode != kCombineRegulate) OverlayFactors(*this, n, factor);
  for (size_t v = 0; v < height; ++v) {
    uint8_t* row = rgbOut + v * rgbStride;
    for (size_t u = 0; u < width; ++u) {
      const size_t k = v * width + u;
      uint8_t* out = row + 3 * u;
      if (!withPrimary) ComposeWithoutPrimary(l, k, out);
      else if (CombineMode == kCombineRegulate) ComposeRegulate(l, primary[k], k, planeSize, masks, out);
      else ComposeOverlay(l, factor, primary[k], k, out);
    }
  }
  return true;
}
