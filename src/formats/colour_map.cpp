/*
 * Builds colour tables entry by entry. FillColorMap walks entries 0..count-1, ColorMapIndex turns
 * each entry's position into a colour index B through the window and the contrast points, and
 * Entry picks the colour from B, or from the raw position, by the type: greys, lookups in
 * kColorMapTable, complements, ramps, tangent and gamma curves, or a custom colour scaled by B. A
 * two-entry table is always black then white. PolarToRgb stands apart: it turns a point of the
 * unit square into a fully saturated hue-and-value colour. RgbQuad is filled blue, green, red,
 * reserved throughout.
 */
#include "formats/colour_map.h"

#include <algorithm>
#include <cmath>

#include "platform/float_convert.h"

// Indexed by colour index B, or by 255 - B, in types 2 to 5; FromTable multiplies each value by 4,
// so 63 becomes 252.
const std::array<ColorMapTriple, 256> kColorMapTable = {{
    {0, 0, 0}, {1, 0, 2}, {2, 0, 4}, {3, 0, 6}, {4, 0, 8}, {5, 0, 10}, {6, 0, 12}, {7, 0, 14},
    {8, 0, 16}, {10, 0, 17}, {12, 0, 18}, {14, 0, 19}, {16, 0, 20}, {17, 0, 21}, {18, 0, 22}, {19, 0, 23},
    {20, 0, 24}, {21, 0, 25}, {22, 0, 26}, {23, 0, 27}, {24, 0, 28}, {25, 0, 29}, {26, 0, 29}, {27, 0, 30},
    {28, 0, 30}, {30, 0, 31}, {32, 0, 31}, {34, 0, 32}, {36, 0, 32}, {37, 0, 32}, {38, 0, 33}, {39, 0, 33},
    {40, 0, 34}, {38, 1, 34}, {37, 1, 35}, {35, 2, 35}, {34, 2, 36}, {32, 3, 37}, {30, 4, 38}, {28, 5, 39},
    {26, 6, 40}, {25, 7, 41}, {23, 9, 42}, {22, 11, 43}, {20, 12, 44}, {19, 13, 45}, {18, 15, 46}, {16, 17, 47},
    {15, 18, 48}, {14, 19, 49}, {13, 20, 50}, {12, 21, 51}, {10, 22, 52}, {9, 23, 53}, {7, 25, 54}, {6, 27, 55},
    {5, 28, 56}, {4, 29, 57}, {3, 31, 58}, {2, 32, 59}, {1, 34, 60}, {0, 35, 61}, {0, 36, 62}, {0, 37, 63},
    {0, 38, 63}, {0, 39, 63}, {0, 40, 62}, {0, 41, 62}, {0, 42, 62}, {0, 42, 61}, {0, 43, 61}, {0, 43, 60},
    {0, 44, 60}, {0, 44, 60}, {0, 45, 59}, {0, 45, 59}, {0, 46, 59}, {0, 46, 58}, {0, 47, 58}, {0, 47, 58},
    {0, 48, 58}, {0, 48, 57}, {0, 49, 57}, {0, 49, 57}, {0, 50, 56}, {0, 51, 56}, {0, 52, 56}, {0, 53, 55},
    {0, 54, 54}, {0, 55, 54}, {0, 56, 54}, {0, 57, 53}, {0, 58, 52}, {0, 59, 52}, {0, 60, 51}, {0, 61, 51},
    {0, 62, 50}, {0, 62, 49}, {0, 63, 48}, {0, 63, 46}, {0, 63, 44}, {0, 62, 43}, {0, 61, 41}, {0, 60, 39},
    {0, 60, 38}, {0, 59, 36}, {0, 58, 34}, {0, 57, 32}, {0, 56, 31}, {0, 55, 29}, {0, 54, 28}, {0, 53, 27},
    {0, 52, 25}, {0, 51, 24}, {0, 50, 23}, {0, 49, 22}, {0, 48, 21}, {0, 47, 20}, {0, 46, 19}, {0, 45, 18},
    {0, 44, 18}, {0, 44, 17}, {0, 43, 16}, {0, 43, 15}, {0, 42, 14}, {1, 42, 13}, {2, 41, 12}, {4, 41, 11},
    {5, 40, 10}, {6, 40, 9}, {7, 39, 8}, {8, 39, 7}, {10, 38, 5}, {11, 38, 4}, {12, 37, 3}, {14, 36, 2},
    {15, 35, 1}, {16, 34, 0}, {18, 33, 0}, {19, 32, 0}, {20, 30, 0}, {21, 29, 0}, {22, 27, 1}, {23, 26, 2},
    {25, 25, 3}, {27, 24, 5}, {29, 23, 7}, {31, 21, 8}, {32, 20, 10}, {33, 18, 12}, {34, 17, 13}, {36, 16, 14},
    {38, 15, 15}, {40, 14, 16}, {42, 13, 17}, {44, 12, 18}, {45, 11, 20}, {47, 10, 19}, {49, 9, 18}, {51, 7, 17},
    {52, 5, 15}, {52, 6, 14}, {53, 8, 13}, {53, 9, 12}, {53, 10, 10}, {53, 11, 9}, {54, 13, 8}, {54, 14, 7},
    {54, 15, 5}, {55, 16, 4}, {55, 18, 3}, {55, 19, 2}, {55, 20, 1}, {56, 21, 0}, {56, 22, 0}, {56, 23, 0},
    {56, 23, 0}, {57, 24, 0}, {57, 25, 0}, {57, 26, 0}, {58, 27, 0}, {58, 28, 0}, {59, 29, 0}, {59, 30, 0},
    {59, 30, 0}, {59, 31, 0}, {60, 31, 0}, {60, 32, 0}, {60, 32, 0}, {61, 33, 0}, {62, 34, 0}, {62, 35, 0},
    {63, 36, 0}, {63, 37, 2}, {63, 39, 3}, {63, 41, 4}, {63, 42, 5}, {63, 43, 6}, {63, 44, 7}, {63, 46, 8},
    {63, 48, 10}, {63, 49, 11}, {63, 50, 13}, {63, 51, 14}, {63, 52, 15}, {63, 53, 16}, {63, 54, 18}, {63, 55, 19},
    {63, 57, 20}, {63, 58, 21}, {63, 59, 22}, {63, 60, 23}, {63, 61, 24}, {63, 61, 25}, {63, 61, 26}, {63, 62, 27},
    {63, 62, 28}, {63, 62, 29}, {63, 62, 30}, {63, 62, 30}, {63, 63, 31}, {63, 63, 31}, {63, 63, 32}, {63, 63, 32},
    {63, 63, 32}, {63, 63, 33}, {63, 63, 34}, {63, 63, 35}, {63, 63, 36}, {63, 63, 37}, {63, 63, 39}, {63, 63, 40},
    {63, 63, 42}, {63, 63, 43}, {63, 63, 44}, {63, 63, 46}, {63, 63, 48}, {63, 63, 49}, {63, 63, 50}, {63, 63, 51},
    {63, 63, 53}, {63, 63, 54}, {63, 63, 55}, {63, 63, 56}, {63, 63, 57}, {63, 63, 58}, {63, 63, 59}, {63, 63, 60},
    {63, 63, 60}, {63, 63, 61}, {63, 63, 61}, {63, 63, 62}, {63, 63, 62}, {63, 63, 63}, {63, 63, 63}, {63, 63, 63},
}};

