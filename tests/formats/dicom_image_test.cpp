/*
 * Tests the DICOM image reader's two entry points, ReadDicomHeader and ReadDicomImage. Fixture
 * files are checked against tables whose values the tests' own comments attribute to pydicom, and
 * small files are built in temporary folders with the dicom_test helpers. Read wraps
 * ReadDicomImage in a guarded buffer, so every image test can check that nothing is written past
 * the stated size. Header builds the requested format, and AlignedBytes sizes rows padded to four
 * bytes. The last two tests pin the error code for each kind of refusal and require defined
 * results from truncated and overwritten copies of real files.
 */
#include "formats/dicom_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "dicom_test_support.h"
#include "formats/dicom_parser.h"
#include "formats/io_errors.h"
#include "platform/numbers.h"
#include "test_support.h"

using namespace dicom_test;
using testing_support::TempDir;

namespace {

// The value every byte of the buffer starts with. A reader that overruns by up to kGuardBytes is
// caught unless it writes this same value.
constexpr uint8_t kGuard = 0xAB;
constexpr size_t kGuardBytes = 64;

// Outputs of one ReadDicomImage call. err starts at 12345 and low and high start at -1, so a test
// can tell whether the reader wrote them.
struct ImageRead {
  int32_t result = 0;
  int32_t err = 12345;
  float low = -1, high = -1;
  std::vector<uint8_t> pixels;  // without the guard
  bool guardIntact = true;
};

// Reads into a buffer of exactly `bytes` followed by guard bytes that must survive.
ImageRead Read(const std::string& path, const BitmapInfoHeader& header, size_t bytes, int32_t frame = 0,
               int32_t alignedRows = 1, int32_t greyMode = 0, const IPoint* crop = nullptr,
               ColourTable* palette = nullptr) {
  ImageRead r;
  // The whole buffer, including the part the reader may fill, starts as kGuard. The short-buffer
  // case relies on this to show a refused read left every byte alone.
  std::vector<uint8_t> buffer(bytes + kGuardBytes, kGuard);
  // ReadDicomImage takes palette before alignedRows, unlike Read's parameter order. A null crop
  // requests the whole frame.
  r.result = ReadDicomImage(path.c_str(), buffer.data(), bytes, &header, frame, palette, alignedRows, greyMode, &r.err,
                            &r.low, &r.high, crop);
  // Any guard byte that changed means a write past `bytes`.
  for (size_t i = bytes; i < buffer.size(); ++i) r.guardIntact &= buffer[i] == kGuard;
  // Dropping the guard lets pixels be compared directly with an expected raw file of exactly
  // `bytes`.
  buffer.resize(bytes);
  r.pixels = std::move(buffer);
  return r;
}

// Only the size, width, height, bit count and colour count are set. These are the fields these
// tests vary to request a delivery format.
BitmapInfoHeader Header(int32_t width, int32_t height, uint16_t bits, uint32_t colours = 0) {
  BitmapInfoHeader h;
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = bits;
  h.biClrUsed = colours;
  return h;
}

// Each row is padded to a multiple of 32 bits. For example, width 6 at 8 bits gives (48+31)/32*4 =
// 8 bytes, and width 7 at 16 bits gives (112+31)/32*4 = 16 bytes.
size_t AlignedBytes(int32_t width, int32_t height, int32_t bits) { return size_t((bits * width + 31) / 32 * 4) * height; }

}  // namespace

