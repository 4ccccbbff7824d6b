// One image of a series in the 2D pane: finding the file, checking it, reading it into the pane's
// bitmap and source, the display bytes of 16-bit data and their histogram.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "document_fixture.h"
#include "formats/io_errors.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "test_support.h"
#include "volume_fixtures.h"

namespace {

// Writes series with tifffile or PIL: <prefix><NNNN>.tif for the numbers given, (x, y, n) -> value.
testing_support::ToolResult WriteSeries(const std::string& folder, const std::string& kind,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> all = {folder, kind};
  all.insert(all.end(), args.begin(), args.end());
  return testing_support::RunPython(R"(
import sys
import numpy as np
import tifffile
from PIL import Image
folder, kind = sys.argv[1], sys.argv[2]
w, h = 7, 5
yy, xx = np.mgrid[0:h, 0:w]
def name(n, ext="tif"):
    return "%s/s%04d.%s" % (folder, n, ext)
if kind == "grey8":  # numbers from argv[3:]
    for n in map(int, sys.argv[3:]):
        tifffile.imwrite(name(n), (xx + 10 * yy + n).astype(np.uint8))
elif kind == "grey16":  # one image, values from a seed
    rng = np.random.default_rng(int(sys.argv[3]))
    tifffile.imwrite(name(0), rng.integers(0, int(sys.argv[4]), size=(h, w), dtype=np.uint16))
elif kind == "rgb":
    rgb = np.stack([xx * 30, yy * 50, xx + yy], axis=-1).astype(np.uint8)
    Image.fromarray(rgb, "RGB").save(name(0, "bmp"))
elif kind == "float":  # images 0 and 1: negative, halves, beyond 16 bits, not a number
    v = (xx * 9000.25 + yy * 3000.5 - 4000.5).astype(np.float32)
    v[0, 0], v[1, 1], v[2, 2], v[3, 3] = np.nan, np.inf, 65535.5, 0.49
    for n in (0, 1):
        tifffile.imwrite(name(n), v + n, photometric="minisblack", resolution=(1000, 1000), resolutionunit="CENTIMETER")
    open("%s/s.log" % folder, "w").write("[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n")
elif kind == "sized":  # image n of a size of its own
    n, w2 = int(sys.argv[3]), int(sys.argv[4])
    tifffile.imwrite(name(n), np.full((h, w2), n, dtype=np.uint8))
)",
                                    all);
}

class Slice2DTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  testing_support::TempDir dir;
  std::string messages;

  void Open(int bits, int first, int step, int count, int minSeq, int maxSeq) {
    MutableDataset(*doc).sFileName =
        dir.Path() + "/s" + std::string(4 - std::to_string(first).size(), '0') + std::to_string(first) + ".tif";
    MutableDataset(*doc).nSeqDigits = 4;
    MutableDataset(*doc).ViewingMode = kView2D;
    MutableDataset(*doc).iFileTypeOrig = MutableDataset(*doc).iFileType = kFileTif;
    MutableDataset(*doc).imgInfo.biWidth = 7, MutableDataset(*doc).imgInfo.biHeight = 5,
    MutableDataset(*doc).imgInfo.biBitCount = uint16_t(bits);
    MutableDataset(*doc).iWidth2D = 7, MutableDataset(*doc).iHeight2D = 5;
    DatasetInfo& info = MutableDataset(*doc).dsInfoOrig;
    info.iDatasetType = 10, info.iFirstSeq = first, info.iSeqStep = step, info.iTotalSeq = count;
    info.iMinSeq = minSeq, info.iMaxSeq = maxSeq, info.nFrames = 1, info.iInconsistent = 1;
  }
  // The display bitmap's rows, bottom row first as it keeps them, without padding.
  std::vector<uint8_t> Display(int bytesPerPixel = 1) {
    CDib& dib = host.PaneOf(DocPane::k2D).dib;
    std::vector<uint8_t> out;
    const ISize size = dib.GetDimensions();
    for (int y = 0; y < size.cy; ++y) {
      const uint8_t* row = dib.Pixels() + size_t(y) * dib.GetRowBytes();
      out.insert(out.end(), row, row + size.cx * bytesPerPixel);
    }
    return out;
  }
};

