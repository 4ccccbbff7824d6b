// The colour tables of the display bitmap: the 256-entry colour-map table of 6-bit values, the rule that
// turns a display window, contrast points and a colour-map type into the colour of every table entry,
// and the colour rule of the two-dimensional colour legend.
#pragma once

#include <array>
#include <cstdint>

#include "formats/bitmap_info.h"

// How a colour table is built from the window (see FillColorMap). Types -10 and below stand for "keep
// the current type" where an operation takes a type argument.
using ColorScaleType = int32_t;

inline constexpr ColorScaleType kColorMapSaved = -2;         // the saved colours as they are
inline constexpr ColorScaleType kColorMapSavedInverse = -1;  // their complement
inline constexpr ColorScaleType kColorMapGrey = 0;
inline constexpr ColorScaleType kColorMapCustom = 18;        // black to the custom colour
inline constexpr ColorScaleType kColorMapCustomInverse = 19;
inline constexpr ColorScaleType kColorMapGamma = 20;         // grey through the gamma curve
inline constexpr ColorScaleType kColorMapGammaInverse = 21;
inline constexpr ColorScaleType kKeepColorMapType = -10;     // this and below: keep the current type

// One entry of kColorMapTable: blue, green and red divided by 4 (0..63).
struct ColorMapTriple {
  uint8_t t0 = 0;
  uint8_t t1 = 0;
  uint8_t t2 = 0;
};

extern const std::array<ColorMapTriple, 256> kColorMapTable;

// Everything a colour table depends on.
struct ColorMapParameters {
  ColorScaleType type = kColorMapGrey;
  int32_t low = 0;   // the display window: low maps to the first colour ...
  int32_t high = 255;  // ... and high to the last
  int32_t c1 = 0;    // contrast points: the slope and centre of the mapping from window to colour index
  int32_t c2 = 0;
  int32_t count = 0;  // entries in the table
  float gamma = 1.0f;
  bool plainIndex = false;      // types 20 and 21 ignore window and gamma
  RgbQuad custom{255, 255, 255, 0};  // the colour of types 18 and 19
  const RgbQuad* saved = nullptr;    // `count` saved colours for types -2 and -1, or null
};

// Default contrast points of a table of `count` entries: the mapping from window position to colour
// index then runs from the first to the last entry.
constexpr int32_t DefaultContrastLow(int32_t count) noexcept { return count / 2 - 1; }
constexpr int32_t DefaultContrastHigh(int32_t count) noexcept { return count / 2 + count - 1; }

// Colour index B (0..count-1) of table entry i under the window and contrast points. A window of no
// width is a step: entries up to low give index 0, those above it the last index; contrast points that
// make the slope infinite step in the same way at the centre.
int32_t ColorMapIndex(const ColorMapParameters& p, int32_t i) noexcept;

// Fills entries 0..count-1 of `table` by the type. Types 14 to 17 and unknown types leave the entries
// as they are; types 18 and 19 keep each entry's reserved byte, all others set it to 0.
void FillColorMap(const ColorMapParameters& p, RgbQuad* table) noexcept;

// The colour of the two-dimensional legend at (x, y), both limited to 0..1: the angle sweeps the whole
// hue circle over the quarter circle, the distance from the origin is the value, saturation is full.
bool PolarToRgb(uint8_t* red, uint8_t* green, uint8_t* blue, float x, float y) noexcept;