TEST(DicomImage, HeadersAgreeWithPydicom) {
  PK_REQUIRE_DICOM_FIXTURES(folder);
  // Columns of headers.txt: file name, frame count, width, height, bit count, x and y pixels per
  // metre, colours used, slice ratio and stored bits.
  for (const auto& row : ReadTable(folder + "/headers.txt")) {
    SCOPED_TRACE(row[0]);
    BitmapInfoHeader h;
    float ratio = -1;
    int32_t stored = -1, err = 12345;
    const int32_t frames = ReadDicomHeader((folder + "/" + row[0]).c_str(), &h, &ratio, &stored, &err);
    EXPECT_EQ(frames, std::stoi(row[1]));
    EXPECT_EQ(err, 12345);  // written only on failure
    EXPECT_EQ(h.biWidth, std::stoi(row[2]));
    EXPECT_EQ(h.biHeight, std::stoi(row[3]));
    EXPECT_EQ(h.biBitCount, std::stoi(row[4]));
    EXPECT_EQ(h.biXPelsPerMeter, std::stoi(row[5]));
    EXPECT_EQ(h.biYPelsPerMeter, std::stoi(row[6]));
    EXPECT_EQ(h.biClrUsed, std::stoul(row[7]));
    EXPECT_EQ(ratio, float(platform::ParseDecimal(row[8])));  // the tests run under a comma locale
    EXPECT_EQ(stored, std::stoi(row[9]));
    // The reader is expected to leave biPlanes and biCompression at zero.
    EXPECT_EQ(h.biPlanes, 0);
    EXPECT_EQ(h.biCompression, 0u);
  }
}

// Every fixture frame, as pydicom decodes it, through the shift, window, offset, inversion, palette,
// orientation and row rules.
TEST(DicomImage, FramesAgreeWithPydicomThroughTheDeliveryRules) {
  PK_REQUIRE_DICOM_FIXTURES(folder);
  // Columns of cases.txt: name, file, bit count, grey mode, frame, aligned rows, crop origin x and
  // y (or "-"), width, height, expected raw file, low and high, and palette table file (or "-").
  for (const auto& c : ReadTable(folder + "/cases.txt")) {
    SCOPED_TRACE(c[0]);
    const std::string path = folder + "/" + c[1];
    const auto expected = testing_support::ReadBytes(folder + "/" + c[10]);
    const auto bits = uint16_t(std::stoi(c[2]));
    const bool isPalette = c[13] != "-";
    const BitmapInfoHeader h = Header(std::stoi(c[8]), std::stoi(c[9]), bits, isPalette ? 256 : 0);
    // A crop is passed only when c[6] is not "-". c[7] is read only to build the origin.
    IPoint origin{c[6] == "-" ? 0 : std::stoi(c[6]), c[7] == "-" ? 0 : std::stoi(c[7])};
    ColourTable palette;
    // Every entry is prefilled with 0x5A, so an entry the reader leaves unwritten shows up in the
    // 1024-byte comparison: 256 entries of four bytes.
    palette.fill(RgbQuad{0x5A, 0x5A, 0x5A, 0x5A});
    // The expected image size doubles as the buffer size, so the guard also catches a read that
    // delivers more than pydicom's frame.
    const ImageRead r = Read(path, h, expected.size(), std::stoi(c[4]), std::stoi(c[5]), std::stoi(c[3]),
                             c[6] == "-" ? nullptr : &origin, isPalette ? &palette : nullptr);
    ASSERT_EQ(r.result, 1) << "error " << r.err;
    EXPECT_TRUE(r.guardIntact);
    EXPECT_EQ(r.pixels, expected);
    EXPECT_EQ(r.low, std::stof(c[11]));
    EXPECT_EQ(r.high, std::stof(c[12]));
    if (isPalette) {
      const auto table = testing_support::ReadBytes(folder + "/" + c[13]);
      const auto* bytes = reinterpret_cast<const uint8_t*>(palette.data());
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 1024), table);
    }
  }
}