namespace {

// Used by TangentCurve to turn B into an angle.
constexpr double kPi = 3.141592653589793;

// The cast keeps the low eight bits of v (300 would give 44); the reserved byte is always 0.
RgbQuad Grey(int64_t v) noexcept {
  const auto g = static_cast<uint8_t>(v);
  return RgbQuad{g, g, g, 0};
}

// The bitwise not of a byte is 255 minus it, so 10 becomes 245; each channel keeps its place and
// the reserved byte is reset to 0.
RgbQuad Complement(RgbQuad c) noexcept {
  return RgbQuad{static_cast<uint8_t>(~c.blue), static_cast<uint8_t>(~c.green), static_cast<uint8_t>(~c.red), 0};
}

// index must lie in 0..255; t0 goes to the first RgbQuad field, blue.
RgbQuad FromTable(int32_t index) noexcept {
  const ColorMapTriple& t = kColorMapTable[static_cast<size_t>(index)];
  return RgbQuad{static_cast<uint8_t>(4 * t.t0), static_cast<uint8_t>(4 * t.t1), static_cast<uint8_t>(4 * t.t2), 0};
}

// Takes red first but stores blue first, the RgbQuad field order; each value is cut to its low
// byte as in Grey.
RgbQuad FromRgb(int64_t red, int64_t green, int64_t blue) noexcept {
  return RgbQuad{static_cast<uint8_t>(blue), static_cast<uint8_t>(green), static_cast<uint8_t>(red), 0};
}

int64_t Clamp255(int64_t v) noexcept { return std::clamp<int64_t>(v, 0, 255); }

// Types 6 and 11: a warm ramp inside the window, a green one outside.
RgbQuad WindowInsideColour(int64_t i) noexcept { return FromRgb(3 * i / 4 + 60, i / 4, i / 5); }
// Both ramps use the raw position i, not B: the window only decides which ramp an entry gets. For
// i = 100 the inside ramp gives red 135, green 25, blue 20 and the outside one red 0, green 95,
// blue 12.
RgbQuad WindowOutsideColour(int64_t i) noexcept { return FromRgb(0, 3 * i / 4 + 20, i / 8); }

// Types 18 and 19: each channel scaled by B / 255 (the product in single precision).
uint8_t ScaledChannel(int32_t channel, int32_t b) noexcept {
  // The product is formed in float and divided by 255 in double, with 0.5 added before FloatToInt:
  // channel 200 and B 51 give 40.5 going into the conversion.
  const float product = static_cast<float>(channel) * static_cast<float>(b);
  return static_cast<uint8_t>(platform::FloatToInt<int32_t>(static_cast<double>(product) / 255.0 + 0.5));
}

// B is scaled to 0..1, raised to 1/gamma and scaled back: gamma 2 and B 64 give about 127.7, and
// gamma 1 gives B itself.
float GammaCurve(int32_t b, float gamma) noexcept {
  return std::pow(static_cast<float>(b) / 255.0f, 1.0f / gamma) * 255.0f;
}

// Type 8: an S-curve through the middle of the table.
int64_t TangentCurve(int32_t b, int32_t last) noexcept {
  // B turns the angle from -pi/4 to pi/4, so t runs from -1 to 1 and the cube flattens the middle:
  // B 0 gives 0, B = last gives last, and B = last / 2 gives half.
  const double half = last * 0.5;
  const double t = std::tan(b * kPi * 0.5 / last - kPi / 4);
  return platform::FloatToInt<int64_t>((std::pow(t, 3.0) + 1.0) * half);
}

// previous is the entry's current colour: it is returned as it is for types without a case, and it
// supplies the reserved byte of types 18 and 19. B is worked out for every type, also for those
// that use only i.
RgbQuad Entry(const ColorMapParameters& p, int32_t i, RgbQuad previous) noexcept {
  const int32_t last = p.count - 1;
  const int32_t b = ColorMapIndex(p, i);
  // The window test on the raw position, both ends included.
  const bool inside = i >= p.low && i <= p.high;
  switch (p.type) {
    // Without saved colours these two types fall back to a grey ramp of i and its reverse.
    case -2: return p.saved ? RgbQuad{p.saved[i].blue, p.saved[i].green, p.saved[i].red, 0} : Grey(i);
    case -1: return p.saved ? Complement(p.saved[i]) : Grey(255 - i);
    case 0: return Grey(b);
    case 1: return Grey(255 - b);
    case 2: return FromTable(b);
    case 3: return FromTable(255 - b);
    case 4: return Complement(FromTable(255 - b));
    case 5: return Complement(FromTable(b));
    case 6: return inside ? WindowInsideColour(i) : WindowOutsideColour(i);
    // Red steps up every 16 entries while green and blue cycle through 16 steps: i = 37 gives red
    // 32, green 40, blue 80.
    case 7: return FromRgb(16 * (i / 16), 8 * (i % 16), 16 * (i % 16));
    case 8: return Grey(TangentCurve(b, last));
    // The mirror of type 8, running from count - 1 down to 0.
    case 9: return Grey(p.count - 1 - TangentCurve(b, last));
    // A grey ramp of i in which only entry 255 has no green.
    case 10: return FromRgb(i, i == 255 ? 0 : i, i);
    case 11: return inside ? WindowOutsideColour(i) : WindowInsideColour(i);
    // Three thirds of B: red rises until B is 85, green until 170 and blue until 255, so B = 100
    // gives red 255, green 45, blue 0. Type 13 is type 12 read at 255 - B.
    case 12: return FromRgb(std::min<int64_t>(3 * b, 255), Clamp255(3 * b - 255), Clamp255(3 * b - 510));
    case 13: return FromRgb(std::min<int64_t>(765 - 3 * b, 255), Clamp255(510 - 3 * b), Clamp255(255 - 3 * b));
    case kColorMapCustom:
      // Each channel runs from 0 at B = 0 to the custom value at B = 255.
      return RgbQuad{ScaledChannel(p.custom.blue, b), ScaledChannel(p.custom.green, b),
                     ScaledChannel(p.custom.red, b), previous.reserved};
    case kColorMapCustomInverse:
      return RgbQuad{ScaledChannel(255 - p.custom.blue, b), ScaledChannel(255 - p.custom.green, b),
                     ScaledChannel(255 - p.custom.red, b), previous.reserved};
    case kColorMapGamma:
      // With plainIndex the grey is B itself, which ColorMapIndex then derives from i without the
      // window; type 21 gives 255 minus either value.
      return Grey(p.plainIndex ? b : platform::FloatToInt<int64_t>(GammaCurve(b, p.gamma)));
    case kColorMapGammaInverse:
      return Grey(p.plainIndex ? 255 - b : platform::FloatToInt<int64_t>(255.0f - GammaCurve(b, p.gamma)));
    default: return previous;  // 14 to 17 and unknown types leave the entry alone
  }
}

}  // namespace

