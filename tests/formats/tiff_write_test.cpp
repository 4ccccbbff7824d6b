/*
 * Tests WriteTiff by writing small images into a temporary directory and reading the bytes back
 * with the fixture readers. It checks the header and IFD layout, strip splitting, resolution
 * rationals, optional and private entries, row stride and refusals, then has libtiff's
 * command-line tools and the Python tifffile package read the results. Written is the single path
 * for successful writes: it fills WriteTiff's long argument list from an Extras, expects success
 * with a zero error code, and returns the file. The offsets checked follow one layout: pixels from
 * byte 16, then any colour map, the rationals, any strip arrays, and the IFD last.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "formats/io_errors.h"
#include "formats/tiff.h"
#include "tiff_fixtures.h"

using picture_fixtures::Pattern;
using picture_fixtures::Python;
using picture_fixtures::ReverseRows;
using testing_support::ReadBytes;
using testing_support::RunTool;
using testing_support::TempDir;
using testing_support::WriteBytes;
using tiff_fixtures::EntriesOf;
using tiff_fixtures::Entry;
using tiff_fixtures::F32At;
using tiff_fixtures::Find;
using tiff_fixtures::U16At;
using tiff_fixtures::U32At;

namespace {

// Raw bits of a float, the form in which a FLOAT entry's value field holds it, so expected entries
// compare as plain integers.
uint32_t Bits(float f) { return tiff_fixtures::FloatBits(f); }

// Writes `pixels` (packed, bottom row first) with the given extras and returns the file's bytes.
struct Extras {
  // The defaults give a plain greyscale file: both pixel sizes 50, which gives 508000/1000 per
  // inch, and no optional block, so only the 14 standard entries are written.
  float sizeX = 50, sizeY = 50;
  int32_t paletteCount = 0;
  const RgbQuad* palette = nullptr;
  const MakerBlock* maker = nullptr;
  const TiffPrivateTags* tags = nullptr;
  const uint16_t* f003 = nullptr;
  bool makerIsFloat = false;
  // Zero leaves rows packed at w x bpp bytes, which every test but RowStrideSkipsThePadding relies
  // on.
  int64_t stride = 0;
  // Chooses how many private offset entries follow the standard ones; PrivateOffsetTagsByLevel
  // traces each level.
  int32_t level = 0;
  const TiffExtraShift* shift = nullptr;
  const float* f016 = nullptr;
};

// Each call with the default name overwrites the previous file in dir, so a test can write many
// times to one directory.
std::vector<uint8_t> Written(const TempDir& dir, const std::vector<uint8_t>& pixels, int bpp, int w, int h,
                             const Extras& x = {}, const char* name = "w.tif") {
  // Starts at 99 so the zero check proves WriteTiff set the code rather than leaving it alone.
  int32_t err = 99;
  const std::string path = dir.File(name);
  EXPECT_EQ(WriteTiff(path.c_str(), pixels.data(), bpp, w, h, x.sizeX, x.sizeY, x.paletteCount, x.palette, x.maker,
                      x.tags, &err, x.f003, x.makerIsFloat, x.stride, x.level, x.shift, x.f016),
            1);
  EXPECT_EQ(err, 0);
  return ReadBytes(path);
}

// Keeps only the tag numbers, so order checks ignore types, counts and values.
std::vector<uint16_t> TagsOf(const std::vector<Entry>& entries) {
  std::vector<uint16_t> tags;
  for (const Entry& e : entries) tags.push_back(e.tag);
  return tags;
}

}  // namespace

// A 3 x 2 one-byte image: header with IFD offset 46, eight fixed bytes at 8, pixels at 16,
// rationals at 22 and 30, strip arrays at 38 and 42, then the IFD.
TEST(WriteTiff, LaysOutATinyImageByteForByte) {
  TempDir dir;
  // Buffer rows bottom first: the file holds 4 5 6 (the top row) first.
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
  Extras x;
  x.sizeY = 25;
  const auto file = Written(dir, pixels, 1, 3, 2, x);
  const std::vector<uint8_t> head = {'I', 'I', 42, 0, 46, 0, 0, 0, 'T', 'a', 'r', 'V', 'o', 'l', 't', 0,
                                     4,   5,   6,  1, 2,  3};
  // 46 bytes before the IFD, a 2-byte entry count, 14 entries of 12 bytes and a 4-byte next-IFD
  // offset: 220 bytes.
  ASSERT_EQ(file.size(), 46u + 2 + 14 * 12 + 4);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 22), head);
  EXPECT_EQ(U32At(file, 22), 508000u);  // 1000 x 25400 / 50
  EXPECT_EQ(U32At(file, 26), 1000u);
  EXPECT_EQ(U32At(file, 30), 1016000u);  // the vertical size over the same denominator
  EXPECT_EQ(U32At(file, 34), 1000u);
  EXPECT_EQ(U32At(file, 38), 16u);  // the one-element strip arrays stand before the IFD all the same
  EXPECT_EQ(U32At(file, 42), 6u);
  // Type codes are TIFF's 3 SHORT, 4 LONG and 5 RATIONAL; a single SHORT or LONG sits in the value
  // field itself, so 273 holds 16, while each rational holds its offset, 22 or 30.
  const std::vector<Entry> expected = {
      {254, 4, 1, 0}, {256, 3, 1, 3},  {257, 3, 1, 2},  {258, 3, 1, 8},  {259, 3, 1, 1},
      {262, 3, 1, 1}, {273, 4, 1, 16}, {277, 3, 1, 1},  {278, 4, 1, 2},  {279, 4, 1, 6},
      {282, 5, 1, 22}, {283, 5, 1, 30}, {284, 3, 1, 1}, {296, 3, 1, 2},
  };
  EXPECT_EQ(EntriesOf(file), expected);
  // A zero next-IFD offset ends the file after one image.
  EXPECT_EQ(U32At(file, file.size() - 4), 0u);
}

// Rows per strip is the most rows fitting in 8192 bytes, at least 1 and at most the height:
// 2000-byte rows give 4 rows (8000 bytes), so 1001 rows need 251 strips, the last holding one row.
TEST(WriteTiff, StripsHoldAtMost8192BytesOrOneRow) {
  TempDir dir;
  const struct {
    int w, h, bpp;
    uint32_t rowsPerStrip, strips, lastStrip;
  } cases[] = {
      {1000, 1001, 2, 4, 251, 2000},  // strips of 8000 bytes, the last one short
      {5000, 3, 2, 1, 3, 10000},      // a row longer than 8192 bytes is a strip of its own
      {40, 30, 1, 30, 1, 1200},       // less than 8192 bytes: one strip
      {4096, 2, 1, 2, 1, 8192},       // exactly 8192 bytes: still one strip
      {100, 100, 4, 20, 5, 8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.bpp);
    const auto file = Written(dir, Pattern(size_t(c.w) * c.h * c.bpp, 1), c.bpp, c.w, c.h);
    const uint32_t p = uint32_t(c.w * c.h * c.bpp), n = c.strips;
    const uint32_t stripBytes = uint32_t(c.w * c.bpp) * c.rowsPerStrip;
    // The IFD follows 16 leading bytes, p pixel bytes, 16 bytes of rationals and two arrays of n
    // LONGs: for 100 x 100 x 4, 32 + 40000 + 40 = 40072.
    EXPECT_EQ(U32At(file, 4), 32 + p + 8 * n);
    const auto entries = EntriesOf(file);
    EXPECT_EQ(*Find(entries, 278), (Entry{278, 4, 1, c.rowsPerStrip}));
    // One strip puts offset 16 and count p in the entries themselves; more strips point at the
    // offsets array at 32 + p and the counts array 4n bytes later.
    EXPECT_EQ(*Find(entries, 273), (Entry{273, 4, n, n == 1 ? 16 : 32 + p}));
    EXPECT_EQ(*Find(entries, 279), (Entry{279, 4, n, n == 1 ? p : 32 + p + 4 * n}));
    for (uint32_t i = 0; i < n; ++i) {
      // Strips lie back to back, strip i starting at 16 + i x stripBytes.
      EXPECT_EQ(U32At(file, 32 + p + 4 * i), 16 + i * stripBytes);
      EXPECT_EQ(U32At(file, 32 + p + 4 * n + 4 * i), i + 1 < n ? stripBytes : c.lastStrip);
    }
  }
}

// Each numerator is 25400 x den / size, truncated: for 150, 25400 x 10000 / 150 = 1693333.3 gives
// 1693333.
TEST(WriteTiff, ResolutionRationalsFromThePixelSizes) {
  TempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float sx, sy;
    uint32_t xNum, yNum, den;
  } cases[] = {
      {5, 5, 5080, 5080, 1},
      {50, 50, 508000, 508000, 1000},
      {150, 150, 1693333, 1693333, 10000},
      {1500, 1500, 16933333, 16933333, 1000000},
      {20000, 20000, 127000000, 127000000, 100000000},
      {50, 5, 508000, 5080000, 1000},  // the denominator follows the horizontal size only
      // A numerator of 0 would read back as an unknown resolution: unusable sizes write 1.
      {0, 0, 1, 1, 1},
      {-3, 50, 1, 508, 1},
      {nan, nan, 1, 1, 1},
      {1e-9f, 1e-9f, UINT32_MAX, UINT32_MAX, 1},  // saturates instead of wrapping
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << " " << c.sy);
    Extras x;
    x.sizeX = c.sx, x.sizeY = c.sy;
    // With only two pixel bytes the rationals stand at 18 and 26 instead of 22 and 30.
    const auto file = Written(dir, {7, 8}, 1, 2, 1, x);
    EXPECT_EQ(U32At(file, 18), c.xNum);
    // One denominator serves both axes; where the horizontal size is unusable it is 1, so a
    // vertical 50 reads 508/1 instead of 508000/1000.
    EXPECT_EQ(U32At(file, 22), c.den);
    EXPECT_EQ(U32At(file, 26), c.yNum);
    EXPECT_EQ(U32At(file, 30), c.den);
  }
}

TEST(WriteTiff, PrivateOffsetTagsByLevel) {
  TempDir dir;
  TiffPrivateTags tags;
  tags.rowOffset = 3;
  tags.columnOffset = -2;
  tags.rowFraction = 0.7f;     // 3.7 is nearer to 4
  tags.columnFraction = 0.2f;  // -1.8 is nearest to -2: unchanged
  tags.valueF012 = 5;
  tags.valueF013 = 0.5f;       // below 1: 100 once normalised
  const struct {
    int32_t level;
    std::vector<Entry> expected;
  } cases[] = {
      {0, {{0xF001, 9, 1, 3}, {0xF002, 9, 1, uint32_t(-2)}}},
      {1, {{0xF001, 9, 1, 3}, {0xF002, 9, 1, uint32_t(-2)}}},
      {2,
       {{0xF001, 9, 1, 4},
        {0xF002, 9, 1, uint32_t(-2)},
        {0xF010, 11, 1, Bits(3.7f - 4.0f)},
        {0xF011, 11, 1, Bits(0.2f)}}},
      {3,
       {{0xF001, 9, 1, 4},
        {0xF002, 9, 1, uint32_t(-2)},
        {0xF010, 11, 1, Bits(3.7f - 4.0f)},
        {0xF011, 11, 1, Bits(0.2f)},
        {0xF012, 11, 1, Bits(5)},
        {0xF013, 11, 1, Bits(100)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level);
    Extras x;
    x.tags = &tags;
    x.level = c.level;
    const auto entries = EntriesOf(Written(dir, {1, 2, 3, 4}, 1, 2, 2, x));
    // The count is asserted first so the slice from entry 14 stays in range.
    ASSERT_EQ(entries.size(), 14 + c.expected.size());
    EXPECT_EQ(std::vector<Entry>(entries.begin() + 14, entries.end()), c.expected);
  }
}

// Every entry the writer knows, at once: they stand in ascending tag order (0xF003 before 0xF010),
// as TIFF readers require.
TEST(WriteTiff, OptionalEntriesStandInAscendingTagOrder) {
  TempDir dir;
  std::vector<RgbQuad> palette(16);
  for (uint8_t i = 0; i < 16; ++i) palette[i] = {uint8_t(i * 3), uint8_t(i * 5), uint8_t(i * 7 + 1), 0};
  TiffPrivateTags tags;
  TiffExtraShift shift;
  shift.extraRowShift = 0.25f, shift.extraColumnShift = -1.5f;
  const uint16_t f003 = 7;
  // Float bit patterns go in as the block's ints; with makerIsFloat they come out as FLOAT entries
  // 0xFF00 and 0xFF01 reading -1000.5 and 3000.25.
  const MakerBlock maker = MakeMakerBlock(int32_t(Bits(-1000.5f)), int32_t(Bits(3000.25f)), 0);
  Extras x;
  x.paletteCount = 16, x.palette = palette.data();
  x.tags = &tags, x.level = 3;
  x.shift = &shift;
  x.f003 = &f003;
  x.maker = &maker, x.makerIsFloat = true;
  const float f016 = kTagF016Absent;  // handed back as read: still written
  x.f016 = &f016;
  const std::vector<uint8_t> pixels = Pattern(6 * 5, 3);
  const auto file = Written(dir, pixels, 1, 6, 5, x);
  const auto entries = EntriesOf(file);
  const std::vector<uint16_t> order = {254,    256,    257,    258,    259,    262,    273,    277,    278,
                                       279,    282,    283,    284,    296,    320,    0xF001, 0xF002, 0xF003,
                                       0xF010, 0xF011, 0xF012, 0xF013, 0xF014, 0xF015, 0xF016, 0xFF00, 0xFF01};
  EXPECT_EQ(TagsOf(entries), order);
  // A palette switches the photometric interpretation to 3, palette colour.
  EXPECT_EQ(*Find(entries, 262), (Entry{262, 3, 1, 3}));
  // 3 x 256 SHORTs placed at 46, right after the 30 pixel bytes.
  EXPECT_EQ(*Find(entries, 320), (Entry{320, 3, 768, 16 + 30}));
  EXPECT_EQ(*Find(entries, 0xF014), (Entry{0xF014, 11, 1, Bits(0.25f)}));
  EXPECT_EQ(*Find(entries, 0xF016), (Entry{0xF016, 11, 1, Bits(kTagF016Absent)}));
  EXPECT_EQ(*Find(entries, 0xF003), (Entry{0xF003, 3, 1, 7}));
  EXPECT_EQ(*Find(entries, 0xFF00), (Entry{0xFF00, 11, 1, Bits(-1000.5f)}));
  EXPECT_EQ(*Find(entries, 0xFF01), (Entry{0xFF01, 11, 1, Bits(3000.25f)}));
  // The colour map has all 256 entries of an 8-bit file; those the palette lacks are black.
  for (size_t i = 0; i < 256; ++i) {
    const size_t at = 16 + 30 + 2 * i;
    // Each 8-bit component goes into the high byte of its 16-bit map value (red 3 becomes 768),
    // and the red, green and blue planes lie 512 bytes apart.
    EXPECT_EQ(U16At(file, at), i < 16 ? palette[i].red << 8 : 0) << i;
    EXPECT_EQ(U16At(file, at + 512), i < 16 ? palette[i].green << 8 : 0) << i;
    EXPECT_EQ(U16At(file, at + 1024), i < 16 ? palette[i].blue << 8 : 0) << i;
  }
  // 46 + 1536 = 1582, where the horizontal rational's numerator starts.
  EXPECT_EQ(U32At(file, 16 + 30 + 1536), 508000u);  // the rationals follow the colour map

  // Left out: 0xF016 at or below -999999.1, and a maker range whose low equals its high.
  const float absent = -1000000;
  const MakerBlock flat = MakeMakerBlock(5, 5, 0);
  Extras y;
  y.f016 = &absent;
  y.maker = &flat;
  // y has no private tags and both optional values are dropped, so only the 14 standard entries
  // remain.
  const auto bare = EntriesOf(Written(dir, pixels, 1, 6, 5, y));
  EXPECT_EQ(bare.size(), 14u);
  const MakerBlock range = MakeMakerBlock(-5, 5, 0);
  y.maker = &range;
  const auto slong = EntriesOf(Written(dir, pixels, 1, 6, 5, y));
  // Without makerIsFloat the range is written as SLONG, so -5 reads back as its 32-bit
  // two's-complement value.
  EXPECT_EQ(*Find(slong, 0xFF00), (Entry{0xFF00, 9, 1, uint32_t(-5)}));
}

// With stride 8 and three 2-byte pixels, each row's 6 bytes are copied and its 2 padding bytes
// skipped; the buffer's second row (5, 6, 0) comes first in the file.
TEST(WriteTiff, RowStrideSkipsThePadding) {
  TempDir dir;
  const std::vector<uint8_t> padded = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 0, 0, 0, 0};  // 2 rows of 8 bytes
  Extras x;
  x.stride = 8;
  const auto file = Written(dir, padded, 2, 3, 2, x);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.begin() + 28),
            (std::vector<uint8_t>{5, 0, 6, 0, 0, 0, 1, 0, 2, 0, 3, 0}));
}

// No refusal and no failed open changes keep.tif, as the read at the end shows.
TEST(WriteTiff, RefusalsLeaveAnExistingFileAlone) {
  TempDir dir;
  const std::string path = dir.File("keep.tif");
  WriteBytes(path, "old", 3);
  const std::vector<uint8_t> pixels(16);
  const struct {
    const char* what;
    const char* name;
    const uint8_t* pixels;
    int bpp, w, h;
    int32_t code;
  } cases[] = {
      {"no name", nullptr, pixels.data(), 1, 2, 2, kErrBadArguments},
      {"no pixels", path.c_str(), nullptr, 1, 2, 2, kErrBadArguments},
      {"width 0", path.c_str(), pixels.data(), 1, 0, 2, kErrBadArguments},
      {"3 bytes per pixel", path.c_str(), pixels.data(), 3, 2, 2, kErrBadArguments},
      {"wider than a SHORT", path.c_str(), pixels.data(), 1, 65536, 1, kErrBadArguments},
      {"higher than a SHORT", path.c_str(), pixels.data(), 1, 1, 65536, kErrBadArguments},
      {"4 GiB and more", path.c_str(), pixels.data(), 4, 65535, 65535, kErrBadArguments},
  };
  // Sizes each within a SHORT can still be refused for the total: 4 x 65535 x 65535 = 17179344900
  // bytes, above 4 GiB.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t err = 99;
    EXPECT_EQ(WriteTiff(c.name, c.pixels, c.bpp, c.w, c.h, 50, 50, 0, nullptr, nullptr, nullptr, &err), 0);
    EXPECT_EQ(err, c.code);
  }
  int32_t err = 0;
  // Open failures return 0 with a code of their own in err: 2 for the missing folder, 5 for the
  // read-only file below; IoErrorText prints it if a check fails.
  EXPECT_EQ(WriteTiff(dir.File("missing/x.tif").c_str(), pixels.data(), 1, 2, 2, 50, 50, 0, nullptr, nullptr,
                      nullptr, &err),
            0);
  EXPECT_EQ(err, 2) << IoErrorText(err);
  ::chmod(path.c_str(), 0444);  // read-only for root as well
  EXPECT_EQ(WriteTiff(path.c_str(), pixels.data(), 1, 2, 2, 50, 50, 0, nullptr, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, 5) << IoErrorText(err);
  EXPECT_EQ(ReadBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// The independent readers: libtiff's tools accept every kind of file we write, and tifffile reads the
// same pixels, resolution, colour map and private tags.
TEST(WriteTiff, LibtiffToolsAndTifffileReadWhatWeWrite) {
  // Skips unless tiffinfo, tiffdump and Python with numpy and tifffile are available.
  PK_REQUIRE_TOOL("tiffinfo");
  PK_REQUIRE_TOOL("tiffdump");
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  TempDir dir;
  std::vector<RgbQuad> palette(256);
  // The expected colour map shows the braces fill blue, green, red in that order: red is i (0,
  // 256, 512 for the first three), green at 255 is 127, giving 32512, and blue at 255 is 0.
  for (int i = 0; i < 256; ++i) palette[size_t(i)] = {uint8_t(255 - i), uint8_t(i / 2), uint8_t(i), 0};
  TiffPrivateTags tags;
  tags.rowOffset = -7, tags.columnOffset = 12, tags.rowFraction = 0.25f, tags.columnFraction = -0.5f;
  tags.valueF012 = 2.5f, tags.valueF013 = 150;
  TiffExtraShift shift;
  shift.extraRowShift = 0.125f, shift.extraColumnShift = 3.5f;
  const uint16_t f003 = 1;
  const float f016 = 12.75f;
  const MakerBlock maker = MakeMakerBlock(-1000, 3000, 0);
  const struct {
    const char* name;
    int bpp, w, h;
    bool withPalette, withTags;
  } files[] = {
      {"palette.tif", 1, 37, 11, true, false},
      {"grey16.tif", 2, 1000, 21, false, true},  // several strips, the last one short
      {"wide16.tif", 2, 5000, 3, false, true},   // one row per strip
      {"grey32.tif", 4, 9, 300, false, true},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const auto pixels = Pattern(size_t(f.w) * f.h * f.bpp, uint32_t(f.w));
    Extras x;
    if (f.withPalette) x.paletteCount = 256, x.palette = palette.data();
    if (f.withTags) {
      x.tags = &tags, x.level = 3, x.shift = &shift, x.f003 = &f003, x.f016 = &f016, x.maker = &maker;
    }
    x.sizeX = 12.5f, x.sizeY = 20;
    Written(dir, pixels, f.bpp, f.w, f.h, x, f.name);
    const std::string path = dir.File(f.name);
    for (const char* tool : {"tiffinfo", "tiffdump"}) {
      const auto run = RunTool({tool, path});
      EXPECT_EQ(run.exitCode, 0) << tool << ": " << run.err;
      EXPECT_EQ(run.err.find("Error"), std::string::npos) << tool << ": " << run.err;
    }
    // tifffile returns rows top first, so the expected pixels are the buffer's rows reversed.
    EXPECT_EQ(tiff_fixtures::TifffilePixels(dir, path), ReverseRows(pixels, size_t(f.w * f.bpp)));
    // The codes are the decimal forms of 0xF001, 0xF002, 0xF010 to 0xF016, 0xF003, 0xFF00 and
    // 0xFF01, printed in that order.
    const std::string described = Python(R"(
import tifffile
p = tifffile.TiffFile(sys.argv[1]).pages[0]
t = p.tags
print(p.shape, p.dtype, t['XResolution'].value, t['YResolution'].value, t['ResolutionUnit'].value)
if 'ColorMap' in t:
    c = t['ColorMap'].value
    print(c.shape, c[0][:3].tolist(), c[1][-1], c[2][255])
for code in (61441, 61442, 61456, 61457, 61458, 61459, 61460, 61461, 61462, 61443, 65280, 65281):
    if code in t: print(code, t[code].value)
)",
                                         {path});
    std::string expected = "(" + std::to_string(f.h) + ", " + std::to_string(f.w) + ") " +
                           (f.bpp == 1 ? "uint8" : f.bpp == 2 ? "uint16" : "uint32") +
                           " (2032000, 1000) (1270000, 1000) 2\n";  // 2032 and 1270 pixels per inch
    if (f.withPalette) expected += "(3, 256) [0, 256, 512] 32512 0\n";
    // Here level 3 leaves every value as given: -7 + 0.25 stays nearest -7, 12 - 0.5 comes back as
    // 12 with -0.5, and 150 is not below 1.
    if (f.withTags)
      expected += "61441 -7\n61442 12\n61456 0.25\n61457 -0.5\n61458 2.5\n61459 150.0\n61460 0.125\n"
                  "61461 3.5\n61462 12.75\n61443 1\n65280 -1000\n65281 3000\n";
    EXPECT_EQ(described, expected);
  }
}

// libtiff's own reader has nothing to say about any file we write (no warning about tag order or
// anything else) with every level of private tags, 0xF003, the extra shift, 0xF016 and the maker range,
// beyond the notice it gives for every private tag it does not know.
TEST(WriteTiff, TiffinfoIsSilentOnEveryFileWeWrite) {
  // Each level from 0 to kMaxPrivateTagLevel runs four variants, each adding to the last: 0xF003
  // from variant 1, then the shift, 0xF016 and the maker range, then a 256-entry colour map in
  // variant 3.
  PK_REQUIRE_TOOL("tiffinfo");
  TempDir dir;
  TiffPrivateTags tags;
  tags.rowOffset = 2, tags.rowFraction = 0.5f, tags.valueF013 = 5;
  TiffExtraShift shift;
  shift.extraRowShift = 1.5f;
  const uint16_t f003 = 1;
  const float f016 = 3;
  const MakerBlock maker = MakeMakerBlock(-10, 10, 0);
  // All black: only the presence of the colour map matters here.
  std::vector<RgbQuad> palette(256);
  for (int level = 0; level <= kMaxPrivateTagLevel; ++level) {
    for (int variant = 0; variant < 4; ++variant) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", variant " << variant);
      Extras x;
      x.tags = &tags, x.level = level;
      if (variant >= 1) x.f003 = &f003;
      if (variant >= 2) x.shift = &shift, x.f016 = &f016, x.maker = &maker;
      if (variant == 3) x.paletteCount = 256, x.palette = palette.data();
      Written(dir, Pattern(40 * 30, uint32_t(level)), 1, 40, 30, x, "info.tif");
      const auto run = RunTool({"tiffinfo", dir.File("info.tif")});
      EXPECT_EQ(run.exitCode, 0);
      // "arning" matches Warning and warning alike on standard output.
      EXPECT_EQ(run.out.find("arning"), std::string::npos) << run.out;
      std::istringstream lines(run.err);
      // Every standard-error line must be libtiff's unknown-field notice for a tag at 0xF000 or
      // above.
      for (std::string line; std::getline(lines, line);) {
        unsigned tag = 0;
        const bool unknownPrivate =
            std::sscanf(line.c_str(), "TIFFReadDirectory: Warning, Unknown field with tag %u", &tag) == 1 &&
            tag >= 0xF000 && line.ends_with(" encountered.");
        EXPECT_TRUE(unknownPrivate) << line;
      }
    }
  }
}