// Whatever the orientation (none, left alone, flipped, flipped by a column cosine of +0.006, mirrored,
// turned), a region is the same rectangle of the whole frame, rows counted from the bottom; the whole
// frames themselves are compared with pydicom in the table above.
TEST(DicomImage, RegionsAreRectanglesOfTheWholeFrameUnderEveryOrientation) {
  PK_REQUIRE_DICOM_FIXTURES(folder);
  for (const char* name :
       {"orient_none", "orient_leave", "orient_flip", "orient_tilt", "orient_mirror", "orient_turn"}) {
    const std::string path = folder + "/" + name + ".dcm";
    for (const uint16_t bits : {uint16_t{8}, uint16_t{16}}) {
      SCOPED_TRACE(testing::Message() << name << ", " << bits << " bits");
      const size_t pixelBytes = bits / 8;
      // The whole frame straight into aligned rows; the regions through the working buffer.
      const size_t pitch = AlignedBytes(6, 1, bits);
      const ImageRead whole = Read(path, Header(6, 5, bits), 5 * pitch);
      ASSERT_EQ(whole.result, 1) << whole.err;
      const struct {
        int32_t x, y, w, h;
      } regions[] = {{0, 0, 3, 2}, {2, 3, 4, 2}, {5, 0, 1, 5}, {1, 1, 4, 3}, {0, 4, 6, 1}};
      for (const auto& g : regions) {
        SCOPED_TRACE(testing::Message() << "region " << g.x << ", " << g.y << ", " << g.w << " x " << g.h);
        const IPoint origin{g.x, g.y};
        // alignedRows 0 packs region rows without padding, so the region needs exactly
        // w*h*pixelBytes bytes.
        const ImageRead part = Read(path, Header(g.w, g.h, bits), size_t(g.w * g.h) * pixelBytes, 0, 0, 0, &origin);
        ASSERT_EQ(part.result, 1) << part.err;
        std::vector<uint8_t> expected;
        // Region row y is buffer row y of the whole frame. For {2, 3, 4, 2} at 8 bits, the
        // expected rows start at bytes 3*8+2 = 26 and 4*8+2 = 34, four bytes each.
        for (int32_t row = g.y; row < g.y + g.h; ++row) {
          const auto at = whole.pixels.begin() + std::ptrdiff_t(size_t(row) * pitch + size_t(g.x) * pixelBytes);
          expected.insert(expected.end(), at, at + std::ptrdiff_t(size_t(g.w) * pixelBytes));
        }
        EXPECT_EQ(part.pixels, expected);
      }
    }
  }
}

// Pixel Spacing holds the spacing between rows first and between columns second: 0.5\0.6 is 0.6 mm
// across (1667 pixels per metre) and 0.5 mm down (2000), and the slice ratio takes the horizontal size.
TEST(DicomImage, PixelSpacingGivesTheVerticalSizeFirst) {
  PK_REQUIRE_DICOM_FIXTURES(folder);
  BitmapInfoHeader h;
  float ratio = 0;
  // A null stored-bits pointer and a null error pointer are accepted.
  ASSERT_EQ(ReadDicomHeader((folder + "/spacing.dcm").c_str(), &h, &ratio, nullptr, nullptr), 1);
  EXPECT_EQ(h.biXPelsPerMeter, 1667);
  EXPECT_EQ(h.biYPelsPerMeter, 2000);
  // The expected ratio uses the rounded 1667 pixels per metre, about 599.9 micrometres per pixel,
  // not 0.6 mm exactly. That gives about 2.0004 rather than 2.
  EXPECT_FLOAT_EQ(ratio, 1200.0f / (1000000.0f / 1667.0f));  // slice thickness 1.2 mm
}

TEST(DicomImage, SixteenBitFrameIntoAnOddAddressKeepsItsRows) {
  PK_REQUIRE_DICOM_FIXTURES(folder);
  // 7 pixels of 16 bits: rows of 14 bytes padded to 16.
  const auto expected = testing_support::ReadBytes(folder + "/mr16.raw");
  // One extra byte, so that the image can start at an odd address.
  std::vector<uint8_t> buffer(expected.size() + 1);
  const BitmapInfoHeader h = Header(7, 4, 16);
  int32_t err = 0;
  // Writing at buffer.data() + 1 places every 16-bit sample at an odd address. The null palette,
  // low, high and crop pointers are accepted.
  ASSERT_EQ(ReadDicomImage((folder + "/mr_shift.dcm").c_str(), buffer.data() + 1, expected.size(), &h, 0, nullptr, 1, 0,
                           &err, nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 1, buffer.end()), expected);
}

TEST(DicomImage, PaletteGreyWithoutACallerTableUsesTheFilePalette) {
  PK_REQUIRE_DICOM_FIXTURES(folder);
  // The same red channel as with the caller's table, read into a table of the reader's own.
  const auto expected = testing_support::ReadBytes(folder + "/palette_red.raw");
  // Grey mode 1, 256 colours and no palette pointer.
  const ImageRead r = Read(folder + "/palette.dcm", Header(5, 4, 8, 256), expected.size(), 0, 1, 1);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.pixels, expected);
}