TEST_F(Slice2DTest, MissingImagesAreSteppedOverAndTheSeriesWraps) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  ASSERT_EQ(WriteSeries(dir.Path(), "grey8", {"0", "1", "2", "3", "4", "6", "7", "8", "9"}).exitCode, 0);
  Open(8, 0, 1, 10, 0, 9);
  struct Case {
    int32_t seq, step, shown;
  } const cases[] = {
      {10, 1, 0},   // past the highest number: wraps to the lowest
      {5, 1, 6},    // missing: the next one
      {5, -1, 4},   // or the one before
      {-1, -1, 6},  // the current file's number (s0000 is the dataset's, 6 was shown last)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.seq << " step " << c.step);
    if (c.seq == -1) MutableDataset(*doc).sFileName = dir.Path() + "/s0006.tif";
    ASSERT_EQ(doc->LoadSliceImage(c.seq, messages, c.step, 0, -1, 0), 1) << messages;
    EXPECT_EQ(doc->View().iCurSeq, c.shown);
    EXPECT_EQ(Display()[0], 40 + c.shown);  // the bottom-left pixel of image n holds 40 + n
  }
  // Without a search the missing image fails in its header, and nothing shown changes.
  EXPECT_EQ(doc->LoadSliceImage(5, messages, 0, 0, -1, 0), 0);
  EXPECT_NE(messages.find("Failed to obtain info from: \n " + dir.Path() + "/s0005.tif. "), std::string::npos);
  EXPECT_EQ(doc->View().iCurSeq, 6);
}

// A pane that keeps an 8-bit source gets the image's rows and shows them through the window 0..255
// with the document's gamma.
TEST_F(Slice2DTest, AnEightBitSourceIsKeptAndShownThroughTheWholeWindow) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  ASSERT_EQ(WriteSeries(dir.Path(), "grey8", {"0"}).exitCode, 0);
  Open(8, 0, 1, 1, 0, 0);
  host.PaneOf(DocPane::k2D).keepsSource8 = true;
  MutableView(*doc).iGamma = 30;
  ASSERT_EQ(doc->LoadSliceImage(0, messages, 0, 0, -1, 0), 1) << messages;
  EXPECT_EQ(host.CallsStartingWith("ApplyContrast 2D"), std::vector<std::string>{"ApplyContrast 2D 0..255 gamma=30"});
  const CImg8& source = host.PaneOf(DocPane::k2D).source8;
  std::vector<uint8_t> kept;
  for (int y = 0; y < 5; ++y) kept.insert(kept.end(), source.Row(y), source.Row(y) + 7);
  EXPECT_EQ(kept, Display());
  // Without a kept source the pane's window is not touched.
  host.PaneOf(DocPane::k2D).keepsSource8 = false;
  host.calls.clear();
  ASSERT_EQ(doc->LoadSliceImage(0, messages, 0, 0, -1, 0), 1) << messages;
  EXPECT_TRUE(host.CallsStartingWith("ApplyContrast").empty());
}

TEST_F(Slice2DTest, AStepOfTwoSnapsTheNextNumberToTheSeries) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  ASSERT_EQ(WriteSeries(dir.Path(), "grey8", {"0", "2", "4", "8", "10"}).exitCode, 0);
  Open(8, 0, 2, 6, 0, 10);
  ASSERT_EQ(doc->LoadSliceImage(5, messages, 1, 0, -1, 0), 1) << messages;
  EXPECT_EQ(doc->View().iCurSeq, 8);  // 5 + 2 = 7, snapped to 0 + 2 x trunc(3.5 + 0.5)
}

