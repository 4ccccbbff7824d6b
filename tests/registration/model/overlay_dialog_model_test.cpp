// The overlay dialog's logic: the set-up built from headers, series and logs that Python's configparser
// wrote, the layer list, the weight buttons and "Unify", the layer prompt, the slice, the transform edits,
// the histogram markers, "Save..." and the logs OK writes into.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "overlay_fake_source.h"
#include "registration/model/overlay_dialog_model.h"
#include "test_support.h"

namespace {

using testing_support::RunPython;
using testing_support::TempDir;
using testing_support::WriteText;

// Headers and series by file name; files not listed cannot be read.
class FakeFiles : public OverlayDialogFiles {
 public:
  // Headers returned by ReadHeader, keyed by the exact path; any other path reads as unreadable.
  std::map<std::string, BitmapInfoHeader> headers;
  // The series info and reconstruction record returned by Recognise, keyed by path.
  std::map<std::string, std::pair<DatasetInfo, ReconstructionRecord>> series;
  bool ReadHeader(const std::string& file, BitmapInfoHeader& header) override {
    const auto it = headers.find(file);
    if (it == headers.end()) return false;
    header = it->second;
    return true;
  }
  // The int8_t argument is ignored, so every lookup succeeds or fails by path alone.
  bool Recognise(const std::string& file, int8_t, DatasetInfo& info, ReconstructionRecord& record) override {
    const auto it = series.find(file);
    if (it == series.end()) return false;
    info = it->second.first;
    record = it->second.second;
    return true;
  }
};

using overlay_testing::ImageHeader;

struct DialogFixture {
  TempDir dir;
  FakeFiles files;
  OverlayDialogModel model;
  std::string primary, secondary;

  // A 16-bit primary of 5 micrometre pixels, two 8-bit secondaries of 10 micrometres whose first series
  // (numbers 3..12) has the log `log` (written by configparser with CRLF line ends; empty: none).
  explicit DialogFixture(const std::string& log, uint16_t roiReference = 0) {
    primary = dir.File("ct_rec0007.tif");
    secondary = dir.File("xrf_g1_0005.tif");
    model.primaryFile = primary;
    model.secondaryFiles[0] = secondary;
    model.secondaryFiles[1] = dir.File("xrf_g2_0005.tif");
    // The last argument is the resolution in pixels per metre: 200000 gives 5 µm pixels and 100000
    // gives 10 µm, so the set-up's zoom is 10 / 5 = 2.
    files.headers[primary] = ImageHeader(400, 300, 16, 200000);
    files.headers[secondary] = ImageHeader(200, 150, 8, 100000);
    DatasetInfo info;
    // The first secondary's series runs from 3 to 12; the second secondary has no series entry.
    info.iFirstSeq = 3, info.iTotalSeq = 10, info.iSeqStep = 1;
    ReconstructionRecord record{};
    record.roiReferenceLength = roiReference, record.roiLeft = 10, record.roiTop = 20;
    files.series[secondary] = {info, record};
    if (log.empty()) return;
    // The log goes to xrf_g1_.log, the first secondary's series prefix plus ".log", written by
    // configparser with CRLF line ends.
    const auto written = RunPython(R"(
import configparser, sys
c = configparser.ConfigParser()
c.read_string(sys.argv[2])
with open(sys.argv[1], 'w', newline='\r\n') as f:
    c.write(f)
)",
                                   {dir.File("xrf_g1_.log"), log});
    EXPECT_EQ(written.exitCode, 0) << written.err;
  }
};