TEST(DicomImage, GreyWithoutSamplesPerPixelIsRead) {
  TempDir dir;
  // A 2 x 2 8-bit image whose Samples per Pixel is present with the value 0.
  Save(dir.File("g.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(2, 2, 8) +
                              Explicit(0x0028, 0x0002, "US", U16(0)) + Explicit(0x7FE0, 0x0010, "OB", "abcd"));
  const ImageRead r = Read(dir.File("g.dcm"), Header(2, 2, 8), 8);
  ASSERT_EQ(r.result, 1) << r.err;
  // The stored rows "ab" and "cd" come out as "cd" first, each padded from 2 bytes to 4. So the
  // buffer holds the bottom row first.
  EXPECT_EQ(std::string(r.pixels.begin(), r.pixels.end()), std::string("cd\0\0ab\0\0", 8));
}

// A reader asks for the header and then the pixels; the pixels come from the file as it is when they are
// asked for, whichever file was parsed before and however it changed since (here: replaced by a file
// whose pixel data starts elsewhere).
TEST(DicomImage, PixelsFollowTheFileAfterItsHeaderWasRead) {
  TempDir dir;
  const std::string start = FileStart(kDicomExplicitLittle) + ExplicitImage(2, 2, 8);
  Save(dir.File("a.dcm"), start + Explicit(0x7FE0, 0x0010, "OB", "abcd"));
  Save(dir.File("b.dcm"), start + Explicit(0x7FE0, 0x0010, "OB", "efgh"));
  // The Modality element pushes new.dcm's pixel data further along than a.dcm's.
  Save(dir.File("new.dcm"), start + Explicit(0x0008, 0x0060, "CS", "CT") + Explicit(0x7FE0, 0x0010, "OB", "wxyz"));
  // The header is read and thrown away; only its side effects on the later pixel read matter.
  const auto header = [&](const std::string& name) {
    BitmapInfoHeader h;
    EXPECT_EQ(ReadDicomHeader(dir.File(name).c_str(), &h, nullptr, nullptr, nullptr), 1) << name;
  };
  const auto pixels = [&](const std::string& name) {
    const ImageRead r = Read(dir.File(name), Header(2, 2, 8), 8);
    EXPECT_EQ(r.result, 1) << name << ": " << r.err;
    return std::string(r.pixels.begin(), r.pixels.end());
  };
  header("a.dcm");
  EXPECT_EQ(pixels("a.dcm"), std::string("cd\0\0ab\0\0", 8));
  header("a.dcm");
  EXPECT_EQ(pixels("b.dcm"), std::string("gh\0\0ef\0\0", 8));
  header("a.dcm");
  // The header of the old a.dcm was read last. Renaming new.dcm over it checks that the pixel
  // offset comes from the file read now.
  ASSERT_EQ(std::rename(dir.File("new.dcm").c_str(), dir.File("a.dcm").c_str()), 0);
  EXPECT_EQ(pixels("a.dcm"), std::string("yz\0\0wx\0\0", 8));
}

// The codes the callers show through IoErrorText.
TEST(DicomImage, FailuresGiveCodesThatSayWhatHappened) {
  PK_REQUIRE_DICOM_FIXTURES(folder);
  TempDir dir;
  // The transfer syntax the parser tests call JPEG baseline. Its encapsulated pixel data has an
  // empty offset-table item and one fragment.
  Save(dir.File("jpeg.dcm"), FileStart("1.2.840.10008.1.2.4.50") + ExplicitImage(2, 2, 8) +
                                 ExplicitHeader(0x7FE0, 0x0010, "OB", 0xFFFFFFFF) + Item("") + Item("jpegdata") +
                                 SequenceEnd());
  Save(dir.File("ybr.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(2, 2, 8, "YBR_FULL") +
                                Explicit(0x7FE0, 0x0010, "OB", "abcd"));
  Save(dir.File("bits32.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(1, 1, 32) +
                                   Explicit(0x7FE0, 0x0010, "OB", "abcd"));
  // No pixel data element at all.
  Save(dir.File("nopixels.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(2, 2, 8));
  // A 4 x 4 frame needs 16 bytes, but the file holds only 4.
  Save(dir.File("short.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(4, 4, 8) +
                                  Explicit(0x7FE0, 0x0010, "OB", "abcd"));
  Save(dir.File("rgb16.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(1, 2, 16, "RGB") +
                                  Explicit(0x0028, 0x0002, "US", U16(3)) + Explicit(0x7FE0, 0x0010, "OW", std::string(12, 'c')));
  // High Bit 16 with 16 bits allocated.
  Save(dir.File("highbit.dcm"), FileStart(kDicomExplicitLittle) + ExplicitImage(1, 2, 16) +
                                    Explicit(0x0028, 0x0102, "US", U16(16)) + Explicit(0x7FE0, 0x0010, "OW", "abcd"));
  struct HeaderCase {
    std::string file;
    int32_t err;
  } headerCases[] = {
      {"/nonexistent/a.dcm", 2},
      {dir.File("jpeg.dcm"), kErrInvalidFileType},
      {dir.File("ybr.dcm"), kErrInvalidFileType},
      {dir.File("bits32.dcm"), kErrInvalidFileType},
      {dir.File("nopixels.dcm"), kErrInvalidFile},
      {"", kErrBadArguments},
  };
  for (const auto& c : headerCases) {
    BitmapInfoHeader h;
    int32_t err = 0;
    EXPECT_EQ(ReadDicomHeader(c.file.c_str(), &h, nullptr, nullptr, &err), 0) << c.file;
    EXPECT_EQ(err, c.err) << c.file;
  }
  int32_t err = 0;
  // A null header pointer is refused as bad arguments.
  EXPECT_EQ(ReadDicomHeader((folder + "/rgb.dcm").c_str(), nullptr, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, kErrBadArguments);
  BitmapInfoHeader unused;
  // A null path is refused the same way.
  EXPECT_EQ(ReadDicomHeader(nullptr, &unused, nullptr, nullptr, &err), 0);
  EXPECT_EQ(err, kErrBadArguments);

  // x 2 plus the requested width 5 reaches past ct_signed.dcm's 6 columns.
  const IPoint outside{2, 0};
  struct ImageCase {
    const char* name;
    std::string file;
    BitmapInfoHeader header;
    int32_t frame;
    const IPoint* crop;
    int32_t err;
  } imageCases[] = {
      {"missing", "/nonexistent/a.dcm", Header(2, 2, 8), 0, nullptr, 2},
      {"jpeg", dir.File("jpeg.dcm"), Header(2, 2, 8), 0, nullptr, kErrInvalidFileType},
      {"frame 3 of 3", folder + "/frames3.dcm", Header(4, 3, 16), 3, nullptr, kErrInvalidFile},
      {"file shorter than its frame", dir.File("short.dcm"), Header(4, 4, 8), 0, nullptr, kErrInvalidFile},
      {"no pixel data", dir.File("nopixels.dcm"), Header(2, 2, 8), 0, nullptr, kErrInvalidFile},
      {"high bit past the sample", dir.File("highbit.dcm"), Header(2, 1, 16), 0, nullptr, kErrInvalidFile},
      {"16-bit colour", dir.File("rgb16.dcm"), Header(2, 1, 16), 0, nullptr, kErrInvalidFileType},
      {"colour into a grey buffer", folder + "/rgb.dcm", Header(5, 3, 8), 0, nullptr, kErrBadArguments},
      {"8-bit into a colour buffer", folder + "/bare8.dcm", Header(5, 3, 24), 0, nullptr, kErrBadArguments},
      {"16-bit into a colour buffer", folder + "/ct_signed.dcm", Header(6, 5, 24), 0, nullptr, kErrBadArguments},
      {"12-bit depth", folder + "/packed12.dcm", Header(3, 3, 12), 0, nullptr, kErrBadArguments},
      {"region outside the frame", folder + "/ct_signed.dcm", Header(5, 5, 8), 0, &outside, kErrBadArguments},
      {"region larger than the frame", folder + "/ct_signed.dcm", Header(7, 5, 8), 0, nullptr, kErrBadArguments},
  };
  for (const auto& c : imageCases) {
    // Every buffer is sized for 24 bits, so buffer size alone never decides these cases. Each case
    // is refused for its own reason, before any byte is written.
    const ImageRead r = Read(c.file, c.header, AlignedBytes(c.header.biWidth, c.header.biHeight, 24), c.frame, 1, 0, c.crop);
    EXPECT_EQ(r.result, 0) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_TRUE(r.guardIntact) << c.name;
  }
  const BitmapInfoHeader h = Header(5, 3, 8);
  // A null buffer is refused even with a nonzero size.
  EXPECT_EQ(ReadDicomImage((folder + "/bare8.dcm").c_str(), nullptr, 64, &h, 0, nullptr, 1, 0, &err, nullptr, nullptr,
                           nullptr),
            0);
  EXPECT_EQ(err, kErrBadArguments);
  // A buffer one byte short of the delivered image (3 rows of 8 bytes) is refused untouched.
  const ImageRead shortBuffer = Read(folder + "/bare8.dcm", h, 23);
  EXPECT_EQ(shortBuffer.result, 0);
  EXPECT_EQ(shortBuffer.err, kErrBadArguments);
  EXPECT_TRUE(shortBuffer.guardIntact);
  // The whole buffer still holds kGuard, so no partial image was written.
  EXPECT_EQ(shortBuffer.pixels, std::vector<uint8_t>(23, kGuard));
}

// Damaged copies of real files (every truncation, and bytes overwritten at every position) give a
// defined result: success, or failure with one of the reader's codes. Run under the sanitizers too.
TEST(DicomImage, DamagedFilesGiveDefinedResults) {
  PK_REQUIRE_DICOM_FIXTURES(folder);
  TempDir dir;
  const std::string damaged = dir.File("d.dcm");
  // These files cover native signed 16-bit, RLE grey and colour, palette colour and a nested UT
  // file.
  for (const char* name : {"ct_signed.dcm", "rle16.dcm", "rle_rgb.dcm", "palette.dcm", "nested_ut.dcm"}) {
    const auto bytes = testing_support::ReadBytes(folder + "/" + name);
    auto check = [&](const std::vector<uint8_t>& file, size_t at) {
      Save(damaged, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
      BitmapInfoHeader h;
      int32_t err = 0;
      // The header is read first. Only a file whose header reads is then asked for pixels.
      const int32_t frames = ReadDicomHeader(damaged.c_str(), &h, nullptr, nullptr, &err);
      if (frames <= 0) {
        // A failed header must give one of the two file codes.
        EXPECT_TRUE(err == kErrInvalidFile || err == kErrInvalidFileType) << name << " at " << at << " err " << err;
        return;
      }
      // Each depth is tried with the damaged file's own width and height, with a palette supplied.
      // A depth the file cannot deliver is allowed to fail with bad arguments.
      for (int32_t bits : {8, 16, 24}) {
        h.biBitCount = uint16_t(bits);
        ColourTable palette;
        const ImageRead r = Read(damaged, h, AlignedBytes(h.biWidth, h.biHeight, bits), 0, 1, 0, nullptr, &palette);
        EXPECT_TRUE(r.guardIntact) << name << " at " << at;
        if (!r.result) {
          EXPECT_TRUE(r.err == kErrInvalidFile || r.err == kErrInvalidFileType || r.err == kErrBadArguments ||
                      r.err == kErrMemory)
              << name << " at " << at << " err " << r.err;
        }
      }
    };
    // Every seventh truncation length, starting with the empty file.
    for (size_t cut = 0; cut < bytes.size(); cut += 7) check(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), cut);
    // Overwrites start past the 128-byte preamble and move in steps of 3, so every window of four
    // bytes, including tag, VR and length fields, is hit somewhere.
    for (size_t at = 128; at + 4 < bytes.size(); at += 3) {
      auto file = bytes;
      // Four different bytes, the first 0xFF.
      for (size_t k = 0; k < 4; ++k) file[at + k] = uint8_t(0xFF - k * 0x35);
      check(file, at);
    }
  }
}
