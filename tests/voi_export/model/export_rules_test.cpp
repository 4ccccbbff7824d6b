/*
 * Checks the value mapping that turns source samples into output samples, along with the
 * per-format rules. The mapping is compared as whole tables against an independent numpy
 * transcription: each case is sent as one argument, the script writes the expected table into a
 * temporary folder as little-endian uint16, and the test compares those bytes with MappingTable.
 * Further tests spot-check when a mapping acts at all, and check the sample bit depth per file
 * format and the wording of the smoothing clause.
 */
#include "voi_export/model/export_rules.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Shortest round-trip float text, so the script's np.float32 parse gets back exactly the window
// ends the C++ side uses.
std::string Number(float v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// An independent transcription in numpy: window in float32, comparisons on truncated bounds, the linear
// step in float32, gamma in float64; rounding 0 truncates, 1 rounds gamma, 2 rounds both, 3 the linear step.
constexpr const char* kMappingOracle = R"(
import sys, numpy as np
folder = sys.argv[1]
for case in sys.argv[2:]:
    name, sb, ob, mn, mx, low, high, cmap, g, rnd = case.split(',')
    sb, ob, low, high, cmap, g, rnd = map(int, (sb, ob, low, high, cmap, g, rnd))
    mn, mx = np.float32(mn), np.float32(mx)
    out_max = 65535 if ob == 16 else 255
    gamma = cmap in (20, 21) and g != 50 and 1 <= g <= 99
    acts = sb != ob or (sb == 16 and (mx < 65535 or mn > 0)) or low != 0 or high < 255 or gamma
    v = np.arange(1 << sb, dtype=np.int64)
    if not acts:
        out = v
    else:
        span = np.float32(mx - mn)
        lo = np.float32(np.float32(low) * span / np.float32(255)) + mn
        hi = np.float32(np.float32(high) * span / np.float32(255)) + mn
        ilo, ihi = int(np.trunc(lo)), int(np.trunc(hi))
        lin = (v - ilo).astype(np.float32) * np.float32(out_max) / np.float32(hi - lo)
        if rnd in (2, 3):
            lin = lin + np.float32(0.5)
        r = np.trunc(lin).astype(np.int64)
        if gamma:
            e = -0.69314718 / np.log(g / 100.0)
            c = out_max * np.power(np.clip(r, 0, None) / out_max, e)
            r = np.trunc(c + 0.5 if rnd in (1, 2) else c).astype(np.int64)
        r = np.clip(r, 0, out_max)
        out = np.where(v >= ihi, out_max, np.where(v <= ilo, 0, r))
    out.astype('<u2').tofile(folder + '/' + name)
)";

// The fields follow the script's argument order after the file name. The rounding travels as its
// integer value, which the script reads with the 0 to 3 meaning given in the oracle's comment.
struct MappingCase {
  int sourceBits, outputBits;
  float min, max;
  int low, high, colorMap, gamma;
  MappingRounding rounding;
};

}  // namespace

TEST(ValueMapping, TablesMatchNumpy) {
  PK_REQUIRE_PYTHON("numpy");
  // The last field picks the rounding. Colour-map codes 20 and 21 are the only ones the script
  // lets gamma act on, and only for midpoints from 1 to 99 other than 50.
  const MappingCase cases[] = {
      {16, 8, 0, 65535, 0, 255, 20, 50, MappingRounding::kTruncate},       // widths differ: scaled
      {8, 16, 0, 255, 0, 255, 20, 50, MappingRounding::kTruncate},         // 0..255 into 0..65535
      {16, 16, 1000, 60000, 0, 255, 20, 50, MappingRounding::kTruncate},   // narrower display range
      {16, 16, 1000, 60000, 30, 200, 20, 30, MappingRounding::kTruncate},  // window and gamma
      {16, 8, 0, 65535, 10, 240, 21, 70, MappingRounding::kRoundGamma},
      {8, 8, 0, 255, 17, 230, 5, 30, MappingRounding::kRoundBoth},         // gamma inert on a colour map
      {8, 8, 0, 255, 17, 230, 20, 30, MappingRounding::kRoundBoth},
      {8, 8, 0, 255, 17, 230, 21, 70, MappingRounding::kRoundLinear},
      {8, 8, 3.5f, 250.25f, 0, 254, 20, 99, MappingRounding::kTruncate},
      {16, 16, 0, 65535, 0, 255, 20, 50, MappingRounding::kTruncate},      // nothing acts
      {8, 8, 0, 255, 0, 255, 21, 100, MappingRounding::kTruncate},         // midpoint 100 counts as 50
      {16, 8, 300, 300, 0, 255, 20, 50, MappingRounding::kTruncate},       // an empty range: a step
  };
  testing_support::TempDir dir;
  std::vector<std::string> args{dir.Path()};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const MappingCase& c = cases[i];
    // Each argument starts with the name m<i>, which the script uses as the output file name in
    // the folder given as the first argument.
    args.push_back("m" + std::to_string(i) + "," + std::to_string(c.sourceBits) + "," + std::to_string(c.outputBits) +
                   "," + Number(c.min) + "," + Number(c.max) + "," + std::to_string(c.low) + "," +
                   std::to_string(c.high) + "," + std::to_string(c.colorMap) + "," + std::to_string(c.gamma) + "," +
                   std::to_string(static_cast<int>(c.rounding)));
  }
  const auto r = testing_support::RunPython(kMappingOracle, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const MappingCase& c = cases[i];
    // The trace shows the whole argument of the failing case, so a mismatch can be rerun in the
    // script by hand.
    SCOPED_TRACE(args[1 + i]);
    const ValueMapping mapping =
        MakeValueMapping(c.sourceBits, c.outputBits, {c.min, c.max, c.low, c.high, c.colorMap, c.gamma}, c.rounding);
    // The table covers every source value, 1 << sourceBits entries: 256 for 8-bit sources and
    // 65536 for 16-bit ones.
    const std::vector<uint16_t> table = MappingTable(mapping, c.sourceBits);
    const auto expected = testing_support::ReadBytes(dir.File("m" + std::to_string(i)));
    // The size is checked first so that memcmp never reads past the shorter buffer. Since the
    // script writes '<u2', the byte comparison matches the table's memory on a little-endian host.
    ASSERT_EQ(expected.size(), table.size() * 2);
    EXPECT_EQ(std::memcmp(expected.data(), table.data(), expected.size()), 0);
  }
}

