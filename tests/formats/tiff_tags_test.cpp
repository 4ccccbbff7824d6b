/*
 * Tests ReadTiffHeader and UpdateTiffPrivateTags on files from WriteTiff, on files built by hand
 * with HandTiff, and on files made with tifffile and tiffcp. Header and Found hold every output of
 * one call, preset to sentinels so a check can tell a written output from one left alone;
 * ReadHeader and ReadTags fill them from a path. HandEntries and HandFile build a 4 x 2 grey file
 * from kHandData plus extra entries. Tagged writes a 30 x 20 16-bit file with the private tags at
 * a chosen level, with or without the extra shift or 0xF016. The tests cover normalisation,
 * resolution and palette rules, byte order, malformed input, and updates in place that write
 * either every given record or nothing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "formats/io_errors.h"
#include "formats/tiff.h"
#include "tiff_fixtures.h"

using picture_fixtures::Pattern;
using picture_fixtures::Python;
using testing_support::ReadBytes;
using testing_support::RunTool;
using testing_support::TempDir;
using testing_support::WriteBytes;
using tiff_fixtures::Entry;
using tiff_fixtures::FloatBits;
using tiff_fixtures::HandTiff;

namespace {

// Preset to sentinels: ok -1 and err 99 mark an untouched result, and makerIsFloat starts true so
// that a reader seeing SLONG maker entries has to clear it.
struct Header {
  int ok = -1;
  int32_t err = 99;
  uint32_t width = 0;
  int32_t height = 0;
  float sizeX = 0, sizeY = 0;
  BitmapInfoHeader info;
  MakerBlock maker;
  TiffPrivateTags tags;
  uint16_t f003 = 0;
  bool makerIsFloat = true;
  TiffExtraShift shift;
  float f016 = 0;
};

Header ReadHeader(const std::string& path) {
  Header h;
  h.tags.rowOffset = 12345;  // every output is written, none left over
  // leadingWord 77 is a sentinel too; a file read back reports it as 0.
  h.shift.leadingWord = 77;
  h.ok = ReadTiffHeader(path.c_str(), &h.width, &h.height, &h.sizeX, &h.sizeY, &h.info, &h.maker, &h.tags, &h.err,
                        &h.f003, &h.makerIsFloat, &h.shift, &h.f016);
  return h;
}

// Compares two reads output by output, with the structs compared as raw bytes, so any difference
// in any field fails.
void ExpectSameHeader(const Header& a, const Header& b) {
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.sizeX, b.sizeX);
  EXPECT_EQ(a.sizeY, b.sizeY);
  EXPECT_EQ(0, std::memcmp(&a.info, &b.info, sizeof a.info));
  EXPECT_EQ(0, std::memcmp(&a.maker, &b.maker, sizeof a.maker));
  EXPECT_EQ(0, std::memcmp(&a.tags, &b.tags, sizeof a.tags));
  EXPECT_EQ(a.f003, b.f003);
  EXPECT_EQ(a.makerIsFloat, b.makerIsFloat);
  EXPECT_EQ(0, std::memcmp(&a.shift, &b.shift, sizeof a.shift));
  EXPECT_EQ(a.f016, b.f016);
}

// A 4 x 2 grey file made by hand: 8 pixel bytes, then the two rationals (300 / 1 each) at 16 and 24.
const std::vector<uint8_t> kHandData = {1, 2, 3, 4, 5, 6, 7, 8, 44, 1, 0, 0, 1, 0, 0, 0, 44, 1, 0, 0, 1, 0, 0, 0};
// Entries are {tag, type, count, value}. 256 and 257 give 4 x 2 pixels, 258 gives 8 bits, and 273
// and 279 place one 8-byte strip at file offset 8, where the data begins. The RATIONAL resolution
// tags 282 and 283 point at file offsets 16 and 24, and more is appended after them.
std::vector<Entry> HandEntries(std::vector<Entry> more = {}, bool withResolution = true) {
  std::vector<Entry> e = {{256, 3, 1, 4}, {257, 3, 1, 2}, {258, 3, 1, 8}, {273, 4, 1, 8}, {279, 4, 1, 8}};
  if (withResolution) e.insert(e.end(), {{282, 5, 1, 16}, {283, 5, 1, 24}});
  e.insert(e.end(), more.begin(), more.end());
  return e;
}

// Writes the file as name in dir and returns its path; a later call with the same name overwrites
// it.
std::string HandFile(const TempDir& dir, const std::vector<Entry>& entries, const char* name = "hand.tif",
                     const std::vector<uint8_t>& data = kHandData) {
  const auto bytes = HandTiff(entries, data);
  WriteBytes(dir.File(name), bytes.data(), bytes.size());
  return dir.File(name);
}

// A 30 x 20 16-bit file with every private tag.
struct Tagged {
  TiffPrivateTags tags;
  TiffExtraShift shift;
  uint16_t f003 = 9;
  // The maker values are stored as FLOAT bit patterns, so the reader reports makerIsFloat true and
  // low and high as those bits.
  MakerBlock maker = MakeMakerBlock(int32_t(FloatBits(-1000.5f)), int32_t(FloatBits(3000.25f)), 0);
  Tagged() {
    // Chosen so that reading normalises rowOffset, rowFraction and valueF013 but leaves
    // columnOffset, columnFraction and valueF012 as set.
    tags.rowOffset = 3, tags.rowFraction = 0.7f, tags.columnOffset = -2, tags.columnFraction = 0.2f;
    tags.valueF012 = 5, tags.valueF013 = 0.5f;
    shift.extraRowShift = 0.25f, shift.extraColumnShift = -1.5f;
  }
  // level and withShift choose which private records are written; a given f016 adds 0xF016, which
  // the readers then report in place of the shift.
  std::string Write(const TempDir& dir, const char* name, int32_t level = 3, const float* f016 = nullptr,
                    bool withShift = true) const {
    const auto pixels = Pattern(30 * 20 * 2, 5);
    int32_t err = 0;
    EXPECT_EQ(WriteTiff(dir.File(name).c_str(), pixels.data(), 2, 30, 20, 12.5f, 20, 0, nullptr, &maker, &tags,
                        &err, &f003, true, 0, level, withShift ? &shift : nullptr, f016),
              1);
    return dir.File(name);
  }
};

}  // namespace

TEST(ReadTiffHeader, ReportsWhatTheWriterWrote) {
  TempDir dir;
  // Tagged's default write: level 3, with the shift and without 0xF016.
  const Header h = ReadHeader(Tagged().Write(dir, "tagged.tif"));
  ASSERT_EQ(h.ok, 1);
  EXPECT_EQ(h.err, 0);
  EXPECT_EQ(h.width, 30u);
  EXPECT_EQ(h.height, 20);
  EXPECT_FLOAT_EQ(h.sizeX, 12.5f);
  EXPECT_FLOAT_EQ(h.sizeY, 20);
  EXPECT_EQ(h.info.biSize, 40u);
  EXPECT_EQ(h.info.biWidth, 30);
  EXPECT_EQ(h.info.biHeight, 20);
  EXPECT_EQ(h.info.biPlanes, 1);
  EXPECT_EQ(h.info.biBitCount, 16);
  EXPECT_EQ(h.info.biXPelsPerMeter, 80000);  // 2032 pixels per inch
  EXPECT_EQ(h.info.biYPelsPerMeter, 50000);  // 1270
  EXPECT_EQ(h.info.biClrUsed, 256u);
  // Normalised: 3 + 0.7 is reported as 4 - 0.3; valueF013 below 1 as 100.
  EXPECT_EQ(h.tags.rowOffset, 4);
  EXPECT_FLOAT_EQ(h.tags.rowFraction, 3.7f - 4);
  EXPECT_EQ(h.tags.columnOffset, -2);
  EXPECT_FLOAT_EQ(h.tags.columnFraction, 0.2f);
  EXPECT_EQ(h.tags.valueF012, 5);
  EXPECT_EQ(h.tags.valueF013, 100);
  // ReadHeader preset leadingWord to 77, so 0 here was written by the reader.
  EXPECT_EQ(h.shift.leadingWord, 0u);
  EXPECT_EQ(h.shift.extraRowShift, 0.25f);
  EXPECT_EQ(h.shift.extraColumnShift, -1.5f);
  EXPECT_EQ(h.f003, 9);
  // Write got no f016, so the reader reports the kTagF016Absent marker.
  EXPECT_EQ(h.f016, kTagF016Absent);
  EXPECT_TRUE(h.makerIsFloat);
  EXPECT_EQ(h.maker.low, int32_t(FloatBits(-1000.5f)));
  EXPECT_EQ(h.maker.high, int32_t(FloatBits(3000.25f)));
  EXPECT_EQ(h.maker.pixelsPerMeter, 0);
}

TEST(ReadTiffHeader, BigEndianTwinsReadTheSame) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  PK_REQUIRE_TOOL("tiffcp");
  TempDir dir;
  // Twins with every kind of private entry, SHORT ones included (their halves swap differently).
  Python(R"(
import tifffile
a = np.arange(60, dtype=np.uint16).reshape(6, 10)
tags = [(61441, 9, 1, -7, True), (61442, 9, 1, 12, True), (61443, 3, 1, 513, True),
        (61456, 11, 1, 0.25, True), (61457, 11, 1, -0.75, True), (61458, 11, 1, 2.5, True),
        (61459, 11, 1, 150.0, True), (61460, 11, 1, 0.125, True), (61461, 11, 1, 3.5, True),
        (65280, 9, 1, -1000, True), (65281, 9, 1, 3000, True)]
for name, order in (('le.tif', '<'), ('be.tif', '>')):
    tifffile.imwrite(sys.argv[1] + '/' + name, a, byteorder=order, extratags=tags, resolution=(508, 127),
                     photometric='minisblack')
)",
         {dir.Path()});
  // Tags 61441 to 61443 are 0xF001 to 0xF003, 61456 to 61461 are 0xF010 to 0xF015, and 65280 and
  // 65281 hold the maker values, here as SLONG. A resolution of 508 by 127 per inch gives 25400 /
  // 508 = 50 and 25400 / 127 = 200 micrometres per pixel.
  const Header le = ReadHeader(dir.File("le.tif")), be = ReadHeader(dir.File("be.tif"));
  ASSERT_EQ(le.ok, 1);
  // -7 + 0.25 rounds to -7, so the offset stays as written.
  EXPECT_EQ(le.tags.rowOffset, -7);
  EXPECT_EQ(le.tags.columnOffset, 11);  // 12 - 0.75 is nearer to 11
  EXPECT_EQ(le.f003, 513);
  EXPECT_EQ(le.maker.low, -1000);
  // The maker entries here are SLONG, unlike Tagged's FLOAT ones.
  EXPECT_FALSE(le.makerIsFloat);
  EXPECT_FLOAT_EQ(le.sizeX, 50);
  EXPECT_FLOAT_EQ(le.sizeY, 200);
  ExpectSameHeader(le, be);

  const std::string ours = Tagged().Write(dir, "ours.tif");
  // tiffcp -B rewrites our own file in big-endian order.
  ASSERT_EQ(RunTool({"tiffcp", "-B", ours, dir.File("ours_be.tif")}).exitCode, 0);
  Header ourLe = ReadHeader(ours), ourBe = ReadHeader(dir.File("ours_be.tif"));
  ASSERT_EQ(ourBe.ok, 1);
  // tiffcp copies no private tags: compare the rest.
  ourLe.tags = ourBe.tags, ourLe.shift = ourBe.shift, ourLe.f003 = ourBe.f003;
  ourLe.maker = ourBe.maker, ourLe.makerIsFloat = ourBe.makerIsFloat;
  ExpectSameHeader(ourLe, ourBe);
}

TEST(ReadTiffHeader, PrivateTagAndResolutionRules) {
  TempDir dir;
  const float nan = std::nanf("");
  const struct {
    const char* what;
    std::vector<Entry> more;
    bool withResolution;
    int32_t rowOffset;
    float rowFraction, shiftRow, f016, sizeX, sizeY;
    uint32_t colours;
    int32_t pelsX;
  } cases[] = {
      {"a fraction beyond 1 is none", {{0xF001, 9, 1, 2}, {0xF010, 11, 1, FloatBits(1.5f)}}, true, 2, 0, 0,
       kTagF016Absent, 84.666664f, 84.666664f, 256, 11811},
      {"a fraction that is no number is none", {{0xF010, 11, 1, FloatBits(nan)}}, true, 0, 0, 0, kTagF016Absent,
       84.666664f, 84.666664f, 256, 11811},
      {"fractions count only as FLOAT", {{0xF010, 9, 1, 1}}, true, 0, 0, 0, kTagF016Absent, 84.666664f, 84.666664f,
       256, 11811},
      {"0xF016 of any type clears the extra shift",
       {{0xF014, 11, 1, FloatBits(0.5f)}, {0xF016, 3, 1, 7}}, true, 0, 0, 0, 0, 84.666664f, 84.666664f, 256, 11811},
      {"a FLOAT 0xF016 gives its value",
       {{0xF014, 11, 1, FloatBits(0.5f)}, {0xF016, 11, 1, FloatBits(7.5f)}}, true, 0, 0, 0, 7.5f, 84.666664f,
       84.666664f, 256, 11811},
      {"the extra shift without 0xF016", {{0xF014, 11, 1, FloatBits(0.5f)}}, true, 0, 0, 0.5f, kTagF016Absent,
       84.666664f, 84.666664f, 256, 11811},
      {"no resolution is unknown", {}, false, 0, 0, 0, kTagF016Absent, -1, -1, 256, 0},
      {"centimetres", {{296, 3, 1, 3}}, true, 0, 0, 0, kTagF016Absent, 33.333332f, 33.333332f, 256, 30000},
      {"a palette of 16 colours", {{262, 3, 1, 3}, {320, 3, 48, 16}}, true, 0, 0, 0, kTagF016Absent, 84.666664f,
       84.666664f, 16, 11811},
      {"at most 256 colours", {{262, 3, 1, 3}, {320, 3, 3000, 16}}, true, 0, 0, 0, kTagF016Absent, 84.666664f,
       84.666664f, 256, 11811},
  };
  // Unless a case says otherwise, the hand file holds 300 per inch: 25400 / 300 = 84.666664
  // micrometres and 300 / 0.0254 = 11811 pixels per metre. Unit 3, centimetres, gives 10000 / 300
  // = 33.333332 and 30000, and no resolution gives -1 and 0. A palette of 48 values is 3 x 16,
  // giving 16 colours, while 3000 values are capped at 256.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fraction of 1.5 is dropped, so rowOffset 2 stays 2; a SHORT 0xF016 reports f016 as 0 and
    // still clears the extra shift.
    const Header h = ReadHeader(HandFile(dir, HandEntries(c.more, c.withResolution)));
    ASSERT_EQ(h.ok, 1) << h.err;
    EXPECT_EQ(h.err, 0);
    EXPECT_EQ(h.tags.rowOffset, c.rowOffset);
    EXPECT_EQ(h.tags.rowFraction, c.rowFraction);
    EXPECT_EQ(h.shift.extraRowShift, c.shiftRow);
    EXPECT_EQ(h.f016, c.f016);
    EXPECT_FLOAT_EQ(h.sizeX, c.sizeX);
    EXPECT_FLOAT_EQ(h.sizeY, c.sizeY);
    EXPECT_EQ(h.info.biClrUsed, c.colours);
    EXPECT_EQ(h.info.biXPelsPerMeter, c.pelsX);
  }
  // A zero in either rational makes both sizes unknown; a zero denominator counts as 1.
  std::vector<uint8_t> data = kHandData;
  // Data bytes 16 and 17 are the low half of the numerator of the 283 rational at file offset 24,
  // turning 300 into 0.
  data[16] = 0, data[17] = 0;
  Header h = ReadHeader(HandFile(dir, HandEntries(), "zero.tif", data));
  EXPECT_EQ(h.sizeX, -1);
  EXPECT_EQ(h.sizeY, -1);
  data = kHandData;
  // Data byte 20 is the low byte of that rational's denominator, turning 1 into 0.
  data[20] = 0;
  h = ReadHeader(HandFile(dir, HandEntries(), "den.tif", data));
  EXPECT_FLOAT_EQ(h.sizeX, 84.666664f);
}

TEST(ReadTiffHeader, CompressedColourAndWhiteIsZeroComeFromTheCodec) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  PK_REQUIRE_TOOL("tiffcp");
  TempDir dir;
  const std::string ours = Tagged().Write(dir, "ours.tif");
  // An LZW copy of our file: width, height and depth must still come out as written.
  ASSERT_EQ(RunTool({"tiffcp", "-c", "lzw", ours, dir.File("lzw.tif")}).exitCode, 0);
  Python(R"(
import tifffile
d = sys.argv[1] + '/'
rng = np.random.default_rng(3)
tifffile.imwrite(d + 'rgb.tif', rng.integers(0, 256, (5, 7, 3), dtype=np.uint8), photometric='rgb',
                 resolution=(254, 254), resolutionunit='INCH')
tifffile.imwrite(d + 'rgba.tif', rng.integers(0, 256, (5, 7, 4), dtype=np.uint8), photometric='rgb',
                 extrasamples=['unassalpha'])
tifffile.imwrite(d + 'white.tif', rng.integers(0, 256, (5, 7), dtype=np.uint8), photometric='miniswhite')
)",
         {dir.Path()});
  // rgb holds 254 per inch, so 25400 / 254 = 100 micrometres; 3 and 4 samples of 8 bits give 24
  // and 32 bits.
  const struct {
    const char* name;
    uint32_t width;
    int32_t height, bits;
    float size;
  } cases[] = {
      {"lzw.tif", 30, 20, 16, 12.5f},
      {"rgb.tif", 7, 5, 24, 100},
      {"rgba.tif", 7, 5, 32, 1},  // tifffile's default resolution: 1/1 without a unit
      {"white.tif", 7, 5, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Header h = ReadHeader(dir.File(c.name));
    ASSERT_EQ(h.ok, 1) << h.err;
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.info.biBitCount, c.bits);
    EXPECT_NEAR(h.sizeX, c.size, 0.01);
  }
}

TEST(ReadTiffHeader, MalformedFilesGiveDefinedCodes) {
  TempDir dir;
  const auto file = [&](const char* name, std::vector<uint8_t> bytes) {
    WriteBytes(dir.File(name), bytes.data(), bytes.size());
    return dir.File(name);
  };
  std::vector<uint8_t> good = HandTiff(HandEntries(), kHandData);
  // Drops the last 30 bytes of the file, cutting into the IFD.
  std::vector<uint8_t> truncatedIfd(good.begin(), good.end() - 30);
  std::vector<uint8_t> farIfd = good;
  // Rewrites two of the four bytes of the IFD offset so that it points far past the end of the
  // file.
  farIfd[4] = 0xF0, farIfd[7] = 0x7F;
  const struct {
    const char* what;
    std::string path;
    int32_t code;
  } cases[] = {
      {"not a TIFF", file("png.tif", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}), kErrInvalidFile},
      {"empty", file("empty.tif", {}), kErrInvalidFile},
      {"a head and no more", file("head.tif", {'I', 'I', 42, 0}), kErrInvalidFile},
      {"the IFD cut short", file("cut.tif", truncatedIfd), kErrInvalidFile},
      {"the IFD beyond the end", file("far.tif", farIfd), kErrInvalidFile},
      {"a rational beyond the end",
       HandFile(dir, HandEntries({{282, 5, 1, 0x7FFFFFF0}}, false), "rational.tif"), kErrInvalidFile},
      {"the codec refuses a compressed file of width 0",
       HandFile(dir, {{256, 3, 1, 0}, {257, 3, 1, 2}, {258, 3, 1, 8}, {259, 3, 1, 5}, {273, 4, 1, 8}, {279, 4, 1, 8}},
                "lzw0.tif"),
       kErrInvalidFile},
      {"a missing file", dir.File("missing.tif"), 2},
  };
  // Each bad file returns 0 with kErrInvalidFile, except the missing file, which gives 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Header h = ReadHeader(c.path);
    EXPECT_EQ(h.ok, 0);
    EXPECT_EQ(h.err, c.code);
  }
  int32_t err = 99;
  // A null path and null outputs return 0 with kErrBadArguments; err alone is enough to report it.
  EXPECT_EQ(ReadTiffHeader(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, kErrBadArguments);
}

namespace {

// Sentinels again: -1 for the reported level and flags, and -5 for f016, which stays when the file
// holds no FLOAT 0xF016.
struct Found {
  int ok = -1;
  int32_t err = 99;
  int32_t level = -1, shiftPresent = -1, f016Present = -1;
  TiffPrivateTags tags;
  TiffExtraShift shift;
  float f016 = -5;
};

// With the fourth argument true and level 0, the call only reports; trailingWord is preset to 3 so
// that the check for 0 shows it was written.
Found ReadTags(const std::string& path) {
  Found f;
  f.shift.trailingWord = 3;
  f.ok = UpdateTiffPrivateTags(path.c_str(), &f.tags, &f.err, true, 0, &f.level, &f.shiftPresent, &f.shift,
                               &f.f016Present, &f.f016);
  return f;
}

}  // namespace

TEST(UpdateTiffPrivateTags, ReadsLevelsAndFlags) {
  TempDir dir;
  const Tagged t;
  const float f016 = 4.5f;
  const struct {
    const char* what;
    std::string path;
    int32_t level, shiftPresent, f016Present;
    float shiftRow, f016;
  } cases[] = {
      {"no private tags", HandFile(dir, HandEntries(), "none.tif"), 0, 0, 0, 0, -5},
      {"level 0 writes the offsets", t.Write(dir, "l0.tif", 0, nullptr, false), 1, 0, 0, 0, -5},
      {"level 2", t.Write(dir, "l2.tif", 2, nullptr, false), 2, 0, 0, 0, -5},
      {"level 3 and the shift", t.Write(dir, "l3.tif", 3), 3, 1, 0, 0.25f, -5},
      {"0xF016 hides the shift", t.Write(dir, "f016.tif", 3, &f016), 3, 0, 1, 0, 4.5f},
      {"0xF012 and 0xF013 alone", HandFile(dir, HandEntries({{0xF012, 11, 1, 0}, {0xF013, 11, 1, 0}}), "hi.tif"), 3,
       0, 0, 0, -5},
      {"0xF016 not FLOAT is no 0xF016",
       HandFile(dir, HandEntries({{0xF014, 11, 1, FloatBits(0.25f)}, {0xF016, 9, 1, FloatBits(2.5f)}}), "s.tif"), 0,
       1, 0, 0.25f, 2.5f},
  };
  // A file with no private tags reports level 0, a file written at level 0 reports 1, and levels 2
  // and 3 report as written. 0xF012 and 0xF013 alone count as level 3. A 0xF016 that is not FLOAT
  // leaves f016Present at 0 although its value is still read, and the shift beside it then reports
  // present.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Found f = ReadTags(c.path);
    ASSERT_EQ(f.ok, 1);
    EXPECT_EQ(f.err, 0);
    EXPECT_EQ(f.level, c.level);
    EXPECT_EQ(f.shiftPresent, c.shiftPresent);
    EXPECT_EQ(f.f016Present, c.f016Present);
    EXPECT_EQ(f.shift.extraRowShift, c.shiftRow);
    EXPECT_EQ(f.shift.trailingWord, 0u);
    EXPECT_EQ(f.f016, c.f016);
  }
  // Values come as stored (not normalised), fractions beyond 1 as 0.
  const Found f = ReadTags(HandFile(dir, HandEntries({{0xF001, 9, 1, 3}, {0xF010, 11, 1, FloatBits(0.7f)},
                                                     {0xF011, 11, 1, FloatBits(-1.5f)}}),
                                    "raw.tif"));
  // ReadTiffHeader would move 3 + 0.7 to 4 - 0.3, but here it stays 3 and 0.7, and -1.5 is out of
  // range, so columnFraction is 0.
  EXPECT_EQ(f.tags.rowOffset, 3);
  EXPECT_EQ(f.tags.rowFraction, 0.7f);
  EXPECT_EQ(f.tags.columnFraction, 0);
}

TEST(UpdateTiffPrivateTags, RewritesTheEntriesInPlace) {
  TempDir dir;
  const std::string path = Tagged().Write(dir, "t.tif");
  const auto before = ReadBytes(path);
  TiffPrivateTags tags;
  tags.rowOffset = 5, tags.rowFraction = 0.6f, tags.columnOffset = -1, tags.valueF012 = 8, tags.valueF013 = 0;
  TiffExtraShift shift;
  shift.extraRowShift = 1.25f, shift.extraColumnShift = -2;
  int32_t err = 99;
  // The fourth argument false makes the call write; level 3 asks for every record, which this
  // file, written at level 3 with the shift, holds.
  ASSERT_EQ(UpdateTiffPrivateTags(path.c_str(), &tags, &err, false, 3, nullptr, nullptr, &shift), 1);
  EXPECT_EQ(err, 0);
  const auto after = ReadBytes(path);
  // Same size and identical bytes before the IFD: only the values of the entries changed.
  ASSERT_EQ(after.size(), before.size());
  const size_t ifd = tiff_fixtures::U32At(before, 4);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + long(ifd), after.begin()));  // pixels and arrays alone
  const Header h = ReadHeader(path);
  // Read back through ReadTiffHeader, 5 + 0.6 normalises to 6 - 0.4, and valueF013 0 is below 1
  // and so becomes 100.
  EXPECT_EQ(h.tags.rowOffset, 6);
  EXPECT_FLOAT_EQ(h.tags.rowFraction, 5.6f - 6);
  EXPECT_EQ(h.tags.columnOffset, -1);
  EXPECT_EQ(h.tags.valueF012, 8);
  EXPECT_EQ(h.tags.valueF013, 100);
  EXPECT_EQ(h.shift.extraRowShift, 1.25f);
  EXPECT_EQ(h.shift.extraColumnShift, -2);
  EXPECT_EQ(h.f003, 9);  // untouched

  // A 0xF016 value alone is a complete request.
  const float was = 1;
  float now = -3.5f;
  const std::string withF016 = Tagged().Write(dir, "f.tif", 3, &was);
  // No tags, shift or level are given, only the new 0xF016 value, and the call still succeeds.
  ASSERT_EQ(UpdateTiffPrivateTags(withF016.c_str(), nullptr, &err, false, 0, nullptr, nullptr, nullptr, nullptr,
                                  &now),
            1);
  EXPECT_EQ(ReadHeader(withF016).f016, -3.5f);
}

TEST(UpdateTiffPrivateTags, RewritesBigEndianFilesInTheirOrder) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  TempDir dir;
  const std::string path = dir.File("be.tif");
  Python(R"(
import tifffile
tifffile.imwrite(sys.argv[1], np.zeros((3, 4), np.uint8), byteorder='>', photometric='minisblack',
                 extratags=[(61441, 9, 1, 1, True), (61442, 9, 1, 2, True), (61460, 11, 1, 0.5, True),
                            (61461, 11, 1, 0.5, True)])
)",
         {path});
  TiffPrivateTags tags;
  // Values beyond 16 bits show that whole 32-bit words are written, and in the file's big-endian
  // order, since tifffile reads them back intact.
  tags.rowOffset = -300000, tags.columnOffset = 70000;
  TiffExtraShift shift;
  shift.extraRowShift = 0.125f, shift.extraColumnShift = -7.75f;
  int32_t err = 99;
  // Level 1 covers the file's 0xF001 and 0xF002; the shift goes into 0xF014 and 0xF015, which the
  // file also holds.
  ASSERT_EQ(UpdateTiffPrivateTags(path.c_str(), &tags, &err, false, 1, nullptr, nullptr, &shift), 1) << err;
  EXPECT_EQ(Python(R"(
import tifffile
t = tifffile.TiffFile(sys.argv[1]).pages[0].tags
print(t[61441].value, t[61442].value, t[61460].value, t[61461].value)
)",
                   {path}),
            "-300000 70000 0.125 -7.75\n");
}

TEST(UpdateTiffPrivateTags, RefusesUnlessEveryGivenRecordFitsAndThenWritesNothing) {
  TempDir dir;
  const Tagged t;
  float f016 = 2;
  TiffPrivateTags tags;
  tags.rowOffset = 1;
  TiffExtraShift shift;
  shift.extraRowShift = 3;
  const struct {
    const char* what;
    std::string path;
    TiffPrivateTags* tags;
    int32_t level;
    TiffExtraShift* shift;
    float* f016;
  } cases[] = {
      {"nothing to write", t.Write(dir, "a.tif"), nullptr, 3, nullptr, nullptr},
      {"level 3 on a file of level 1", t.Write(dir, "b.tif", 1), &tags, 3, nullptr, nullptr},
      {"the offsets fit, the shift does not", t.Write(dir, "c.tif", 1, nullptr, false), &tags, 1, &shift, nullptr},
      {"0xF016 hides the shift", t.Write(dir, "d.tif", 3, &f016), nullptr, 3, &shift, nullptr},
      {"no 0xF016 in the file", t.Write(dir, "e.tif"), &tags, 3, nullptr, &f016},
      {"not a TIFF", dir.File("f.tif"), &tags, 1, nullptr, nullptr},
  };
  // Written before the loop reads it; listing the case needed only its path.
  WriteBytes(dir.File("f.tif"), "plain text, not an image", 24);
  // The six refusals are nothing to write, a level above the file's, a shift the file lacks, a
  // shift hidden by 0xF016, a 0xF016 the file lacks, and no TIFF at all. Each returns
  // kErrInvalidFile and leaves the file byte for byte unchanged, even where the tags alone would
  // have fit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = ReadBytes(c.path);
    int32_t err = 99, level = -1;
    EXPECT_EQ(UpdateTiffPrivateTags(c.path.c_str(), c.tags, &err, false, c.level, &level, nullptr, c.shift, nullptr,
                                    c.f016),
              0);
    EXPECT_EQ(err, kErrInvalidFile);
    EXPECT_EQ(ReadBytes(c.path), before);
  }
  int32_t err = 99;
  // Even in reporting mode, a missing file gives code 2 and not kErrInvalidFile.
  EXPECT_EQ(UpdateTiffPrivateTags(dir.File("missing.tif").c_str(), &tags, &err, true, 0), 0);
  EXPECT_EQ(err, 2);
}
