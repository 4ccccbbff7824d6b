/*
 * Exercises CDib, a bitmap built from a 40-byte info header, a colour table with a saved copy, and
 * pixel rows padded to four bytes. Create sizes all of these from width, height and bit count.
 * SetColorMap and SetPalette then rewrite the table from a window, contrast points, a map type and
 * a gamma. 24-bit bitmaps keep a shadow buffer, which WindowShadow maps into the pixels, and 8-bit
 * ones have none. The tests also cover the RGB copy, pixel size, Free, and writing a .bmp file,
 * which is checked byte by byte and by opening it with Pillow from Python.
 */
#include "formats/display_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "picture_fixtures.h"
#include "platform/file.h"
#include "test_support.h"

using picture_fixtures::Pattern;
using picture_fixtures::Python;
using testing_support::ReadBytes;
using testing_support::TempDir;

namespace {

// Builds a colour-table entry with the same value in its three colour bytes and 0 in the fourth,
// the form grey-map entries are compared against.
RgbQuad Grey(uint8_t v) { return RgbQuad{v, v, v, 0}; }

// An 8-bit grey bitmap over the window 0..255 with the default contrast points.
void CreateGrey(CDib& dib, int32_t width, int32_t height, int32_t bits = 8) {
  // The three -1 arguments ask for the default contrast points and gamma, and the window 0..255
  // spans every byte value.
  dib.Create(ISize{width, height}, bits, kColorMapGrey, 0, 255, -1, -1, -1, 0, nullptr);
}

// Reads four bytes at the given offset in host byte order; memcpy avoids an unaligned read from
// the vector.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

}  // namespace

TEST(CDib, CreateSizesHeaderTableAndPixelsByBitCount) {
  // Rows are padded to a multiple of four bytes. A 10-pixel row takes 2 bytes at 1 bit (padded to
  // 4, so 12 for three rows), 5 at 4 bits (8, 24), 10 at 8 bits (12, 36), 20 at 16 bits (60), 30
  // at 24 bits (32, 96) and 40 at 32 bits (120). Only depths up to 8 get a table, of 2^bits
  // entries.
  const struct {
    int32_t bits, colours;
    uint32_t imageBytes;  // of a 10 x 3 bitmap
  } cases[] = {{1, 2, 12}, {4, 16, 24}, {8, 256, 36}, {16, 0, 60}, {24, 0, 96}, {32, 0, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    CDib dib;
    CreateGrey(dib, 10, 3, c.bits);
    const BitmapInfoHeader* h = dib.Header();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biPlanes, 1);
    EXPECT_EQ(h->biBitCount, c.bits);
    EXPECT_EQ(int32_t(h->biClrUsed), c.colours);
    EXPECT_EQ(int32_t(h->biClrImportant), c.colours);
    EXPECT_EQ(dib.GetPaletteSize(), c.colours);
    EXPECT_EQ(dib.GetImageBytes(), c.imageBytes);
    EXPECT_EQ(dib.GetRowBytes(), c.imageBytes / 3);
    EXPECT_EQ(dib.GetDimensions().cx, 10);
    // With true the width comes back as the padded row length in bytes: 12 for the 8-bit case and
    // 32 for 24 bits.
    EXPECT_EQ(dib.GetDimensions(true).cx, int32_t(c.imageBytes / 3));
    EXPECT_EQ(dib.HasPalette(), c.colours != 0);
    // Create leaves every pixel byte zero, pad bytes included.
    const std::vector<uint8_t> pixels(dib.Pixels(), dib.Pixels() + dib.GetImageBytes());
    EXPECT_EQ(pixels, std::vector<uint8_t>(c.imageBytes, 0));
    // Right after Create the saved copy matches the table entry for entry, at 4 bytes each.
    if (c.colours) {
      ASSERT_NE(dib.SavedColors(), nullptr);
      EXPECT_EQ(std::memcmp(dib.SavedColors(), dib.ColorTable(), size_t(4 * c.colours)), 0);
    }
  }
}

