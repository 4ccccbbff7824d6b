/*
 * Checks how the document reads image headers and series. Extensions are mapped to file types, and
 * headers of each accepted picture kind are read; the pictures are written by Pillow and tifffile,
 * by hand, or by the F4F and Interfile helpers. Refused depths, cut-short files, missing files and
 * oversized declarations each produce a fixed message. Numbered siblings report their count, first
 * number and step. Gated series, named "~#<gate><gates>~<number>", are counted gate by gate, and
 * names outside that convention are refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "document_fixture.h"
#include "formats/io_errors.h"
#include "image_fixtures.h"
#include "platform/numbers.h"

namespace {

using testing_support::TempDir;

// Pillow and tifffile write the pictures; a 16-bit BMP is put together by hand (Pillow writes none).
constexpr const char* kPictures = R"(
import struct, sys, zlib
import numpy as np
import tifffile
from PIL import Image
d = sys.argv[1]
w, h = 12, 7
grey = np.arange(w * h, dtype=np.uint8).reshape(h, w)
rgb = np.dstack([grey, 255 - grey, grey // 2])
Image.fromarray(grey > 40).convert('1').save(d + '/bmp1.bmp')
Image.fromarray(grey).save(d + '/bmp8.bmp')
Image.fromarray(rgb).save(d + '/bmp24.bmp')
row = (w * 16 + 31) // 32 * 4
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 16, 0, row * h, 0, 0, 0, 0)
open(d + '/bmp16.bmp', 'wb').write(b'BM' + struct.pack('<IHHI', 54 + row * h, 0, 0, 54) + info + bytes(row * h))
Image.fromarray(grey).save(d + '/jpg8.jpg')
Image.fromarray(rgb).save(d + '/jpg24.jpg')
Image.fromarray(grey).save(d + '/png8.png')
Image.fromarray(rgb).save(d + '/png24.png')
Image.fromarray(np.dstack([rgb, grey])).save(d + '/png32.png')
exif = Image.Exif()
exif[0x9286] = 'HU 0 1000 5000'
Image.fromarray(rgb).save(d + '/cal24.png', exif=exif)
tifffile.imwrite(d + '/tif8.tif', grey, photometric='minisblack')
tifffile.imwrite(d + '/tif16.tif', grey.astype(np.uint16) * 300, photometric='minisblack')
tifffile.imwrite(d + '/tif32.tif', grey.astype(np.float32) / 7, photometric='minisblack')
tifffile.imwrite(d + '/rgb24.tif', rgb, photometric='rgb')
# 449 bytes declaring 32768 x 32768 16-bit samples (2 GiB) in one Deflate strip of 313 bytes.
z = zlib.compress(bytes(300000), 9)
tags = [(256, 4, 1, 32768), (257, 4, 1, 32768), (258, 3, 1, 16), (259, 3, 1, 8), (262, 3, 1, 1), (273, 4, 1, 8),
        (277, 3, 1, 1), (278, 4, 1, 32768), (279, 4, 1, len(z))]
open(d + '/declares-more.tif', 'wb').write(struct.pack('<2sHI', b'II', 42, 8 + len(z)) + z +
    struct.pack('<H', len(tags)) + b''.join(struct.pack('<HHII', *t) for t in tags) + bytes(4))
)";

class FileChecks : public DocumentTest {
 protected:
  // Builds the expected message: the refusal text, a header line ending in the file name and a
  // space, then the reason. For example, ("", "/t/a.tif", "file not found") gives "\nFailed to
  // read file header from /t/a.tif \nPossible reason: file not found".
  std::string Refused(const std::string& refusal, const std::string& file, const char* reason = "Invalid file type") {
    return refusal + "\nFailed to read file header from " + file + " \nPossible reason: " + reason;
  }
};

TEST_F(FileChecks, FileTypeIndexByExtension) {
  const struct {
    const char* name;
    int32_t type;
  } cases[] = {{"/d/scan0001.TIF", kFileTif}, {"/d/scan0001.tiff", kFileUnknown}, {"/d/scan0001", kFileUnknown},
               {"/d/a.b/scan", kFileUnknown}, {"/d/x.Hdr", kFileHdr},             {"/d/x.iif", kFileIif}};
  // Case is ignored (".TIF", ".Hdr"), ".tiff" and a missing extension are unknown, and a dot in a
  // directory name is not taken as an extension.
  for (const auto& c : cases) EXPECT_EQ(GetFileTypeIndex(c.name), c.type) << c.name;
}

TEST_F(FileChecks, HeadersOfEveryAcceptedKindAndTheRefusedDepths) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  TempDir dir;
  // The script takes the temporary directory as its only argument and writes every picture into
  // it.
  const auto made = testing_support::RunPython(kPictures, {dir.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  WriteF4f(dir.File("f32.f4f"), 12, 7, 32, 0, 1);
  // The 16-bit F4F is there to be refused; only 32 bits are accepted.
  WriteF4f(dir.File("f16.f4f"), 12, 7, 16, 0, 1);
  // A three-slice volume, which the table expects to report 16 bits, count 3 and step 1.
  WriteInterfileVolume(dir.Path(), "vol", 12, 7, 3, 2, 0, [](int, int i) { return uint16_t(i); });
  testing_support::WriteText(dir.File("notes.xyz"), "text");

  struct Case {
    const char* file;
    int32_t rgbMode;
    int bits;          // 0: refused
    std::string refusal;
  };
  // The second column is the colour mode. Modes 2, 4 and 5 turn colour pictures into 8 bits, while
  // mode 0 keeps 24 or 32. A calibrated PNG is grey under any mode, a float TIFF keeps 32 bits
  // under mode 4, and an RGB TIFF is refused even then. A 1-bit BMP is reported as 8 bits.
  const Case cases[] = {
      {"bmp1.bmp", 0, 8, ""},
      {"bmp8.bmp", 0, 8, ""},
      {"bmp24.bmp", 0, 24, ""},
      {"bmp24.bmp", 4, 8, ""},
      {"bmp24.bmp", 100, 24, ""},  // the document's method, none here
      {"bmp16.bmp", 0, 0, "Invalid BMP (16-bit) format. Only 1-, 8-, 24-bit are allowed."},
      {"jpg8.jpg", 0, 8, ""},
      {"jpg24.jpg", 0, 24, ""},
      {"jpg24.jpg", 2, 8, ""},
      {"png8.png", 0, 8, ""},
      {"png24.png", 0, 24, ""},
      {"png32.png", 0, 32, ""},
      {"png32.png", 5, 8, ""},
      {"cal24.png", 0, 8, ""},  // calibrated pictures are grey
      {"tif8.tif", 0, 8, ""},
      {"tif16.tif", 0, 16, ""},
      {"tif32.tif", 4, 32, ""},  // a float image stays one
      {"rgb24.tif", 4, 0, "Invalid TIF (24-bit) format. Only 8-, 16- and 32-bit are allowed."},
      {"f32.f4f", 0, 32, ""},
      {"f16.f4f", 0, 0, "Invalid f4f (16-bit) format. Only 32-bit is allowed."},
      {"vol.hdr", 0, 16, ""},
      {"notes.xyz", 0, 0,
       "\nInvalid file extension(bmp, jpg, png, tif, dcm, f4f): " + dir.File("notes.xyz") + " "},
  };
  CPallaskopDoc doc(&host);
  for (const Case& c : cases) {
    const std::string file = dir.File(c.file);
    BitmapInfoHeader header;
    // A value the reader must leave alone, checked after a successful read.
    header.biClrImportant = 77;
    // Starting text that must be replaced, not appended to: success expects an empty string, and a
    // refusal expects exactly the built message.
    std::string messages = "old";
    // Sentinels, so that each output the reader writes is seen to change.
    int32_t count = -1, first = -1, step = -1;
    const int32_t ok = doc.ReadImageFileInfo(file, messages, &header, &count, &first, &step, nullptr, nullptr,
                                             nullptr, nullptr, 4, c.rgbMode);
    SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.rgbMode));
    if (c.bits == 0) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(messages, Refused(c.refusal, file));
      continue;
    }
    ASSERT_NE(ok, 0) << messages;
    EXPECT_EQ(messages, "");
    EXPECT_EQ(header.biBitCount, c.bits);
    EXPECT_EQ(header.biWidth, 12);
    // Compared without sign, as a BMP-style header may store a negative height for top-down rows.
    EXPECT_EQ(std::abs(header.biHeight), 7);
    EXPECT_EQ(header.biClrImportant, 77u);  // the fields after the colours used are the caller's
    if (std::string(c.file) == "bmp1.bmp") {
      // The 1-bit picture is widened to 8 bits with a full 256-entry palette.
      EXPECT_EQ(header.biClrUsed, 256u);
    }
    // One image without numbered siblings; the Interfile volume counts its slices.
    const bool volume = std::string(c.file) == "vol.hdr";
    // A single image reports count 1, first 0 and step 0; the volume reports its 3 slices with
    // step 1.
    EXPECT_EQ(count, volume ? 3 : 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(step, volume ? 1 : 0);
  }
  // A file cut short or of another kind gives its reader's code.
  const std::pair<const char*, const char*> cut[] = {
      {"cut.tif", "tif8.tif"}, {"cut.bmp", "bmp8.bmp"}, {"cut.png", "png8.png"}, {"cut.f4f", "f32.f4f"}};
  // Each cut file is the first 30 bytes of a valid one. It is refused with empty refusal text and
  // "invalid or corrupted file", and every output pointer may be null.
  for (const auto& [name, whole] : cut) {
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(dir.File(whole));
    testing_support::WriteBytes(dir.File(name), bytes.data(), 30);
    std::string messages;
    EXPECT_EQ(doc.ReadImageFileInfo(dir.File(name), messages, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, 4, 0),
              0);
    EXPECT_EQ(messages, Refused("", dir.File(name), "invalid or corrupted file")) << name;
  }
  // The same string is reused for the next two calls, so each expected value also shows that the
  // previous text was replaced.
  std::string messages;
  EXPECT_EQ(doc.ReadImageFileInfo(dir.File("missing.tif"), messages, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, 4, 0),
            0);
  EXPECT_EQ(messages, Refused("", dir.File("missing.tif"), "file not found"));
  // Compressed strips that cannot decode to what the header declares: refused with the header, before
  // the open makes room for gigabytes.
  EXPECT_EQ(doc.ReadImageFileInfo(dir.File("declares-more.tif"), messages, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, 4, 0),
            0);
  EXPECT_EQ(messages, Refused("", dir.File("declares-more.tif"), "invalid or corrupted file"));
}

TEST_F(FileChecks, ASeriesReportsItsCountFirstNumberAndStep) {
  TempDir dir;
  // Numbers 3 to 11 in steps of 2. Asking from the middle file, 7, still reports the whole series.
  for (int n : {3, 5, 7, 9, 11}) WriteFlatTiff(dir.File(platform::FormatC("scan%04d.tif", n)), 8, 4, 2, 100);
  WriteFlatTiff(dir.File("lone.tif"), 8, 4, 1, 5);
  CPallaskopDoc doc(&host);
  std::string messages;
  int32_t count = 0, first = 0, step = 0;
  ASSERT_NE(doc.ReadImageFileInfo(dir.File("scan0007.tif"), messages, nullptr, &count, &first, &step, nullptr,
                                  nullptr, nullptr, nullptr, 4, 0),
            0)
      << messages;
  EXPECT_EQ(count, 5);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(step, 2);
  // The outputs still hold 5, 3 and 2 from the last call; a name without a number must overwrite
  // them with a single image's 1, 0 and 0.
  ASSERT_NE(doc.ReadImageFileInfo(dir.File("lone.tif"), messages, nullptr, &count, &first, &step, nullptr, nullptr,
                                  nullptr, nullptr, 4, 0),
            0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(step, 0);
}

// ---- gated bins ----

// Gate g of a gated series ("~#<gate><gates>~") with the images [first, first + count).
std::string GateFile(const TempDir& dir, int gate, int gates, int number) {
  // For example, gate 2 of 4, image 3 gives "heart~#0204~0003.tif".
  return dir.File(platform::FormatC("heart~#%02d%02d~%04d.tif", gate, gates, number));
}
// Writes the images numbered first up to first + count - 1 of one gate.
void WriteGate(const TempDir& dir, int gate, int gates, int first, int count) {
  for (int n = first; n < first + count; ++n) WriteFlatTiff(GateFile(dir, gate, gates, n), 8, 4, 2, 1);
}

// Only the first number, count and step are set; the bin counter compares each gate's range
// against these.
DatasetInfo Range(int first, int count, int step) {
  DatasetInfo info;
  info.iFirstSeq = first;
  info.iTotalSeq = count;
  info.iSeqStep = step;
  return info;
}

// Gates 0, 1 and 3 hold images 0 to 4, while gate 2 stops at 3, so its range differs.
TEST_F(FileChecks, GatedBinsCountsTheGatesOfTheSameRangeAndReportsTheOthers) {
  TempDir dir;
  for (int gate : {0, 1, 3}) WriteGate(dir, gate, 4, 0, 5);
  WriteGate(dir, 2, 4, 0, 4);  // one image less
  CPallaskopDoc doc(&host);
  std::string report;
  uint16_t present[kMaxBins];
  // Returns 0 because a gate differs. The present array lists each counted gate plus one, in gate
  // order, followed by 0 (1, 2, 4, then 0). The report prints each range as [first, last, +step],
  // so a count of 5 from 0 appears as [0, 4, +1].
  EXPECT_EQ(doc.CountGatedBins(GateFile(dir, 0, 4, 0), Range(0, 5, 1), report, present, 4), 0);
  EXPECT_EQ(present[0], 1);
  EXPECT_EQ(present[1], 2);
  EXPECT_EQ(present[2], 4);
  EXPECT_EQ(present[3], 0);
  EXPECT_EQ(report,
            "Given bin 0 has range [0, 4, +1]. \n"
            "Bin 1 found with the same range. Counted. \n"
            "Bin 2 found, but has different range [0, 3, +1]. Not counted. \n"
            "Bin 3 found with the same range. Counted. \n");

  // Image 4 gives gate 2 the same range as the others.
  WriteGate(dir, 2, 4, 4, 1);  // the missing image: every gate counts
  // Any file of the series can be given, here gate 2's image 3. With all four gates counted, the
  // call returns 1 and present reads 1, 2, 3, 4, 0.
  EXPECT_EQ(doc.CountGatedBins(GateFile(dir, 2, 4, 3), Range(0, 5, 1), report, present, 4), 1);
  EXPECT_EQ(std::vector<uint16_t>(present, present + 5), (std::vector<uint16_t>{1, 2, 3, 4, 0}));
}

TEST_F(FileChecks, GatedBinsRefusesNamesOutsideTheConvention) {
  TempDir dir;
  WriteGate(dir, 0, 4, 0, 2);
  WriteFlatTiff(dir.File("plain0001.tif"), 8, 4, 1, 1);
  for (int s : {0, 1}) WriteFlatTiff(dir.File(platform::FormatC("part~%02d~0001.tif", s)), 8, 4, 1, 1);
  // 512 time bins of image 1: one more than a dataset may have.
  for (int b = 0; b < 512; ++b) testing_support::WriteText(dir.File(platform::FormatC("list~%04d~0001.tif", b)), "x");
  // Shared by the out-of-range gate and the sub-scan cases.
  const std::string notValid = "Possibly not a valid TarVolt listmode/gated dataset (file name convention).\n";
  const struct {
    std::string file;
    int32_t result;
    std::string report;
    uint16_t present0;
  } cases[] = {
      {GateFile(dir, 4, 4, 0), 0, notValid, 0},  // the gate index equals the number of gates
      {dir.File("heart~#0400~.tif"), 0,
       "Not a valid TarVolt dataset: no sequece number can be found in the file name.\n", 0},
      {dir.File("list~0000~0001.tif"), 0, "Number of total bins/frames (512) exceeds the maximum limit(512).\n", 0},
      {dir.File("part~00~0001.tif"), 0, notValid, 0},  // a sub-scan is no gated dataset
      {dir.File("plain0001.tif"), 1, "", 1},           // one bin
  };
  CPallaskopDoc doc(&host);
  for (const auto& c : cases) {
    // Starting values that each call must overwrite, even when it refuses: the report becomes
    // exactly the case's text, and present[0] becomes 0 or, for a plain name, 1.
    std::string report = "old";
    uint16_t present[kMaxBins];
    present[0] = 99;
    // Every case is given the same two-image range; only the file name decides the outcome.
    EXPECT_EQ(doc.CountGatedBins(c.file, Range(0, 2, 1), report, present, 4), c.result) << c.file;
    EXPECT_EQ(report, c.report) << c.file;
    EXPECT_EQ(present[0], c.present0) << c.file;
  }
}

}  // namespace
