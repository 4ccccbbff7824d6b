// The texts that describe what is shown: value mappings, display-range texts, the 2D window title and
// the annotation block with the log's remarks.
#include <gtest/gtest.h>

#include <cmath>

#include "document_fixture.h"
#include "platform/file.h"
#include "test_support.h"

namespace {

// Fixture for the description texts; each test builds one document on the shared recording host,
// and a temporary folder for files the tests write.
class ViewTextsTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  testing_support::TempDir dir;

  // Sets the original dataset type and bit depth and switches to 2D viewing, which is the state
  // the mapping and range functions read in these tests.
  void Reconstruction(int32_t type, int bits) {
    MutableDataset(*doc).dsInfoOrig.iDatasetType = type;
    MutableDataset(*doc).imgInfo.biBitCount = uint16_t(bits);
    MutableDataset(*doc).ViewingMode = kView2D;
  }
  // Wraps FormatDisplayRange so that a refusal comes back as {"refused"} and the four texts
  // otherwise, letting one EXPECT_EQ compare either outcome.
  std::vector<std::string> Range(bool useLimits = true) {
    std::string t[4];
    if (!doc->FormatDisplayRange(t[0], t[1], t[2], t[3], useLimits)) return {"refused"};
    return {t[0], t[1], t[2], t[3]};
  }
};

TEST_F(ViewTextsTest, AttenuationAndHounsfieldMappings) {
  Reconstruction(20, 16);
  MutableDataset(*doc).recRecord.conversionMinimum = 0;
  MutableDataset(*doc).recRecord.conversionMaximum = 0.05f;
  MutableDataset(*doc).recRecord.valueInversion = 1;
  float slope = 0, offset = 0, max = 0, min = 0;
  // The fourth argument true asks for the whole sample range; false, used further down, asks for
  // the range that the window covers.
  ASSERT_TRUE(doc->GetAttenuationMapping(&slope, &offset, true, &max, &min));
  EXPECT_FLOAT_EQ(slope, float(0.05 / 65535 * 6.283185));
  EXPECT_FLOAT_EQ(offset, 0);
  EXPECT_FLOAT_EQ(max, float(0.05 * 6.283185));
  MutableDataset(*doc).recRecord.noMinMaxScaling = 1;
  // Null pointers for the offset, maximum and minimum are accepted; only the slope is filled.
  ASSERT_TRUE(doc->GetAttenuationMapping(&slope, nullptr, true, nullptr, nullptr));
  EXPECT_FLOAT_EQ(slope, float(0.05 / 65535));
  // Inverted images: the slope turns negative and the offset is the maximum.
  MutableDataset(*doc).recRecord.valueInversion = -1;
  ASSERT_TRUE(doc->GetAttenuationMapping(&slope, &offset, true, nullptr, nullptr));
  EXPECT_FLOAT_EQ(slope, float(-0.05 / 65535));
  EXPECT_FLOAT_EQ(offset, 0.05f);
  // The window part of the range: samples 6553.5 .. 13107 of 65535 are 0.045 .. 0.04 of inverted data,
  // the window's low end the higher value; 0.005 .. 0.01 of upright data.
  MutableView(*doc).fWindowLow = 6553.5f, MutableView(*doc).fWindowHigh = 13107;
  // Worked numbers: the window 6553.5 .. 13107 is 0.1 .. 0.2 of 65535, so 0.005 .. 0.01 of the
  // 0.05 maximum; inverted, these become 0.05 - 0.005 = 0.045 and 0.05 - 0.01 = 0.04. The slope
  // spreads the 0.005 span over 65535 steps.
  ASSERT_TRUE(doc->GetAttenuationMapping(&slope, &offset, false, &max, &min));
  EXPECT_FLOAT_EQ(offset, 0.045f);
  EXPECT_FLOAT_EQ(slope, float(-0.005 / 65535));
  EXPECT_FLOAT_EQ(min, 0.04f);
  EXPECT_FLOAT_EQ(max, 0.045f);
  MutableDataset(*doc).recRecord.valueInversion = 1;
  ASSERT_TRUE(doc->GetAttenuationMapping(&slope, &offset, false, &max, &min));
  EXPECT_FLOAT_EQ(offset, 0.005f);
  EXPECT_FLOAT_EQ(min, 0.005f);
  EXPECT_FLOAT_EQ(max, 0.01f);
  // With valueInversion 0, neither sign applies and the mapping is refused.
  MutableDataset(*doc).recRecord.valueInversion = 0;
  EXPECT_FALSE(doc->GetAttenuationMapping(&slope, &offset, true, nullptr, nullptr));

  // Hounsfield units of 16-bit data held as 8-bit samples in memory in the three-view mode.
  MutableDataset(*doc).recRecord.huSlope = 1, MutableDataset(*doc).recRecord.huIntercept = -1000;
  MutableDataset(*doc).ViewingMode = kView3D;
  MutableDataset(*doc).bVolumeInRam = 1;
  MutableDataset(*doc).pVolume = std::make_unique<VolumeBuffer>(1, 1, 1);
  ASSERT_TRUE(doc->GetHounsfieldMapping(&slope, &offset, true, &max, &min));
  EXPECT_FLOAT_EQ(slope, 65535.0f / 255);
  EXPECT_FLOAT_EQ(offset, -1000);
  // For the window part, the minimum is the window's low end plus the intercept and the slope is
  // the window span spread over 255 steps.
  ASSERT_TRUE(doc->GetHounsfieldMapping(&slope, &offset, false, &max, &min));
  EXPECT_FLOAT_EQ(min, 6553.5f - 1000);
  EXPECT_FLOAT_EQ(slope, (13107 - 6553.5f) / 255);
  MutableDataset(*doc).dsInfoOrig.iDatasetType = 5;  // attenuation only
  EXPECT_FALSE(doc->GetHounsfieldMapping(&slope, &offset, true, nullptr, nullptr));
}

