// Gate divisions as the user types them, gate statistics and labels, the gate of a value, and the rules of
// a sort constraint (thresholds, default exclusion, bin choice) and of the settings files.
#include <gtest/gtest.h>

#include "projection_tools/gating/gating_gates.h"
#include "projection_tools/gating/gating_settings.h"
#include "projection_tools/gating/sort_constraint.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteText;
using Divisions = std::vector<float>;

// ParseAllGateDivisions reads the gates − 1 division values that separate the gates and returns
// them behind a leading 0, or nullopt so the user is asked again. The values must be finite,
// wholly parsed, strictly rising and inside (0, 100). Doubled spaces make an empty token and are
// refused. Values after the needed ones are dropped. With one gate, any text is accepted as {0}.
TEST(GateDivisionEntry, AllDivisionsTextIsAcceptedOrAskedAgain) {
  // Each case holds the typed text, the gate count, and the divisions expected, or nullopt where
  // the entry is refused.
  const struct {
    const char* text;
    int32_t gates;
    std::optional<Divisions> expected;
  } cases[] = {
      {"20 40 60", 4, Divisions{0, 20, 40, 60}},
      {"  20 40 60 80  ", 4, Divisions{0, 20, 40, 60}},  // trimmed; further values ignored
      {"20 20 60", 4, std::nullopt},                     // not increasing
      {"20 40", 4, std::nullopt},                        // too few
      {"20  40 60", 4, std::nullopt},                    // an empty token
      {"20 abc 60", 4, std::nullopt},                    // no number
      {"20 40x 60", 4, std::nullopt},
      {"nan 40 60", 4, std::nullopt},
      {"0 40 60", 4, std::nullopt},    // the first must be above 0
      {"20 40 100", 4, std::nullopt},  // below 100
      {"99.9", 2, Divisions{0, 99.9f}},
      {"", 1, Divisions{0}},  // one gate: accepted at once
      {"anything", 1, Divisions{0}},
      {"", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseAllGateDivisions(c.text, c.gates), c.expected);
  }
}

// MakeGateDivisionPrompt with index −1 asks for all divisions at once. With an index i it asks for
// division i alone, bounded by its two neighbours, with 100 as the bound above the last. For {0,
// 20, 40, 60}, index 3 gives (40.0, 100.0) and index 1 gives (0.0, 40.0).
TEST(GateDivisionEntry, OneDivisionPromptAndBounds) {
  const Divisions d{0, 20, 40, 60};
  const GateDivisionPrompt all = MakeGateDivisionPrompt(d, -1);
  EXPECT_EQ(all.caption, "Gating criteria based on intensity curve ([0, 100])");
  EXPECT_EQ(all.message, "Consecutive gates. Give 3 values in (0, 100)");
  // The all-values text lists the divisions after the leading 0, each with one decimal and each
  // followed by a space.
  EXPECT_EQ(all.value, "20.0 40.0 60.0 ");
  const GateDivisionPrompt last = MakeGateDivisionPrompt(d, 3);
  EXPECT_EQ(last.message, "Give the lower curve value for gate 4  (60.0)");
  EXPECT_EQ(last.label, "Gate division line between gate 3 and 4 in (40.0, 100.0)");
  EXPECT_EQ(last.value, "60.0");
  const GateDivisionPrompt first = MakeGateDivisionPrompt(d, 1);
  EXPECT_EQ(first.label, "Gate division line between gate 1 and 2 in (0.0, 40.0)");
  // The trimmed value must lie strictly inside the bounds. 40 and 0 equal the bounds and are
  // refused, as are negatives, text, empty input and inf.
  EXPECT_EQ(ParseOneGateDivision(" 30.5 ", first.lower, first.upper), 30.5f);
  for (const char* refused : {"40", "0", "-1", "x", "", "inf"}) EXPECT_EQ(ParseOneGateDivision(refused, 0, 40), std::nullopt);
  // "Divide equally": 100 / 3 rounded to float once, then multiplied in float.
  EXPECT_EQ(EqualGateDivisionsOfPrompt(3), (Divisions{0, 33.333332f, 66.666664f}));
  // One gate needs no division, so only the leading 0 comes back.
  EXPECT_EQ(EqualGateDivisionsOfPrompt(1), Divisions{0});
}

