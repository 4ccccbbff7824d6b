/*
 * Checks FillColorMap for every colour-scale type against a Python oracle that restates the rules,
 * and checks kColorMapTable and PolarToRgb. Each Case drives both sides with the same settings.
 * Ours fills a table that starts out as PreviousPattern and prints it as text. OracleArgument
 * turns the same Case into one argument line, and the oracle prints one line per argument in the
 * same order. The test then walks the oracle's output lines alongside the cases. A few hand-traced
 * cases pin down window, contrast and colour behaviour, and PolarToRgb is held against colorsys
 * within one unit per channel.
 */
#include "formats/colour_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The colour-map rules written once more, in Python, as the oracle: powf through the C library so that
// single-precision results agree to the bit, float32 products through numpy.
constexpr const char* kColorMapOracle = R"(
import sys, math, ctypes
import numpy as np
f32 = np.float32
libm = ctypes.CDLL('libm.so.6')
powf = libm.powf
powf.restype = ctypes.c_float
powf.argtypes = [ctypes.c_float, ctypes.c_float]
T = [tuple(int(v) for v in t.split(',')) for t in sys.argv[1].split(';')]
for line in sys.argv[2:]:
    w = line.split()
    typ, lo, hi, c1, c2, n, plain, cb, cg, cr, has_saved = (int(v) for v in w[:11])
    gamma = np.array([int(w[11])], dtype=np.uint32).view(np.float32)[0]
    saved = [((i * 7) % 256, (i * 13) % 256, (i * 29) % 256) for i in range(n)] if has_saved else None
    prev = [(i % 256, (255 - i) % 256, (i ^ 0x5A) % 256, (i * 3) % 256) for i in range(n)]
    last = n - 1
    half = last * 0.5
    def index(i):
        if plain and typ in (20, 21):
            u = float(i)
        elif lo == hi:
            return 0 if i <= lo else last
        else:
            u = (i - lo) * 255.0 / (hi - lo)
        num = u - (n - c1 - 1)
        den = 2.0 * n - c2 - 1
        if den == 0:
            return last if num > 0 else 0
        return min(max(math.trunc(num * half / den + half), 0), last)
    grey = lambda v: (v & 255, v & 255, v & 255, 0)
    rgb = lambda r, g, b: (b & 255, g & 255, r & 255, 0)
    table = lambda k: (4 * T[k][0], 4 * T[k][1], 4 * T[k][2], 0)
    comp = lambda c: (255 - c[0], 255 - c[1], 255 - c[2], 0)
    clamp = lambda v: min(max(v, 0), 255)
    scaled = lambda c, b: math.trunc(float(f32(c) * f32(b)) / 255.0 + 0.5) & 255
    curve = lambda b: f32(powf(f32(b) / f32(255), f32(1) / gamma)) * f32(255)
    tangent = lambda b: math.trunc((math.pow(math.tan(b * math.pi * 0.5 / last - math.pi / 4), 3) + 1) * half)
    out = []
    for i in range(n):
        if n == 2:
            out.append((255, 255, 255, 0) if i else (0, 0, 0, 0))
            continue
        b = index(i)
        inside = lo <= i <= hi
        warm = rgb(3 * i // 4 + 60, i // 4, i // 5)
        cool = rgb(0, 3 * i // 4 + 20, i // 8)
        if typ == -2: e = saved[i] + (0,) if saved else grey(i)
        elif typ == -1: e = comp(saved[i]) if saved else grey(255 - i)
        elif typ == 0: e = grey(b)
        elif typ == 1: e = grey(255 - b)
        elif typ == 2: e = table(b)
        elif typ == 3: e = table(255 - b)
        elif typ == 4: e = comp(table(255 - b))
        elif typ == 5: e = comp(table(b))
        elif typ == 6: e = warm if inside else cool
        elif typ == 7: e = rgb(16 * (i // 16), 8 * (i % 16), 16 * (i % 16))
        elif typ == 8: e = grey(tangent(b))
        elif typ == 9: e = grey(n - 1 - tangent(b))
        elif typ == 10: e = rgb(i, 0 if i == 255 else i, i)
        elif typ == 11: e = cool if inside else warm
        elif typ == 12: e = rgb(min(3 * b, 255), clamp(3 * b - 255), clamp(3 * b - 510))
        elif typ == 13: e = rgb(min(765 - 3 * b, 255), clamp(510 - 3 * b), clamp(255 - 3 * b))
        elif typ == 18: e = (scaled(cb, b), scaled(cg, b), scaled(cr, b), prev[i][3])
        elif typ == 19: e = (scaled(255 - cb, b), scaled(255 - cg, b), scaled(255 - cr, b), prev[i][3])
        elif typ == 20: e = grey(b if plain else math.trunc(float(curve(b))))
        elif typ == 21: e = grey(255 - b if plain else math.trunc(float(f32(255) - curve(b))))
        else: e = prev[i]
        out.append(e)
    print(' '.join(str(v) for e in out for v in e))
)";

// One oracle run. The fields are in the order OracleArgument prints them and the oracle unpacks
// them: eleven integers, then the gamma's bits.
struct Case {
  ColorScaleType type;
  int32_t low, high, c1, c2, count;
  bool plain;
  RgbQuad custom;
  bool saved;
  float gamma;
};

// Same formula as the oracle's saved list. The uint8_t casts wrap just as its % 256 does, and
// reserved is 0 to match the oracle's appended 0.
std::vector<RgbQuad> SavedPattern(int32_t n) {
  std::vector<RgbQuad> s(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) s[size_t(i)] = RgbQuad{uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29), 0};
  return s;
}

// The table's content before the fill. The oracle's prev holds the same values, so types that keep
// the old entry, and types 18 and 19 that keep its reserved byte, can be checked. For example,
// entry 3 is {3, 252, 0x59, 9}.
std::vector<RgbQuad> PreviousPattern(int32_t n) {
  std::vector<RgbQuad> s(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    s[size_t(i)] = RgbQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i ^ 0x5A), uint8_t(i * 3)};
  return s;
}

// Output is blue, green, red, reserved per entry, space separated, the same order the oracle
// prints its tuples.
std::string Ours(const Case& c) {
  const std::vector<RgbQuad> saved = SavedPattern(c.count);
  std::vector<RgbQuad> table = PreviousPattern(c.count);
  ColorMapParameters p;
  p.type = c.type;
  p.low = c.low;
  p.high = c.high;
  p.c1 = c.c1;
  p.c2 = c.c2;
  p.count = c.count;
  p.gamma = c.gamma;
  p.plainIndex = c.plain;
  p.custom = c.custom;
  // Without saved colours the oracle falls back to grey ramps for types -2 and -1, so nullptr here
  // must mean the same.
  p.saved = c.saved ? saved.data() : nullptr;
  FillColorMap(p, table.data());
  std::string out;
  for (const RgbQuad& e : table)
    for (int v : {e.blue, e.green, e.red, e.reserved}) out += (out.empty() ? "" : " ") + std::to_string(v);
  return out;
}

// Also serves as the failure message, so a mismatching case can be rerun through the oracle by
// hand.
std::string OracleArgument(const Case& c) {
  char text[200];
  // The gamma travels as its bit pattern: exact, and free of the locale's decimal sign.
  std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d %d %d %d %u", c.type, c.low, c.high, c.c1, c.c2, c.count,
                int(c.plain), c.custom.blue, c.custom.green, c.custom.red, int(c.saved), std::bit_cast<uint32_t>(c.gamma));
  return text;
}

