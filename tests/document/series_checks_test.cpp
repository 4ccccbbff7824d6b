#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "dataset/interfile.h"
#include "progress_script.h"
#include "document_fixture.h"
#include "formats/io_errors.h"
#include "image_fixtures.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace {

using testing_support::TempDir;

// Fills what opening a series sets before these steps: the name, the type, the first header, the range.
void Describe(CPallaskopDoc& doc, const std::string& file) {
  std::string messages;
  int32_t count = 0, first = 0, step = 0;
  ASSERT_NE(doc.ReadImageFileInfo(file, messages, &MutableDataset(doc).imgInfo, &count, &first, &step, nullptr, nullptr,
                                  nullptr, nullptr, 4, 0),
            0)
      << messages;
  MutableDataset(doc).sFileName = file;
  MutableDataset(doc).iFileType = GetFileTypeIndex(file);
  MutableDataset(doc).dsInfoOrig.iFirstSeq = first;
  MutableDataset(doc).dsInfoOrig.iTotalSeq = count;
  MutableDataset(doc).dsInfoOrig.iSeqStep = step > 0 ? step : 1;
}

std::string SliceName(const TempDir& dir, const char* stem, int n, const char* ext) {
  return dir.File(platform::FormatC("%s%04d.%s", stem, n, ext));
}

class SeriesCheck : public DocumentTest {
 protected:
  // A 16-bit series scan0001..scan<count>, image `odd` 9 pixels wide instead of 8 (0: none).
  void WriteSeries(int count, int odd) {
    for (int n = 1; n <= count; ++n) WriteFlatTiff(SliceName(dir, "scan", n, "tif"), n == odd ? 9 : 8, 4, 2, 50);
  }
  // What the check says of an image whose file is gone: its name, then why.
  std::string Missing(const std::string& name) const {
    return "Failed to retrieve info in file " + name + ". \nFailed to read file header from " + dir.File(name) +
           " \nPossible reason: file not found\n";
  }
  TempDir dir;
};

TEST_F(SeriesCheck, AnImageOfAnotherSizeFailsTheCheckWithBothDescriptions) {
  WriteSeries(25, 13);
  CPallaskopDoc doc(&host);
  Describe(doc, SliceName(dir, "scan", 1, "tif"));
  std::string messages;
  EXPECT_EQ(doc.CheckSeriesConsistency(messages), 0);
  EXPECT_EQ(messages, "\nImage dimension or bit-depth inconsistency: \n 16 bit 8x4@slice1, 16 bit 9x4@slice13. \n");
  EXPECT_EQ(doc.Dataset().dsInfoOrig.iInconsistent, 1);
}

TEST_F(SeriesCheck, TheFirstImageAtFaultIsReportedWhateverTheWorkerThatReadIt) {
  struct Case {
    int removed;  // an image deleted from the series as well
    std::string message;
  };
  const std::string wider = "\nImage dimension or bit-depth inconsistency: \n 16 bit 8x4@slice1, 16 bit 9x4@slice13. \n";
  for (const Case& c : {Case{20, wider}, Case{6, Missing("scan0006.tif")}}) {
    WriteSeries(25, 13);
    ASSERT_EQ(platform::RemoveFile(SliceName(dir, "scan", c.removed, "tif")), 0);
    for (uint8_t workers = 1; workers <= kMaxWorkers; ++workers) {
      SCOPED_TRACE(std::to_string(c.removed) + " removed, workers " + std::to_string(workers));
      CPallaskopDoc doc(&host);
      doc.SetWorkerCount(workers);
      Describe(doc, SliceName(dir, "scan", 1, "tif"));
      MutableDataset(doc).dsInfoOrig.iTotalSeq = 25;  // the series as it was recognised, before the removal
      std::string messages;
      EXPECT_EQ(doc.CheckSeriesConsistency(messages), 0);
      EXPECT_EQ(messages, c.message);
      EXPECT_EQ(doc.Jobs().WorkerBusy.load(), 0);
    }
  }
}

