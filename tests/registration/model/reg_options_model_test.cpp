// The registration options dialog's texts and checks, and the data information's rows and pixel-size
// change, for the 3D pane's session and for a 2D source.
#include <gtest/gtest.h>

#include "registration/model/reg3d_session.h"
#include "registration/model/reg_options_model.h"

using namespace reg3d;

// Default texts show steps with one decimal, ranges as whole numbers and the iteration count as an
// integer. The scaling step shows as "10.0", so it is held in a unit other than the one displayed.
TEST(RegOptions, TheDialogShowsTheOptions) {
  RegOptionSet s;  // the 3D pane's use with the document's defaults
  s.shiftStep = 0.5f;
  s.rotationStep = 0.1f;
  s.previewDimension = 512;
  const RegOptionTexts t = FillOptionEdits(s);
  EXPECT_EQ(t.shiftStep, "0.5");
  EXPECT_EQ(t.rotationStep, "0.1");
  EXPECT_EQ(t.scalingStep, "10.0");
  EXPECT_EQ(t.iterations, "3");
  EXPECT_EQ(t.previewDimension, "512");
  EXPECT_EQ(t.shiftRange, "50");
  EXPECT_EQ(t.rotationRange, "45");
  EXPECT_EQ(t.scalingRange, "10");
  EXPECT_EQ(t.range3D, 0);
  EXPECT_EQ(t.keepLoad, 0);
  // Three edits: a rotationRange3D of 0 turns the range3D choice to 1. A keepLoadOption of 7 still
  // shows choice 0. A shift range of 2.5 is shown rounded to the whole "3".
  s.rotationRange3D = 0;
  s.keepLoadOption = 7;
  s.shiftRange = 2.5f;
  EXPECT_EQ(FillOptionEdits(s).range3D, 1);
  EXPECT_EQ(FillOptionEdits(s).keepLoad, 0);
  EXPECT_EQ(FillOptionEdits(s).shiftRange, "3");
}