TEST_F(Slice2DTest, SixteenBitImagesAreWindowedIntoTheDisplayAndCounted) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  ASSERT_EQ(WriteSeries(dir.Path(), "grey16", {"7", "65536"}).exitCode, 0);
  Open(16, 0, 1, 1, 0, 0);
  MutableView(*doc).fWindowLow = 1000.5f, MutableView(*doc).fWindowHigh = 40000;
  ASSERT_EQ(doc->LoadSliceImage(0, messages, 0, 0, -1, 1), 1) << messages;
  std::string histogram(reinterpret_cast<const char*>(doc->Dataset().pHistogram2D.get()), kHistogramBins * 4);
  const auto reference = testing_support::RunPython(R"(
import sys
import numpy as np
import tifffile
v = tifffile.imread(sys.argv[1]).astype(np.float32)
lo, hi = np.float32(1000.5), np.float32(40000)
factor = np.float32(255.0 / (40000.0 - 1000.5))
d = np.where(v <= lo, 0, np.where(v >= hi, 255, np.floor((v - lo) * factor))).astype(np.uint8)
i = v.astype(np.int64)
counts = np.bincount(i[(i >= 2) & (i <= 65528)] >> 8, minlength=256).astype("<u4")
sys.stdout.buffer.write(d[::-1].tobytes() + counts.tobytes())
)",
                                                    {dir.Path() + "/s0000.tif"});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const auto display = Display();
  EXPECT_EQ(std::string(display.begin(), display.end()) + histogram, reference.out);
  EXPECT_EQ(host.PaneOf(DocPane::k2D).dib.Header()->biBitCount, 8);

  // A full-range window on data below 512 narrows to the data.
  ASSERT_EQ(WriteSeries(dir.Path(), "grey16", {"3", "400"}).exitCode, 0);
  MutableView(*doc).fWindowLow = 0, MutableView(*doc).fWindowHigh = 65535;
  ASSERT_EQ(doc->LoadSliceImage(0, messages, 0, 0, -1, 0), 1) << messages;
  const CImg16& source = host.PaneOf(DocPane::k2D).source16;
  uint16_t lo = 65535, hi = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) lo = std::min(lo, source.Row(y)[x]), hi = std::max(hi, source.Row(y)[x]);
  EXPECT_EQ(doc->View().fWindowLow, float(lo));
  EXPECT_EQ(doc->View().fWindowHigh, float(hi));
}

// A float series as tifffile writes it opens as float TIFF data with its 10 um pixels, and each image
// is scaled into the pane's 16-bit source by the one range found for the series at opening (from image
// 0, its finite values, a tenth of each end added), as the 3D load scales it: image 1, one higher
// everywhere, keeps that scale. NaN and values below the range become 0, values above it 65535.
TEST_F(Slice2DTest, FloatImagesAreScaledIntoTheSixteenBitSourceByTheSeriesRange) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  ASSERT_EQ(WriteSeries(dir.Path(), "float", {}).exitCode, 0);
  const std::string first = dir.Path() + "/s0000.tif";
  MutableView(*doc).fWindowLow = 0, MutableView(*doc).fWindowHigh = 65535;
  platform::PromptScript script;
  ASSERT_EQ(doc->OpenDataset(first.c_str(), -1, 0, 4, true, true), kOpenDone);
  EXPECT_EQ(doc->Dataset().dsInfoOrig.iDatasetType, kDatasetFloatTiff);
  EXPECT_FLOAT_EQ(doc->Dataset().fPixelSize2DX, 10.0f);
  EXPECT_FLOAT_EQ(doc->Dataset().fPixelSize2DY, 10.0f);
  ASSERT_EQ(doc->LoadSliceImage(1, messages, 0, 0, -1, 0), 1) << messages;
  const CImg16& source = host.PaneOf(DocPane::k2D).source16;
  std::string samples;
  for (int y = 0; y < 5; ++y) samples.append(reinterpret_cast<const char*>(source.Row(y)), 7 * 2);
  const auto display = Display();
  const auto reference = testing_support::RunPython(R"(
import sys
import numpy as np
import tifffile
v0, v = tifffile.imread(sys.argv[1]), tifffile.imread(sys.argv[2])
finite = v0[np.isfinite(v0)]
lo, hi = np.float32(finite.min()), np.float32(finite.max())
assert hi > 65535  # beyond 16 bits: a tenth of each end added
hi, lo = hi + np.float32(0.1) * abs(hi), lo - np.float32(0.1) * abs(lo)
d = np.float32(0.05) * (hi - lo)
lo, hi = lo - d, hi + np.float32(4) * d
factor = np.float32(65535) / (hi - lo)
with np.errstate(invalid="ignore"):
    m = np.floor(((v - lo) * factor).astype(np.float32))
    r = np.where(v < lo, 0, np.where(v > hi, 65535, np.minimum(m, 65535)))
r = np.nan_to_num(r).astype("<u2")[::-1]
sys.stdout.buffer.write(r.tobytes() + (r >> 8).astype(np.uint8).tobytes())
)",
                                                    {dir.Path() + "/s0000.tif", dir.Path() + "/s0001.tif"});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  EXPECT_EQ(samples + std::string(display.begin(), display.end()), reference.out);
  EXPECT_EQ(doc->View().iCurSeq, 1);
}

