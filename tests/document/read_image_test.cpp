// Reading one image file: every format against the decoders' own pixel arrays, raw and float data
// windowed through the data range, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "document/image_reading.h"
#include "formats/io_errors.h"
#include "test_support.h"

using testing_support::TempDir;

namespace {

// Runs reader_fixtures.py into a temporary folder, looked up under PALLASKOP_SOURCE_DIR or else
// the current folder; `why` keeps the script's error output, and stays empty when the script
// succeeds.
struct Fixtures {
  TempDir dir;
  std::string why;
  Fixtures() {
    const char* source = std::getenv("PALLASKOP_SOURCE_DIR");
    const auto result = testing_support::RunPython(
        testing_support::ReadText(std::string(source ? source : ".") + "/tests/document/reader_fixtures.py"),
        {dir.Path()});
    if (result.exitCode != 0) why = result.err;
  }
};

// A function-local static, so the script runs once, on the first call, and both tests that need it
// share the same folder of files.
const Fixtures& ReaderFixtures() {
  static Fixtures fixtures;
  return fixtures;
}

// The context of the fixture series: frames numbered from 10 in steps of 2.
ImageReadContext FixtureContext() {
  ImageReadContext context;
  context.seqFirst = 10;
  context.seqStep = 2;
  context.framesPerFile = 3;
  return context;
}

// Each line of cases.txt names a case: label, file, bytes per pixel, mode, region origin and size
// ("-" for the whole image), flips, stride, width, height, sequence number, and either a file with
// the decoder's own bytes or "err:N".
TEST(ReadImageData, EveryFormatMatchesItsDecoder) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL", "pydicom");
  const auto& fixtures = ReaderFixtures();
  ASSERT_TRUE(fixtures.why.empty()) << fixtures.why;
  std::ifstream cases(fixtures.dir.File("cases.txt"));
  std::string line;
  int count = 0;
  while (std::getline(cases, line)) {
    std::istringstream in(line);
    std::string label, file, ox, oy, sx, sy, expected;
    int bpp, mode, flips, stride, width, height, seq;
    in >> label >> file >> bpp >> mode >> ox >> oy >> sx >> sy >> flips >> stride >> width >> height >> seq >> expected;
    SCOPED_TRACE(label);
    // A "-" origin means no region: the four region fields are then not parsed and the whole width
    // by height is read.
    const bool region = ox != "-";
    const IPoint origin{region ? std::stoi(ox) : 0, region ? std::stoi(oy) : 0};
    const ISize size{region ? std::stoi(sx) : 0, region ? std::stoi(sy) : 0};
    const int rows = region ? size.cy : height;
    // A given stride wins; otherwise rows are packed. For example, 2 bytes per pixel and a region
    // 5 wide give 10 bytes per row.
    const int rowBytes = stride > 0 ? stride : bpp * (region ? size.cx : width);
    // One guard row beyond the buffer shows a reader that writes past what it was given.
    std::vector<uint8_t> out(size_t(rowBytes) * (rows + 1), 0xA5);
    // A sentinel: a failing read that never sets the error code is still seen as 99, not as a
    // chosen code.
    int32_t err = 99;
    const int ok = ReadImageData(FixtureContext(), fixtures.dir.File(file).c_str(), bpp, out.data(), width, height,
                                 nullptr, region ? &origin : nullptr, region ? &size : nullptr, &err, stride, seq, {},
                                 flips, mode);
    // The guard row is checked before anything else, so an overrun is reported even for cases that
    // are expected to fail.
    for (size_t i = size_t(rowBytes) * rows; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "written past the buffer";
    // A prefix test: "err:5" expects a failed read with error 5.
    if (expected.rfind("err:", 0) == 0) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(err, std::stoi(expected.substr(4)));
    } else {
      ASSERT_EQ(ok, 1) << "error " << err;
      // Drops the guard row, so only the rows the reader was given are compared with the expected
      // bytes.
      out.resize(size_t(rowBytes) * rows);
      EXPECT_EQ(out, testing_support::ReadBytes(fixtures.dir.File(expected)));
    }
    ++count;
  }
  // An unreadable or short cases.txt would run no cases at all and pass, so a minimum count is
  // required.
  EXPECT_GT(count, 30) << "the fixture script wrote too few cases";
}