TEST(OverlayDialogModel, SetUpFromConfigparserLogs) {
  PK_REQUIRE_PYTHON("configparser");
  struct Case {
    const char* what;
    std::string log;
    uint16_t roiReference;
    float shiftX, shiftY, shiftZ, rotation, secondaryCentreX;
  };
  // Log shifts in micrometres become primary pixels with the sign reversed: +10 / 5 = 2 gives -2,
  // -15 / 5 gives 3, and 2.5 / 5 gives -0.5. The rotation is taken as written, and the secondary
  // centre is 200 / 2 = 100 without an ROI.
  const Case cases[] = {
      {"micrometres to primary pixels",
       "[Registration with CT]\nX shift in micron = +10\nY shift in micron = -15\nZ shift in micron = 2.5\n"
       "Transaxial rotation = 1.5\n",
       0, -2.0f, 3.0f, -0.5f, 1.5f, 100.0f},
      {"no section: no transform", "[Acquisition]\nMode = micro-XRF\n", 0, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f},
      {"unparsable values read as 0", "[Registration with CT]\nX shift in micron = ten\nTransaxial rotation = nan\n", 0,
       0.0f, 0.0f, 0.0f, 0.0f, 100.0f},
      // R / 2 - left = 40, top 30; the shift moves the primary centre (200, 150) onto them at zoom 2.
      {"ROI reference length centres", "[Acquisition]\nMode = micro-XRF\n", 100, 200.0f - 2.0f * 40.0f,
       150.0f - 2.0f * 30.0f, 0.0f, 0.0f, 40.0f},
  };
  for (const Case& c : cases) {
    DialogFixture f(c.log, c.roiReference);
    // Because the log is read (first argument true), the edits of 9 are overwritten by the values
    // from the log, as the last check shows.
    f.model.transformEdits = {9, 9, 9, 9};  // the edits do not count when the log is read
    ASSERT_TRUE(f.model.BuildOverlaySetup(true, f.files)) << c.what;
    const OverlaySetup& o = f.model.Setup;
    // A 16-bit primary gives 2 bytes per pixel; its width 400 and the secondary height 150 come
    // straight from the headers.
    EXPECT_EQ(o.PrimaryBytes, 2) << c.what;
    EXPECT_EQ(o.NrSecondary, 2);
    EXPECT_EQ(o.PrimaryWidth, 400);
    EXPECT_EQ(o.SecondaryHeight, 150);
    EXPECT_EQ(o.SecondaryFirst, 3);
    EXPECT_FLOAT_EQ(o.PixelSizeX, 5.0f);
    EXPECT_FLOAT_EQ(o.ZoomX, 2.0f);
    EXPECT_FLOAT_EQ(o.ShiftX, c.shiftX) << c.what;
    EXPECT_FLOAT_EQ(o.ShiftY, c.shiftY) << c.what;
    EXPECT_FLOAT_EQ(o.ShiftZ, c.shiftZ) << c.what;
    EXPECT_FLOAT_EQ(o.Rotation, c.rotation) << c.what;
    EXPECT_FLOAT_EQ(o.SecondaryCentreX, c.secondaryCentreX) << c.what;
    EXPECT_FLOAT_EQ(f.model.transformEdits[0], c.shiftX) << "the edits show the values read";
  }
}

TEST(OverlayDialogModel, WithoutPrimaryOrResolution) {
  // No log; the primary header is removed below and the secondary's resolution is set to 0.
  DialogFixture f("");
  f.files.headers.erase(f.primary);  // unreadable: no primary
  f.files.headers[f.secondary].biXPelsPerMeter = f.files.headers[f.secondary].biYPelsPerMeter = 0;
  f.model.transformEdits = {3, 4, 5, 6};
  ASSERT_TRUE(f.model.BuildOverlaySetup(false, f.files));
  const OverlaySetup& o = f.model.Setup;
  EXPECT_EQ(o.PrimaryBytes, 0);
  // Without a primary, the composed plane takes the secondary's 200 × 150.
  EXPECT_EQ(o.PrimaryWidth, 200) << "the composed size is the secondary's";
  EXPECT_FLOAT_EQ(o.PixelSizeX, 1.0f) << "no resolution counts as 1 micrometre";
  EXPECT_FLOAT_EQ(o.ZoomX, 1.0f);
  EXPECT_EQ(o.ShiftX + o.ShiftY + o.ShiftZ + o.Rotation, 0.0f) << "without primary the edits do not count";
  // With no readable primary, the document file falls back to the first secondary.
  EXPECT_EQ(f.model.DocumentFile(), f.secondary);

  // With a primary the edits are the transform.
  f.files.headers[f.primary] = ImageHeader(400, 300, 16, 0);
  // The primary is readable again but has no resolution; without reading the log, edits {3, 4, 5,
  // 6} become ShiftX, ShiftY, ShiftZ and Rotation.
  ASSERT_TRUE(f.model.BuildOverlaySetup(false, f.files));
  EXPECT_FLOAT_EQ(f.model.Setup.ShiftZ, 5.0f);
  EXPECT_FLOAT_EQ(f.model.Setup.Rotation, 6.0f);
}

