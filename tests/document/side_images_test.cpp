// The SPR side image: computed from a series on disk, written beside it, found again for the pane.
#include <gtest/gtest.h>


#include <cstring>
#include <filesystem>

#include "dataset/file_names.h"
#include "progress_script.h"
#include "document_fixture.h"
#include "formats/bmp.h"
#include "formats/jpeg_png.h"
#include "formats/tiff.h"
#include "platform/paths.h"

using testing_support::TempDir;

namespace {

// Sample (x, y) of image n, in the row order the readers deliver.
using Sample = std::function<uint16_t(int x, int y, int n)>;

// Each test gets a fresh document bound to the shared host, whose sprBitmap and calls the load
// tests inspect, and its own temporary directory.
class SideImageTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  TempDir dir;
  // Initialised from dir because members are built in declaration order and dir comes first. Write
  // and the loops of several tests point it at a subfolder, so every later file name follows the
  // reassignment.
  std::string folder = dir.Path();

  // Images n of `numbers`, w x h, `bytes` per sample (3: colour of three equal channels), written in
  // the format of `ext` as "<dir>/s<digits>.<ext>". The first file's name.
  std::string Write(const std::string& ext, const std::vector<int>& numbers, int w, int h, int bytes, int digits,
                    const Sample& f) {
    // One buffer serves every image of the series; each sample is overwritten per image, so it
    // needs no clearing between numbers.
    std::vector<uint8_t> px(size_t(w) * h * bytes);
    for (int n : numbers) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // For 2 bytes the 16-bit value is copied in native byte order; otherwise it is cut to
          // its low 8 bits and repeated over the 1 or 3 channels, so a colour image has equal
          // channels.
          const uint16_t v = f(x, y, n);
          if (bytes == 2) std::memcpy(&px[(size_t(y) * w + x) * 2], &v, 2);
          else
            for (int c = 0; c < bytes; ++c) px[(size_t(y) * w + x) * bytes + c] = uint8_t(v);
        }
      // The name uses the same FormatSequenceIndex call as the return below, so the returned first
      // name matches a written file.
      const std::string file = folder + "/s" + FormatSequenceIndex(n, int8_t(digits), 0) + "." + ext;
      int32_t err = 0;
      int ok = 0;
      // Only "tif" and "bmp" are matched; every other extension (png, jpg) goes to the GDI+
      // writer. The 20 and 25 are the pixel sizes the SPR must carry over; EightBitTiffSeries
      // reads them back as micrometres (1e6 / pixels per metre).
      if (ext == "tif") ok = WriteTiff(file.c_str(), px.data(), bytes, w, h, 20.0f, 25.0f, 0, nullptr, nullptr, nullptr, &err);
      else if (ext == "bmp") ok = WriteBmp(file.c_str(), px.data(), w, h, 20.0f, 25.0f, 0, nullptr, nullptr, &err, bytes);
      else ok = WriteGdiplusImage(file.c_str(), 100, true, px.data(), w, h, 20.0f, 25.0f, nullptr, false, &err);
      // EXPECT rather than ASSERT, so one failed write still lets the rest of the series be
      // written and reported.
      EXPECT_TRUE(ok) << file;
    }
    // Names the front of numbers, which is the first image only when the list is in ascending
    // order, as every caller passes it.
    return folder + "/s" + FormatSequenceIndex(numbers.front(), int8_t(digits), 0) + "." + ext;
  }

  // The SPR image read back: its header and samples.
  std::vector<uint32_t> ReadBack(const std::string& file, BitmapInfoHeader& header) {
    std::string messages;
    // Only the header is wanted; the count, first, step and other outputs are passed as null.
    EXPECT_TRUE(doc->ReadImageFileInfo(file, messages, &header, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 4, 0)) << file << messages;
    const int bytes = header.biBitCount == 16 ? 2 : 1;
    // The height's sign is dropped, since only the row count matters for the buffer size.
    const int w = header.biWidth, h = std::abs(header.biHeight);
    std::vector<uint8_t> raw(size_t(w) * h * bytes);
    int32_t err = 0;
    // Rows are read with a stride of exactly w * bytes, matching the unpadded buffer.
    EXPECT_TRUE(doc->ReadImageData(file.c_str(), bytes, raw.data(), w, h, nullptr, nullptr, nullptr, &err, w * bytes,
                                   0, nullptr, 0, 0, 0)) << file;
    std::vector<uint32_t> out(size_t(w) * h);
    for (size_t i = 0; i < out.size(); ++i) {
      // The first byte serves 8-bit data; for 16 bits the memcpy replaces it with the whole
      // two-byte sample.
      uint16_t v = raw[i * bytes];
      if (bytes == 2) std::memcpy(&v, &raw[2 * i], 2);
      out[i] = v;
    }
    return out;
  }
};