// A dataset of ten time bins with a scan description: each bin shows its own file with its channel
// label over it (bins 8 and 9 have none, there are eight labels), a missing bin is stepped over and the
// bins wrap.
TEST_F(Slice2DTest, TimeBinsShowTheirOwnImagesAndLabels) {
  for (int bin = 0; bin < 10; ++bin) {
    const std::string prefix = platform::FormatC("t~%04d~", bin);
    volume_fixtures::WriteTiffSeries(dir.Path(), prefix, 2, 7, 5, 1,
                                     [bin](int x, int y, int z) { return uint16_t(x + 10 * y + 100 * z + bin); });
    testing_support::WriteText(dir.Path() + "/" + prefix + ".log",
                               platform::FormatC("[Acquisition]\r\nCharacteristic Lines=Line %d\r\n", bin));
  }
  const std::string opened = dir.Path() + "/t~0003~0000.tif";
  {
    platform::PromptScript script;
    ASSERT_EQ(doc->OpenDataset(opened.c_str(), -1, 0, 4, false, true), kOpenDone);
  }
  // Gone since the open.
  std::filesystem::remove(dir.Path() + "/t~0005~0001.tif");
  std::filesystem::remove(dir.Path() + "/t~0009~0001.tif");
  ASSERT_EQ(doc->Dataset().nBins, 10);
  ASSERT_EQ(doc->View().iCurFrame, 3);
  ASSERT_EQ(doc->Dataset().sChannelLabels[3], "Line 3");
  // The acquisition's scan description puts the label over the image, in the acquisition's colour.
  std::strcpy(MutableDataset(*doc).acqRecord.scanDescription, "XRF map");
  const uint8_t mark[3] = {200, 100, 50};
  std::memcpy(MutableDataset(*doc).acqRecord.colourMark, mark, 3);
  const struct {
    int32_t bin, step, stepBins, shownBin;
  } cases[] = {
      {0, 0, 0, 0}, {7, 0, 0, 7}, {8, 0, 0, 8},
      {5, 1, 1, 6},   // missing: the next bin
      {5, -1, 1, 4},  // or the one before
      {9, 1, 1, 0},   // the last bin missing: wraps to the first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bin " << c.bin << " step " << c.step);
    host.calls.clear();
    ASSERT_EQ(doc->LoadSliceImage(1, messages, c.step, c.stepBins, c.bin, 0), 1) << messages;
    EXPECT_EQ(doc->View().iCurFrame, c.shownBin);
    EXPECT_EQ(doc->View().iCurSeq, 1);
    EXPECT_EQ(Display()[0], 100 + c.shownBin);  // the first pixel of image 1 holds 100 + bin
    const std::string label = c.shownBin < 8 ? platform::FormatC("Line %d", c.shownBin) : "";
    EXPECT_EQ(host.CallsStartingWith("SetOverlayTexts 2D"),
              std::vector<std::string>{"SetOverlayTexts 2D|" + label + "|" + std::to_string(0xC86432)});
  }
}