// 32-bit FNV-1a over t0, t1, t2 of all 256 entries, using the standard offset basis and prime.
uint32_t Fnv1a(const std::array<ColorMapTriple, 256>& table) {
  uint32_t h = 2166136261u;
  for (const ColorMapTriple& t : table)
    for (uint8_t v : {t.t0, t.t1, t.t2}) h = (h ^ v) * 16777619u;
  return h;
}

// Reserved is 0, as the oracle writes for every grey entry.
RgbQuad Grey(uint8_t v) { return RgbQuad{v, v, v, 0}; }

std::vector<RgbQuad> Fill(ColorMapParameters p) {
  std::vector<RgbQuad> table(size_t(p.count));
  FillColorMap(p, table.data());
  return table;
}

// Full contrast defaults for the table size, so results depend only on the window and type.
ColorMapParameters Window(ColorScaleType type, int32_t low, int32_t high, int32_t count = 256) {
  ColorMapParameters p;
  p.type = type;
  p.low = low;
  p.high = high;
  p.count = count;
  p.c1 = DefaultContrastLow(count);
  p.c2 = DefaultContrastHigh(count);
  return p;
}

}  // namespace

// The checksum catches a change anywhere in the table, and the spot entries show where. Spot
// values lie in 0..63, and the oracle scales table entries by 4.
TEST(ColorMapTable, TranscriptionIsGuardedByChecksumAndSpotEntries) {
  EXPECT_EQ(Fnv1a(kColorMapTable), 0x823c3ce8u);
  const struct {
    size_t index;
    int t0, t1, t2;
  } spots[] = {{0, 0, 0, 0},      {9, 10, 0, 17},   {37, 32, 3, 37},  {63, 0, 37, 63},  {128, 5, 40, 10},
               {143, 23, 26, 2},  {176, 56, 23, 0}, {200, 63, 48, 10}, {223, 63, 63, 32}, {255, 63, 63, 63}};
  for (const auto& s : spots) {
    const ColorMapTriple& t = kColorMapTable[s.index];
    EXPECT_EQ((std::array<int, 3>{t.t0, t.t1, t.t2}), (std::array<int, 3>{s.t0, s.t1, s.t2})) << "entry " << s.index;
  }
}