// The colour limits on the host select a part of the 0..255 colour scale, and that fraction of the
// window is written. Worked for HU: window 0..2000 with limits 51..204 (0.2..0.8) gives samples
// 400..1600, that is -600..600 HU after the -1000 intercept; for attenuation the full 16-bit range
// maps to 0..0.314, and 0.2..0.8 of it gives 0.063..0.251.
TEST_F(ViewTextsTest, RangeTextsShowThePartOfTheWindowThatTheColourLimitsSelect) {
  struct Case {
    int32_t unit, bits, limitLow, limitHigh;
    float low, high;
    std::vector<std::string> expected;
  } const cases[] = {
      {kUnitHounsfield, 16, 0, 255, 1000, 2000, {"0", "1000 HU", "", ""}},
      {kUnitHounsfield, 16, 0, 255, 0, 2000, {"-1000", "1000 HU", "", ""}},
      {kUnitHounsfield, 16, 51, 204, 0, 2000, {"-600", "600 HU", "", ""}},
      {kUnitAttenuation, 16, 0, 255, 0, 65535, {"0.000", "0.314 1/mm", "", ""}},
      {kUnitAttenuation, 16, 51, 204, 0, 65535, {"0.063", "0.251 1/mm", "", ""}},
      {kUnitGrey, 16, 51, 204, 1000, 3000, {"1400", "2600", "", ""}},
      {kUnitGrey, 8, 10, 200, 0, 255, {"10", "199", "", ""}},
      {kUnitGrey, 16, 200, 10, 0, 255, {"refused"}},  // limits in the wrong order
  };
  // These reconstruction values hold for every case: intercept -1000 for HU, maximum 0.05 and
  // upright values for attenuation.
  MutableDataset(*doc).recRecord.huSlope = 1, MutableDataset(*doc).recRecord.huIntercept = -1000;
  MutableDataset(*doc).recRecord.conversionMaximum = 0.05f, MutableDataset(*doc).recRecord.valueInversion = 1;
  for (const Case& c : cases) {
    // Labels each failure with the case's unit and limits.
    SCOPED_TRACE(::testing::Message() << c.unit << " " << c.limitLow << ".." << c.limitHigh);
    Reconstruction(20, c.bits);
    MutableView(*doc).ValueUnit = c.unit;
    host.colourLow = c.limitLow, host.colourHigh = c.limitHigh;
    MutableView(*doc).fWindowLow = c.low, MutableView(*doc).fWindowHigh = c.high;
    EXPECT_EQ(Range(), c.expected);
  }
  // Without the colour limits asked for, the whole window is written; 24-bit data has no range texts.
  host.colourLow = 51, host.colourHigh = 204;
  EXPECT_EQ(Range(false), (std::vector<std::string>{"0", "255", "", ""}));
  MutableDataset(*doc).imgInfo.biBitCount = 24;
  EXPECT_EQ(Range(), std::vector<std::string>{"refused"});
}