TEST(ReadImageFile, RefusalsAndReaderChoice) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL", "pydicom");
  const auto& fixtures = ReaderFixtures();
  ASSERT_TRUE(fixtures.why.empty()) << fixtures.why;
  BitmapInfoHeader header;
  header.biWidth = 13;
  header.biHeight = 10;
  header.biBitCount = 8;
  // Rows of 16 bytes for a 13-pixel, 8-bit image: this buffer serves the strided read below.
  std::vector<uint8_t> out(16 * 10);
  // Starts non-empty, so the exact match below shows that the call replaces the text rather than
  // appending to it.
  std::string messages = "stale";
  EXPECT_EQ(ReadImageFile({}, fixtures.dir.File("g8.tif").c_str(), messages, 5, out.data(), header, nullptr, nullptr,
                          nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(messages, "Invalid number of bytes per pixel!\n");
  const std::string unknown = fixtures.dir.File("g8.xyz");
  EXPECT_EQ(ReadImageFile({}, unknown.c_str(), messages, 1, out.data(), header, nullptr, nullptr, nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(messages, "Invalid file format: " + unknown + "\n");
  // Aligned rows: the TIFF reader's packed rows are widened to the stride, the same pixels as packed.
  std::vector<uint8_t> packed(13 * 10);
  ASSERT_EQ(ReadImageFile({}, fixtures.dir.File("g8.tif").c_str(), messages, 1, packed.data(), header, nullptr,
                          nullptr, nullptr, 0, 0, 0, 0), 1);
  EXPECT_EQ(messages, "");
  // A stride of 16: each 13-byte row is placed at y × 16, and byte 13 of each row is checked to
  // stay 0.
  ASSERT_EQ(ReadImageFile({}, fixtures.dir.File("g8.tif").c_str(), messages, 1, out.data(), header, nullptr, nullptr,
                          nullptr, 16, 0, 0, 0), 1);
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(0, std::memcmp(&out[y * 16], &packed[y * 13], 13));
    EXPECT_EQ(out[y * 16 + 13], 0);
  }
  // A reader's own failure leaves the text empty.
  EXPECT_EQ(ReadImageFile({}, fixtures.dir.File("missing.tif").c_str(), messages, 1, out.data(), header, nullptr,
                          nullptr, nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(messages, "");
}

// A raw volume of 3 slices of 4 x 2 values of type T, numbered as the test needs them.
template <class T>
std::string WriteRaw(const TempDir& dir, const std::vector<T>& values) {
  // Writes the values' bytes in host order with no header; the reader relies on the InterfileInfo
  // alone for the layout.
  const std::string file = dir.File("volume.raw");
  testing_support::WriteBytes(file, values.data(), values.size() * sizeof(T));
  return file;
}

// Every raw volume here is 4 × 2 pixels by 3 images; only the number format, the stored width and
// the one-file-per-image flag vary.
InterfileInfo RawInfo(uint8_t format, uint8_t bytes, uint8_t multiple = 0) {
  InterfileInfo info;
  info.numberFormat = format;
  info.bytesPerPixel = bytes;
  info.matrixSize[0] = 4;
  info.matrixSize[1] = 2;
  info.totalImages = 3;
  info.multipleFiles = multiple;
  return info;
}

TEST(ReadImageData, RawVolumesAreReadWithTheirOwnWidthAndWindowed) {
  TempDir dir;
  // 4-byte values read at 2 bytes: the scratch buffer holds the stored 4-byte values.
  std::vector<int32_t> stored(24);
  // Values are i × 1000 − 3000, so slice 1 holds 5000 to 12000, entirely inside the range of −2000
  // to 18000.
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = int32_t(i) * 1000 - 3000;
  const std::string file = WriteRaw(dir, stored);
  InterfileInfo info = RawInfo(1, 4);
  ImageReadContext context;
  context.interfile = &info;
  context.dataMin = -2000.0f;
  context.dataMax = 18000.0f;
  std::vector<uint16_t> out(8, 0xBEEF);
  int32_t err = 0;
  // Sequence 1 picks the second slice, 8 values in (32 bytes). For example, 5000 maps to (5000 +
  // 2000) × 65535 / 20000, which is about 22937.
  ASSERT_EQ(ReadImageData(context, file.c_str(), 2, reinterpret_cast<uint8_t*>(out.data()), 4, 2, nullptr, nullptr,
                          nullptr, &err, 0, 1, {}, 0, 0), 1);
  const float factor = 65535.0f / 20000.0f;
  for (int i = 0; i < 8; ++i) {
    const float v = float(stored[8 + i]);
    const uint32_t want = v < -2000.0f ? 0 : v > 18000.0f ? 65535 : uint32_t((v + 2000.0f) * factor);
    EXPECT_EQ(out[i], want) << i;
  }
  // One image per file: the slice is always 0.
  info.multipleFiles = 1;
  // Had sequence 2 been used as a slice, out[0] would come from 13000; a 0 shows that slice 0 was
  // read instead.
  ASSERT_EQ(ReadImageData(context, file.c_str(), 2, reinterpret_cast<uint8_t*>(out.data()), 4, 2, nullptr, nullptr,
                          nullptr, &err, 0, 2, {}, 0, 0), 1);
  EXPECT_EQ(out[0], 0);  // -3000 lies below the range

  // Conversions the list does not name are refused, and leave the buffer alone.
  struct Refused {
    uint8_t format, stored;
    int32_t bytesPerPixel;
  };
  // Each case pairs a number format, a stored width and a requested depth that the reader does not
  // convert; a buffer filled with 7s shows that nothing was written.
  for (const Refused r : {Refused{0, 1, 2}, Refused{1, 1, 2}, Refused{2, 2, 1}, Refused{0, 2, 3}}) {
    InterfileInfo other = RawInfo(r.format, r.stored);
    ImageReadContext c = context;
    c.interfile = &other;
    std::vector<uint8_t> buffer(24, 7);
    EXPECT_EQ(ReadImageData(c, file.c_str(), r.bytesPerPixel, buffer.data(), 4, 2, nullptr, nullptr, nullptr, &err, 0,
                            0, {}, 0, 0), 0);
    EXPECT_EQ(err, kErrInvalidFileType);
    EXPECT_EQ(buffer, std::vector<uint8_t>(24, 7));
  }
}

// Writes the header struct's raw bytes with the floats appended straight after them; width and
// height are stored as floats in the header.
std::string WriteF4f(const TempDir& dir, const std::vector<float>& values, int width, int height) {
  F4fHeader header;
  header.imageCount = 1;
  header.width = float(width);
  header.height = float(height);
  header.bitsPerPixel = 32;
  header.numberFormat = 3;
  header.dataOffset = 256;
  header.pixelSizeX = header.pixelSizeY = 0.01f;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
  const std::string file = dir.File("slice.f4f");
  testing_support::WriteText(file, bytes);
  return file;
}

TEST(ReadImageData, FloatFilesMapThroughTheDataRange) {
  TempDir dir;
  const float low = 0.1f, high = 0.7f;
  // One sample each: at the minimum, at the maximum, above, below, NaN, and one inside the range.
  const std::vector<float> values{low, high, 0.9f, -1.0f, std::nanf(""), 0.4f};
  const std::string file = WriteF4f(dir, values, 3, 2);
  ImageReadContext context;
  context.dataMin = low;
  context.dataMax = high;
  std::vector<uint16_t> out(6);
  int32_t err = 0;
  ASSERT_EQ(ReadImageData(context, file.c_str(), 2, reinterpret_cast<uint8_t*>(out.data()), 3, 2, nullptr, nullptr,
                          nullptr, &err, 0, 0, {}, 0, 0), 1);
  const float factor = 65535.0f / (high - low);
  EXPECT_EQ(out[0], 0);                          // the minimum
  EXPECT_GE(out[1], 65534);                      // the maximum, or one below as the product gives
  EXPECT_EQ(out[2], 65535);                      // above the maximum
  EXPECT_EQ(out[3], 0);                          // below the minimum
  EXPECT_EQ(out[4], 0);                          // not a number
  // (0.4 − 0.1) × 65535 / 0.6 is about 32767; the same float expression is truncated here as it is
  // in the reader.
  EXPECT_EQ(out[5], uint16_t((0.4f - low) * factor));
  // At 8 bits, and with an empty range, float files cannot be read.
  EXPECT_EQ(ReadImageData(context, file.c_str(), 1, reinterpret_cast<uint8_t*>(out.data()), 3, 2, nullptr, nullptr,
                          nullptr, &err, 0, 0, {}, 0, 0), 0);
  EXPECT_EQ(err, kErrInvalidFileType);
  // Equal ends leave nothing to divide by, so this read is refused too.
  context.dataMax = context.dataMin;
  EXPECT_EQ(ReadImageData(context, file.c_str(), 2, reinterpret_cast<uint8_t*>(out.data()), 3, 2, nullptr, nullptr,
                          nullptr, &err, 0, 0, {}, 0, 0), 0);
  EXPECT_EQ(err, kErrInvalidFileType);
}

TEST(ReadImageData, AFailedResampleFailsTheRead) {
  TempDir dir;
  const std::string file = WriteF4f(dir, {0.f, 1.f, 2.f, 3.f}, 2, 2);
  ImageReadContext context;
  context.dataMax = 3.0f;
  std::vector<uint16_t> out(4);
  int32_t err = 0;
  int calls = 0;
  // A 2 × 2 image at 2 bytes per pixel gives 8 bytes; throwing here checks that the exception
  // becomes a returned 0 with kErrRunTime rather than escaping.
  const ResampleStep resample = [&](uint8_t*, int32_t w, int32_t h, int32_t bpp, int32_t) {
    ++calls;
    EXPECT_EQ(w * h * bpp, 8);
    throw std::runtime_error("resampling failed");
  };
  EXPECT_EQ(ReadImageData(context, file.c_str(), 2, reinterpret_cast<uint8_t*>(out.data()), 2, 2, nullptr, nullptr,
                          nullptr, &err, 0, 0, resample, 0, 0), 0);
  // Exactly one call: the failure ends the read instead of being retried.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(err, kErrRunTime);
}

}  // namespace