// u places i across the window (low gives 0, high gives 255). The contrast points then shift and
// scale it: B = (u - (count - c1 - 1)) * half / (2 * count - c2 - 1) + half, converted by
// FloatToInt and clamped to 0..last. With count 256 and the default points 127 and 383, both the
// shift and the divisor are 128, so u = 0 gives 0 and u = 64 gives 63.75 before conversion.
int32_t ColorMapIndex(const ColorMapParameters& p, int32_t i) noexcept {
  const int32_t last = p.count - 1;
  const double half = last * 0.5;
  double u;
  if (p.plainIndex && (p.type == kColorMapGamma || p.type == kColorMapGammaInverse)) {
    u = i;
  } else if (p.low == p.high) {
    // max(last, 0) keeps a count of 0 from giving index -1; the same guard recurs below.
    return i <= p.low ? 0 : std::max(last, 0);
  } else {
    u = (double(i) - double(p.low)) * 255.0 / (double(p.high) - double(p.low));
  }
  const double offset = u - (double(p.count) - double(p.c1) - 1.0);
  const double slope = 2.0 * double(p.count) - double(p.c2) - 1.0;
  // A divisor of 0 turns the mapping into a step at offset 0.
  if (slope == 0) return offset > 0 ? std::max(last, 0) : 0;
  const double b = offset * half / slope + half;
  return static_cast<int32_t>(std::clamp<int64_t>(platform::FloatToInt<int64_t>(b), 0, std::max(last, 0)));
}

