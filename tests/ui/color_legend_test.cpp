/*
 * Tests `CColorScale2D`, the two-dimensional colour legend, against Python oracles, on its edge
 * cases and in its painted square; it also tests how legend squares and axis labels are placed and
 * the `CColorStatic` sample. `OracleInput` writes both 256-entry palettes and the blend settings
 * as numbers to the oracle's standard input. The oracle prints the expected legend bytes as hex,
 * and `FromHex` turns them back into bytes to compare with the legend's pixels. The numpy blend
 * must match byte for byte; the HSV polar mode may differ by 1.
 */
#include "ui/color_legend.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "ui/color_scale_2d.h"
#include "ui/color_static.h"

namespace {

// The colour tables and blend settings as numbers for an oracle's standard input.
std::string OracleInput(const CColorScale2D& legend) {
  // The order is fixed by the oracles' indexing: 768 reference values, 768 target values, then
  // mode at 1536, weight 1537, gain 1538 and the four limits at 1539..1542.
  std::ostringstream out;
  for (const CDib* dib : {&legend.dibPalRef, &legend.dibPalTar})
    for (int i = 0; i < 256; ++i) {
      const RgbQuad& q = dib->ColorTable()[i];
      out << int(q.red) << ' ' << int(q.green) << ' ' << int(q.blue) << ' ';
    }
  out << legend.nMode << ' ' << legend.fWeight << ' ' << legend.fGain << ' ' << legend.nRefLow << ' '
      << legend.nRefHigh << ' ' << legend.nTarLow << ' ' << legend.nTarHigh;
  return out.str();
}

std::vector<uint8_t> LegendBytes(CColorScale2D& legend) {
  // Takes the whole legend pixel buffer so it can be compared with the oracle's bytes in one step.
  return std::vector<uint8_t>(legend.dibLegend.Pixels(), legend.dibLegend.Pixels() + legend.dibLegend.GetImageBytes());
}

// The legend bytes (bottom row first, blue-green-red) an oracle computes, as hexadecimal text.
const char* kBlendOracle = R"(
import sys, numpy as np
v = sys.stdin.read().split()
ref = np.array(v[0:768], dtype=np.float32).reshape(256, 3)
tar = np.array(v[768:1536], dtype=np.float32).reshape(256, 3)
mode, w, g = int(v[1536]), np.float32(v[1537]), np.float32(v[1538])
rl, rh, tl, th = (int(x) for x in v[1539:1543])
def ramp(lo, hi):
    j = np.arange(256)
    r = np.float32(255) * (j - lo).astype(np.float32) / np.float32(hi - lo) if hi != lo else np.zeros(256, np.float32)
    return np.where(j < lo, 0, np.where(j >= hi, 255, np.trunc(r))).astype(np.int64)
a = ref[ramp(rl, rh)][np.newaxis, :, :]
b = tar[ramp(tl, th)][:, np.newaxis, :]
c = (a * w + b * (np.float32(1) - w)) * g + np.float32(0.5)
c = np.minimum(255, np.trunc(c)).astype(np.uint8)
print(c[:, :, ::-1].tobytes().hex())
)";

// Polar mode: x is the reference ramp scaled by the weight, y the target ramp scaled by one minus
// the weight; hue is four times their angle, value is the radius capped at 1, saturation is full,
// and bytes come out blue-green-red, rounded.
const char* kPolarOracle = R"(
import sys, math, colorsys
v = sys.stdin.read().split()
w = float(v[1537])
rl, rh, tl, th = (int(x) for x in v[1539:1543])
def ramp(j, lo, hi):
    return 0.0 if j < lo else 255.0 if j >= hi else 255.0 * (j - lo) / (hi - lo)
out = bytearray()
for i in range(256):
    y = (1 - w) * ramp(i, tl, th) / 255
    for j in range(256):
        x = ramp(j, rl, rh) / 255 * w
        hue = (math.degrees(math.atan2(y, x)) * 4) % 360 / 360
        r, g, b = colorsys.hsv_to_rgb(hue, 1.0, min(1.0, math.hypot(x, y)))
        out += bytes(int(c * 255 + 0.5) for c in (b, g, r))
