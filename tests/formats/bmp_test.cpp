/*
 * Tests the BMP writer and reader of `formats/bmp.h` by their bytes. Files written by WriteBmp are
 * checked field by field at fixed offsets, and files the writer never makes (1 and 4 bits, damaged
 * headers) are laid out by hand. They are then read back through ReadBmp, ReadBmpHeader and
 * ReadBmpInfoBlock. Crops under every flip are compared with a reference built by FlipImage, and
 * malformed files and bad arguments are checked for their error codes. When Python with numpy and
 * Pillow, or ImageMagick, is present, those tools serve as independent readers and writers of the
 * same files.
 */
#include "formats/bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "formats/pixel_buffers.h"
#include "picture_fixtures.h"
#include "test_support.h"

using picture_fixtures::Pattern;
using picture_fixtures::Python;
using picture_fixtures::ReverseRows;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// Copies four bytes at `at` into a value in host byte order; memcpy avoids an unaligned read, and
// `at + 4` must lie inside `b`.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Mirror of U32At, overwriting four bytes in place; used to damage header fields at their offsets.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// A BMP file laid out by hand, for files the writer never makes.
std::vector<uint8_t> HandMadeBmp(int32_t width, int32_t height, uint16_t bits, const std::vector<RgbQuad>& table,
                                 const std::vector<uint8_t>& rows) {
  // The 40-byte information header follows the 14-byte file header, so it sits at offset 14 and
  // the colour table at 54. The caller passes rows already padded to four bytes each.
  BitmapInfoHeader info;
  info.biSize = 40;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = bits;
  info.biClrUsed = uint32_t(table.size());
  // Pixel data starts right after the table: two entries give 54 + 8 = 62, sixteen give 118.
  const uint32_t offBits = 54 + 4 * uint32_t(table.size());
  std::vector<uint8_t> out(offBits);
  out[0] = 'B', out[1] = 'M';
  // bfSize at offset 2 counts the whole file; bfOffBits at offset 10 points at the first pixel
  // row.
  PutU32(out, 2, offBits + uint32_t(rows.size()));
  PutU32(out, 10, offBits);
  std::memcpy(&out[14], &info, 40);
  if (!table.empty()) std::memcpy(&out[54], table.data(), 4 * table.size());
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// `ok` holds ReadBmp's return (1 on success), `err` the code it writes through its error pointer.
struct ReadResult {
  int ok = 0;
  int32_t err = 0;
  std::vector<uint8_t> pixels;
};

ReadResult Read(const std::string& path, size_t bytes, const IPoint* origin = nullptr, const ISize* size = nullptr,
                bool align = false, int32_t flags = 0, int16_t greyMode = 0, ColourTable* colours = nullptr) {
  ReadResult r;
  // The buffer is filled with 0xCD first, so any byte the reader fails to write shows up as a
  // mismatch.
  r.pixels.assign(bytes, 0xCD);
  r.ok = ReadBmp(path.c_str(), r.pixels.data(), bytes, colours, origin, size, align, &r.err, flags, greyMode);
  return r;
}

// The picture as the reader delivers it with the flags, then cut at (x0, y0): the reference for crops.
std::vector<uint8_t> TurnedCrop(const std::vector<uint8_t>& packed, int w, int h, int px, int flags, int x0, int y0,
                                int cw, int ch) {
  // The whole packed picture is flipped first and only then cut, so (x0, y0) counts in the turned
  // picture. Example: w 7, px 3, x0 1, y0 2 starts the first copied row at byte (2 * 7 + 1) * 3 =
  // 45 and takes cw * px bytes.
  std::vector<uint8_t> turned = packed;
  FlipImage(turned.data(), flags & kReadMirror, flags & kReadFlip, px, w, h, size_t(w) * px);
  std::vector<uint8_t> out;
  for (int y = y0; y < y0 + ch; ++y)
    out.insert(out.end(), turned.begin() + (y * w + x0) * px, turned.begin() + (y * w + x0 + cw) * px);
  return out;
}

}  // namespace