// Each case varies one thing: sequence -1 keeps the file name; an overlay drops the extension and
// names the slice; a sequence of 12 with 4 digits rewrites the index into the name; frame -1 with
// 3 bins appends "(?)"; a name without sequence digits gets "(frmN)" only when the dataset has
// frames.
TEST_F(ViewTextsTest, TheTitleOf2DViewingNamesTheImageShown) {
  struct Case {
    const char* name;
    int32_t seq, frame, binsTotal, digits, frames, overlay;
    const char* expected;
  } const cases[] = {
      {"/data/scan_0007.tif", -1, 0, 1, 4, 1, 0, "Pallaskop - scan_0007.tif"},
      {"/data/scan_0007.tif", 12, 0, 1, 4, 1, 1, "Pallaskop - scan_0007. Slice: 12 "},
      {"/data/scan_0007.tif", 12, 0, 1, 4, 1, 0, "Pallaskop - scan_0012.tif"},
      {"/data/scan_0007.tif", 12, -1, 3, 4, 1, 0, "Pallaskop - scan_0007.tif(?)"},
      {"/data/movie.dcm", 7, 0, 1, 0, 20, 0, "Pallaskop - movie.dcm(frm7)"},
      {"/data/movie.dcm", 7, 0, 1, 0, 0, 0, "Pallaskop - movie.dcm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    MutableDataset(*doc).sFileName = c.name;
    MutableView(*doc).iCurSeq = c.seq, MutableView(*doc).iCurFrame = c.frame,
    MutableDataset(*doc).nBinsTotal = uint16_t(c.binsTotal);
    MutableDataset(*doc).nSeqDigits = uint8_t(c.digits), MutableDataset(*doc).bOverlay = uint8_t(c.overlay);
    // First sequence 0 and step 1 make the sequence number equal the index written into the name.
    MutableDataset(*doc).dsInfoOrig.iFirstSeq = 0, MutableDataset(*doc).dsInfoOrig.iSeqStep = 1,
    MutableDataset(*doc).dsInfoOrig.iTotalSeq = c.frames;
    // TwoDimensionalTitle reports through `ok` whether the title could be built.
    bool ok = false;
    EXPECT_EQ(TwoDimensionalTitle(*doc, ok), c.expected);
    EXPECT_TRUE(ok);
  }
  // A binned dataset: the name is built for the image and the bin, and becomes the dataset's name.
  for (const char* name : {"/b~0000~0003.tif", "/b~0001~0003.tif", "/b~0001~0004.tif"})
    ASSERT_EQ(platform::WriteWholeFile(dir.Path() + name, "x"), 0);
  MutableDataset(*doc).sFileName = dir.Path() + "/b~0000~0003.tif";
  // Bin kind 1 with frame 1 and sequence 4 leads to the name b~0001~0004.tif: the frame fills the
  // first number field and the sequence the second.
  MutableDataset(*doc).nBinKind = 1, MutableDataset(*doc).nSeqDigits = 4, MutableDataset(*doc).nBinsTotal = 2,
  MutableView(*doc).iCurFrame = 1, MutableView(*doc).iCurSeq = 4;
  MutableDataset(*doc).bOverlay = 0;
  MutableDataset(*doc).ViewingMode = kView2D;
  // A successful update writes the title, stores the new name and sets the status-bar fields in
  // the order 0, 1, 3, 2, with one position-controls update.
  ASSERT_EQ(doc->UpdateTitle(0, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(host.title, "Pallaskop - b~0001~0004.tif");
  EXPECT_EQ(doc->Dataset().sFileName, dir.Path() + "/b~0001~0004.tif");
  EXPECT_EQ(host.CallsStartingWith("SetStatusText"),
            (std::vector<std::string>{"SetStatusText 0|", "SetStatusText 1|view in 2D mode", "SetStatusText 3|",
                                      "SetStatusText 2|"}));
  EXPECT_EQ(host.CallsStartingWith("UpdatePositionControls"),
            (std::vector<std::string>{"UpdatePositionControls 1 -1 -1 4 1"}));
  // After SetWindows(true, false), the same update returns 0 and its last host call is the failure
  // text.
  doc->SetWindows(true, false);
  EXPECT_EQ(doc->UpdateTitle(0, 0, 0, 0, 0, 1), 0);
  EXPECT_EQ(host.calls.back(), "SetStatusText 0|Failed updating image");
}

TEST_F(ViewTextsTest, TheAnnotationTakesTheNameTheRecordsAndTheLogsRemarks) {
  PK_REQUIRE_PYTHON("configparser");
  // The log as Python's configparser writes it on Windows: CRLF lines; one remark longer than the field.
  const std::string log = dir.Path() + "/scan_.log";
  const auto written = testing_support::RunPython(R"py(
import configparser, sys
c = configparser.ConfigParser()
c.optionxform = str
c["Acquisition"] = {"Object to Source (mm)": "100"}
c["User remarks"] = {"Remarks Line 1": "mouse femur, left", "Remarks Line 3": "x" * 200}
with open(sys.argv[1], "w", newline="\r\n") as f:
    c.write(f)
)py",
                                                   {log});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  MutableDataset(*doc).sFileName = dir.Path() + "/scan_0012.tif";
  MutableDataset(*doc).nSeqDigits = 4;
  MutableDataset(*doc).acqRecord.objectToSource = 100;
  // 100000 pixels per metre is 10 micrometres per pixel, which the check after the loop reads back
  // as the scaled pixel size.
  MutableDataset(*doc).imgInfo.biXPelsPerMeter = 100000;  // 10 um
  MutableDataset(*doc).recRecord.firstSection = 3;
  MutableDataset(*doc).annotation.paneOn = 1;
  MutableDataset(*doc).annotation.remarks[1] = "kept";
  // The annotation must point at this colour bar after each update.
  doc->SetImageControlColourBar(&host.colourBar);  // as the image-control pane sets it
  // The 3D registration modes let the registration pane fill its part, then refer to the dataset's own
  // records and remarks as 3D viewing does.
  struct Case {
    int32_t mode, seq;
    const char* name;
    int32_t paneOn;
    bool registrationPane;
  } const cases[] = {
      {kView2D, 15, "scan_0015.tif", 100, false},
      {kView3D, 15, "scan_", 1, false},
      {kView3DVoi, 15, "scan_", 1, false},
      {kView3DReg, 15, "scan_", 1, true},
      {kView3DFusion, 15, "scan_", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MutableDataset(*doc).ViewingMode = c.mode;
    MutableView(*doc).iCurSeq = c.seq;
    host.calls.clear();
    // Clearing the first remark before each pass shows that it is read again from the log each
    // time.
    MutableDataset(*doc).annotation.remarks[0].clear();
    ASSERT_TRUE(doc->UpdateAnnotationInfo(false, false));
    EXPECT_EQ(host.CallsStartingWith("FillRegistrationAnnotation"),
              c.registrationPane ? std::vector<std::string>{"FillRegistrationAnnotation 3"} : std::vector<std::string>{});
    const AnnotationBlock& a = doc->Dataset().annotation;
    EXPECT_EQ(a.datasetText, c.name);
    EXPECT_EQ(a.paneOn, c.paneOn);
    EXPECT_EQ(a.acquisition, &doc->Dataset().acqRecord);
    EXPECT_EQ(a.reconstruction, &doc->Dataset().recRecord);
    EXPECT_EQ(a.colourBar, &host.colourBar);
    EXPECT_EQ(a.remarks[0], "mouse femur, left");
    EXPECT_EQ(a.remarks[1], "kept");  // a missing key leaves its field
    // The 200-character remark is cut to 63 characters.
    EXPECT_EQ(a.remarks[2], std::string(63, 'x'));
  }
  EXPECT_FLOAT_EQ(doc->Dataset().acqRecord.scaledImagePixelSize, 10.0f);
  // 2D registration and fusion: the pane fills its part; the dataset's records and log are not used.
  for (const int32_t mode : {kView2DReg, kView2DFusion}) {
    SCOPED_TRACE(mode);
    MutableDataset(*doc).ViewingMode = mode;
    MutableDataset(*doc).annotation.remarks[0] = "before";
    ASSERT_TRUE(doc->UpdateAnnotationInfo(false, false));
    EXPECT_EQ(host.calls.back(), "FillRegistrationAnnotation 2");
    EXPECT_EQ(doc->Dataset().annotation.acquisition, nullptr);
    EXPECT_EQ(doc->Dataset().annotation.reconstruction, nullptr);
    EXPECT_EQ(doc->Dataset().annotation.paneOn, 100);
    EXPECT_EQ(doc->Dataset().annotation.remarks[0], "before");
  }
  // Clearing empties the texts and the references; everything off refuses.
  MutableDataset(*doc).annotation.rangeTexts = {"1", "2", "3", "4"};
  // Clearing with the first argument true empties the range texts and remarks, keeps paneOn and
  // points the sub-block back at the annotation's own.
  ASSERT_TRUE(doc->UpdateAnnotationInfo(true, false));
  EXPECT_EQ(doc->Dataset().annotation.rangeTexts, (std::array<std::string, 4>{}));
  EXPECT_EQ(doc->Dataset().annotation.remarks[0], "");
  EXPECT_EQ(doc->Dataset().annotation.paneOn, 100);
  EXPECT_EQ(doc->Dataset().annotation.subBlock, &doc->Dataset().annotation.ownSubBlock);
  // With paneOn 0 the update returns false.
  MutableDataset(*doc).annotation.paneOn = 0;
  EXPECT_FALSE(doc->UpdateAnnotationInfo(false, false));
}

}  // namespace