TEST_F(SeriesCheck, PassesAnIntactSeriesAndReportsAMissingImage) {
  WriteSeries(6, 0);
  CPallaskopDoc doc(&host);
  Describe(doc, SliceName(dir, "scan", 1, "tif"));
  std::string messages;
  EXPECT_EQ(doc.CheckSeriesConsistency(messages), 1);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(doc.Dataset().dsInfoOrig.iInconsistent, 1);

  MutableDataset(doc).dsInfoOrig.iTotalSeq = 8;  // two images more than there are
  EXPECT_EQ(doc.CheckSeriesConsistency(messages), 0);
  EXPECT_EQ(messages, Missing("scan0007.tif"));

  // A step of 0 checks the first image count times and ends.
  messages.clear();
  MutableDataset(doc).dsInfoOrig.iSeqStep = 0;
  EXPECT_EQ(doc.CheckSeriesConsistency(messages), 1);
}

TEST_F(SeriesCheck, SkipInTheProgressWindowEndsTheCheckAsPassed) {
  WriteSeries(25, 13);
  CPallaskopDoc doc(&host);
  Describe(doc, SliceName(dir, "scan", 1, "tif"));
  // The user presses the Stop button of the progress window at its first pump.
  ProgressScript progress(1);
  std::string messages;
  EXPECT_EQ(doc.CheckSeriesConsistency(messages), 1);
  EXPECT_EQ(messages, "");
  ASSERT_EQ(progress.Windows().size(), 1u);
  const ProgressScript::Window& window = progress.Windows()[0];
  EXPECT_TRUE(window.shown);
  EXPECT_EQ(window.title, "Check integrity: you may interrupt if dataset is intact ...");
  EXPECT_EQ(window.stopCaption, "Skip");
  EXPECT_EQ(window.pumps, 1);
  EXPECT_EQ(window.texts, std::vector<std::string>{"Check dataset integrity: 0% done"});
  EXPECT_EQ(doc.Dataset().dsInfoOrig.iInconsistent, 1);
}

// Until its window appears the check lets nothing run: the main window would only repaint what the opened
// dataset replaces. Stop, pressed at the first pump, is never reached, and the odd image is found.
TEST_F(SeriesCheck, ACheckEndingBeforeItsWindowAppearsIsNeverPumped) {
  WriteSeries(25, 13);
  CPallaskopDoc doc(&host);
  Describe(doc, SliceName(dir, "scan", 1, "tif"));
  ProgressScript progress(1, 0, std::chrono::hours(1));
  std::string messages;
  EXPECT_EQ(doc.CheckSeriesConsistency(messages), 0);
  EXPECT_EQ(messages, "\nImage dimension or bit-depth inconsistency: \n 16 bit 8x4@slice1, 16 bit 9x4@slice13. \n");
  ASSERT_EQ(progress.Windows().size(), 1u);
  EXPECT_TRUE(progress.Windows()[0].shown);
  EXPECT_EQ(progress.Windows()[0].pumps, 0);
}

// ---- value range ----

struct Range {
  float low, high;
};
// The margins the document adds to the range it found.
Range WithMargins(float minimum, float maximum) {
  const float d = 0.05f * (maximum - minimum);
  return {minimum - d, maximum + 4 * d};
}

void ExpectRange(const CPallaskopDoc& doc, float minimum, float maximum) {
  const Range r = WithMargins(minimum, maximum);
  EXPECT_FLOAT_EQ(doc.Dataset().fDataMin, r.low);
  EXPECT_FLOAT_EQ(doc.Dataset().fDataMax, r.high);
  EXPECT_EQ(doc.Dataset().recRecord.valueInversion, 1);
  EXPECT_EQ(doc.Dataset().recRecord.conversionMinimum, doc.Dataset().fDataMin);
  EXPECT_EQ(doc.Dataset().recRecord.conversionMaximum, doc.Dataset().fDataMax);
  EXPECT_EQ(doc.Dataset().recRecord.huSlope, 0.0f);
}

class ValueRange : public DocumentTest {
 protected:
  TempDir dir;
};