TEST(WriteBmp, LaysOutHeaderColourTableAndPaddedRows) {
  const struct {
    int32_t width, height, bytesPerPixel, colours;
    float pixelSize;
    uint32_t rowBytes, offBits;
    int32_t pixelsPerMeter;
  } cases[] = {
      {100, 1, 1, 256, 10.0f, 100, 1078, 100000},
      {101, 1, 1, 256, 0.0f, 104, 1078, 1},
      {5, 2, 3, 0, -3.0f, 16, 54, 1},
      {3, 2, 1, 16, 2.5f, 4, 118, 400000},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bytesPerPixel);
    const std::string path = dir.File("w.bmp");
    const auto pixels = Pattern(size_t(c.width * c.height * c.bytesPerPixel), 7);
    // Starts at 99 so that a writer which never stores its code fails the check below.
    int32_t err = 99;
    ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), c.width, c.height, c.pixelSize, c.pixelSize, c.colours, nullptr,
                       nullptr, &err, c.bytesPerPixel),
              1);
    EXPECT_EQ(err, 0);
    const auto file = ReadBytes(path);
    ASSERT_EQ(file.size(), c.offBits + c.rowBytes * c.height);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32At(file, 2), file.size());
    // The reserved words at offset 6 must be zero.
    EXPECT_EQ(U32At(file, 6), 0u);
    EXPECT_EQ(U32At(file, 10), c.offBits);
    BitmapInfoHeader info;
    std::memcpy(&info, &file[14], 40);
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biWidth, c.width);
    EXPECT_EQ(info.biHeight, c.height);
    EXPECT_EQ(info.biPlanes, 1);
    EXPECT_EQ(info.biBitCount, 8 * c.bytesPerPixel);
    EXPECT_EQ(info.biCompression, 0u);
    EXPECT_EQ(info.biSizeImage, c.rowBytes * c.height);
    EXPECT_EQ(info.biXPelsPerMeter, c.pixelsPerMeter);
    EXPECT_EQ(info.biYPelsPerMeter, c.pixelsPerMeter);
    EXPECT_EQ(info.biClrUsed, uint32_t(c.colours));
    EXPECT_EQ(info.biClrImportant, uint32_t(c.colours));
    for (int i = 0; i < c.colours; ++i) {  // grey ramp 0..colours-1, not stretched
      const uint8_t v = uint8_t(i);
      EXPECT_EQ((std::vector<uint8_t>(&file[54 + 4 * i], &file[58 + 4 * i])), (std::vector<uint8_t>{v, v, v, 0}));
    }
    // File row y is compared with source row y, so the writer keeps the caller's row order. Every
    // byte past the packed width up to rowBytes must be zero.
    const size_t packed = size_t(c.width * c.bytesPerPixel);
    for (int y = 0; y < c.height; ++y) {
      const uint8_t* row = &file[c.offBits + y * c.rowBytes];
      EXPECT_TRUE(std::equal(row, row + packed, pixels.begin() + y * packed));
      for (size_t p = packed; p < c.rowBytes; ++p) EXPECT_EQ(row[p], 0) << "pad byte " << p;
    }
  }
}