print(out.hex())
)";

// `print` adds a newline, so the hex text has odd length; the `i + 1 < size` bound drops that last
// character.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The numpy oracle ramps each axis (0 below the low limit, 255 at or above the high one, truncated
// 255·(j−lo)/(hi−lo) between), then blends reference·w + target·(1−w), times gain, plus 0.5,
// truncated and capped at 255. It works in float32 to match single precision.
TEST(ColorLegend, BlendMatchesNumpy) {
  PK_REQUIRE_PYTHON("numpy");
  struct Case {
    int32_t mode;
    float weight, gain;
    int32_t refLow, refHigh, tarLow, tarHigh;
  } const cases[] = {{0, 0.5f, 1.0f, 0, 255, 0, 255}, {1, 0.3f, 1.7f, 20, 200, 60, 61}, {0, 0.8f, 0.6f, 100, 150, 0, 90}};
  for (const Case& c : cases) {
    CColorScale2D legend;
    legend.nRefLow = c.refLow, legend.nRefHigh = c.refHigh, legend.nTarLow = c.tarLow, legend.nTarHigh = c.tarHigh;
    legend.SetBlendMode(c.mode, c.weight, c.gain, true, false);
    // Runs the oracle with `python -c`, feeding it the serialized legend on standard input.
    const auto run = testing_support::RunTool({testing_support::kPython, "-c", kBlendOracle}, OracleInput(legend));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(FromHex(run.out) == LegendBytes(legend)) << "mode " << c.mode << " weight " << c.weight;
  }
}

// The polar oracle never reads the gain, so gain 3 must not change the polar legend.
TEST(ColorLegend, PolarModeMatchesHsv) {
  PK_REQUIRE_PYTHON("colorsys");
  CColorScale2D legend;
  legend.nRefLow = 10, legend.nRefHigh = 240;
  legend.SetBlendMode(2, 0.4f, 3.0f, true, false);
  const auto run = testing_support::RunTool({testing_support::kPython, "-c", kPolarOracle}, OracleInput(legend));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> expected = FromHex(run.out);
  const std::vector<uint8_t> actual = LegendBytes(legend);
  ASSERT_EQ(expected.size(), actual.size());
  int worst = 0;
  for (size_t i = 0; i < actual.size(); ++i) worst = std::max(worst, std::abs(int(expected[i]) - int(actual[i])));
  EXPECT_LE(worst, 1) << "single-precision hue against Python's double precision";
  // Three bytes for each of the 256 × 256 cells.
  EXPECT_EQ(legend.pPolarBuf.size(), 3u * 256 * 256);
}

// The legend cell (row i from the bottom, column j) as blue, green, red.
std::array<uint8_t, 3> Cell(CColorScale2D& legend, int i, int j) {
  // Rows are counted from the bottom of the pixel buffer, each row `GetRowBytes()` long, three
  // bytes per column.
  const uint8_t* p = legend.dibLegend.Pixels() + legend.dibLegend.GetRowBytes() * i + 3 * j;
  return {p[0], p[1], p[2]};
}