// Row y of image n peaks at column y % w with 10 n + y; 254 and 255 lie elsewhere in the row.
uint16_t Peaks8(int x, int y, int n) {
  // 255 and 254 are the two top 8-bit values, which the projection leaves out, so the row's
  // maximum is the peak at column y % 6.
  if (x == (y + 1) % 6) return 255;
  if (x == (y + 2) % 6) return 254;
  // Example: image 7, row 7 gives 77, the brightest value the first test expects, because only
  // rows 0..7 of the 11 are projected.
  return x == y % 6 ? uint16_t(10 * n + y) : uint16_t(1);
}

// The SPR is 8 wide (11 rows rounded down to a multiple of 4) and 8 high (largest number 7 plus
// one); rows 0..2 stay 0 because no images 0..2 exist.
TEST_F(SideImageTest, EightBitTiffSeries) {
  // Numbers 3..7, images 6 wide and 11 high: 8 columns (11 rounded down to 4), rows 0..2 empty.
  const std::string first = Write("tif", {3, 4, 5, 6, 7}, 6, 11, 1, 4, Peaks8);
  ASSERT_NE(doc->CreateSprFile(first, nullptr, 4), 0);
  BitmapInfoHeader header;
  const auto spr = ReadBack(dir.Path() + "/s_spr.tif", header);
  ASSERT_EQ(header.biWidth, 8);
  ASSERT_EQ(std::abs(header.biHeight), 8);
  EXPECT_EQ(header.biBitCount, 8);
  EXPECT_NEAR(1e6 / header.biXPelsPerMeter, 20.0, 0.1);
  EXPECT_NEAR(1e6 / header.biYPelsPerMeter, 25.0, 0.1);
  // The brightest value, 77, is below half the range: k = 204 / 77.
  const float k = 204.0f / 77.0f;
  for (int n = 0; n < 8; ++n)
    for (int y = 0; y < 8; ++y) {
      // Traced: image 3, row 0: 30 * 204 / 77 = 79.48, plus 0.5 truncates to 79.
      const uint32_t expected = n < 3 ? 0 : uint32_t(std::trunc(float(10 * n + y) * k + 0.5f));
      ASSERT_EQ(spr[size_t(n) * 8 + y], expected) << n << "," << y;
    }
}

// Column 0 holds the top value of the depth, which the projection skips; image 1 row 0 holds the
// brightest value, every other row half of it.
TEST_F(SideImageTest, BrighteningRule) {
  struct Case {
    int bytes;
    uint16_t brightest;
    double factor;  // 1: written unchanged
  };
  // 8-bit data brightens when the maximum is at most 127 (factor 204 / max); 16-bit data brightens
  // when it is at most 32767 (factor 52428 / max). 200 and 40000 lie above these limits and are
  // kept.
  for (const Case c : {Case{1, 100, 2.04}, Case{1, 200, 1}, Case{2, 30000, 52428.0 / 30000}, Case{2, 40000, 1}}) {
    SCOPED_TRACE(c.brightest);
    const uint16_t top = c.brightest, limit = c.bytes == 2 ? 65535 : 255;
    const std::string first = Write("tif", {0, 1}, 4, 4, c.bytes, 4, [&](int x, int y, int n) {
      return x == 0 ? limit : uint16_t(n == 1 && y == 0 ? top : top / 2);
    });
    ASSERT_NE(doc->CreateSprFile(first, nullptr, 4), 0);
    BitmapInfoHeader header;
    const auto spr = ReadBack(dir.Path() + "/s_spr.tif", header);
    EXPECT_EQ(header.biBitCount, 8 * c.bytes);
    // The 8-bit factor is recomputed in float as 204 / top, while the 16-bit factor is the double
    // of the case, cast to float.
    const float k = c.bytes == 2 ? float(c.factor) : 204.0f / top;
    const auto scaled = [&](uint16_t v) { return c.factor == 1 ? v : uint32_t(std::trunc(float(v) * k + 0.5f)); };
    // Index 4 is row 1, column 0 of the 4-wide SPR: image 1's first row, which holds top; index 0
    // is image 0's first row, which holds top / 2.
    EXPECT_EQ(spr[4], scaled(top));
    EXPECT_EQ(spr[0], scaled(top / 2));
  }
}