TEST(ValueMapping, WhenItActsAndTheEndsOfTheRange) {
  // 16-bit data to png at full window: the widths differ, so the display range is scaled into 0..255.
  const ValueMapping toPng = MakeValueMapping(16, 8, {0, 65535, 0, 255, 20, 50});
  EXPECT_TRUE(toPng.acts);
  EXPECT_EQ(MapValue(toPng, 65535), 255);
  // 32768 * 255 / 65535 is 127.5, and the linear step truncates it to 127.
  EXPECT_EQ(MapValue(toPng, 32768), 127);
  // 8-bit data to tif at full window: 0..255 into 0..65535.
  const ValueMapping toTif = MakeValueMapping(8, 16, {0, 255, 0, 255, 20, 50});
  EXPECT_TRUE(toTif.acts);
  EXPECT_EQ(MapValue(toTif, 255), 65535);
  // Full-range widening multiplies by 65535 / 255 = 257, so 1 becomes 257.
  EXPECT_EQ(MapValue(toTif, 1), 257);
  // 16-bit data to tif through the whole range: untouched.
  const ValueMapping same = MakeValueMapping(16, 16, {0, 65535, 0, 255, 20, 50});
  EXPECT_FALSE(same.acts);
  EXPECT_EQ(MapValue(same, 12345), 12345);
  // Gamma alone makes it act; half the window at midpoint 25 becomes more than half the output.
  const ValueMapping curved = MakeValueMapping(8, 8, {0, 255, 0, 255, 20, 25});
  EXPECT_TRUE(curved.acts);
  // By the oracle's formula, midpoint 25 gives an exponent of -ln 2 / ln 0.25 = 0.5, so 128 maps
  // to about 255 * sqrt(128 / 255), roughly 180.
  EXPECT_GT(MapValue(curved, 128), 128);
}

TEST(ExportRules, FormatsAndSmoothingClauses) {
  const std::pair<int32_t, int> bits[] = {{kFileBmp, 8}, {kFileTif, 16}, {kFileJpg, 8}, {kFilePng, 8},
                                          {kFileIif, 16}, {kFileRaw, 0},  {kFileDcm, 0}, {-1, 0}};
  // Bmp, jpg and png give 8 bits and tif and iif give 16. Raw, dcm and an unknown code give 0.
  for (const auto& [format, expected] : bits) EXPECT_EQ(ExportSampleBits(format), expected) << format;

  const struct {
    int32_t kernel, size;
    SelectiveMedianWording wording;
    const char* clause;
  } clauses[] = {
      {0, 5, SelectiveMedianWording::kVolume, "Smoothed(BoxCar,5). "},
      {1, 3, SelectiveMedianWording::kVolume, "Smoothed(Median,3). "},
      {2, 9, SelectiveMedianWording::kVolume, "Smoothed(Gauss,3). "},
      {3, 9, SelectiveMedianWording::kDisk, "Smoothed(Gauss,5). "},
      {4, 7, SelectiveMedianWording::kVolume, "Smoothed(Selective Median,7, thresold=0.125000). "},
      {4, 7, SelectiveMedianWording::kDisk, "Smoothed(Selective Median,7, thresh=0.125000). "},
      {-1, 3, SelectiveMedianWording::kVolume, ""},
      {5, 3, SelectiveMedianWording::kVolume, ""},
  };
  // The Gauss size in the clause follows the kernel code, 3 for kernel 2 and 5 for kernel 3,
  // whatever the size passed. The selective median prints the threshold with six decimals, and its
  // label depends on the wording chosen. Kernel codes outside 0 to 4 give an empty clause.
  for (const auto& c : clauses) EXPECT_EQ(SmoothingClause(c.kernel, c.size, 0.125f, c.wording), c.clause);
}