// table must hold count entries. Each entry is passed to Entry as its own previous value, so types
// without a case keep the old colours. A count of 0 or below changes nothing.
void FillColorMap(const ColorMapParameters& p, RgbQuad* table) noexcept {
  // The two entries are black then white whatever the type and the window.
  if (p.count == 2) {
    table[0] = RgbQuad{0, 0, 0, 0};
    table[1] = RgbQuad{255, 255, 255, 0};
    return;
  }
  for (int32_t i = 0; i < p.count; ++i) table[i] = Entry(p, i, table[i]);
}

// Both coordinates are clamped first, so only the quarter circle in the first quadrant is reached.
bool PolarToRgb(uint8_t* red, uint8_t* green, uint8_t* blue, float x, float y) noexcept {
  x = std::clamp(x, 0.0f, 1.0f);
  y = std::clamp(y, 0.0f, 1.0f);
  // Four times the angle: the quarter circle covers every hue.
  float hue = std::atan2(y, x) * 180.0f / 3.1415925f * 4.0f;
  while (hue >= 360.0f) hue -= 360.0f;
  while (hue < 0.0f) hue += 360.0f;
  // The distance is the value; the corner (1, 1), at about 1.41, is held at 1.
  const float v = std::clamp(std::sqrt(x * x + y * y), 0.0f, 1.0f);
  // Each 60 degrees of hue is one sector, and f is how far through it the hue lies. At x = y the
  // hue is about 180, which gives red 0 and green and blue both about v.
  const float h = hue / 60.0f;
  const float sector = std::floor(h);
  const float f = h - sector;
  const float q = (1.0f - f) * v;
  const float t = f * v;
  float r, g, b;
  // The default case serves sector 5; hue was wrapped below 360, so h stays below 6.
  switch (static_cast<int>(sector)) {
    case 0: r = v, g = t, b = 0; break;
    case 1: r = q, g = v, b = 0; break;
    case 2: r = 0, g = v, b = t; break;
    case 3: r = 0, g = q, b = v; break;
    case 4: r = t, g = 0, b = v; break;
    default: r = v, g = 0, b = q; break;
  }
  // Adds 0.5 before FloatToInt, so v = 1 gives 255.5 going into the conversion.
  const auto byte = [](float c) { return static_cast<uint8_t>(platform::FloatToInt<int32_t>(c * 255.0f + 0.5f)); };
  *red = byte(r);
  *green = byte(g);
  *blue = byte(b);
  // Always true.
  return true;
}
