/*
 * Converts palette codes to list entries and back through one table of normal/inverse pairs, and
 * maps between pixels on the bar and values 0..255. It decides which marker a pointer value makes
 * hot and moves the low, high or gamma marker one drag step. It also packs and unpacks the update
 * message. The functions share no state: the value that ValueAt or ValueAtX returns is the v that
 * HotColorMarker and DragColorMarker take.
 */
#include "ui/color_scale_rules.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/float_convert.h"

namespace {

struct PaletteEntry {
  ColorScaleType normal;
  ColorScaleType inverse;
};
// Entry i is list index i and holds its normal and inverse code, e.g. code 5 is the inverse of
// entry 2.
constexpr std::array<PaletteEntry, 7> kPalettes{{{-2, -1}, {0, 1}, {2, 5}, {4, 3}, {12, 13}, {6, 11}, {20, 21}}};

}  // namespace

int ColorTypeToIndex(ColorScaleType type) {
  for (size_t i = 0; i < kPalettes.size(); ++i)
    if (kPalettes[i].normal == type || kPalettes[i].inverse == type) return static_cast<int>(i);
  return -1;
}

ColorScaleType IndexToColorType(int index, bool inverse) {
  if (index < 0 || index >= static_cast<int>(kPalettes.size())) return -10;
  return inverse ? kPalettes[index].inverse : kPalettes[index].normal;
}

bool IsInvertedColorType(ColorScaleType type) { return type == -1 || (type > 0 && type % 2 == 1); }

int32_t ColorScaleGeometry::BarHeight() const { return platform::FloatToInt<int32_t>(0.67 * height); }

int32_t ColorScaleGeometry::ValueToX(double v) const {
  // v / 2.55 turns 0..255 into percent of the inner width, e.g. width 216, margin 8: v 255 gives 8
  // + 200 = 208, which is width - margin.
  return platform::FloatToInt<int32_t>(margin + (width - 2 * margin) * (v / 2.55) / 100.0);
}

std::optional<int32_t> ColorScaleGeometry::ValueAtX(int32_t x) const {
  // A bar of 2 x margin + 1 pixels or less has no room for the scale: nothing maps to a value.
  const int32_t span = width - 2 * margin - 1;
  if (span <= 0) return std::nullopt;
  // The clamp keeps a pointer beyond either margin at 0 or 255, so a drag past the ends still
  // gives an end value.
  const int32_t v = platform::FloatToInt<int32_t>((x - margin) * 255.0 / span + 0.5);
  return std::clamp(v, 0, 255);
}

std::optional<int32_t> ColorScaleGeometry::ValueAt(int32_t x, int32_t y) const {
  // The right test is inclusive, so x = width - margin, where ValueToX(255) lands, is still on the
  // bar.
  if (y < 3 || y >= height - 3 || x < margin || x > width - margin) return std::nullopt;
  return ValueAtX(x);
}

// Truncating integer division, e.g. low 10, high 250, gamma 33 gives 10 + 7920 / 100 = 89.
int32_t GammaMarkerValue(int32_t low, int32_t high, int32_t gamma) { return low + (high - low) * gamma / 100; }

ColorMarker HotColorMarker(int32_t v, int32_t low, int32_t high, int32_t gamma, bool gammaType) {
  // Gamma is tested first, so it wins where it overlaps a limit; low is tested before high, so low
  // wins where the two limits are within 2 of each other.
  if (gammaType && std::abs(v - GammaMarkerValue(low, high, gamma)) < 3) return ColorMarker::kGamma;
  if (std::abs(v - low) <= 2) return ColorMarker::kLow;
  if (std::abs(v - high) < 3) return ColorMarker::kHigh;
  return ColorMarker::kNone;
}

bool DragColorMarker(ColorMarker hot, int32_t v, int32_t& low, int32_t& high, int32_t& gamma) {
  switch (hot) {
    case ColorMarker::kHigh:
      // The comma expression stores v and then returns true; high must stay above low, and v equal
      // to high reports no change.
      if (low < v && v != high) return high = v, true;
      return false;
    case ColorMarker::kLow:
      if (v < high && v != low) return low = v, true;
      return false;
    case ColorMarker::kGamma: {
      if (!(low < v && v < high)) return false;
      // low < v < high guarantees a positive divisor; e.g. low 0, high 200, v 101 gives 50
      // percent.
      const int32_t g = (v - low) * 100 / (high - low);
      if (g == gamma) return false;
      gamma = g;
      return true;
    }
    case ColorMarker::kNone:
      break;
  }
  return false;
}

MessageWords EncodeColorScaleUpdate(const ColorScaleUpdate& u) {
  const int32_t gamma = IsGammaColorType(u.code) ? u.gamma : 0;
  // E.g. code 4, low 10, high 200 gives wParam 6010 and lParam 200; the + 2000 keeps wParam
  // non-negative down to code -2 (low 10 gives 10).
  return {u.code * 1000 + u.low + 2000, gamma * 65536 + u.high};
}

ColorScaleUpdate DecodeColorScaleUpdate(int32_t wParam, int32_t lParam) {
  // Assumes low 0..999 and high 0..65535; 6010 decodes to code 6 - 2 = 4 and low 10.
  return {wParam / 1000 - 2, wParam % 1000, lParam & 0xFFFF, lParam >> 16};
}