// A float TIFF series takes one range for all its images, as an f4f volume does: the finite values of
// every 8th image (numbered 23, 25, ...: images 23, 39 and 55 of 17), NaN and infinities left out. The
// range found is then widened as its values suggest: 15- or 16-bit data take the whole range of those
// bits, values within [-1, 1] take [0, 1] or [-1, 1], any other range a tenth of each end; the margins
// (5 % below, 20 % above) come last.
TEST_F(ValueRange, AFloatTiffSeriesTakesTheWidenedFiniteRangeOfEveryEighthImage) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const struct {
    const char* what;
    const char* values;  // numpy: image i of 17 (float32, 4 x 6)
    float low, high;     // fDataMin, fDataMax
  } cases[] = {
      {"0..1000", "np.linspace(0, 1000, 24).reshape(4, 6)", -55, 1320},
      {"0..30000 (15 bits)", "np.linspace(0, 30000, 24).reshape(4, 6)", -1638.35f, 39320.4f},
      {"-20000..30000", "np.linspace(-20000, 30000, 24).reshape(4, 6)", -36043.7f, 45873.8f},
      {"-3000..30000", "np.linspace(-3000, 30000, 24).reshape(4, 6)", -4788.35f, 39920.4f},
      {"100..40000 (16 bits)", "np.linspace(100, 40000, 24).reshape(4, 6)", -3276.75f, 78642},
      {"-40000..40000", "np.linspace(-40000, 40000, 24).reshape(4, 6)", -72088.5f, 91749},
      {"attenuation values", "np.linspace(-0.005, 0.06, 24).reshape(4, 6) * (1 + i / 16)", -1.1f, 1.4f},
      {"0..0.5", "np.linspace(0, 0.5, 24).reshape(4, 6)", -0.05f, 1.2f},
      {"unsampled images and non-finite values", "np.where(np.arange(24).reshape(4, 6) % 5 == 0, "
                                                 "[np.nan, np.inf, -np.inf][i % 3], 100.0 * i - 50)"
                                                 " if i in (0, 8, 16) else np.full((4, 6), 1e6 * (i % 2 - 0.5))",
       -143, 2057},
      {"a flat series", "np.full((4, 6), 7.0)", 6.23f, 7.98f},
      {"a flat series of zeros", "np.zeros((4, 6))", -0.05f, 1.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir series;
    const auto made = testing_support::RunPython(R"(
import sys
import numpy as np
import tifffile
for i in range(17):
    v = eval(sys.argv[2]).astype(np.float32)
    tifffile.imwrite(sys.argv[1] + '/cs%04d.tif' % (23 + 2 * i), v, photometric='minisblack')
)",
                                                 {series.Path(), c.values});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    CPallaskopDoc doc(&host);
    Describe(doc, SliceName(series, "cs", 23, "tif"));
    ASSERT_EQ(doc.Dataset().dsInfoOrig.iTotalSeq, 17);
    std::string messages;
    ASSERT_EQ(doc.FindDataValueRange(messages), 1) << messages;
    EXPECT_NEAR(doc.Dataset().fDataMin, c.low, 1e-5 * std::max(1.0f, std::fabs(c.low)));
    EXPECT_NEAR(doc.Dataset().fDataMax, c.high, 1e-5 * std::max(1.0f, std::fabs(c.high)));
    EXPECT_EQ(doc.Dataset().recRecord.conversionMinimum, doc.Dataset().fDataMin);
    EXPECT_EQ(doc.Dataset().recRecord.conversionMaximum, doc.Dataset().fDataMax);
  }
}

TEST_F(ValueRange, AFloatTiffSeriesWithoutOneReadableImageFailsTheOpen) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  // Big-endian float images: the header is read, the pixels are not.
  const auto made = testing_support::RunPython(R"(
import sys
import numpy as np
import tifffile
for n in (3, 4):
    tifffile.imwrite(sys.argv[1] + '/cs%04d.tif' % n, np.ones((4, 6), '>f4'), byteorder='>')
)",
                                               {dir.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  CPallaskopDoc doc(&host);
  Describe(doc, SliceName(dir, "cs", 3, "tif"));
  std::string messages;
  EXPECT_EQ(doc.FindDataValueRange(messages), 0);
  EXPECT_EQ(messages, "\nFailed to read data: " + SliceName(dir, "cs", 3, "tif"));
  EXPECT_EQ(doc.Dataset().fDataMax, 0.0f);
}

TEST_F(ValueRange, AnF4fSeriesWidensOverTheRangesInItsHeaders) {
  WriteF4f(SliceName(dir, "f", 1, "f4f"), 6, 4, 32, 0, 10);
  WriteF4f(SliceName(dir, "f", 2, "f4f"), 6, 4, 32, -5, 3);
  WriteF4f(SliceName(dir, "f", 3, "f4f"), 6, 4, 32, 2, 20);
  CPallaskopDoc doc(&host);
  Describe(doc, SliceName(dir, "f", 1, "f4f"));
  std::string messages;
  ASSERT_EQ(doc.FindDataValueRange(messages), 1) << messages;
  ExpectRange(doc, -5, 20);
}

