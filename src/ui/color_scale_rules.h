// The rules of the colour bar, toolkit-free: the palette codes and their list entries, the geometry
// that places the markers, the hot-marker and drag rules, and the parameters of "update_colorscale".
#pragma once

#include <cstdint>
#include <optional>

#include "formats/colour_map.h"

// List index 0..6 of a palette code ("Original", "Grey", "Color 1", "Color 2", "Black body", "Binary",
// "Gamma"); -1 for an unknown code.
int ColorTypeToIndex(ColorScaleType type);
// The code of list entry `index`, its inverse code when `inverse`; -10 for an index outside 0..6.
ColorScaleType IndexToColorType(int index, bool inverse);
// -1 and every odd positive code.
bool IsInvertedColorType(ColorScaleType type);
// The gamma palettes 20 and 21 carry the third marker.
constexpr bool IsGammaColorType(ColorScaleType type) { return type == 20 || type == 21; }

// The bar inside a client area of width x height with `margin` pixels left and right.
struct ColorScaleGeometry {
  int32_t width = 0;
  int32_t height = 0;
  int32_t margin = 8;

  int32_t BarHeight() const;  // 0.67 of the client height
  // The x of a marker at value v (0..255, fractions allowed for the gamma marker).
  int32_t ValueToX(double v) const;
  // The value under a pointer, 0..255; nothing when the pointer is outside the bar (within 3 pixels of
  // the top or bottom, beside the margins, or a bar too narrow to map to values).
  std::optional<int32_t> ValueAt(int32_t x, int32_t y) const;
  // The value under a pointer x wherever the pointer is (for drags); nothing for a bar too narrow.
  std::optional<int32_t> ValueAtX(int32_t x) const;
};

enum class ColorMarker { kNone, kLow, kHigh, kGamma };

// The value at the gamma marker: `gamma` percent of the way from low to high (integer arithmetic).
int32_t GammaMarkerValue(int32_t low, int32_t high, int32_t gamma);
// The marker a pointer at value v makes hot (without a button held).
ColorMarker HotColorMarker(int32_t v, int32_t low, int32_t high, int32_t gamma, bool gammaType);
// One drag step of the hot marker to v. True when a limit or the gamma changed.
bool DragColorMarker(ColorMarker hot, int32_t v, int32_t& low, int32_t& high, int32_t& gamma);

// "update_colorscale": wParam = code x 1000 + low + 2000, lParam = gamma x 65536 + high (gamma only for
// the gamma codes, else 0).
struct ColorScaleUpdate {
  ColorScaleType code = 0;
  int32_t low = 0;
  int32_t high = 0;
  int32_t gamma = 0;
};
struct MessageWords {
  int32_t wParam = 0;
  int32_t lParam = 0;
};
MessageWords EncodeColorScaleUpdate(const ColorScaleUpdate& update);
ColorScaleUpdate DecodeColorScaleUpdate(int32_t wParam, int32_t lParam);