TEST(WriteBmp, WritesTheMakerBlockOnlyWhenItCarriesARange) {
  TempDir dir;
  const std::string path = dir.File("m.bmp");
  const auto pixels = Pattern(8 * 2, 3);

  // A block whose range is 0 to 0 is left out, so the pixels still start at 1078.
  MakerBlock empty = MakeMakerBlock(0, 0, 5);
  ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), 8, 2, 10, 10, 256, nullptr, &empty, nullptr, 1), 1);
  EXPECT_EQ(U32At(ReadBytes(path), 10), 1078u);

  // A block as a caller may hold it: stale bytes where the tag's zero and the tail belong.
  MakerBlock block;
  // Every byte, the tag and the tail included, starts as 0x5A, so the zeros checked below must
  // come from the writer.
  std::memset(static_cast<void*>(&block), 0x5A, sizeof block);
  block.low = -1000;
  block.high = 3000;
  block.pixelsPerMeter = 100000;
  ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), 8, 2, 10, 10, 256, nullptr, &block, nullptr, 1), 1);
  const auto file = ReadBytes(path);
  // The block takes 56 bytes between the table and the pixels: 1078 + 56 = 1134, and 8 x 2
  // one-byte pixels add 16.
  EXPECT_EQ(U32At(file, 10), 1134u);
  EXPECT_EQ(U32At(file, 2), 1134u + 16);
  ASSERT_EQ(file.size(), 1134u + 16);
  // The eight tag bytes come first, then low, high and pixels per metre at 1086, 1090 and 1094.
  // The 36 bytes from 1098 to 1133 must be zero.
  EXPECT_EQ(std::memcmp(&file[1078], "Tarvolt\0", 8), 0);
  EXPECT_EQ(int32_t(U32At(file, 1086)), -1000);
  EXPECT_EQ(int32_t(U32At(file, 1090)), 3000);
  EXPECT_EQ(int32_t(U32At(file, 1094)), 100000);
  for (size_t i = 1078 + 20; i < 1134; ++i) EXPECT_EQ(file[i], 0) << i;
  EXPECT_TRUE(HasMakerTag(block));  // the caller's block is completed in place
  EXPECT_EQ(block.zero[35], 0);

  BitmapInfoHeader info;
  MakerBlock read;
  ASSERT_EQ(ReadBmpHeader(path.c_str(), &info, &read, nullptr, nullptr), 1);
  EXPECT_EQ(read.low, -1000);
  EXPECT_EQ(read.high, 3000);
  EXPECT_EQ(read.pixelsPerMeter, 100000);
  EXPECT_EQ(info.biClrUsed, 256u);

  auto damaged = file;
  // With its terminating zero overwritten the tag no longer matches. The reader then zeroes low
  // and high but keeps pixelsPerMeter.
  damaged[1078 + 7] = 'X';  // "Tarvolt" without its zero byte is no tag
  WriteBytes(path, damaged.data(), damaged.size());
  ASSERT_EQ(ReadBmpHeader(path.c_str(), &info, &read, nullptr, nullptr), 1);
  EXPECT_EQ(read.low, 0);
  EXPECT_EQ(read.high, 0);
  EXPECT_EQ(read.pixelsPerMeter, 100000);  // the rest stays as read
}

TEST(ReadBmp, RoundTripsOddWidthsAndEveryWrittenDepth) {
  TempDir dir;
  const std::string path = dir.File("r.bmp");
  // Odd widths force padding at 1 and 3 bytes per pixel, while 4 bytes per pixel never pads.
  for (int bytesPerPixel : {1, 3, 4}) {
    for (int width : {1, 3, 5, 7, 13}) {
      SCOPED_TRACE(testing::Message() << width << " x " << bytesPerPixel);
      const int height = 3;
      const auto pixels = Pattern(size_t(width * height * bytesPerPixel), uint32_t(width));
      ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), width, height, 1, 1, bytesPerPixel == 1 ? 256 : 0, nullptr,
                         nullptr, nullptr, bytesPerPixel),
                1);
      // A buffer of exactly width * height * bytesPerPixel gets the rows packed, with the padding
      // dropped.
      const auto packed = Read(path, pixels.size());
      ASSERT_EQ(packed.ok, 1) << packed.err;
      EXPECT_EQ(packed.pixels, pixels);

      const int64_t stride = BmpOutputStride(8 * bytesPerPixel, width, true, 0);
      EXPECT_EQ(stride % 4, 0);
      // With align set, row y starts at y * stride in the output. Only the packed part of each row
      // is compared, since the pad bytes are not checked.
      const auto aligned = Read(path, size_t(stride * height), nullptr, nullptr, true);
      ASSERT_EQ(aligned.ok, 1);
      for (int y = 0; y < height; ++y)
        EXPECT_TRUE(std::equal(pixels.begin() + y * width * bytesPerPixel,
                               pixels.begin() + (y + 1) * width * bytesPerPixel, aligned.pixels.begin() + y * stride));
    }
  }
}