// Neither mode 3 nor mode −1 is taken: the weight stays 0.5, the mode stays 0 and no pixel
// changes.
TEST(ColorLegend, EdgeCases) {
  CColorScale2D legend;
  const std::vector<uint8_t> before = LegendBytes(legend);
  legend.SetBlendMode(3, 0.1f, 2.0f, true, false);
  legend.SetBlendMode(-1, 0.1f, 2.0f, true, false);
  EXPECT_EQ(legend.fWeight, 0.5f);
  EXPECT_EQ(legend.nMode, 0);
  EXPECT_TRUE(LegendBytes(legend) == before) << "modes above 2 change nothing";

  legend.SetBlendMode(0, 1.0f, 1.0f, true, false);  // only the reference, along the horizontal axis
  // Weight 1 leaves only the reference, so every row repeats row 0 at column 130.
  for (int i : {0, 77, 255}) EXPECT_EQ(Cell(legend, i, 130), Cell(legend, 0, 130));
  legend.SetBlendMode(0, 0.0f, 1.0f, true, false);  // only the target, along the vertical axis
  for (int j : {0, 77, 255}) EXPECT_EQ(Cell(legend, 130, j), Cell(legend, 130, 0));
  // The target varies along rows, so two rows of one column differ.
  EXPECT_NE(Cell(legend, 130, 0), Cell(legend, 10, 0));

  // Two grey tables at gain 2 and equal weights add up, so the far half of the square is white.
  legend.dibPalTar.SetColorMap(0, 255, kColorMapGrey, -1, nullptr);
  // With both palettes grey, weight 0.5 and gain 2 give (a·0.5 + b·0.5)·2 = a + b, so a cell turns
  // white once the two entries sum to 255, as at 140,140.
  legend.SetBlendMode(0, 0.5f, 2.0f, true, false);
  const RgbQuad* grey = legend.dibPalRef.ColorTable();
  for (int i = 0; i < 256; i += 15)
    for (int j = 0; j < 256; j += 17) {
      const uint8_t v = static_cast<uint8_t>(std::min(255, grey[i].blue + grey[j].blue));
      EXPECT_EQ(Cell(legend, i, j), (std::array<uint8_t, 3>{v, v, v})) << i << "," << j;
    }
  EXPECT_EQ(Cell(legend, 255, 255), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(Cell(legend, 140, 140), (std::array<uint8_t, 3>{255, 255, 255}));

  // A reference window of 100..150.
  legend.nRefLow = 100, legend.nRefHigh = 150;
  // Columns below 100 take entry 0, those at or above 150 entry 255; column 125 takes 255·25/50 =
  // 127.5, truncated to 127.
  legend.SetBlendMode(0, 1.0f, 1.0f, true, false);
  const auto entry = [&](int k) { return std::array<uint8_t, 3>{grey[k].blue, grey[k].green, grey[k].red}; };
  for (int j : {0, 50, 99}) EXPECT_EQ(Cell(legend, 5, j), entry(0)) << j;
  for (int j : {150, 200, 255}) EXPECT_EQ(Cell(legend, 5, j), entry(255)) << j;
  EXPECT_EQ(Cell(legend, 5, 125), entry(127));

  // Palettes without 256 colours are refused.
  legend.dibPalRef.Create({4, 4}, 24, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  // A 24-bit 4×4 image has no 256-entry colour table, so `BuildColorMap` returns false.
  EXPECT_FALSE(legend.BuildColorMap());
}

// Without labels a 300×200 pane gets a side of 192, centred at (300 − 192) / 2 = 54, or 300 − 192
// − 4 = 104 when placed right; a 6×6 pane gets a side of 0 rather than a negative one.
TEST(ColorLegend, SquarePlacement) {
  struct Case {
    int32_t w, h;
    bool vertical, horizontal, right;
    int32_t left, top, side;
  } const cases[] = {
      {300, 200, false, false, false, 54, 0, 192},
      {300, 200, false, false, true, 104, 0, 192},
      {300, 200, true, true, false, 81, 0, 172},
      {100, 300, false, false, false, 4, 100, 92},
      {10, 10, false, false, false, 4, 0, 2},
      {6, 6, false, false, false, 4, 0, 0},
  };
  for (const Case& c : cases) {
    const LegendSquare s = PlaceLegendSquare(c.w, c.h, c.vertical, c.horizontal, c.right);
    EXPECT_EQ(s.left, c.left) << c.w << "x" << c.h;
    EXPECT_EQ(s.top, c.top) << c.w << "x" << c.h;
    EXPECT_EQ(s.side, c.side) << c.w << "x" << c.h;
  }
}

// The labels under the square never overlap: the axis name sits in the middle of a large square and
// moves left of a small one (the smallest pane legend is 96 x 96 with "0" ... "65535").
TEST(ColorLegend, AxisLabelsStayApart) {
  const struct Case {
    int32_t w, h;
    int32_t lowWidth, highWidth;
    bool nameInMiddle;
  } cases[] = {{300, 200, 6, 30, true}, {96, 96, 6, 30, false}, {112, 112, 6, 8, true}, {160, 160, 24, 30, true}};
  // The width given for the axis name in every case.
  constexpr int32_t kName = 18;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.lowWidth << "/" << c.highWidth);
    const LegendSquare s = PlaceLegendSquare(c.w, c.h, true, true, false);
    const AxisLabels a = PlaceAxisLabels(s, c.lowWidth, c.highWidth, kName);
    EXPECT_EQ(a.lowLeft, s.left);
    EXPECT_EQ(a.highLeft + c.highWidth, s.left + s.side);
    // Whether the name starts at the square's centre must match the case's expectation.
    EXPECT_EQ(a.nameLeft == s.left + s.side / 2, c.nameInMiddle);
    const std::pair<int32_t, int32_t> spans[3] = {
        {a.lowLeft, a.lowLeft + c.lowWidth}, {a.highLeft, a.highLeft + c.highWidth}, {a.nameLeft, a.nameLeft + kName}};
    // Checks each pair of the three label spans for overlap.
    for (int i = 0; i < 3; ++i)
      for (int j = i + 1; j < 3; ++j)
        EXPECT_TRUE(spans[i].second <= spans[j].first || spans[j].second <= spans[i].first) << i << " " << j;
    EXPECT_GE(a.nameLeft, 0);
  }
}