TEST(CDib, CreateRefusesWhatItCannotHold) {
  // Each case is refused: zero or negative sides, a bit count of 12, and 65535 x 65535 at 32 bits
  // (262140 bytes a row, about 17 GB in all).
  const struct {
    int32_t width, height, bits;
  } cases[] = {{0, 5, 8}, {5, 0, 8}, {-3, 5, 8}, {5, 5, 12}, {65535, 65535, 32}};
  for (const auto& c : cases) {
    CDib dib;
    dib.Create(ISize{c.width, c.height}, c.bits, kColorMapGrey, 0, 255, -1, -1, -1, 0, nullptr);
    // A refused Create leaves no header, no pixels and a size of 0, not a partly built bitmap.
    EXPECT_EQ(dib.Header(), nullptr) << c.width << " x " << c.height << " x " << c.bits;
    EXPECT_EQ(dib.Pixels(), nullptr);
    EXPECT_EQ(dib.GetImageBytes(), 0u);
  }
}

TEST(CDib, CreateTakesGivenContrastPointsAndDefaultsNegativeOnes) {
  CDib dib;
  // An 8-bit bitmap given a low point of 10 and no high point gets 383 as its high one. A 4-bit
  // bitmap given only a high point of 20 gets 7 as its low one.
  dib.Create(ISize{4, 4}, 8, kColorMapGrey, 0, 255, 10, -1, -1, 0, nullptr);
  EXPECT_EQ(dib.ContrastLow(), 10);
  EXPECT_EQ(dib.ContrastHigh(), 383);
  dib.Create(ISize{4, 4}, 4, kColorMapGrey, 0, 255, -1, 20, -1, 0, nullptr);
  EXPECT_EQ(dib.ContrastLow(), 7);
  EXPECT_EQ(dib.ContrastHigh(), 20);
}

TEST(CDib, GreyRampUnderTheDefaultContrastPoints) {
  CDib dib;
  CreateGrey(dib, 256, 1);
  // Under the default points the ramp is not the identity: index 0 stays black, index 128 shows
  // 127 and index 255 shows 254.
  EXPECT_EQ(dib.ColorTable()[0], Grey(0));
  EXPECT_EQ(dib.ColorTable()[128], Grey(127));
  EXPECT_EQ(dib.ColorTable()[255], Grey(254));
}

TEST(SetColorMap, StoresOnlyAWindowThatRisesWithinTheByteRange) {
  // A window is stored only when low is below high and high is at most 255, and a negative low
  // such as -5 is kept. An equal pair, a falling pair or a high of 256 leaves the earlier window.
  const struct {
    int32_t low, high;
    bool stored;
  } cases[] = {{10, 200, true}, {0, 255, true}, {-5, 100, true}, {90, 90, false}, {200, 10, false}, {0, 256, false}};
  for (const auto& c : cases) {
    CDib dib;
    CreateGrey(dib, 4, 4);
    // Setting 40..50 first makes a refused window show up as unchanged values.
    dib.SetColorMap(40, 50, kKeepColorMapType, -1, nullptr);
    // For a bitmap with a table the call reports 1 even when the window is not stored.
    EXPECT_EQ(dib.SetColorMap(c.low, c.high, kKeepColorMapType, -1, nullptr), 1);
    EXPECT_EQ(dib.WindowLow(), c.stored ? c.low : 40) << c.low << ".." << c.high;
    EXPECT_EQ(dib.WindowHigh(), c.stored ? c.high : 50) << c.low << ".." << c.high;
  }
}

TEST(SetColorMap, WindowOfNoWidthColoursAStepWithoutStoringTheWindow) {
  CDib dib;
  CreateGrey(dib, 4, 4);
  // A window of no width still recolours the table as a step, black up to 90 and white from 91,
  // while the stored window stays at the 0..255 given to Create.
  EXPECT_EQ(dib.SetColorMap(90, 90, kKeepColorMapType, -1, nullptr), 1);
  EXPECT_EQ(dib.WindowLow(), 0);
  EXPECT_EQ(dib.WindowHigh(), 255);
  EXPECT_EQ(dib.ColorTable()[90], Grey(0));
  EXPECT_EQ(dib.ColorTable()[91], Grey(255));
}