TEST(ReadBmp, CropsAreGivenInOutputOrientation) {
  TempDir dir;
  const std::string path = dir.File("c.bmp");
  const int w = 7, h = 5;
  for (int px : {1, 3}) {
    const auto pixels = Pattern(size_t(w * h * px), 11);
    ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), w, h, 1, 1, px == 1 ? 256 : 0, nullptr, nullptr, nullptr, px), 1);
    const struct {
      int x0, y0, cw, ch;
    } crops[] = {{0, 0, w, h}, {1, 2, 3, 2}, {4, 0, 3, 5}, {0, 4, 7, 1}};
    // Flags 0 to 3 give every mix of the mirror and flip bits. The crops include the whole
    // picture, an inner block, a right-hand strip and the last row.
    for (int flags = 0; flags < 4; ++flags) {
      for (const auto& c : crops) {
        SCOPED_TRACE(testing::Message() << "px " << px << " flags " << flags << " crop " << c.x0 << "," << c.y0 << " "
                                        << c.cw << "x" << c.ch);
        const IPoint origin{c.x0, c.y0};
        const ISize size{c.cw, c.ch};
        const auto got = Read(path, size_t(c.cw * c.ch * px), &origin, &size, false, flags);
        ASSERT_EQ(got.ok, 1) << got.err;
        EXPECT_EQ(got.pixels, TurnedCrop(pixels, w, h, px, flags, c.x0, c.y0, c.cw, c.ch));
      }
    }
  }
}

TEST(ReadBmp, OneBitFilesGiveZeroAnd255WithAGreyRamp) {
  TempDir dir;
  const std::string path = dir.File("one.bmp");
  // 10 x 2, the two colours red and blue: the output depends on the bits only.
  const std::vector<uint8_t> rows = {0b10110000, 0b01000000, 0, 0, 0b00000001, 0b11000000, 0, 0};
  const auto file = HandMadeBmp(10, 2, 1, {{0, 0, 255, 0}, {255, 0, 0, 0}}, rows);
  WriteBytes(path, file.data(), file.size());
  ColourTable colours{};
  const auto got = Read(path, 20, nullptr, nullptr, false, 0, 0, &colours);
  ASSERT_EQ(got.ok, 1) << got.err;
  EXPECT_EQ(got.pixels, (std::vector<uint8_t>{255, 0, 255, 255, 0, 0, 0, 0, 0, 255,  //
                                              0, 0, 0, 0, 0, 0, 0, 255, 255, 255}));
  // Whatever the file's colours, the table handed back is the grey ramp, entry i being (i, i, i,
  // 0).
  for (int i = 0; i < 256; ++i) EXPECT_EQ(colours[size_t(i)], (RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0}));

  // Four-bit pixels come high nibble first: 0x5A, 0xF0 gives 5, 10, 15, and the fourth nibble is
  // past the width. The sixteen zero table entries show that the output is indices, not colours.
  const auto fourBit = HandMadeBmp(3, 1, 4, std::vector<RgbQuad>(16), {0x5A, 0xF0, 0, 0});
  WriteBytes(path, fourBit.data(), fourBit.size());
  const auto indices = Read(path, 3);
  ASSERT_EQ(indices.ok, 1) << indices.err;
  EXPECT_EQ(indices.pixels, (std::vector<uint8_t>{5, 10, 15}));
}

TEST(ReadBmp, GreyModesMatchNumpyIntegerArithmetic) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  TempDir dir;
  const std::string path = dir.File("g.bmp");
  const int w = 9, h = 4;
  const auto pixels = Pattern(size_t(w * h * 3), 5);
  ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), w, h, 1, 1, 0, nullptr, nullptr, nullptr, 3), 1);
  std::string ours;
  // Modes 1 to 5 each turn the 3-byte picture into one byte per pixel. Their outputs are joined in
  // order and compared in one piece with numpy's results for the same pixels.
  for (int16_t mode = 1; mode <= 5; ++mode) {
    ColourTable colours{};
    const auto grey = Read(path, size_t(w * h), nullptr, nullptr, false, 0, mode, &colours);
    ASSERT_EQ(grey.ok, 1) << grey.err;
    EXPECT_EQ(colours[200], (RgbQuad{200, 200, 200, 0}));
    ours += picture_fixtures::Joined(grey.pixels);
  }
  EXPECT_EQ(ours, picture_fixtures::GreyModesByNumpy(dir.File("p.raw"), pixels));
}