TEST_F(ValueRange, AFlatF4fSeriesScansTheDataOfItsLastImage) {
  WriteF4f(SliceName(dir, "f", 1, "f4f"), 6, 4, 32, 0, 0, 1, {100});
  // 9 slices: slices 0 and 8 are read, the extreme values of slice 3 are not.
  std::vector<float> values(6 * 4 * 9, 5.0f);
  values[0] = -2;
  values[8 * 24 + 5] = 9;
  values[3 * 24] = 1000;
  WriteF4f(SliceName(dir, "f", 2, "f4f"), 6, 4, 32, 0, 0, 9, values);
  CPallaskopDoc doc(&host);
  Describe(doc, SliceName(dir, "f", 1, "f4f"));
  std::string messages;
  ASSERT_EQ(doc.FindDataValueRange(messages), 1) << messages;
  ExpectRange(doc, -2, 9);
}

TEST_F(ValueRange, HeadersWithoutAUsableRangeFailTheOpen) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::string invalid = "\nInvalid file header (invalid minimum/maximum range). \n%s";
  const std::string unreadable = std::string("\nFailed to read data: %s\nPossible reason: ") + IoErrorText(kErrInvalidFile);
  const struct {
    const char* what;
    float minimum, maximum;
    int bits;
    float imageCount;  // -1: the real count
    std::string message;  // "%s": the data file
  } cases[] = {
      {"a reversed range", 10, 5, 32, -1, invalid},
      {"a minimum that is no number", nan, 5, 32, -1, invalid},
      {"an infinite maximum", 0, inf, 32, -1, invalid},
      {"an infinite minimum", -inf, 0, 32, -1, invalid},
      {"a slice count that is no number", 0, 0, 32, nan, unreadable},
      {"a slice count below 1", 0, 0, 32, 0.5f, unreadable},
      {"8-byte values", 0, 0, 64, -1, unreadable},
  };
  for (const auto& c : cases) {
    TempDir series;
    const std::string file = SliceName(series, "f", 1, "f4f");
    WriteF4f(file, 6, 4, c.bits, c.minimum, c.maximum, 1, {3.0f}, c.imageCount);
    CPallaskopDoc doc(&host);
    MutableDataset(doc).sFileName = file;
    MutableDataset(doc).iFileType = kFileF4f;
    MutableDataset(doc).dsInfoOrig.iFirstSeq = 1;
    MutableDataset(doc).dsInfoOrig.iTotalSeq = 1;
    MutableDataset(doc).dsInfoOrig.iSeqStep = 1;
    std::string messages;
    EXPECT_EQ(doc.FindDataValueRange(messages), 0) << c.what;
    std::string expected = c.message;
    if (const size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, file);
    EXPECT_EQ(messages, expected) << c.what;
    EXPECT_EQ(doc.Dataset().fDataMin, 0.0f) << c.what;
    EXPECT_EQ(doc.Dataset().fDataMax, 0.0f) << c.what;
  }
}