// The curve is laid out position by position, with each position's frames next to each other.
// meanFrames is the number of frames in a gate divided by the number of positions. Negative values
// count as excluded, not as members of any gate. The last GateLabels argument turns missing counts
// into shares: 1 of 3 positions is 33.33%.
TEST(GateStatistics, CountsMeansMissingAndExcluded) {
  // 3 positions of 2 frames; gates [0, 50) and [50, 100).
  const std::vector<float> curve{10, 60, 50, 100, -0.1f, 20};
  const Divisions d{0, 50};
  const GateStatistics s = ComputeGateStatistics(curve, 3, 2, d, true);
  EXPECT_EQ(s.missing, (std::vector<int32_t>{1, 1}));  // position 1 has no value below 50; position 2 none above
  EXPECT_FLOAT_EQ(s.meanFrames[0], 2.0f / 3);            // 10 and 20
  EXPECT_FLOAT_EQ(s.meanFrames[1], 3.0f / 3);  // 60, 50 (a division belongs to the gate above) and 100, as sorted
  EXPECT_EQ(s.excluded, 1);
  // With the first flag false, each label holds only the gate's lower bound. The excluded count is
  // added to the top gate's label alone.
  EXPECT_EQ(GateLabels(s, d, false, true, 3), (std::vector<std::string>{"0.0", "50.0. Excluded: 1"}));
  EXPECT_EQ(GateLabels(s, d, true, true, 3),
            (std::vector<std::string>{"0.0-50.0. Mean: 0.67frm, missing: 33.33%",
                                      "50.0-100.0. Mean: 1.00frm, missing: 33.33%. Excluded: 1"}));
  // A position whose only frame in the top gate is the curve's maximum is not missing there.
  EXPECT_EQ(ComputeGateStatistics({10, 100}, 1, 2, d, true).missing, (std::vector<int32_t>{0, 0}));
  // With the last flag false, no position counts as missing, although position 0 has no frame in
  // the upper gate. The label then leaves out the missing share and keeps a trailing space.
  const GateStatistics c = ComputeGateStatistics({10, 60, 70}, 3, 1, d, false);
  EXPECT_EQ(c.missing, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(GateLabels(c, d, true, false, 3)[1], "50.0-100.0. Mean: 0.67frm ");
}

// SortThresholds closes the lower bounds with 100.1, so exactly 100 still falls in the top gate.
// GateOfValue returns the gate whose [lower, next) range holds the value, and −1 below 0 or from
// 100.1 up.
TEST(GateOfValue, ADivisionBelongsAboveAndTheSortReachesPastOneHundred) {
  const std::vector<float> t = SortThresholds({0, 25, 50, 75});
  EXPECT_EQ(t.back(), 100.1f);
  const struct {
    float value;
    int32_t gate;
  } cases[] = {{0, 0}, {24.99f, 0}, {25, 1}, {75, 3}, {100, 3}, {100.1f, -1}, {-0.1f, -1}};
  for (const auto& c : cases) EXPECT_EQ(GateOfValue(c.value, t), c.gate) << c.value;
  // The sort gates values as the record keeps them: 24.996 is written 25.00, so it sorts into gate 1.
  EXPECT_EQ(GateOfValue(RecordedValue(24.996f), t), 1);
  // A value already exact at the recorded precision comes back unchanged.
  EXPECT_EQ(RecordedValue(-0.1f), -0.1f);
}

// ConstraintThresholds turns a record's lower thresholds into bin edges closed at 100.001. If the
// thresholds do not rise strictly, or the maximum is 0, it falls back to equal bins of 100 / bins:
// 4 bins give 25, 50, 75.
TEST(SortConstraintRules, ThresholdsDefaultExclusionAndBinChoice) {
  SortRecordFile r;
  r.bins = 4;
  r.maximum = 100;
  r.lowerThresholds = {0, 20, 45, 70};
  // w keeps the 0, 20, 45, 70 edges for the prompt and the exclusion text further down.
  std::vector<float> w = ConstraintThresholds(r);
  EXPECT_EQ(w, (std::vector<float>{0, 20, 45, 70, 100.001f}));
  r.lowerThresholds = {0, 20, 20, 70};  // not increasing: equal bins
  EXPECT_EQ(ConstraintThresholds(r), (std::vector<float>{0, 25, 50, 75, 100.001f}));
  r.lowerThresholds = {0, 20, 45, 70};
  r.maximum = 0;  // missing maximum: equal bins whatever the thresholds
  EXPECT_EQ(ConstraintThresholds(r), (std::vector<float>{0, 25, 50, 75, 100.001f}));

  const struct {
    int32_t bins;
    std::vector<int32_t> excluded;
    const char* text;
  } defaults[] = {
      {2, {2}, "By default, the last bin [50.0%,100.0%] will be excluded."},
      {4, {4, 3}, "By default, the last 2 bins [50.0%,100.0%] will be excluded."},
      {40, {40, 39, 38, 37, 36, 35, 34, 33}, "By default, the last 8 bins [80.0%,100.0%] will be excluded."},
  };
  // DefaultExcludedBins numbers bins from 1, top bin first: 1 of 2 bins, 2 of 4, and 8 of 40 are
  // excluded. The text's range starts at the lowest excluded bin's edge.
  for (const auto& d : defaults) {
    SortRecordFile equal;
    equal.bins = d.bins;
    EXPECT_EQ(DefaultExcludedBins(d.bins), d.excluded);
    EXPECT_EQ(DefaultExclusionText(ConstraintThresholds(equal)), d.text);
  }
  // The prompt numbers bins from 0 while the exclusion list numbers them from 1, so {4, 3} shows
  // as "3 2". The 100.001 closing edge prints as 100.0.
  const BinChoicePrompt prompt = MakeBinChoicePrompt(w, DefaultExcludedBins(4));
  EXPECT_EQ(prompt.caption, "Select bin[0,3] out of the 4 bins to exclude");
  EXPECT_EQ(prompt.message, "Bin 0:[0.0, 20.0] 1:[20.0, 45.0] 2:[45.0, 70.0] 3:[70.0, 100.0] ");
  EXPECT_EQ(prompt.label, "Exclude bin: 3 2");
  EXPECT_EQ(prompt.value, " 3 2");
  const struct {
    const char* text;
    std::optional<std::vector<int32_t>> bins;
  } entries[] = {{"0 1 2 3", std::vector<int32_t>{1, 2, 3, 4}},
                 {" 2", std::vector<int32_t>{3}},
                 {"", std::vector<int32_t>{}},
                 {"x 1", std::vector<int32_t>{}},
                 {"1 x 2", std::vector<int32_t>{2}},
                 {"1 1", std::nullopt},
                 {"4", std::nullopt},
                 {"-1", std::nullopt}};
  // ParseExcludedBins reads 0-based bins below the bin count and returns them 1-based, in typed
  // order. It stops at the first non-number and keeps what came before it: "1 x 2" gives {2}, "x
  // 1" gives none. A repeated or out-of-range bin refuses the whole entry.
  for (const auto& e : entries) EXPECT_EQ(ParseExcludedBins(e.text, 4), e.bins) << e.text;
  // Each excluded bin is listed 0-based with its percent range, in the order given.
  EXPECT_EQ(ExcludedBinsText(w, {4, 3}), "Excluded bin(s): 3, [70.0%, 100.0%] 2, [45.0%, 70.0%] ");
}

// CheckSortRecord returns empty text for an accepted record and otherwise the message to show. Bin
// counts of 1 and 513 are refused. Positions are compared in both modes; frames only in list mode,
// whose message names both counts.
TEST(SortConstraintRules, HostileRecordsAreExplained) {
  SortRecordFile r;
  r.bins = 4;
  r.sequenceDigits = 4;
  r.frameDigits = 4;
  r.positions = 8;
  r.frames = 3;
  EXPECT_EQ(CheckSortRecord(r, true, 8, 3), "");
  EXPECT_EQ(CheckSortRecord(r, false, 8, 1), "");  // frames compared for list mode only
  const struct {
    void (*change)(SortRecordFile&);
    bool listMode;
    const char* text;
  } cases[] = {
      {[](SortRecordFile& x) { x.bins = 1; }, true, "Invalid constraint file: number of bins not found!"},
      {[](SortRecordFile& x) { x.bins = 513; }, true, "Invalid constraint file: number of bins not found!"},
      {[](SortRecordFile& x) { x.sequenceDigits = 5; }, false,
       "Invalid constraint file: number of digits on the file numbers is missing!"},
      {[](SortRecordFile& x) { x.frameDigits = 0; }, true,
       "Invalid constraint file: number of digits on the file numbers and/or frame numbers are missing!"},
      {[](SortRecordFile& x) { x.positions = 9; }, false,
       "Invalid constraint file: angular positions (9) does not match that in loaded dataset ( 8 angular positions)!"},
      {[](SortRecordFile& x) { x.frames = 2; }, true,
       "Invalid constraint file: number of frames (2) or angular positions (8) do not match those in loaded dataset "
       "(3 frames, 8 angular positions)!"},
  };
  // Each case copies the accepted record, changes one field through its lambda, and expects that
  // field's message. The frame count passed is 3 in list mode and 1 otherwise.
  for (const auto& c : cases) {
    SortRecordFile bad = r;
    c.change(bad);
    EXPECT_EQ(CheckSortRecord(bad, c.listMode, 8, c.listMode ? 3 : 1), c.text);
  }
}

// A record read from its file once: missing and unreadable projection values are -1 and never marked,
// NaN never parses.
TEST(SortConstraintRules, MarksFromTheRecordFile) {
  TempDir dir;
  const std::string path = dir.File("rec.lst");
  // The lowercase "i~0001~0000" key is still read: its 40.00 lands in bin 2 and gives the second
  // mark. The NaN and "x" values read as −1 and are never marked.
  WriteText(path,
            "[Sorted]\r\nNumber of bins=2\r\nNumber of frame digit=4\r\nNumber of sequence digit=4\r\n"
            "Number of frames=2\r\nNumber of angular positions=2\r\nBin 0 Lower threshold=0.00\r\n"
            "Bin 1 Lower threshold=40.00\r\nMaximum level=100.00\r\nI~0000~0000=39.99\r\ni~0001~0000=40.00\r\n"
            "I~0000~0001=nan\r\nI~0001~0001=x\r\nI~0002~0002=1e39\r\n");
  const SortRecordFile r = ReadSortRecordFile(path);
  EXPECT_EQ(r.bins, 2);
  EXPECT_EQ(r.lowerThresholds, (std::vector<float>{0, 40}));
  const std::vector<float> w = ConstraintThresholds(r);
  EXPECT_EQ(MarkExcludedProjections(r, w, {2}, true, 2, 2), (std::vector<uint8_t>{0, 1, 0, 0}));
  EXPECT_EQ(MarkExcludedProjections(r, w, {1}, true, 2, 2), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(r.ValueOf("I~0002~0002"), -1.0f);  // finite only as a double: unreadable
  // A missing file gives a record of 0 bins rather than an error.
  EXPECT_EQ(ReadSortRecordFile(dir.File("none.lst")).bins, 0);
}

// With the second argument true, the summary includes the manual-adjustment line with the given
// step of 45 degrees. The loaded-file text further down has no such line.
TEST(GatingSettingsFile, SummaryValidationAndChange) {
  GatingSettings s;
  s.roiShape = 1;
  s.widthMm = 12.5f;
  s.heightMm = 9.0f;
  s.gates = 3;
  s.divisions = {0, 30, 60};
  s.showRotationSteps = 0;
  EXPECT_EQ(FormatGatingSettings(s, true, 45),
            "ROI definition:\n    Shape: Ellipse.\n    Size: 12.5mm x 9.0mm.\n    Manually adjustable every 45 degrees.\n"
            "\nCurve display/analysis:\n    Number of gates: 3.\n    Gate division: 0.0 30.0 60.0 "
            "\n    Rotation step lines:  hide\n    Curve display range:  locked/fixed\n    Gate statistics:  show\n\n");
  TempDir dir;
  const std::string good =
      "[Preferences]\r\nGating ROI Shape=1\r\nGating ROI Interval Level=2\r\nGating ROI Width In Millimeter=12.500000"
      "\r\nGating ROI Height In Millimeter=9.000000\r\nGating Number Of Gates=3\r\nGating Gate Division=0.000000 "
      "30.000000 60.000000 \r\nGating Curve Show Rotation Step=0\r\nGating Curve Lock Range=1\r\n"
      "Gating Curve Show Gate Statistics=1\r\n";
  WriteText(dir.File("good.ini"), good);
  GatingSettings loaded;
  std::string text, reason;
  ASSERT_TRUE(ReadGatingSettingsFile(dir.File("good.ini"), false, loaded, text, reason)) << reason;
  EXPECT_EQ(loaded.divisions, (std::vector<float>{0, 30, 60}));
  // A width moved by 0.06 exceeds the 0.05 tolerance. A division only 0.02 away also counts as
  // changed, so divisions are not held to that tolerance.
  EXPECT_FALSE(GatingSettingsChanged(loaded, s, 0.05f));
  EXPECT_EQ(text,
            "The following settings will be loaded.    \n\nROI definition:\n    Shape: Ellipse.\n    Size: 12.5mm x "
            "9.0mm.\n\nCurve display/analysis:\n    Number of gates: 3.\n    Gate division: 0.0 30.0 60.0 \n    "
            "Rotation step lines:  hide\n    Curve display range: locked/fixed\n    Gate statistics:  show");
  GatingSettings moved = s;
  moved.widthMm += 0.06f;
  EXPECT_TRUE(GatingSettingsChanged(loaded, moved, 0.05f));
  moved = s;
  moved.divisions[2] = 60.02f;
  EXPECT_TRUE(GatingSettingsChanged(loaded, moved, 0.05f));

  const struct {
    const char* from;
    const char* to;
    const char* reason;
  } bad[] = {
      {"Gating ROI Shape=1", "Gating ROI Shape=2", "Invalid entry value:  Gating ROI Shape \n"},
      {"Gating ROI Width In Millimeter=12.500000", "Gating ROI Width In Millimeter=nan",
       "Invalid entry value: Gating ROI Width In Millimeter or Gating ROI Height In Millimeter.  \n"},
      {"Gating ROI Width In Millimeter=12.500000", "Gating ROI Width In Millimeter=1e39",  // finite as a double only
       "Invalid entry value: Gating ROI Width In Millimeter or Gating ROI Height In Millimeter.  \n"},
      {"Gating ROI Interval Level=2", "Gating ROI Interval Level=5", "Invalid entry value:  Gating ROI Interval Level \n"},
      {"Gating Number Of Gates=3", "Gating Number Of Gates=17", "Invalid entry value:  Gating Number Of Gates \n"},
      {"0.000000 30.000000 60.000000", "0.000000 60.000000 30.000000",
       "Inconsistent get number and available gate divisions. \n"},
      {"0.000000 30.000000 60.000000", "0.000000 30.000000 99.999999",  // below 100 as a double only
       "Inconsistent get number and available gate divisions. \n"},
      {"Gating Curve Lock Range=1", "Gating Curve Lock Range=-1", "Invalid entry value: Gating Curve Lock Range \n"},
  };
  // Each case swaps one substring of the good file and expects the read to fail with that exact
  // reason. Every from text must occur in good, or replace throws on the npos position.
  for (const auto& b : bad) {
    std::string changed = good;
    changed.replace(changed.find(b.from), std::string(b.from).size(), b.to);
    WriteText(dir.File("bad.ini"), changed);
    std::string why;
    EXPECT_FALSE(ReadGatingSettingsFile(dir.File("bad.ini"), false, loaded, text, why)) << b.to;
    EXPECT_EQ(why, b.reason);
  }
  // Fewer division values than gates: the equal division. Two equal neighbours pass the file check.
  std::string few = good;
  // 28 is the length of "0.000000 30.000000 60.000000", the division text in good.
  few.replace(few.find("0.000000 30.000000 60.000000"), 28, "0 30");
  WriteText(dir.File("few.ini"), few);
  ASSERT_TRUE(ReadGatingSettingsFile(dir.File("few.ini"), false, loaded, text, reason));
  // Two values for three gates: the reader falls back to equal steps of 100 / 3.
  EXPECT_EQ(loaded.divisions, (std::vector<float>{0, 100.0f / 3, 200.0f / 3}));
  std::string same = good;
  same.replace(same.find("0.000000 30.000000 60.000000"), 28, "0 30 30");
  WriteText(dir.File("same.ini"), same);
  // Equal neighbours pass the file check, although the typed entry refuses divisions that do not
  // rise.
  EXPECT_TRUE(ReadGatingSettingsFile(dir.File("same.ini"), false, loaded, text, reason));
  // The last division just below 100 in single precision is kept as it is stored.
  std::string near = good;
  near.replace(near.find("0.000000 30.000000 60.000000"), 28, "0 30 99.99999");
  WriteText(dir.File("near.ini"), near);
  ASSERT_TRUE(ReadGatingSettingsFile(dir.File("near.ini"), false, loaded, text, reason)) << reason;
  EXPECT_EQ(loaded.divisions, (std::vector<float>{0, 30, 99.99999f}));
  // 99.99999 stays below 100 as a float, whereas 99.999999 in the bad cases does not.
  EXPECT_LT(loaded.divisions[2], 100.0f);
  std::string missing;
  EXPECT_FALSE(ReadGatingSettingsFile(dir.File("none.ini"), false, loaded, text, missing));
  // The reason names the missing path, followed by a space and a newline.
  EXPECT_EQ(missing, "File not found: " + dir.File("none.ini") + " \n");
}

}  // namespace