TEST(ReadBmp, MalformedFilesFailCleanlyWithTheirCode) {
  TempDir dir;
  const std::string path = dir.File("bad.bmp");
  const auto pixels = Pattern(4 * 2, 1);
  // The file is 4 x 2 at one byte with 256 colours: offBits 1078, rows of 4 bytes, 1086 bytes in
  // all.
  ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), 4, 2, 1, 1, 256, nullptr, nullptr, nullptr, 1), 1);
  const auto good = ReadBytes(path);
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  const struct {
    const char* what;
    Edit edit;
    bool headerReads;  // only the pixel reader notices
  } cases[] = {
      {"colour count 1000", [](auto& b) { PutU32(b, 46, 1000); }, false},
      {"colour count 300 at 24 bits",
       [](auto& b) {
         b[28] = 24;
         PutU32(b, 46, 300);
       },
       false},
      {"3 colours at 1 bit",
       [](auto& b) {
         b[28] = 1;
         PutU32(b, 46, 3);
       },
       false},
      {"bfOffBits 20", [](auto& b) { PutU32(b, 10, 20); }, false},
      {"bfOffBits before the end of the colour table", [](auto& b) { PutU32(b, 10, 1074); }, false},
      {"bfOffBits beyond the file", [](auto& b) { PutU32(b, 10, uint32_t(b.size() + 1)); }, false},
      {"width 0x40000000", [](auto& b) { PutU32(b, 18, 0x40000000); }, true},
      {"width 0", [](auto& b) { PutU32(b, 18, 0); }, false},
      {"height 0", [](auto& b) { PutU32(b, 22, 0); }, false},
      {"top-down rows", [](auto& b) { PutU32(b, 22, uint32_t(-2)); }, false},
      {"header of 124 bytes", [](auto& b) { PutU32(b, 14, 124); }, false},
      {"run-length compression", [](auto& b) { PutU32(b, 30, 1); }, false},
      {"7 bits per pixel", [](auto& b) { b[28] = 7; }, false},
      {"no BM", [](auto& b) { b[1] = 'A'; }, false},
      {"short file header", [](auto& b) { b.erase(b.begin() + 10, b.end()); }, false},
      {"short information header", [](auto& b) { b.erase(b.begin() + 30, b.end()); }, false},
      {"short pixel data", [](auto& b) { b.erase(b.end() - 3, b.end()); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    c.edit(bytes);
    WriteBytes(path, bytes.data(), bytes.size());
    // 4096 bytes is more than any of these files needs, so the failure comes from the file, not
    // from the buffer size.
    const auto got = Read(path, 1 << 12);
    EXPECT_EQ(got.ok, 0);
    EXPECT_EQ(got.err, -4);
    // Sizes come from the file, never from the caller's claim: a buffer said to be endless is safe too.
    std::vector<uint8_t> small(64);
    int32_t claimErr = 0;
    EXPECT_EQ(ReadBmp(path.c_str(), small.data(), SIZE_MAX, nullptr, nullptr, nullptr, false, &claimErr, 0, 0), 0);
    EXPECT_EQ(claimErr, -4);
    BitmapInfoHeader info;
    int32_t err = 0;
    // Only the huge width and the short pixel data get past the header reader; every other edit is
    // rejected there with -4.
    EXPECT_EQ(ReadBmpHeader(path.c_str(), &info, nullptr, nullptr, &err), c.headerReads ? 1 : 0);
    EXPECT_EQ(err, c.headerReads ? 0 : -4);
  }
}

TEST(ReadBmp, ArgumentsAndCropsAreChecked) {
  TempDir dir;
  const std::string path = dir.File("a.bmp");
  const auto pixels = Pattern(6 * 4 * 3, 2);
  // 6 x 4 at 3 bytes packs to 72 bytes. The 5 x 3 crop needs 45, so 44 is one byte short. A width
  // of 6 from x = 1 reaches column 7 of 6.
  ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), 6, 4, 1, 1, 0, nullptr, nullptr, nullptr, 3), 1);
  const IPoint origin{1, 1}, negative{-1, 0};
  const ISize wider{6, 1}, zero{0, 2}, fits{5, 3};
  const struct {
    const char* what;
    std::string file;
    const IPoint* origin;
    const ISize* size;
    size_t bytes;
    int32_t err;
  } cases[] = {
      {"missing file", dir.File("none.bmp"), nullptr, nullptr, 72, 2},
      {"a folder", dir.Path(), nullptr, nullptr, 72, 5},
      {"negative origin", path, &negative, &fits, 72, -1},
      {"zero width", path, &origin, &zero, 72, -1},
      {"origin without size", path, &origin, nullptr, 72, -4},
      {"one pixel wider than the image", path, &origin, &wider, 72, -4},
      {"buffer one byte short", path, nullptr, nullptr, 71, -4},
      {"crop buffer one byte short", path, &origin, &fits, 44, -4},
  };
  // A negative origin or a zero size gives -1, as a bad argument. A crop that does not fit, an
  // origin without a size and a short buffer give -4, like a malformed file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = Read(c.file, c.bytes, c.origin, c.size);
    EXPECT_EQ(got.ok, 0);
    EXPECT_EQ(got.err, c.err);
  }
  int32_t err = 0;
  // A null path fails with -1 before any file is touched.
  EXPECT_EQ(ReadBmp(nullptr, nullptr, 0, nullptr, nullptr, nullptr, false, &err, 0, 0), 0);
  EXPECT_EQ(err, -1);
  EXPECT_EQ(WriteBmp(path.c_str(), pixels.data(), 0, 4, 1, 1, 0, nullptr, nullptr, &err, 3), 0);
  EXPECT_EQ(err, -1);
  // More than 256 colours is refused for a one-byte picture.
  EXPECT_EQ(WriteBmp(path.c_str(), pixels.data(), 6, 4, 1, 1, 257, nullptr, nullptr, &err, 1), 0);
  EXPECT_EQ(err, -1);
  EXPECT_EQ(WriteBmp(dir.File("no/such/folder.bmp").c_str(), pixels.data(), 6, 4, 1, 1, 0, nullptr, nullptr, &err, 3),
            0);
  EXPECT_EQ(err, 2);
  EXPECT_EQ(Read(path, 72).ok, 1);  // the failed writes left the file alone
}