// A 300×200 legend puts its square at left 54 with side 192, so columns 54 and 245 show palette
// entries 0 and 255, and column 20 lies outside the square and shows the button colour.
TEST(ColorLegend, LegendIsDrawnIntoItsSquare) {
  CColorScale2D legend;
  legend.resize(300, 200);
  legend.SetBlendMode(0, 1.0f, 1.0f, true, false);
  const QImage shown = legend.grab().toImage();
  EXPECT_EQ(shown.pixelColor(54, 100), QColor(0, 0, 0)) << "the square's left column is entry 0";
  const RgbQuad top = legend.dibPalRef.ColorTable()[255];
  EXPECT_EQ(shown.pixelColor(54 + 191, 100), QColor(top.red, top.green, top.blue)) << "its right column entry 255";
  EXPECT_EQ(shown.pixelColor(20, 100), legend.palette().color(QPalette::Button));
}

TEST(ColorStatic, SampleAndSwatch) {
  CColorStatic sample;
  sample.resize(60, 20);
  // White text picks a dark automatic background of 20,20,20.
  sample.SetFontColor(0xFFFFFF);
  EXPECT_EQ(sample.crBack, platform::MakeColorRef(20, 20, 20));
  EXPECT_EQ(sample.GetAutoBkColor(), platform::MakeColorRef(20, 20, 20));
  EXPECT_EQ(sample.grab().toImage().pixelColor(1, 1), QColor(20, 20, 20));
  sample.SetBackColor(0x0000FF);
  // 0x0000FF is drawn as red, so the colour value keeps red in its lowest byte.
  EXPECT_EQ(sample.grab().toImage().pixelColor(1, 1), QColor(255, 0, 0));
  sample.SetAutoBkColor();
  EXPECT_EQ(sample.crBack, platform::MakeColorRef(20, 20, 20));
  // As a swatch the control fills itself with the font colour, white here.
  sample.bSwatch = 1;
  EXPECT_EQ(sample.grab().toImage().pixelColor(30, 10), QColor(255, 255, 255));
  EXPECT_EQ(CColorStatic().crBack, platform::MakeColorRef(230, 230, 230)) << "black text on light grey";
}

}  // namespace