TEST(SetColorMap, ColourlessBitmapsKeepOnlyTheWindow) {
  CDib dib;
  CreateGrey(dib, 4, 4, 24);
  // On a 24-bit bitmap the valid window 10..20 is stored and the call returns 1.
  EXPECT_EQ(dib.SetColorMap(10, 20, 3, -1, nullptr), 1);
  EXPECT_EQ(dib.WindowLow(), 10);
  EXPECT_EQ(dib.ColorMapType(), kColorMapGrey);  // the type is not taken without colours
  // An empty window returns 0 and leaves 10..20 in place.
  EXPECT_EQ(dib.SetColorMap(30, 30, kKeepColorMapType, -1, nullptr), 0);
  EXPECT_EQ(dib.WindowLow(), 10);
  // A shadow takes any window and the type.
  ASSERT_NE(dib.Shadow(), nullptr);
  // The call reports 0 although both the window and the type are stored.
  EXPECT_EQ(dib.SetColorMap(30, 300, 3, -1, nullptr), 0);
  EXPECT_EQ(dib.WindowLow(), 30);
  EXPECT_EQ(dib.WindowHigh(), 300);
  EXPECT_EQ(dib.ColorMapType(), 3);
}

TEST(SetColorMap, TypeGammaAndCustomColourArguments) {
  CDib dib;
  CreateGrey(dib, 4, 4);
  // A gamma percentage of 25 gives a gamma of 2.0, and 50 gives 1.0.
  dib.SetColorMap(0, 255, 5, 25, nullptr);
  EXPECT_EQ(dib.ColorMapType(), 5);
  EXPECT_FLOAT_EQ(dib.Gamma(), 2.0f);
  dib.SetColorMap(0, 255, kKeepColorMapType, 50, nullptr);
  EXPECT_EQ(dib.ColorMapType(), 5);
  EXPECT_FLOAT_EQ(dib.Gamma(), 1.0f);
  // The values 0, 100, -1 and 250 also give 1.0; the type stays 5 because kKeepColorMapType leaves
  // it as it was.
  for (int32_t percent : {0, 100, -1, 250}) {
    dib.SetColorMap(0, 255, kKeepColorMapType, percent, nullptr);
    EXPECT_FLOAT_EQ(dib.Gamma(), 1.0f) << percent;
  }
  const RgbQuad red{0, 0, 255, 9};
  // A colour passed with any type other than kColorMapCustom is not taken, so the custom colour
  // stays white with a zero fourth byte.
  dib.SetColorMap(0, 255, 2, -1, &red);
  EXPECT_EQ(dib.CustomColor(), (RgbQuad{255, 255, 255, 0}));
  dib.SetColorMap(0, 255, kColorMapCustom, -1, &red);
  // The colour is kept exactly, fourth byte 9 included. The top table entry scales it to a red of
  // 254 with a zero fourth byte, as the grey ramp reaches 254 at index 255.
  EXPECT_EQ(dib.CustomColor(), red);
  EXPECT_EQ(dib.ColorTable()[255], (RgbQuad{0, 0, 254, 0}));
}

TEST(SetColorMap, NegativeTypesShowTheSavedColoursWithDefaultContrast) {
  CDib dib;
  // Created with map type 2 and contrast points 3 and 4; its table is kept as the reference.
  dib.Create(ISize{4, 4}, 8, 2, 0, 255, 3, 4, -1, 0, nullptr);
  const std::vector<RgbQuad> made(dib.ColorTable(), dib.ColorTable() + 256);
  // Showing the saved colours resets the contrast points to the 8-bit defaults, 127 and 383.
  dib.SetColorMap(0, 255, kColorMapSavedInverse, -1, nullptr);
  EXPECT_EQ(dib.ContrastLow(), 127);
  EXPECT_EQ(dib.ContrastHigh(), 383);
  // The inverse variant gives the bitwise complement of each colour byte of the saved entry.
  EXPECT_EQ(dib.ColorTable()[200], (RgbQuad{uint8_t(~made[200].blue), uint8_t(~made[200].green), uint8_t(~made[200].red), 0}));
  dib.SetColorMap(0, 255, kColorMapSaved, -1, nullptr);
  EXPECT_EQ(std::vector<RgbQuad>(dib.ColorTable(), dib.ColorTable() + 256), made);
}