TEST(ReadBmpInfoBlock, ReturnsEverythingBeforeThePixels) {
  TempDir dir;
  const std::string path = dir.File("i.bmp");
  const auto pixels = Pattern(4, 1);
  MakerBlock block = MakeMakerBlock(1, 2, 3);
  ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), 4, 1, 1, 1, 256, nullptr, &block, nullptr, 1), 1);
  const auto file = ReadBytes(path);
  const auto info = ReadBmpInfoBlock(path.c_str());
  // The block runs from offset 14 up to bfOffBits: the 40-byte header, 256 * 4 table bytes and the
  // 56-byte maker block.
  ASSERT_EQ(info.size(), 40u + 1024 + 56);
  EXPECT_TRUE(std::equal(info.begin(), info.end(), file.begin() + 14));

  auto bad = file;
  // bfOffBits 20 lies inside the headers, so there is no block to return; the same empty result
  // comes from a missing file.
  PutU32(bad, 10, 20);
  WriteBytes(path, bad.data(), bad.size());
  EXPECT_TRUE(ReadBmpInfoBlock(path.c_str()).empty());
  EXPECT_TRUE(ReadBmpInfoBlock(dir.File("none.bmp").c_str()).empty());
}

TEST(BmpOracles, PillowAndImageMagickReadOurFiles) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  PK_REQUIRE_TOOL("identify");
  TempDir dir;
  for (int px : {1, 3}) {
    SCOPED_TRACE(px);
    // Widths 37 and 13 (39 bytes) both pad their rows to 40 bytes, so the other tools must skip
    // the padding too.
    const int w = px == 1 ? 37 : 13, h = 11;
    const auto pixels = Pattern(size_t(w * h * px), 9);
    const std::string path = dir.File("ours.bmp");
    ASSERT_EQ(WriteBmp(path.c_str(), pixels.data(), w, h, 10, 10, px == 1 ? 256 : 0, nullptr, nullptr, nullptr, px),
              1);
    const auto identify = testing_support::RunTool({"identify", "-format", "%w %h %z", path});
    // identify reports width, height and bit depth per channel; both depths report 8.
    EXPECT_EQ(identify.out, std::to_string(w) + " " + std::to_string(h) + " 8");
    // Both oracles deliver the top row first and colour as red, green, blue.
    auto upright = ReverseRows(pixels, size_t(w * px));
    // Our buffer is bottom row first and BGR, while the tools give the top row first and RGB, so
    // rows are reversed and bytes 0 and 2 swapped.
    if (px == 3)
      for (size_t i = 0; i < upright.size(); i += 3) std::swap(upright[i], upright[i + 2]);
    const std::string raw = dir.File("pil.raw");
    Python("np.asarray(Image.open(sys.argv[1])).astype(np.uint8).tofile(sys.argv[2])", {path, raw});
    EXPECT_EQ(ReadBytes(raw), upright);
    const auto magick = testing_support::RunTool({"convert", path, "-depth", "8", px == 1 ? "gray:-" : "rgb:-"});
    EXPECT_EQ(std::vector<uint8_t>(magick.out.begin(), magick.out.end()), upright);
  }
}

