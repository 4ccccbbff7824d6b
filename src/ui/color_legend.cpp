/*
 * Builds and places the two-dimensional fusion legend. LegendRamp maps a cell index to a grey
 * level, BuildLegend colours all 256 x 256 cells from the two colour tables or the polar map, and
 * PlaceLegendSquare and PlaceAxisLabels give the painting widget the square and its label
 * positions.
 */
#include "ui/color_legend.h"

#include <algorithm>

#include "formats/colour_map.h"
#include "formats/display_bitmap.h"
#include "platform/float_convert.h"

namespace {

constexpr int32_t kCells = 256;

bool HasFullTable(const CDib& dib) { return dib.ColorTable() && dib.GetPaletteSize() == kCells; }

uint8_t BlendChannel(uint8_t a, uint8_t b, float w, float gain) {
  // Weighted mix of the two channel values, scaled by gain, with 0.5 added before conversion;
  // results above 255 are clamped, e.g. 200 and 100 at weight 0.5 and gain 2 give 300, stored as
  // 255.
  const float v = (a * w + b * (1.0f - w)) * gain + 0.5f;
  return static_cast<uint8_t>(std::min(255, platform::FloatToInt<int32_t>(v)));
}

}  // namespace

float LegendRamp(int32_t j, int32_t low, int32_t high, bool truncate) {
  if (j < low) return 0.0f;
  if (j >= high) return 255.0f;
  // Only reached with low <= j < high, so high - low is never zero here; example: low 0, high 100,
  // j 50 give 127.5.
  const float r = 255.0f * static_cast<float>(j - low) / static_cast<float>(high - low);
  return truncate ? static_cast<float>(platform::FloatToInt<int32_t>(r)) : r;
}

bool BuildLegend(CDib& legend, const CDib& reference, const CDib& target, const LegendBlend& blend,
                 std::vector<uint8_t>& polar) {
  const BitmapInfoHeader* header = legend.Header();
  if (!header || header->biBitCount != 24 || header->biWidth != kCells || header->biHeight != kCells ||
      legend.ColorTable() || !HasFullTable(reference) || !HasFullTable(target) || !legend.Pixels())
    return false;
  const RgbQuad* ref = reference.ColorTable();
  const RgbQuad* tar = target.ColorTable();
  const float w = blend.weight;
  if (blend.mode == 2) polar.assign(size_t{3} * kCells * kCells, 0);
  const uint32_t rowBytes = legend.GetRowBytes();
  for (int32_t i = 0; i < kCells; ++i) {
    uint8_t* row = legend.Pixels() + size_t{rowBytes} * i;
    for (int32_t j = 0; j < kCells; ++j) {
      uint8_t* cell = row + 3 * j;
      if (blend.mode == 2) {
        // Column j follows the reference ramp scaled by weight, row i the target ramp scaled by 1
        // - weight.
        const float x = LegendRamp(j, blend.refLow, blend.refHigh, false) / 255.0f * w;
        const float y = (1.0f - w) * LegendRamp(i, blend.tarLow, blend.tarHigh, false) / 255.0f;
        uint8_t* rgb = &polar[3 * (size_t{kCells} * i + j)];
        PolarToRgb(&rgb[0], &rgb[1], &rgb[2], x, y);
        // The scratch picture holds red, green, blue; the bitmap cell takes them as blue, green,
        // red.
        cell[0] = rgb[2], cell[1] = rgb[1], cell[2] = rgb[0];
        continue;
      }
      // The ramp values stay within 0..255, so they index the 256-entry tables that HasFullTable
      // checked.
      const RgbQuad& a = ref[static_cast<int32_t>(LegendRamp(j, blend.refLow, blend.refHigh, true))];
      const RgbQuad& b = tar[static_cast<int32_t>(LegendRamp(i, blend.tarLow, blend.tarHigh, true))];
      cell[0] = BlendChannel(a.blue, b.blue, w, blend.gain);
      cell[1] = BlendChannel(a.green, b.green, w, blend.gain);
      cell[2] = BlendChannel(a.red, b.red, w, blend.gain);
    }
  }
  return true;
}

LegendSquare PlaceLegendSquare(int32_t width, int32_t height, bool verticalLabels, bool horizontalLabels,
                               bool alignRight) {
  LegendSquare s;
  s.left = verticalLabels ? 38 : 4;
  int32_t c = width - s.left - 4;
  int32_t d = horizontalLabels ? height - 28 : height - 8;
  if (d < c) {
    // When the area is wider than high, the extra width goes to the left of the square: all of it
    // when right-aligned, half of it to centre the square; a taller area centres the square
    // vertically instead.
    s.spare = alignRight ? c - d : (c - d) / 2;
    s.left += s.spare;
    c = d;
  } else if (c < d) {
    s.top = (d - c) / 2;
    d = c;
  }
  s.side = std::max(0, d);
  return s;
}

AxisLabels PlaceAxisLabels(const LegendSquare& s, int32_t lowWidth, int32_t highWidth, int32_t nameWidth) {
  constexpr int32_t kGap = 4;
  AxisLabels a;
  a.lowLeft = s.left;
  a.highLeft = s.left + s.side - highWidth;
  a.nameLeft = s.left + s.side / 2;
  const bool clear = a.nameLeft >= a.lowLeft + lowWidth + kGap && a.nameLeft + nameWidth + kGap <= a.highLeft;
  if (!clear) a.nameLeft = s.left - kGap - nameWidth;
  return a;
}