TEST(SetPalette, ResizesToTheStandardCountsAndCopiesNoMoreThanGiven) {
  CDib dib;
  CreateGrey(dib, 4, 4);
  std::vector<RgbQuad> sixteen(16);
  for (int i = 0; i < 16; ++i) sixteen[size_t(i)] = RgbQuad{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0};
  // On an 8-bit bitmap this cuts the table to 16 entries and updates both header colour counts,
  // the live table and its saved copy.
  EXPECT_EQ(dib.SetPalette(16, sixteen.data()), 1);
  EXPECT_EQ(dib.GetPaletteSize(), 16);
  EXPECT_EQ(dib.Header()->biClrUsed, 16u);
  EXPECT_EQ(dib.Header()->biClrImportant, 16u);
  EXPECT_EQ(dib.GetImageBytes(), 16u);  // the pixels stay as they are
  EXPECT_EQ(std::vector<RgbQuad>(dib.ColorTable(), dib.ColorTable() + 16), sixteen);
  EXPECT_EQ(std::vector<RgbQuad>(dib.SavedColors(), dib.SavedColors() + 16), sixteen);

  // 5 entries for a 16-entry table: only those 5 are read (the address sanitizer watches the rest).
  const std::vector<RgbQuad> five(5, RgbQuad{9, 9, 9, 0});
  EXPECT_EQ(dib.SetPalette(5, five.data()), 1);
  // Fewer entries than the table holds leave its size at 16: entries 0..4 are replaced, and
  // entries from 5 on keep their earlier values.
  EXPECT_EQ(dib.GetPaletteSize(), 16);
  EXPECT_EQ(dib.ColorTable()[4], five[4]);
  EXPECT_EQ(dib.ColorTable()[5], sixteen[5]);

  CDib empty;
  // With no header, or on a 24-bit bitmap that has no table, SetPalette returns 0.
  EXPECT_EQ(empty.SetPalette(16, sixteen.data()), 0);
  CDib colour;
  CreateGrey(colour, 4, 4, 24);
  EXPECT_EQ(colour.SetPalette(5, five.data()), 0);
}

TEST(CreateRgbCopy, EightBitRowsThroughTheTableIncludingPadColumns) {
  CDib dib;
  CreateGrey(dib, 10, 2);
  std::vector<RgbQuad> table(16);
  for (int i = 0; i < 16; ++i) table[size_t(i)] = RgbQuad{uint8_t(10 * i), uint8_t(10 * i + 1), uint8_t(10 * i + 2), 0};
  // Entry i holds blue 10i, green 10i+1 and red 10i+2, so the copy shows which byte lands where.
  ASSERT_EQ(dib.SetPalette(16, table.data()), 1);
  // Row 0 holds indices 0..9 and 200 (beyond the table) in its pad; row 1 holds 15 everywhere.
  for (int x = 0; x < 10; ++x) dib.Pixels()[x] = uint8_t(x);
  dib.Pixels()[10] = 200;
  // Row 1 starts at byte 12 because 10 pixels pad to 12, and the 12 bytes fill it, pad included.
  std::memset(dib.Pixels() + 12, 15, 12);
  ISize size;
  // The copy is 12 columns wide, pad included, at three bytes a pixel in red, green, blue order,
  // so its rows are 36 bytes apart.
  const std::unique_ptr<uint8_t[]> rgb = dib.CreateRgbCopy(&size);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(size.cx, 12);
  EXPECT_EQ(size.cy, 2);
  for (int x = 0; x < 10; ++x) EXPECT_EQ((std::array<int, 3>{rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]}),
                                         (std::array<int, 3>{10 * x + 2, 10 * x + 1, 10 * x}));
  EXPECT_EQ((std::array<int, 3>{rgb[30], rgb[31], rgb[32]}), (std::array<int, 3>{0, 0, 0}));  // beyond the table
  EXPECT_EQ((std::array<int, 3>{rgb[33], rgb[34], rgb[35]}), (std::array<int, 3>{2, 1, 0}));  // index 0
  // Row 1, column 11 holds index 15, which gives red 152, green 151 and blue 150.
  EXPECT_EQ((std::array<int, 3>{rgb[36 + 33], rgb[36 + 34], rgb[36 + 35]}), (std::array<int, 3>{152, 151, 150}));
}