TEST(BmpOracles, FilesFromPillowAndImageMagickRead) {
  PK_REQUIRE_PYTHON("numpy", "PIL");
  PK_REQUIRE_TOOL("convert");
  TempDir dir;
  const std::string source = dir.File("source.png");
  // A 23 x 9 RGB picture from a fixed-seed generator is the source of every file below.
  Python(R"(
rng = np.random.default_rng(4)
Image.fromarray(rng.integers(0, 256, (9, 23, 3), dtype=np.uint8)).save(sys.argv[1])
)",
         {source});
  // Each file, and how Pillow's view of it becomes the bytes our reader gives (bottom row first).
  const struct {
    const char* name;
    std::vector<std::string> make;  // a Python line (with sys.argv[1] the source, [2] the BMP) or a convert call
    int bytesPerPixel;
  } files[] = {
      {"pil1.bmp", {"Image.open(sys.argv[1]).convert('1').save(sys.argv[2])"}, 1},
      {"pilP.bmp", {"Image.open(sys.argv[1]).quantize(200).save(sys.argv[2])"}, 1},
      {"pilRGB.bmp", {"Image.open(sys.argv[1]).save(sys.argv[2])"}, 3},
      {"im1.bmp", {"convert", source, "-type", "bilevel", "BMP3:"}, 1},
      {"imP.bmp", {"convert", source, "-colors", "180", "-type", "Palette", "-compress", "None", "BMP3:"}, 1},
      {"imRGB.bmp", {"convert", source, "-type", "TrueColor", "BMP3:"}, 3},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.File(f.name);
    if (f.make.size() == 1) {
      Python(f.make[0], {source, path});
    } else {
      auto argv = f.make;
      // The last convert argument, `BMP3:`, gets the path appended, so convert writes that path in
      // the BMP3 format.
      argv.back() += path;
      ASSERT_EQ(testing_support::RunTool(argv).exitCode, 0);
    }
    BitmapInfoHeader info;
    ASSERT_EQ(ReadBmpHeader(path.c_str(), &info, nullptr, nullptr, nullptr), 1) << f.name;
    // The buffer is packed, 23 * 9 pixels at one or three bytes.
    const auto got = Read(path, size_t(23 * 9 * f.bytesPerPixel));
    ASSERT_EQ(got.ok, 1) << got.err;
    // Pillow: 1-bit files as 0/255 by their bits, palette files as indices, colour as BGR.
    const std::string raw = dir.File("expected.raw");
    // A palette of at most 6 values holds at most two colours. Such a file is mapped to 0 and 255
    // by its index, matching what the reader does with one-bit files, and the rows are reversed to
    // put the bottom row first.
    Python(R"(
im = Image.open(sys.argv[1])
if im.mode == '1':
    a = np.asarray(im).astype(np.uint8) * 255
elif im.mode == 'P':
    a = np.asarray(im).astype(np.uint8)
    if len(im.getpalette()) <= 6: a = (a != 0).astype(np.uint8) * 255
else:
    a = np.asarray(im.convert('RGB'))[:, :, ::-1]
np.ascontiguousarray(a[::-1]).tofile(sys.argv[2])
)",
           {path, raw});
    EXPECT_EQ(got.pixels, ReadBytes(raw));
  }
}