// A primary chosen in the dialog takes the full window of its bit depth, in the list and the set-up;
// without a readable primary the window stays as it was.
TEST(OverlayDialogModel, AChosenPrimaryTakesTheWindowOfItsDepth) {
  // A 32-bit primary gets the same [0, 65535] window as 16-bit; an unreadable primary keeps the
  // 255 set before the call.
  const struct {
    uint16_t bits;
    bool readable;
    const char* range;
  } cases[] = {{16, true, "[0, 65535]"}, {32, true, "[0, 65535]"}, {8, true, "[0, 255]"}, {16, false, "[0, 255]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    DialogFixture f("");
    f.model.RangeHigh[0] = 255;  // as the opener gives it without a primary
    f.files.headers[f.primary].biBitCount = c.bits;
    if (!c.readable) f.files.headers.erase(f.primary);
    ASSERT_TRUE(f.model.BuildOverlaySetup(true, f.files));
    f.model.TakePrimaryWindow();
    EXPECT_EQ(f.model.ListRows()[0].range, c.range);
    // Only readable primaries take FullWindowHigh of their depth; the low end is 0 in every case.
    EXPECT_EQ(f.model.Setup.RangeHigh[0], c.readable ? FullWindowHigh(c.bits) : 255);
    EXPECT_EQ(f.model.Setup.RangeLow[0], 0);
  }
}

TEST(OverlayDialogModel, ListRows) {
  OverlayDialogModel model;
  std::vector<OverlayListRow> rows = model.ListRows();
  // An empty model still lists the Primary row and the Combined row.
  ASSERT_EQ(rows.size(), 2u) << "no secondary: Primary and Combined";
  EXPECT_EQ(rows[1].image, "Combined");
  EXPECT_EQ(rows[0].dataset, "---");

  model.primaryFile = "/d/ct_rec0007.tif";
  model.RangeHigh[0] = 65535;
  // All eight secondary slots are filled; the fourth is then given a name without a series number.
  for (int i = 0; i < 8; ++i) model.secondaryFiles[size_t(i)] = "/d/xrf_g" + std::to_string(i + 1) + "_0000.bmp";
  model.secondaryFiles[3] = "/d/single.bmp";
  rows = model.ListRows();
  // The list holds Primary, eight secondaries and Combined, so Combined is row 9.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(model.CombinedRow(), 9);
  EXPECT_EQ(rows[9].image, "Combined");
  // The dataset column shows the series prefix when the name ends in a positive number, and the
  // file name otherwise, as with single.bmp.
  EXPECT_EQ(rows[0].dataset, "ct_rec") << "the series prefix";
  EXPECT_EQ(rows[0].range, "[0, 65535]");
  EXPECT_EQ(rows[0].colour, "(255 255 255)");
  EXPECT_EQ(rows[1].dataset, "xrf_g1_0000.bmp") << "sequence number 0 is no positive number";
  EXPECT_EQ(rows[4].dataset, "single.bmp");
  EXPECT_EQ(rows[1].colour, "(220 200 60)");
  EXPECT_EQ(rows[6].colour, "---") << "black";
  EXPECT_EQ(rows[2].range, "---") << "no window";
  EXPECT_EQ(rows[2].weight, "4");
}

// Row 0 is the primary and rows 1 and 2 are the two secondaries, so row 3 is Combined; weights
// stay within [1, 255].
TEST(OverlayDialogModel, WeightsAndUnify) {
  OverlayDialogModel model;
  model.secondaryFiles[0] = "/d/a_0001.tif";
  model.secondaryFiles[1] = "/d/b_0001.tif";
  model.unify = false;
  model.Weight[0] = 1;
  model.Weight[2] = 255;
  EXPECT_FALSE(model.StepWeight(0, -1)) << "Weight - at 1";
  EXPECT_FALSE(model.StepWeight(2, +1)) << "Weight + at 255";
  EXPECT_TRUE(model.StepWeight(1, +1));
  // Row 1 starts at the default weight 4, so one step up gives 5.
  EXPECT_EQ(model.Weight[1], 5);
  EXPECT_FALSE(model.StepWeight(3, +1)) << "Combined";
  EXPECT_FALSE(model.StepWeight(-1, +1)) << "no selection without unify";
  model.unify = true;
  // With unify on and no row selected, every secondary steps: 5 → 4 and 255 → 254.
  EXPECT_TRUE(model.StepWeight(-1, -1));
  EXPECT_EQ(model.Weight[1], 4);
  EXPECT_EQ(model.Weight[2], 254);
  model.RangeLow[2] = 100, model.RangeHigh[2] = 900;
  // UnifyFrom copies row 2's weight and window to the other secondaries.
  EXPECT_TRUE(model.UnifyFrom(2));
  EXPECT_EQ(model.Weight[1], 254);
  EXPECT_EQ(model.RangeHigh[1], 900);
}

TEST(OverlayDialogModel, LayerPromptChecks) {
  struct Case {
    int64_t weight, low, high;
    const char* error;
  };
  // Weights must lie in [1, 255] and the low must be below the high: 9 - 9 is refused, as are -5
  // and 70000, while 60000 is taken further down. Each failed check adds its own line.
  const Case cases[] = {
      {4, 0, 255, ""},
      {4, 300, 200, "Invalid range: 300 - 200\n"},
      {4, 0, 70000, "Invalid range: 0 - 70000\n"},
      {4, -5, 100, "Invalid range: -5 - 100\n"},
      {0, 0, 255, "Invalid weight(0): must be within [1, 255].\n"},
      {256, 9, 9, "Invalid weight(256): must be within [1, 255].\nInvalid range: 9 - 9\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OverlayDialogModel::CheckLayerValues(c.weight, c.low, c.high), c.error) << c.weight << " " << c.low;
  OverlayDialogModel model;
  model.secondaryFiles[0] = "/d/a_0001.tif";
  model.secondaryFiles[1] = "/d/b_0001.tif";
  model.unify = false;
  // Unify is off, so only row 2 is touched; a refused set leaves its high at 0.
  model.ApplyLayerValues(2, 9, 100, 70000);
  EXPECT_EQ(model.RangeHigh[2], 0) << "refused values change nothing";
  model.ApplyLayerValues(2, 9, 100, 60000);
  EXPECT_EQ(model.RangeHigh[2], 60000);
  EXPECT_EQ(model.RangeHigh[1], 0);
}

TEST(OverlayDialogModel, SliceTransformAndMarkers) {
  OverlayDialogModel model;
  // Series 100, 102, ... 118: AcceptSlice takes 100 to 119, refuses 99 and 120, and refuses the
  // slice already shown.
  model.secondaryRecord.iFirstSeq = 100, model.secondaryRecord.iTotalSeq = 10, model.secondaryRecord.iSeqStep = 2;
  model.currentSlice = 104;
  EXPECT_FALSE(model.AcceptSlice(104)) << "the shown slice";
  EXPECT_FALSE(model.AcceptSlice(99));
  EXPECT_FALSE(model.AcceptSlice(120));
  EXPECT_TRUE(model.AcceptSlice(119));
  EXPECT_EQ(model.currentSlice, 119);
  model.secondaryRecord.iFirstSeq = 70000, model.secondaryRecord.iTotalSeq = 5;
  // The same bounds hold with a start of 70000: 70003 is inside 70000..70009.
  EXPECT_TRUE(model.AcceptSlice(70003)) << "sequence numbers above 65535";

  // One rotation step is 0.2 degrees (3 steps give 0.6), and one shift step is 1 pixel.
  model.StepTransform(OverlayTransformField::kRotation, 3);
  EXPECT_FLOAT_EQ(model.Setup.Rotation, 0.6f);
  model.StepTransform(OverlayTransformField::kShiftY, -2);
  EXPECT_EQ(OverlayDialogModel::FormatTransform(model.Setup.ShiftY), "-2.00");
  // A typed value is refused if it is empty, not finite, or less than 0.01 away from the current
  // value (-2.005 against -2).
  EXPECT_FALSE(model.EditTransform(OverlayTransformField::kShiftY, "-2.005")) << "less than 0.01";
  EXPECT_FALSE(model.EditTransform(OverlayTransformField::kShiftY, ""));
  EXPECT_FALSE(model.EditTransform(OverlayTransformField::kShiftY, "inf")) << "not finite";
  EXPECT_TRUE(model.EditTransform(OverlayTransformField::kShiftY, "3.5"));
  EXPECT_FLOAT_EQ(model.Setup.ShiftY, 3.5f);
  // The extra true argument makes a rotation need a larger change: 0.05 from 0.6 is refused, 0.15
  // is taken.
  EXPECT_FALSE(model.EditTransform(OverlayTransformField::kRotation, "0.65", true)) << "typed: 0.05 is not enough";
  EXPECT_TRUE(model.EditTransform(OverlayTransformField::kRotation, "0.75", true));
  EXPECT_FLOAT_EQ(model.Setup.Rotation, 0.75f);

  // The up-downs' ranges: half the primary size and the secondary count, 500 without them.
  model.Setup.PrimaryWidth = 401, model.Setup.SecondaryCount = 7;
  // The limits are half of width 401, rounded down to 200; ±500 for y because the height is unset;
  // half of 7 secondaries, 3, for z; and 0..20000 for the rotation.
  EXPECT_EQ(model.UpDownRange(OverlayTransformField::kShiftX), std::make_pair(-200, 200));
  EXPECT_EQ(model.UpDownRange(OverlayTransformField::kShiftY), std::make_pair(-500, 500));
  EXPECT_EQ(model.UpDownRange(OverlayTransformField::kShiftZ), std::make_pair(-3, 3));
  EXPECT_EQ(model.UpDownRange(OverlayTransformField::kRotation), std::make_pair(0, 20000));

  model.Setup.ZoomZ = 2.0f, model.Setup.ShiftZ = 0.7f;
  EXPECT_EQ(model.PrimarySliceFor(4), 9) << "trunc(4 x 2 + 0.7 + 0.5)";

  struct Marker {
    int64_t w, l;
    int32_t low, high;
  };
  // (-1, -1) gives the full 0..65535 window. Every low lands on the 256 grid, e.g. 6656 = 26 × 256
  // and 768 = 3 × 256.
  const Marker markers[] = {
      {-1, -1, 0, 65535}, {10000000, 50000000, 6656, 32768}, {1234567, -60000000, 768, 39424}, {0, 99999999, 0, 65535}};
  for (const Marker& m : markers) {
    const auto window = OverlayDialogModel::MarkerWindow(m.w, m.l, 0.0, 65535.0);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->first, m.low) << m.w;
    EXPECT_EQ(window->second, m.high) << m.l;
    EXPECT_EQ(window->first % 256, 0);
  }
  // A data range with equal minimum and maximum gives no window.
  EXPECT_FALSE(OverlayDialogModel::MarkerWindow(0, 0, 5.0, 5.0));
}

TEST(OverlayDialogModel, SaveNamesAndPrompt) {
  OverlayDialogModel model;
  model.primaryFile = "/d/ct_rec0007.tif";
  model.Setup.ZoomX = model.Setup.ZoomY = model.Setup.ZoomZ = 1.08f;
  // Zooms of 1.08 are within 0.1 of 1, so they alone do not count as a transform; a shift or
  // rotation does.
  EXPECT_FALSE(model.TransformsPrimary()) << "a zoom within 0.1 of 1 alone does not";
  model.Setup.ShiftX = 3.7f, model.Setup.Rotation = 12.34f;
  EXPECT_TRUE(model.TransformsPrimary());
  // The prompt shows the rotation and zooms to one decimal and the shifts as whole pixels: 3.7
  // shows as 3, 12.34 as 12.3 and 1.08 as 1.1.
  EXPECT_EQ(model.SavePrompt(), "Transform the primary image by\n) rotation in the slice: 12.3 degrees\n  x/y/z "
                                "shift: 3 0 0 pixel\n  x/y/z zooming: 1.1 1.1 1.1 \n Continue?");
  // "TransFormed_" goes between the series prefix and the number.
  EXPECT_EQ(model.TransformedFileName(), "/d/ct_recTransFormed_0007.tif");
}

TEST(OverlayDialogModel, LastUsedPrimaryGoesOnlyIntoExistingLogs) {
  TempDir dir;
  OverlayDialogModel model;
  model.primaryFile = dir.File("ct_rec0007.tif");
  model.secondaryFiles[0] = dir.File("xrf_g1_0005.tif");
  model.secondaryFiles[1] = dir.File("xrf_g2_0005.tif");
  WriteText(dir.File("xrf_g1_.log"), "[Acquisition]\r\n");
  // Only xrf_g1_.log exists, so it is the only log listed; the second secondary's log is never
  // created.
  EXPECT_EQ(model.LastUsedPrimaryLogs(), std::vector<std::string>{dir.File("xrf_g1_.log")});
  model.primaryFile = "/d/a.t";
  EXPECT_TRUE(model.LastUsedPrimaryLogs().empty()) << "a primary name of 6 characters or less";
}

}  // namespace