TEST(CreateRgbCopy, TwentyFourBitRowsGetBlackExtraColumns) {
  CDib dib;
  CreateGrey(dib, 5, 2, 24);
  // A 5-pixel 24-bit row takes 15 bytes, padded to 16. It is filled with a pattern so every source
  // byte can be traced.
  const std::vector<uint8_t> pattern = Pattern(dib.GetImageBytes(), 3);
  std::memcpy(dib.Pixels(), pattern.data(), pattern.size());
  ISize size;
  const std::unique_ptr<uint8_t[]> rgb = dib.CreateRgbCopy(&size);
  ASSERT_NE(rgb, nullptr);
  // The copy is 8 columns wide, and columns 5..7 come out black.
  EXPECT_EQ(size.cx, 8);
  EXPECT_EQ(size.cy, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[size_t((y * 8 + x) * 3 + c)], pattern[size_t(y * 16 + x * 3 + 2 - c)]);
    for (int x = 5; x < 8; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[size_t((y * 8 + x) * 3 + c)], 0);
  }
}

TEST(CreateRgbCopy, OtherDepthsAndEmptyBitmapsGiveNothing) {
  CDib dib;
  ISize size{7, 7};
  // With no bitmap the result is null and the size is zeroed.
  EXPECT_EQ(dib.CreateRgbCopy(&size), nullptr);
  EXPECT_EQ(size.cx, 0);
  CreateGrey(dib, 6, 3, 16);
  // A 16-bit bitmap also gives null, but the size is still set to its 6 x 3.
  EXPECT_EQ(dib.CreateRgbCopy(&size), nullptr);
  EXPECT_EQ(size.cx, 6);
  EXPECT_EQ(size.cy, 3);
}

TEST(CDib, SetPixelSizeInMillimetres) {
  CDib dib;
  CreateGrey(dib, 4, 4);
  // Sizes are in millimetres a pixel: 0.05 gives 1000 / 0.05 = 20000 pixels a metre, and 0 gives
  // 0.
  dib.SetPixelSize(0.05, 0.0);
  EXPECT_EQ(dib.Header()->biXPelsPerMeter, 20000);
  EXPECT_EQ(dib.Header()->biYPelsPerMeter, 0);
  // A negative size leaves the earlier value. 0.3 gives 3333.33..., which is stored truncated as
  // 3333.
  dib.SetPixelSize(-1.0, 0.3);
  EXPECT_EQ(dib.Header()->biXPelsPerMeter, 20000);
  EXPECT_EQ(dib.Header()->biYPelsPerMeter, 3333);
}

TEST(CDib, FreeKeepsTheViewingSettings) {
  CDib dib;
  const RgbQuad custom{1, 2, 3, 4};
  // Window 10..90, contrast points 5 and 6, and a gamma percentage of 25, which gives a gamma of
  // 2.0.
  dib.Create(ISize{4, 4}, 8, kColorMapCustom, 10, 90, 5, 6, 25, 1, &custom);
  dib.SetGreyMode(4);
  // Free drops the header, table, saved colours, map type, contrast points and index flag. It
  // keeps the window, gamma, grey mode and custom colour, fourth byte included.
  dib.Free();
  EXPECT_EQ(dib.Header(), nullptr);
  EXPECT_EQ(dib.ColorTable(), nullptr);
  EXPECT_EQ(dib.SavedColors(), nullptr);
  EXPECT_FALSE(dib.HasPalette());
  EXPECT_EQ(dib.GetPaletteSize(), 0);
  EXPECT_EQ(dib.ColorMapType(), 0);
  EXPECT_EQ(dib.ContrastLow(), 0);
  EXPECT_FALSE(dib.PlainIndex());
  EXPECT_EQ(dib.WindowLow(), 10);
  EXPECT_EQ(dib.WindowHigh(), 90);
  EXPECT_FLOAT_EQ(dib.Gamma(), 2.0f);
  EXPECT_EQ(dib.GreyMode(), 4);
  EXPECT_EQ(dib.CustomColor(), custom);
}