// The table goes to the oracle as its first argument, as ';'-separated "t0,t1,t2" triples. Six
// settings times types -3..22 give 156 output lines. The types the oracle does not list (-3,
// 14..17, 22) must leave PreviousPattern in place.
TEST(FillColorMap, EveryTypeMatchesTheOracle) {
  PK_REQUIRE_PYTHON("numpy");
  std::string table;
  for (const ColorMapTriple& t : kColorMapTable)
    table += (table.empty() ? "" : ";") + std::to_string(t.t0) + "," + std::to_string(t.t1) + "," + std::to_string(t.t2);
  // The reserved value 7 never reaches the oracle, which receives only blue, green and red.
  const RgbQuad custom{200, 100, 50, 7};
  // Window inside the table, a wide one with own contrast points and plain indices, a window of no
  // width, a 16-entry table, contrast points that make the slope infinite, and a two-entry table.
  const std::vector<Case> settings = {
      {0, 30, 200, 127, 383, 256, false, custom, true, 0.7f},
      {0, -20, 300, 100, 400, 256, true, custom, false, 2.5f},
      {0, 90, 90, 127, 383, 256, false, custom, true, 1.0f},
      {0, 0, 15, 7, 23, 16, false, custom, true, 1.3f},
      {0, 0, 255, 127, 511, 256, false, custom, false, 1.0f},
      {0, 10, 20, 0, 2, 2, false, custom, true, 1.0f},
  };
  std::vector<std::string> args = {table};
  std::vector<Case> cases;
  // cases and args grow together, so output line k belongs to cases[k].
  for (const Case& s : settings)
    for (ColorScaleType type = -3; type <= 22; ++type) {
      Case c = s;
      c.type = type;
      cases.push_back(c);
      args.push_back(OracleArgument(c));
    }
  const auto result = testing_support::RunPython(kColorMapOracle, args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  size_t at = 0;
  for (const Case& c : cases) {
    // print ends every oracle line with '\n'. A missing line fails here rather than misaligning
    // later cases.
    const size_t end = result.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(Ours(c), result.out.substr(at, end - at)) << OracleArgument(c);
    at = end + 1;
  }
}

// With the window 0..255, entries 0, 128 and 255 map to grey 0, 127 and 254, so the top entry
// stops one short of white.
TEST(FillColorMap, DefaultContrastRunsGreyFromTheWindowsLowToItsHighEnd) {
  const std::vector<RgbQuad> t = Fill(Window(kColorMapGrey, 0, 255));
  EXPECT_EQ(t[0], Grey(0));
  EXPECT_EQ(t[128], Grey(127));
  EXPECT_EQ(t[255], Grey(254));
}

// When low equals high, the index is 0 for entries at or below low and the last index above it.
// Entries 0..100 are black and 101..255 white.
TEST(FillColorMap, WindowOfNoWidthIsAStepAtItsPosition) {
  const std::vector<RgbQuad> grey = Fill(Window(kColorMapGrey, 100, 100));
  EXPECT_EQ(grey[0], Grey(0));
  EXPECT_EQ(grey[100], Grey(0));
  EXPECT_EQ(grey[101], Grey(255));
  EXPECT_EQ(grey[255], Grey(255));
  // The colour types take the table's first and last colours.
  const std::vector<RgbQuad> colour = Fill(Window(12, 100, 100));
  EXPECT_EQ(colour[100], (RgbQuad{0, 0, 0, 0}));
  EXPECT_EQ(colour[101], (RgbQuad{255, 255, 255, 0}));
}

TEST(FillColorMap, InfiniteContrastSlopeIsAStepAtTheCentre) {
  ColorMapParameters p = Window(kColorMapGrey, 0, 255);
  // c2 = 2 * count - 1 makes the slope's denominator 2n - c2 - 1 zero. The index is then last
  // where the numerator is positive and 0 otherwise, here switching between entries 128 and 129.
  p.c2 = 2 * p.count - 1;
  const std::vector<RgbQuad> t = Fill(p);
  EXPECT_EQ(t[128], Grey(0));
  EXPECT_EQ(t[129], Grey(255));
}

// Red rises with 3B up to B = 85, green over 85..170 and blue after. At B = 85 red is 255 and
// green clamps to 0, giving RgbQuad{0, 0, 255, 0} in blue, green, red order.
TEST(FillColorMap, TypeTwelveRunsBlackRedYellowWhite) {
  const ColorMapParameters p = Window(12, 0, 255);
  const std::vector<RgbQuad> t = Fill(p);
  // B = 85, 170 and 255 come from entries 86, 171 and 255 under the default contrast points.
  EXPECT_EQ(t[0], (RgbQuad{0, 0, 0, 0}));
  EXPECT_EQ(t[86], (RgbQuad{0, 0, 255, 0}));
  EXPECT_EQ(t[171], (RgbQuad{0, 255, 255, 0}));
  EXPECT_EQ(ColorMapIndex(p, 86), 85);
  EXPECT_EQ(ColorMapIndex(p, 171), 170);
}

// Type 10 uses the entry number, not the contrast index, and zeroes green only at 255.
TEST(FillColorMap, TypeTenMarksOnlyTheLastEntryMagenta) {
  const std::vector<RgbQuad> t = Fill(Window(10, 0, 255));
  for (int i = 0; i < 255; ++i) ASSERT_EQ(t[size_t(i)], Grey(uint8_t(i))) << i;
  EXPECT_EQ(t[255], (RgbQuad{255, 0, 255, 0}));
}

// Hue is four times the angle of (x, y) and value is the radius capped at 1. So (1, 0) is red, (0,
// 0) is black, and (0.7071, 0.7071) at 45 degrees becomes hue 180, cyan.
TEST(PolarToRgb, NamedPointsAndTheHueCircle) {
  uint8_t r, g, b;
  ASSERT_TRUE(PolarToRgb(&r, &g, &b, 1.0f, 0.0f));
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{255, 0, 0}));
  PolarToRgb(&r, &g, &b, 0.0f, 0.0f);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0, 0, 0}));
  PolarToRgb(&r, &g, &b, 0.7071f, 0.7071f);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0, 255, 255}));
  // Inputs beyond 0..1 are limited: (2, -1) is (1, 0).
  PolarToRgb(&r, &g, &b, 2.0f, -1.0f);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{255, 0, 0}));
}