// Each case starts from the default texts, edits one entry and validates. It then checks the
// refused line and, when a predicate is given, what reached the option set. Together the cases
// bound the preview dimension to 33..65536, with an overflowing number refused. They store shift
// ranges within 0.01 of zero as 0, and convert the scaling step's percent through float times
// 0.01.
TEST(RegOptions, OkChecksEveryEntry) {
  struct Case {
    const char* name;
    std::function<void(RegOptionTexts&)> edit;
    // Only the field's line is given; an empty string means the entry must be accepted. A null
    // stored predicate skips the check of the stored value.
    const char* error;  // the refused line, or empty
    std::function<bool(const RegOptionSet&)> stored;
  } cases[] = {
      {"dimension 33", [](auto& t) { t.previewDimension = "33"; }, "", [](auto& s) { return s.previewDimension == 33; }},
      {"dimension 32", [](auto& t) { t.previewDimension = "32"; }, "\npreview-dimension ", nullptr},
      {"dimension 65536", [](auto& t) { t.previewDimension = "65536"; }, "",
       [](auto& s) { return s.previewDimension == 65536; }},
      {"dimension 65537", [](auto& t) { t.previewDimension = "65537"; }, "\npreview-dimension ", nullptr},
      {"dimension long", [](auto& t) { t.previewDimension = "99999999999999999999"; }, "\npreview-dimension ", nullptr},
      {"iterations 0", [](auto& t) { t.iterations = "0"; }, "\nmax-iteration ", nullptr},
      {"iterations empty", [](auto& t) { t.iterations = ""; }, "\nmax-iteration ", nullptr},
      {"shift range 0.005", [](auto& t) { t.shiftRange = "0.005"; }, "", [](auto& s) { return s.shiftRange == 0; }},
      {"shift range -0.005", [](auto& t) { t.shiftRange = "-0.005"; }, "", [](auto& s) { return s.shiftRange == 0; }},
      {"shift range -0.02", [](auto& t) { t.shiftRange = "-0.02"; }, "\nshift-range ", nullptr},
      {"rotation range 12.5", [](auto& t) { t.rotationRange = "12.5"; }, "",
       [](auto& s) { return s.rotationRange == 12.5f; }},
      {"scaling step 0.5", [](auto& t) { t.scalingStep = "0.5"; }, "",
       [](auto& s) { return s.scalingStep == float(double(0.5f) * 0.01); }},
      {"scaling step 0.05", [](auto& t) { t.scalingStep = "0.05"; }, "\nscaling-step ", nullptr},
      // 0.1 in single precision lies above the double 0.1; 0.01 below the double 0.01.
      {"scaling step 0.1", [](auto& t) { t.scalingStep = "0.1"; }, "", nullptr},
      {"shift step 0.01", [](auto& t) { t.shiftStep = "0.01"; }, "\nshift-step ", nullptr},
      {"rotation step text", [](auto& t) { t.rotationStep = "abc"; }, "\nrotation-step ", nullptr},
      {"rotation step trailing", [](auto& t) { t.rotationStep = "0.5x"; }, "\nrotation-step ", nullptr},
      {"shift step nan", [](auto& t) { t.shiftStep = "nan"; }, "\nshift-step ", nullptr},
      {"shift step beyond float", [](auto& t) { t.shiftStep = "1e39"; }, "\nshift-step ", nullptr},
      {"shift step empty", [](auto& t) { t.shiftStep = ""; }, "\nshift-step ", nullptr},
      {"scaling range 0.9", [](auto& t) { t.scalingRange = "0.9"; }, "\nscaling-range ", nullptr},
      {"strategy and range", [](auto& t) { t.strategy = 1; t.range3D = 1; }, "",
       [](auto& s) { return s.strategy == 1 && s.rotationRange3D == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegOptionSet set;
    RegOptionTexts texts = FillOptionEdits(set);
    c.edit(texts);
    const std::string error = ValidateOptionEdits(texts, set);
    // A non-empty case error is expected behind the shared "Empty or invalid for: " prefix; an
    // accepted case must return the empty string.
    EXPECT_EQ(error, *c.error ? std::string("Empty or invalid for: ") + c.error : "");
    // Cases such as "scaling step 0.1" carry no predicate, so only their acceptance is checked.
    if (c.stored) {
      EXPECT_TRUE(c.stored(set));
    }
  }
  // Several refused entries are listed together; the valid ones are stored anyway.
  RegOptionSet set;
  RegOptionTexts texts = FillOptionEdits(set);
  // One empty and one negative entry, plus a valid rotation step among them.
  texts.shiftStep = "";
  texts.rotationRange = "-1";
  texts.rotationStep = "2.5";
  // Both refused entries appear in one message, each on its own line after the prefix.
  EXPECT_EQ(ValidateOptionEdits(texts, set), "Empty or invalid for: \nshift-step \nrotation-range ");
  // Validation still stores the valid rotation step although the call as a whole refused the
  // edits.
  EXPECT_FLOAT_EQ(set.rotationStep, 2.5f);
  // The 2D form checks neither the loading dimension nor the iterations, even when empty.
  set.threeD = 0;
  texts = FillOptionEdits(set);
  // Empty preview dimension and iterations, which the 3D form refuses, pass here.
  texts.previewDimension = texts.iterations = "";
  EXPECT_EQ(ValidateOptionEdits(texts, set), "");
}

namespace {

// A present side of 200 x 100 pixels and 50 slices. Its pixel size of 0.01 shows as "10.000"
// micrometres, and 100000 pixels per metre is also 10 micrometres. Its Z start of 0.2 is slice 20
// at that pixel size.
DataInfoSide Side(const char* name, bool loaded) {
  DataInfoSide d;
  d.present = true;
  d.loaded = loaded;
  d.name = name;
  d.width = 200;
  d.height = 100;
  d.pixelX = d.pixelY = d.pixelZ = 0.01f;
  d.slices = 50;
  d.zStart = 0.2f;
  d.pelsPerMetreX = d.pelsPerMetreY = 100000;
  d.loadedX = d.loadedY = 0.02f;
  return d;
}

}  // namespace

// A 3D source whose only side is an unloaded target gives five rows. Absent cells read "---", and
// the missing reference reads "- not loaded -".
TEST(RegDataInfo, RowsOfPreloadedAndLoadedSessionsAndOfA2DSource) {
  DataInfoSource s;
  s.target = Side("tar", false);
  // 125000 pixels per metre is 8 micrometres. Because that differs from the 10 micrometre pixel,
  // row 2 appends "(orig: 8.000 x 8.000)".
  s.target.pelsPerMetreX = s.target.pelsPerMetreY = 125000;  // the first image says 8 um
  std::vector<DataInfoRow> rows = DataInfoRows(s);
  ASSERT_EQ(rows.size(), 5u);
  auto cells = [](const DataInfoRow& r) { return std::vector<std::string>{r.description, r.loaded, r.target, r.reference}; };
  EXPECT_EQ(cells(rows[0]), (std::vector<std::string>{"Prefix", "---", "tar", "- not loaded -"}));
  EXPECT_EQ(cells(rows[1]), (std::vector<std::string>{"X x Y", "- not loaded -", "200 x 100", "---"}));
  EXPECT_EQ(cells(rows[2]), (std::vector<std::string>{"Pixel (um)", "---", "10.000 x 10.000(orig: 8.000 x 8.000)", "---"}));
  EXPECT_EQ(cells(rows[3]), (std::vector<std::string>{"Pixel (ratio)", "---", "---", "---"}));
  // "[20-69]": the start 0.2 / 0.01 gives 20, and 20 + 50 slices - 1 gives 69.
  EXPECT_EQ(cells(rows[4]), (std::vector<std::string>{"Z-range", "---", "[20-69](step: 1)", "---"}));
  EXPECT_EQ(DataInfoNote(s), "");

  // Both sides loaded at 100 x 50 x 25, half the original size, with a ratio of 2.
  s.target = Side("tar", true);
  s.reference = Side("ref", true);
  s.bothLoaded = true;
  s.loadedWidth = 100;
  s.loadedHeight = 50;
  s.loadedDepth = 25;
  s.loadedPixelX = s.loadedPixelY = 0.02f;
  s.loadedZStart = 0.2f;
  s.ratioX = s.ratioY = 2;
  rows = DataInfoRows(s);
  EXPECT_EQ(cells(rows[1]), (std::vector<std::string>{"X x Y", "100 x 50", "200 x 100", "200 x 100"}));
  EXPECT_EQ(cells(rows[2]), (std::vector<std::string>{"Pixel (um)", "20.000 x 20.000", "10.000 x 10.000", "10.000 x 10.000"}));
  // The asterisk on the loaded ratio points to the note, which is only non-empty in this loaded
  // case.
  EXPECT_EQ(cells(rows[3]), (std::vector<std::string>{"Pixel (ratio)", "2.0 x 2.0*", "2.0 x 2.0", "2.0 x 2.0"}));
  // The loaded range of 10 to 34 covers 25 slices.
  EXPECT_EQ(cells(rows[4]), (std::vector<std::string>{"Z-range", "[10-34](25 slices)", "[20-69](step: 1)", "[20-69](step: 1)"}));
  EXPECT_EQ(DataInfoNote(s), "*Relative to original pixel size in reference volume (the common pixel size)");

  // A 2D source names files rather than prefixes and drops the ratio and Z-range rows, leaving
  // three.
  DataInfoSource two;
  two.threeD = false;
  two.target = Side("tar.png", false);
  two.reference = Side("ref.png", false);
  two.bothLoaded = true;
  two.loadedWidth = 210;
  two.loadedHeight = 105;
  two.loadedPixelX = two.loadedPixelY = 0.01f;
  rows = DataInfoRows(two);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(cells(rows[0]), (std::vector<std::string>{"Filename", "---", "tar.png", "ref.png"}));
  EXPECT_EQ(cells(rows[1]), (std::vector<std::string>{"X x Y", "210 x 105", "200 x 100", "200 x 100"}));
  EXPECT_EQ(cells(rows[2]), (std::vector<std::string>{"Pixel (um)", "10.000 x 10.000", "10.000 x 10.000", "10.000 x 10.000"}));
  EXPECT_EQ(DataInfoNote(two), "");
}

// A session side that has only a description and a file counts as present but not loaded. The
// untouched reference is not present.
TEST(RegDataInfo, SessionSidesAsTheDialogSeesThem) {
  Reg3DSession s{nullptr};
  reg3d::RegSideData& t = s.side[kTarget];
  t.state = 1;
  t.digits = 4;
  t.files[0] = "/d/scan_0007.tif";
  t.dscp = std::make_unique<ImgDscp>();
  t.dscp->width = 64;
  t.dscp->height = 48;
  t.dscp->NrSlice = 10;
  t.dscp->pixelSizeX = t.dscp->pixelSizeY = t.dscp->pixelSizeZ = 0.005f;
  t.dsInfo.iSeqStep = 2;
  DataInfoSource info = s.DataInfo();
  EXPECT_TRUE(info.target.present);
  EXPECT_FALSE(info.target.loaded);
  EXPECT_FALSE(info.reference.present);
  // The name is the file's base name with its 4 digits and extension cut off.
  EXPECT_EQ(info.target.name, "scan_");
  // "Modify..." sets x and y, and z by the sequence step.
  s.SetSidePixelSize(kTarget, 7.5f);
  EXPECT_FLOAT_EQ(t.dscp->pixelSizeX, 0.0075f);
  EXPECT_FLOAT_EQ(t.dscp->pixelSizeY, 0.0075f);
  EXPECT_FLOAT_EQ(t.dscp->pixelSizeZ, 0.015f);
  // A file name not longer than its digits is no side.
  t.files[0] = "0007";
  EXPECT_FALSE(s.DataInfo().target.present);
}

// CheckPixelSizeChange parses the reference and target texts in micrometres against the sides'
// current 10.
TEST(RegDataInfo, PixelSizeChangeAsksAgainOrConfirms) {
  DataInfoSource s;
  s.target = Side("tar", false);
  s.reference = Side("ref", false);
  // A table of reference and target texts with the expected acceptance, modify flag and question.
  struct Case {
    const char* name;
    bool loaded;
    const char* reference;
    const char* target;
    bool accepted, flag;
    const char* question;
  } cases[] = {
      {"pre-loaded, target changed", false, "10.000000", "8", true, false,
       "\nTarget image pixel size will be modified: 10.000000 -> 8.000000 micron. Continue?"},
      {"loaded, unchanged", true, "10.0005", "10", true, false, "Continue?"},
      {"loaded, reference changed", true, "12", "10", true, true,
       "Reference image pixel size will be modified: 10.000000 -> 12.000000 micron. Datasets will be reloaded after "
       "modification. Continue?"},
      {"too small", false, "0.0009", "10", false, false, ""},
      {"not finite", false, "inf", "10", false, false, ""},
      {"not a number", false, "10", "ten", false, false, ""},
      {"empty", false, "", "10", false, false, ""},
  };
  // Unloaded sides ask only about a changed side, with the flag down. On loaded sides, 10.0005
  // still counts as unchanged and gets a bare "Continue?". A changed reference raises the flag and
  // warns of reloading. Entries that are too small, infinite, non-numeric or empty are refused
  // with no question.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.target.loaded = s.reference.loaded = c.loaded;
    const PixelSizeChange change = CheckPixelSizeChange(s, c.reference, c.target);
    EXPECT_EQ(change.accepted, c.accepted);
    EXPECT_EQ(change.modifyFlag, c.flag);
    EXPECT_EQ(change.question, c.question);
  }
  // A side that is not present is not asked for.
  s.reference.present = false;
  EXPECT_TRUE(CheckPixelSizeChange(s, "--Not loaded--", "9").accepted);
  // The prompt shows the placeholder for an absent side and six decimals of micrometres for a
  // present one.
  EXPECT_EQ(PixelSizePromptText(s.reference), "--Not loaded--");
  EXPECT_EQ(PixelSizePromptText(s.target), "10.000000");
  // The 2D form: a changed side raises the flag, no question.
  s.threeD = false;
  const PixelSizeChange two = CheckPixelSizeChange(s, "", "9");
  EXPECT_TRUE(two.modifyFlag);
  EXPECT_FLOAT_EQ(two.target, 9.0f);
  EXPECT_EQ(two.question, "");
}