TEST_F(Slice2DTest, ColourImagesInColourOrAsGrey) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  // Colour shown as grey by the document's mode: one channel, 8 bits.
  ASSERT_EQ(WriteSeries(dir.Path(), "rgb", {}).exitCode, 0);
  Open(24, 0, 1, 1, 0, 0);
  MutableDataset(*doc).sFileName = dir.Path() + "/s0000.bmp";
  MutableDataset(*doc).iFileTypeOrig = MutableDataset(*doc).iFileType = kFileBmp;
  MutableDataset(*doc).iRgbToGray = 3;  // a mode of RgbToGray
  ASSERT_EQ(doc->LoadSliceImage(0, messages, 0, 0, -1, 0), 1) << messages;
  EXPECT_EQ(host.PaneOf(DocPane::k2D).dib.Header()->biBitCount, 8);
  MutableDataset(*doc).iRgbToGray = 0;
  ASSERT_EQ(doc->LoadSliceImage(0, messages, 0, 0, -1, 0), 1) << messages;
  EXPECT_EQ(host.PaneOf(DocPane::k2D).dib.Header()->biBitCount, 24);
  const auto colour = Display(3);
  // Blue, green, red of pixel (1, 4), the file's bottom row.
  EXPECT_EQ(std::vector<int>(colour.begin() + 3, colour.begin() + 6), std::vector<int>({5, 200, 30}));
}

TEST_F(Slice2DTest, AnImageOfAnotherSizeIsReportedOnceAndLaysThePanesOut) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  ASSERT_EQ(WriteSeries(dir.Path(), "grey8", {"0", "1"}).exitCode, 0);
  ASSERT_EQ(WriteSeries(dir.Path(), "sized", {"2", "9"}).exitCode, 0);
  ASSERT_EQ(WriteSeries(dir.Path(), "sized", {"3", "11"}).exitCode, 0);
  Open(8, 0, 1, 4, 0, 3);
  MutableDataset(*doc).dsInfoOrig.iInconsistent = 0;
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  RecordingSubscriber events;
  doc->Subscribe(&events);
  ASSERT_EQ(doc->LoadSliceImage(1, messages, 0, 0, -1, 0), 1);  // same size: no question
  ASSERT_EQ(doc->LoadSliceImage(2, messages, 0, 0, -1, 0), 1);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
  EXPECT_EQ(script.Asked()[0].message.text,
            "Inconsistency detected: \nVariable dimension.\n 3D view option will be disabled.  ");
  EXPECT_EQ(doc->Dataset().dsInfoOrig.iDatasetType, 50);
  EXPECT_EQ(doc->Dataset().iWidth2D, 9);
  EXPECT_EQ(doc->Dataset().imgInfo.biWidth, 9);
  ASSERT_EQ(doc->LoadSliceImage(3, messages, 0, 0, -1, 0), 1);  // not checked again, laid out again
  EXPECT_EQ(script.Asked().size(), 1u);
  doc->Unsubscribe(&events);
  EXPECT_EQ(events.events, (std::vector<std::string>{"DisplayChanged layout", "DisplayChanged layout"}));
}

TEST_F(Slice2DTest, WithoutAViewNothingIsRead) {
  doc->SetWindows(true, false);
  EXPECT_EQ(doc->LoadSliceImage(0, messages, 0, 0, -1, 0), 0);
  EXPECT_EQ(messages, " Null pointer pView.");
}

}  // namespace
