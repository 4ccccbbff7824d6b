// Headers whose every size field stands at its maximum: each reader gives its code, and nothing it
// computes from the fields overflows (the sanitizer builds halt on any such arithmetic) or asks for
// room the file cannot fill.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "dicom_test_support.h"
#include "formats/bmp.h"
#include "formats/dicom_image.h"
#include "formats/display_bitmap.h"
#include "formats/io_errors.h"
#include "formats/raw_volume.h"
#include "formats/tiff.h"
#include "test_support.h"
#include "tiff_fixtures.h"

using testing_support::TempDir;
using testing_support::WriteBytes;

namespace {

// Appends the bytes of v as they lie in memory, so multi-byte fields come out in host order.
template <class T>
void Put(std::vector<uint8_t>& out, T v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// A BMP header of width and height 0x7FFFFFFF and the given depth, its colour table and a few pixel
// bytes.
std::vector<uint8_t> HugeBmp(uint16_t bits) {
  // Only depths up to 8 get a table, of 2^bits four-byte entries, and the pixel offset is set just
  // past it.
  const uint32_t colours = bits <= 8 ? 1u << bits : 0;
  std::vector<uint8_t> b = {'B', 'M'};
  // The file size field claims the largest value, though the file is at most 1094 bytes long.
  Put(b, uint32_t{0xFFFFFFFF});
  Put(b, uint32_t{0});
  Put(b, uint32_t{54 + 4 * colours});
  Put(b, uint32_t{40});
  Put(b, int32_t{0x7FFFFFFF});
  Put(b, int32_t{0x7FFFFFFF});
  Put(b, uint16_t{1});
  Put(b, bits);
  // The six remaining info-header fields, from compression to important colours, are zero.
  for (int i = 0; i < 6; ++i) Put(b, uint32_t{0});
  // Only 16 pixel bytes follow the table, far fewer than the stated sides need.
  b.resize(b.size() + 4 * colours + 16, 0x5A);
  return b;
}

int LoadInto(const std::string& path, int32_t type) {
  CDib dib;
  // An empty sink keeps the reader's messages out of the test output.
  dib.SetMessageSink([](const std::string&) {});
  const int result = dib.Load(path.c_str(), type, 0, nullptr, nullptr);
  // Whatever Load returns, no header may be left behind.
  EXPECT_EQ(dib.Header(), nullptr) << path;
  return result;
}

}  // namespace

TEST(HeaderLimits, BmpOfTheLargestSizeIsRefused) {
  TempDir dir;
  for (const uint16_t bits : {uint16_t{1}, uint16_t{8}, uint16_t{24}, uint16_t{32}}) {
    SCOPED_TRACE(bits);
    const std::string path = dir.File("huge.bmp");
    const auto bytes = HugeBmp(bits);
    WriteBytes(path, bytes.data(), bytes.size());
    BitmapInfoHeader header;
    int32_t err = 0;
    const int headerResult = ReadBmpHeader(path.c_str(), &header, nullptr, nullptr, &err);
    // Up to 8 bits per pixel the pixel array still has a 64-bit size, and the header is read.
    EXPECT_EQ(headerResult, bits <= 8 ? 1 : 0);
    if (headerResult) EXPECT_EQ(header.biWidth, 0x7FFFFFFF);
    if (!headerResult) EXPECT_EQ(err, kErrInvalidFile);
    std::vector<uint8_t> pixels(64);
    err = 0;
    // Even where the header is read, reading pixels fails with kErrInvalidFile, because the file
    // cannot fill the stated size.
    EXPECT_EQ(ReadBmp(path.c_str(), pixels.data(), pixels.size(), nullptr, nullptr, nullptr, true, &err, 0, 0), 0);
    EXPECT_EQ(err, kErrInvalidFile);
    EXPECT_EQ(LoadInto(path, kDibBmp), 0);
  }
}

TEST(HeaderLimits, CDibAllocateRefusesSizesBeforeMultiplyingThem) {
  // The products run from 2^32 bytes (65536 x 65536 x 1) to nearly 2^64 (0x7FFFFFFF squared times
  // 4), which is beyond a signed 64-bit value. Each must leave no header and no image bytes.
  const struct {
    int32_t width, height, bits;
  } cases[] = {{0x7FFFFFFF, 0x7FFFFFFF, 32}, {0x7FFFFFFF, 0x7FFFFFFF, 8}, {0x7FFFFFFF, 1, 32}, {65536, 65536, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.bits);
    CDib dib;
    dib.Create(ISize{c.width, c.height}, c.bits, kColorMapGrey, 0, 255, -1, -1, -1, 0, nullptr);
    EXPECT_EQ(dib.Header(), nullptr);
    EXPECT_EQ(dib.GetImageBytes(), 0u);
  }
}

TEST(HeaderLimits, TiffOfTheLargestSizeIsRefused) {
  using tiff_fixtures::Entry;
  TempDir dir;
  const uint32_t max = 0xFFFFFFFF;
  // Standard TIFF tags at their limits: 256/257 width and length at the largest 32-bit value, and
  // 258 bits per sample at 0xFFFF. 273/279 strip offsets and byte counts, and 320 colour map, each
  // carry the largest count. Also set are 277 samples per pixel, 278 rows per strip, 282/283
  // resolutions, 296 resolution unit and 339 sample format. Types 3, 4 and 5 are SHORT, LONG and
  // RATIONAL.
  const std::vector<Entry> entries = {
      {256, 4, 1, max}, {257, 4, 1, max},   {258, 3, 1, 0xFFFF}, {259, 3, 1, 1},      {262, 3, 1, 1},
      {273, 4, max, 8}, {277, 3, 1, 0xFFFF}, {278, 4, 1, max},    {279, 4, max, 8},    {282, 5, 1, 8},
      {283, 5, 1, 8},   {296, 3, 1, 0xFFFF}, {320, 3, max, 8},    {339, 3, 1, 0xFFFF},
  };
  std::vector<uint8_t> rationals;
  // Both resolution rationals read 0xFFFFFFFF over 0xFFFFFFFF.
  Put(rationals, max), Put(rationals, max);
  const std::string path = dir.File("huge.tif");
  const auto bytes = tiff_fixtures::HandTiff(entries, rationals);
  WriteBytes(path, bytes.data(), bytes.size());
  int32_t err = 0;
  BitmapInfoHeader header;
  // The header reader refuses the file with kErrInvalidFile instead of sizing anything from it.
  EXPECT_EQ(ReadTiffHeader(path.c_str(), nullptr, nullptr, nullptr, nullptr, &header, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, kErrInvalidFile);
  std::vector<uint8_t> pixels(64);
  err = 0;
  EXPECT_EQ(ReadTiff(path.c_str(), pixels.data(), 4, 4, 4, nullptr, nullptr, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, kErrInvalidFile);
  EXPECT_EQ(LoadInto(path, kDibTiff), 0);
}

// The largest sizes and count a header can state, over 64 bytes of pixel data: the count of frames is
// refused, with the bytes they would take, before anything is sized by it.
TEST(HeaderLimits, DicomOfTheLargestSizeIsRefusedForTheFramesItClaims) {
  using namespace dicom_test;
  TempDir dir;
  const std::string path = dir.File("huge.dcm");
  // Explicit little-endian DICOM with one sample, MONOCHROME2, 2147483647 frames, and 65535 rows
  // and columns. Pixel spacing is 1e-300, 16 bits are allocated, bits stored and high bit are
  // 0xFFFF, and pixels are unsigned. The pixel data claims 0xFFFFFFFE bytes, while only 64 follow.
  Save(path, FileStart("1.2.840.10008.1.2.1") + Explicit(0x0028, 0x0002, "US", U16(1)) +
                 Explicit(0x0028, 0x0004, "CS", "MONOCHROME2 ") + Explicit(0x0028, 0x0008, "IS", "2147483647") +
                 Explicit(0x0028, 0x0010, "US", U16(0xFFFF)) + Explicit(0x0028, 0x0011, "US", U16(0xFFFF)) +
                 Explicit(0x0028, 0x0030, "DS", "1e-300\\1e-300") + Explicit(0x0028, 0x0100, "US", U16(16)) +
                 Explicit(0x0028, 0x0101, "US", U16(0xFFFF)) + Explicit(0x0028, 0x0102, "US", U16(0xFFFF)) +
                 Explicit(0x0028, 0x0103, "US", U16(0)) + ExplicitHeader(0x7FE0, 0x0010, "OW", 0xFFFFFFFE) +
                 std::string(64, '\x11'));
  BitmapInfoHeader header;
  float ratio = 0;
  int32_t stored = 0, err = 99;
  EXPECT_EQ(ReadDicomHeader(path.c_str(), &header, &ratio, &stored, &err), 0);
  EXPECT_EQ(err, kErrInvalidFile);
  // 65535 x 65535 16-bit samples a frame, 2^31 - 1 frames: more bytes than a file position holds.
  EXPECT_EQ(DicomShortDataText(path.c_str()),
            "\nThe data in " + path + " are short: 64 bytes where the header claims 9223372036854775807. ");
  std::vector<uint8_t> pixels(64);
  header.biWidth = header.biHeight = 4;
  header.biBitCount = 16;  // a region: the frame is looked for, and is not there
  EXPECT_EQ(ReadDicomImage(path.c_str(), pixels.data(), pixels.size(), &header, 0, nullptr, 0, 0, &err, nullptr,
                           nullptr, nullptr),
            0);
}

TEST(HeaderLimits, RawVolumesOfTheLargestSizeAreRefusedBeforeAnyRoomIsMade) {
  TempDir dir;
  F4fHeader h;
  // Every size, offset and range field is set to FLT_MAX.
  for (float* f : {&h.imageCount, &h.width, &h.height, &h.dataOffset, &h.pixelSizeX, &h.pixelSizeY, &h.minimum,
                   &h.maximum, &h.blockOffset[0], &h.blockOffset[1], &h.blockOffset[2]})
    *f = FLT_MAX;
  h.bitsPerPixel = 32, h.numberFormat = 2;
  const std::string path = dir.File("huge.f4f");
  WriteBytes(path, &h, sizeof h);
  int32_t err = 0;
  BitmapInfoHeader info;
  std::vector<uint8_t> block(784);
  // Asked for a block, the reader refuses the file. Without that buffer it reads the header and
  // clamps the FLT_MAX width to INT32_MAX.
  EXPECT_EQ(ReadF4fHeader(path.c_str(), nullptr, block.data(), nullptr, nullptr, &err, &info), 0);
  EXPECT_EQ(err, kErrInvalidFile);
  EXPECT_EQ(ReadF4fHeader(path.c_str(), nullptr, nullptr, nullptr, nullptr, &err, &info), 1);
  EXPECT_EQ(info.biWidth, INT32_MAX);  // clamped
  // Counting slices and reading one both fail with kErrInvalidFile instead of making room for
  // FLT_MAX-sized images.
  EXPECT_EQ(RawSlicesInFile(path.c_str(), 0, 1, &err, nullptr, nullptr), 0);
  EXPECT_EQ(err, kErrInvalidFile);
  std::vector<uint8_t> pixels(64);
  EXPECT_EQ(ReadRawSlice(path.c_str(), pixels.data(), pixels.size(), 0, 1, nullptr, nullptr, &err, nullptr, nullptr,
                         false, false),
            0);
  EXPECT_EQ(err, kErrInvalidFile);
  EXPECT_EQ(LoadInto(path, kDibF4f), 0);

  // Interfile settings of 4 bytes a pixel, with matrix sides, data offset and image count at
  // INT32_MAX, are refused the same way.
  InterfileInfo interfile;
  interfile.bytesPerPixel = 4;
  interfile.matrixSize[0] = interfile.matrixSize[1] = INT32_MAX;
  interfile.dataOffset = INT32_MAX;
  interfile.totalImages = INT32_MAX;
  EXPECT_EQ(RawSlicesInFile(path.c_str(), INT32_MAX, 1, &err, nullptr, &interfile), 0);
  EXPECT_EQ(err, kErrInvalidFile);
  EXPECT_EQ(ReadRawSlice(path.c_str(), pixels.data(), pixels.size(), INT32_MAX, 1, nullptr, nullptr, &err, nullptr,
                         &interfile, false, false),
            0);
  EXPECT_EQ(err, kErrInvalidFile);
}