TEST_F(SideImageTest, EightDigitSeriesIsRecognisedWithItsDigits) {
  // Numbers 9998..10001 differ in their upper four digits.
  const std::string first = Write("tif", {9998, 9999, 10000, 10001}, 4, 4, 1, 8,
                                  [](int, int, int n) { return uint16_t(n - 9990); });
  ASSERT_NE(doc->CreateSprFile(first, nullptr, 8), 0);
  BitmapInfoHeader header;
  const auto spr = ReadBack(dir.Path() + "/s_spr.tif", header);
  // 10002 rows: the largest number, 10001, plus one, so the eight digits were read in full.
  ASSERT_EQ(std::abs(header.biHeight), 10002);
  // Values n - 9990 run from 8 to 11, so each image's row is nonzero where it was projected.
  for (int n = 9998; n <= 10001; ++n) EXPECT_NE(spr[size_t(n) * 4], 0u) << n;
}

// Each case writes into its own subfolder, so the SPR names, which differ only by extension, never
// meet a previous case's file.
TEST_F(SideImageTest, FormatsAndNames) {
  struct Case {
    const char* ext;
    int bytes;
    const char* spr;
    int bits;
  };
  for (const Case c : {Case{"bmp", 1, "s_spr.bmp", 8}, Case{"bmp", 3, "s_spr.bmp", 8}, Case{"png", 1, "s_spr.png", 8},
                       Case{"tif", 2, "s_spr.tif", 16}}) {
    SCOPED_TRACE(std::string(c.ext) + std::to_string(c.bytes));
    folder = dir.Path() + "/" + c.ext + std::to_string(c.bytes);
    std::filesystem::create_directory(folder);
    // The maximum is 152, which is above 127 and left alone in 8 bits, but below 32767 and
    // brightened in 16 bits.
    const std::string first = Write(c.ext, {0, 1, 2}, 8, 4, c.bytes, 4,
                                    [](int x, int y, int n) { return uint16_t(x == y ? 150 + n : 3); });
    ASSERT_NE(doc->CreateSprFile(first, nullptr, 4), 0);
    BitmapInfoHeader header;
    const auto spr = ReadBack(folder + "/" + c.spr, header);
    EXPECT_EQ(header.biBitCount, c.bits);
    // 4 projected rows per image (height 4) times images 0..2.
    ASSERT_EQ(spr.size(), 4u * 3u);
    // 152 is dim for 16 bits: brightened to 80 % of the range.
    const float k = float(52428.0 / 152);
    for (int n = 0; n < 3; ++n)
      for (int y = 0; y < 4; ++y)
        EXPECT_EQ(spr[size_t(n) * 4 + y], c.bytes == 2 ? uint32_t(std::trunc((150 + n) * k + 0.5f)) : 150u + n);
  }
}