// A middle image of an f4f series, written by numpy, whose stored range is no range: the open fails with
// the reason and that image's name.
TEST_F(ValueRange, AMiddleF4fWithoutAUsableRangeIsNamedByTheOpen) {
  PK_REQUIRE_PYTHON("numpy");
  const auto made = testing_support::RunPython(R"(
import sys
import numpy as np
def f4f(name, minimum, maximum):
    header = np.zeros(64, '<f4')
    header[2:10] = 1, 6, 4, 32, 3, 256, 0.01, 0.01
    header[13:15] = minimum, maximum
    with open(sys.argv[1] + '/' + name, 'wb') as f:
        f.write(header.tobytes() + np.arange(24, dtype='<f4').tobytes())
for stem, middle in (('inf', (-np.inf, 5)), ('nan', (0, np.nan)), ('flip', (9, 1))):
    for n in (1, 2, 3):
        f4f('%s_rec%04d.f4f' % (stem, n), *(middle if n == 2 or stem == 'flip' else (0, 30)))
)",
                                               {dir.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const struct {
    const char* what;
    const char* opened;
    const char* named;
  } cases[] = {
      {"an infinite minimum in image 2", "inf_rec0001.f4f", "inf_rec0002.f4f"},
      {"a maximum that is no number in image 2", "nan_rec0003.f4f", "nan_rec0002.f4f"},
      {"every range reversed: the first image", "flip_rec0002.f4f", "flip_rec0001.f4f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string told;
    platform::UnattendedPrompts prompts([&](const platform::PromptRecord& p, int) { told += p.message.text; });
    CPallaskopDoc doc(&host);
    EXPECT_EQ(doc.OpenDataset(dir.File(c.opened).c_str(), -1, 0, 4, false, true), kOpenFailedShown);
    EXPECT_EQ(told, "\nInvalid file header (invalid minimum/maximum range). \n" + dir.File(c.named));
  }
}

// An Interfile volume: reads its header as opening does.
void DescribeInterfile(CPallaskopDoc& doc, const std::string& header) {
  MutableDataset(doc).pInterfile = std::make_unique<InterfileInfo>();
  MutableDataset(doc).pRawHeader = std::make_unique<F4fHeader>();
  int32_t err = 0;
  ASSERT_EQ(ReadInterfileHeader(header.c_str(), MutableDataset(doc).pInterfile.get(),
                                MutableDataset(doc).pRawHeader.get(), &MutableDataset(doc).imgInfo, &err),
            1);
  MutableDataset(doc).sFileName = header;
  MutableDataset(doc).iFileType = kFileHdr;
}

// Signed bytes take -128 .. 127 exactly, without margins: each value its own level of an 8-bit load.
TEST_F(ValueRange, IntegerInterfileDataTakesTheRangeOfItsNumberFormat) {
  const struct {
    uint8_t bytes, format;
    float minimum, maximum;
    bool margins;
  } cases[] = {{2, 1, -61439, 61439, true}, {2, 0, 0, 65535, true}, {1, 0, 0, 255, true}, {1, 1, -128, 127, false},
               {4, 0, 0, 4294967296.0f, true}};
  for (const auto& c : cases) {
    TempDir volume;
    WriteInterfileVolume(volume.Path(), "vol", 6, 4, 2, c.bytes, c.format, [](int, int i) { return int32_t(i); });
    CPallaskopDoc doc(&host);
    DescribeInterfile(doc, volume.File("vol.hdr"));
    std::string messages;
    ASSERT_EQ(doc.FindDataValueRange(messages), 1) << messages;
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, format " + std::to_string(c.format));
    if (c.margins) {
      ExpectRange(doc, c.minimum, c.maximum);
    } else {
      EXPECT_EQ(doc.Dataset().fDataMin, c.minimum);
      EXPECT_EQ(doc.Dataset().fDataMax, c.maximum);
      EXPECT_EQ(doc.Dataset().recRecord.conversionMinimum, c.minimum);
      EXPECT_EQ(doc.Dataset().recRecord.conversionMaximum, c.maximum);
    }
  }
}

// Both float formats ("long float" 2 and "short float" 3) are scanned alike.
TEST_F(ValueRange, AFloatInterfileVolumeTakesTheRangeOfEveryEighthSlice) {
  PK_REQUIRE_PYTHON("numpy");
  for (const uint8_t format : {2, 3}) {
    SCOPED_TRACE("number format " + std::to_string(format));
    TempDir volume;
    // 20 slices of pseudo-random values; the extremes of the unsampled slices must not count.
    WriteInterfileVolume(volume.Path(), "vol", 6, 5, 20, 4, format, [](int z, int i) {
      const float v = std::sin(float(z * 31 + i) * 0.7f) * 100.0f + float(z);
      return z % 8 == 3 && i == 7 ? 5000.0f : v;
    });
    const auto oracle = testing_support::RunPython(R"(
import sys
import numpy as np
v = np.fromfile(sys.argv[1], dtype='<f4').reshape(20, 5, 6)[::8]
print(repr(float(v.min())), repr(float(v.max())))
)",
                                                   {volume.File("vol.raw")});
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
    size_t used = 0;
    const auto minimum = static_cast<float>(platform::ParseDecimal(oracle.out, &used));
    const auto maximum = static_cast<float>(platform::ParseDecimal(std::string_view(oracle.out).substr(used)));
    CPallaskopDoc doc(&host);
    DescribeInterfile(doc, volume.File("vol.hdr"));
    std::string messages;
    ASSERT_EQ(doc.FindDataValueRange(messages), 1) << messages;
    ASSERT_LT(maximum, 1000.0f);
    ExpectRange(doc, minimum, maximum);
  }
}

}  // namespace