TEST(WindowShadow, MapsTheShadowThroughTheWindowIntoThePixels) {
  CDib dib;
  CreateGrey(dib, 7, 1, 24);
  uint8_t* shadow = dib.Shadow();
  ASSERT_NE(shadow, nullptr);
  // With the window 10..20 the expected values fit (v - 10) * 255 / 10, truncated: 11 gives 25, 15
  // gives 127 and 19 gives 229. Values at or below 10 give 0, and values at or above 20 give 255.
  const uint8_t values[] = {5, 10, 11, 15, 19, 20, 25};
  const uint8_t expected[] = {0, 0, 25, 127, 229, 255, 255};
  for (int i = 0; i < 7; ++i) std::memset(shadow + 3 * i, values[i], 3);
  dib.SetColorMap(10, 20, kKeepColorMapType, -1, nullptr);
  dib.WindowShadow();
  // Only the middle byte of each 3-byte pixel is checked; the shadow holds the same value in all
  // three.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(dib.Pixels()[3 * i + 1], expected[i]) << int(values[i]);
  // No shadow for 8-bit bitmaps.
  CDib grey;
  CreateGrey(grey, 4, 4);
  EXPECT_EQ(grey.Shadow(), nullptr);
}

TEST(SaveToFile, WritesABmpThatOtherReadersOpen) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  TempDir dir;
  CDib dib;
  dib.Create(ISize{5, 3}, 8, 2, 0, 255, -1, -1, -1, 0, nullptr);  // a colour table
  // Rows of 5 bytes are padded to 8, so the 3 rows take 24 bytes.
  const std::vector<uint8_t> pixels = Pattern(dib.GetImageBytes(), 11);
  std::memcpy(dib.Pixels(), pixels.data(), pixels.size());
  const std::string viaFile = dir.File("file.bmp"), viaName = dir.File("name.bmp");
  {
    platform::File file;
    file.OpenOrThrow(viaFile, platform::OpenMode::kCreate);
    ASSERT_EQ(dib.SaveToFile(file), 1);
  }
  ASSERT_EQ(dib.SaveToFile(viaName), 1);
  const std::vector<uint8_t> bytes = ReadBytes(viaFile);
  EXPECT_EQ(bytes, ReadBytes(viaName));
  // The size is 54 bytes of file and info header, 256 table entries of 4 bytes, then 3 rows of 8
  // bytes.
  ASSERT_EQ(bytes.size(), 54u + 1024u + 24u);
  // Offset 2 holds the file size, and offset 10 holds where the pixels start, 54 + 1024 = 1078.
  EXPECT_EQ(U32At(bytes, 2), bytes.size());
  EXPECT_EQ(U32At(bytes, 10), 1078u);
  // Pillow shows the top row first; our first row is the bottom one.
  const std::string shown = Python(R"(
im = Image.open(sys.argv[1])
p = im.getpalette()
print(im.size, ' '.join(str(v) for v in np.asarray(im)[::-1].ravel()), p[3 * 77:3 * 78])
)",
                                   {viaFile});
  // The expected text skips the three pad bytes of each 8-byte row and lists table entry 77 in
  // red, green, blue order, as Pillow reports it.
  std::string expected = "(5, 3)";
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) expected += " " + std::to_string(pixels[size_t(y * 8 + x)]);
  const RgbQuad c = dib.ColorTable()[77];
  expected += " [" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " + std::to_string(c.blue) + "]\n";
  EXPECT_EQ(shown, expected);
}

TEST(SaveToFile, FailsWithoutHeaderOrOnAFileError) {
  TempDir dir;
  CDib empty;
  // Nothing is written and 0 is returned with no header, with a path into a directory that does
  // not exist, and with a file opened only for reading.
  EXPECT_EQ(empty.SaveToFile(dir.File("x.bmp")), 0);
  CDib dib;
  CreateGrey(dib, 4, 4);
  EXPECT_EQ(dib.SaveToFile(dir.File("missing/x.bmp")), 0);
  platform::File readOnly;
  testing_support::WriteText(dir.File("r.bmp"), "old");
  readOnly.OpenOrThrow(dir.File("r.bmp"), platform::OpenMode::kRead);
  EXPECT_EQ(dib.SaveToFile(readOnly), 0);
}