// Series written by tifffile, PIL and pydicom, and their SPR images read back by the same libraries: the
// projection is numpy's maximum along x of the rows the readers deliver (bottom row first), without the
// two top values, over the first width - width % 4 rows, brightened when dim; the SPR keeps the format,
// the depth and the pixel size of the series.
TEST_F(SideImageTest, SeriesOfOtherWritersProjectAsNumpyDoes) {
  // The test is skipped unless these Python modules can be imported.
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL", "pydicom");
  const std::string script = R"(
import sys
import numpy as np
import pydicom
import tifffile
from PIL import Image
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

action, folder, kind = sys.argv[1:4]
ext = {"tif8": "tif", "tif16": "tif", "bmp8": "bmp", "bmp24": "bmp", "png8": "png", "jpg8": "jpg",
       "jpg24": "jpg", "dcm8": "dcm", "dcm16": "dcm"}[kind]
bits = 16 if kind.endswith("16") else 8
numbers = [2, 3, 4, 5, 6]
h, w = 10, 9

def name(n):
    return "%s/s%04d.%s" % (folder, n, ext)

def image(n):
    rng = np.random.default_rng(n)
    top = {"tif8": 254, "tif16": 30000, "bmp8": 100, "dcm16": 20000}.get(kind, 254)
    a = rng.integers(0, top, (h, w)).astype(np.uint16 if bits == 16 else np.uint8)
    limit = 65534 if bits == 16 else 254
    a[n % h, :3] = limit + (n % 2)  # never projected
    if kind.endswith("24"):
        a = np.dstack([a, a // 3, a // 2])
    return a

def write(n, a):
    if ext == "tif":
        tifffile.imwrite(name(n), a, resolution=(500, 500), resolutionunit="CENTIMETER")
    elif ext == "dcm":
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
        meta.MediaStorageSOPInstanceUID = "1.2.3.22.%d" % n
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = Dataset()
        ds.file_meta = meta
        ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
        ds.Modality = "OT"
        ds.Rows, ds.Columns = a.shape
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated = ds.BitsStored = bits
        ds.HighBit = bits - 1
        ds.PixelRepresentation = 0
        ds.PixelSpacing = [0.02, 0.02]
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.PixelData = a.tobytes()
        ds["PixelData"].VR = "OB" if bits == 8 else "OW"
        ds.save_as(name(n), write_like_original=False)
    else:
        Image.fromarray(a).save(name(n), dpi=(1270, 1270), **({"quality": 90} if ext == "jpg" else {}))

def decoded(n):
    if ext == "tif":
        return tifffile.imread(name(n))
    if ext == "dcm":
        return pydicom.dcmread(name(n)).pixel_array
    a = np.asarray(Image.open(name(n)))
    return a[..., 0] if a.ndim == 3 else a  # colour read as grey by the default mode: red

if action == "write":
    for n in numbers:
        write(n, image(n))
    sys.exit(0)

limit = 65534 if bits == 16 else 254
W = h // 4 * 4
expected = np.zeros((max(numbers) + 1, W), np.float64)
for n in numbers:
    rows = decoded(n).astype(np.int64)[::-1][:W]
    rows = np.where(rows < limit, rows, -1).max(axis=1)
    expected[n] = np.maximum(rows, 0)
M = expected.max()
if bits == 16 and 1 <= M <= 32767:
    expected[numbers] = np.floor(expected[numbers] * np.float32(52428.0 / M) + 0.5)
elif bits == 8 and 1 <= M <= 127:
    expected[numbers] = np.floor(expected[numbers] * np.float32(np.float32(204) / np.float32(M)) + 0.5)
spr = sys.argv[4]
if spr.endswith(".tif"):
    with tifffile.TiffFile(spr) as t:
        got = t.asarray()
        page = t.pages[0]
        x = page.tags["XResolution"].value
        unit = page.tags["ResolutionUnit"].value
        microns = {2: 25400, 3: 10000}.get(int(unit), 1) * x[1] / x[0]
else:
    picture = Image.open(spr)
    got = np.asarray(picture)
    microns = 25400 / picture.info["dpi"][0]
problems = []
if got.dtype != (np.uint16 if bits == 16 else np.uint8) or got.ndim != 2:
    problems.append("depth %s %s" % (got.dtype, got.shape))
elif np.abs(got[::-1].astype(np.int64) - expected).max() > (2 if spr.endswith(".jpg") else 0):  # JPEG is lossy
    problems.append("samples\n%s\nexpected\n%s" % (got[::-1], expected))
if abs(microns - 20) > 0.05:
    problems.append("pixel size %g" % microns)
print("\n".join(problems) or "ok")
)";
  // kind joins the series format to its bit depth or channel layout; spr is the side file that
  // format must produce.
  struct Case {
    const char* kind;
    const char* spr;  // the SPR file's name
  } const cases[] = {
      {"tif8", "s_spr.tif"}, {"tif16", "s_spr.tif"}, {"bmp8", "s_spr.bmp"},  {"bmp24", "s_spr.bmp"},
      {"png8", "s_spr.png"}, {"jpg8", "s_spr.jpg"},  {"jpg24", "s_spr.jpg"}, {"dcm8", "s_spr.bmp"},
      {"dcm16", "s_spr.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    folder = dir.Path() + "/" + c.kind;
    std::filesystem::create_directory(folder);
    // The "write" action creates images 2..6 of that kind in the case's folder.
    const auto written = testing_support::RunPython(script, {"write", folder, c.kind});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    // The first three letters of the kind are the series' file extension.
    const std::string ext = std::string(c.kind).substr(0, 3);
    ASSERT_NE(doc->CreateSprFile(folder + "/s0002." + ext, nullptr, 4), 0);
    // The "check" action recomputes the expected projection and compares it with the SPR, printing
    // "ok" or the problems found.
    const auto checked = testing_support::RunPython(script, {"check", folder, c.kind, folder + "/" + c.spr});
    ASSERT_EQ(checked.exitCode, 0) << checked.err;
    EXPECT_EQ(checked.out, "ok\n");
    // Only the DICOM cases continue, to load the side image back by the dataset's name.
    if (ext != "dcm") continue;
    // A DICOM dataset finds its SPR under the BMP or the TIFF name.
    MutableDataset(*doc).dsInfoOrig.iDatasetType = 20;
    MutableDataset(*doc).nSeqDigits = 4;
    MutableDataset(*doc).sFileName = folder + "/s0002.dcm";
    doc->LoadSprImage(false);
    ASSERT_NE(host.sprBitmap, nullptr);
    ASSERT_NE(host.sprBitmap->Header(), nullptr);
    // 8 columns: 10 rows rounded down to a multiple of 4; 7 rows: largest number 6 plus one.
    EXPECT_EQ(host.sprBitmap->GetDimensions().cx, 8);
    EXPECT_EQ(host.sprBitmap->GetDimensions().cy, 7);
    // Releases the loaded bitmap before the next case loads its own.
    host.sprBitmap->Free();
  }
}

// A side image stopped part way would pass for the series' own: nothing is written, and a complete one
// made before stays as it was.
TEST_F(SideImageTest, StopWritesNothingAndKeepsAnEarlierSideImage) {
  // Four images of constant 200, so a complete SPR exists and its content can be compared.
  const std::string first = Write("tif", {0, 1, 2, 3}, 4, 4, 1, 4, [](int, int, int) { return uint16_t(200); });
  const std::string side = dir.Path() + "/s_spr.tif";
  // The first pass starts without any side file; the second pass first makes a complete one, then
  // stops a second creation over it.
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over a complete side image" : "without one");
    if (earlier) ASSERT_NE(doc->CreateSprFile(first, nullptr, 4), 0);
    const std::string before = earlier ? testing_support::ReadText(side) : std::string();
    // The script presses Stop at the second pump, after the first image is done.
    ProgressScript progress(2);  // Stop, pressed while the second image is due
    EXPECT_EQ(doc->CreateSprFile(first, nullptr, 4), 0);
    ASSERT_EQ(progress.Windows().size(), 1u);
    EXPECT_EQ(progress.Windows()[0].title, "Create SPR file for navigation");
    EXPECT_EQ(progress.Windows()[0].pumps, 2);
    // The side file exists only when it was made before the stopped run; a partial one is never
    // left behind.
    EXPECT_EQ(platform::PathExists(side), earlier);
    if (earlier) EXPECT_EQ(testing_support::ReadText(side), before);
  }
}

TEST_F(SideImageTest, RefusedSeriesWriteNothing) {
  const std::string first = Write("tif", {0, 1}, 4, 4, 1, 4, [](int, int, int) { return uint16_t(9); });
  // The memory report is replaced by fixed figures, for which the document refuses to create the
  // side image; the replacement stays in force for the second call as well.
  doc->SetMemoryStatus([] { return platform::PhysicalMemory{100, 10}; });
  EXPECT_EQ(doc->CreateSprFile(first, nullptr, 4), 0);
  // A series whose first file does not exist is refused as well.
  EXPECT_EQ(doc->CreateSprFile(dir.Path() + "/none0000.tif", nullptr, 4), 0);
  EXPECT_FALSE(platform::PathExists(dir.Path() + "/s_spr.tif"));
}

TEST_F(SideImageTest, LoadFindsTheFirstExistingNameOfTheCurrentBin) {
  MutableDataset(*doc).dsInfoOrig.iDatasetType = 20;
  MutableDataset(*doc).nSeqDigits = 4;
  MutableDataset(*doc).sFileName = dir.Path() + "/s0000.dcm";
  // A 16-bit TIFF renamed to s_spr.tif, so the DICOM dataset can only find its side image under
  // the TIFF name.
  Write("tif", {0}, 8, 4, 2, 4, [](int, int, int) { return uint16_t(9); });
  std::rename((dir.Path() + "/s0000.tif").c_str(), (dir.Path() + "/s_spr.tif").c_str());
  doc->LoadSprImage(false);
  ASSERT_NE(host.sprBitmap, nullptr);
  EXPECT_TRUE(host.sprBitmap->Header());
  // The load ends by setting the pane's pixel size and then redrawing it; these are the last two
  // host calls.
  EXPECT_EQ(host.calls.back(), "RedrawPane NAV 0");
  EXPECT_EQ(host.calls[host.calls.size() - 2], "SetPanePixelSize NAV 20.000000 25.000000 20.000000");
  // With clearOnly, or a projection dataset, the pane is only emptied.
  host.calls.clear();
  MutableDataset(*doc).dsInfoOrig.iDatasetType = 10;
  doc->LoadSprImage(false);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"ClearImage NAV keep=1 line=0", "RedrawPane NAV 0"}));
}

}  // namespace