TEST(PolarToRgb, AgreesWithColorsys) {
  PK_REQUIRE_PYTHON("colorsys");
  std::string ours;
  // A 21 x 21 grid over 0..1 in steps of 0.05, row by row in j.
  for (int j = 0; j <= 20; ++j)
    for (int i = 0; i <= 20; ++i) {
      uint8_t r, g, b;
      PolarToRgb(&r, &g, &b, float(i) / 20, float(j) / 20);
      ours += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
    }
  // The same hue and value in double precision; a channel may differ by one where a value lies on a
  // rounding boundary, never more.
  const auto result = testing_support::RunPython(R"(
import colorsys, math
for j in range(21):
    for i in range(21):
        x, y = i / 20, j / 20
        hue = math.degrees(math.atan2(y, x)) * 4 % 360
        v = min(math.hypot(x, y), 1.0)
        print(' '.join(str(int(c * 255 + 0.5)) for c in colorsys.hsv_to_rgb(hue / 360, 1.0, v)))
)");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  int a[3], e[3], n = 0, offByOne = 0;
  const char* ourText = ours.c_str();
  const char* theirText = result.out.c_str();
  int used;
  // %n gives the characters consumed, so both texts advance point by point in step.
  while (std::sscanf(ourText, "%d %d %d%n", &a[0], &a[1], &a[2], &used) == 3) {
    ourText += used;
    ASSERT_EQ(std::sscanf(theirText, "%d %d %d%n", &e[0], &e[1], &e[2], &used), 3);
    theirText += used;
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(std::abs(a[k] - e[k]), 1) << "point " << n << " channel " << k;
      offByOne += a[k] != e[k];
    }
    ++n;
  }
  // Counts our points. Each of theirs is asserted to parse, so both sides produced 441.
  EXPECT_EQ(n, 21 * 21);
  // 21 * 21 * 3 / 20 is 66 of 1323 channels, under 5%.
  EXPECT_LT(offByOne, 21 * 21 * 3 / 20);  // boundary cases are rare
}
