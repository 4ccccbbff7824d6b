// Saving co-registered volumes: the options dialog's rules, names and output types, the VOI box, the
// conversions, the series logs read by configparser, and the save at loaded resolution read back by
// tifffile/Pillow and compared with numpy/scipy.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "registration/model/coreg_save.h"
#include "test_support.h"
#include "windowed_log.h"

using namespace reg3d;
using testing_support::ReadText;
using testing_support::RunPython;
using testing_support::TempDir;
using testing_support::ExpectWindowReadsBack;
using testing_support::WriteBytes;
using testing_support::WriteText;

namespace {

// ---- the dialog ----

CoRegSaveFlags Flags(bool combinable, bool samePixel, bool downsized, bool ac = true, bool both16 = false) {
  // The last two flags default to true and false, so most callers name only the first three.
  CoRegSaveFlags f;
  f.combinable = combinable;
  f.samePixelSize = samePixel;
  f.downsized = downsized;
  f.acAvailable = ac;
  f.both16Bit = both16;
  return f;
}

// The dialog opens with the reference as stored, enabled, and at the resolution saved at last; only a
// change of resolution (or an opening at the original one) applies the rule that allows a reference.
TEST(CoRegSaveDialog, OpeningAndResolutionFollowTheAllowedRule) {
  // Each row opens one dialog from the flags and stored options, may change the resolution once,
  // then checks five control states.
  struct Row {
    const char* name;
    CoRegSaveFlags flags;
    SaveCoRegOptions stored;
    int opened;      // the resolution selected at opening
    int resolution;  // then chosen; -1 none
    bool referenceChecked, referenceEnabled;
    int combination;
    bool note, basisVisible;
  };
  // The two stored option sets differ only in their second field; with a down-sized pair it makes
  // the dialog open at index 1, the original resolution, as the fifth row shows.
  const SaveCoRegOptions withRef{0, 0, 0, 0, 2, 1};
  const SaveCoRegOptions withRefOriginal{0, 1, 0, 0, 2, 1};
  const Row rows[] = {
      {"combinable pair keeps its choices", Flags(true, true, true), withRef, 0, -1, true, true, 2, false, true},
      {"other pixel sizes, as loaded", Flags(true, false, true), withRef, 0, -1, true, true, 2, false, true},
      {"no reference stored: no combination", Flags(true, true, true), {0, 0, 0, 0, 3, 0}, 0, -1, false, true, 0,
       false, false},
      {"two target channels: the reference as stored, no combination", Flags(false, true, false), withRef, 0, -1, true,
       true, 0, false, false},
      {"reopened at the original resolution saved at last", Flags(true, true, true), withRefOriginal, 1, -1, true, true,
       2, false, true},
      {"reopened at the original resolution, other pixel sizes", Flags(true, false, true), withRefOriginal, 1, -1,
       false, false, 0, true, false},
      {"not down-sized: as loaded only", Flags(true, true, false), withRefOriginal, 0, -1, true, true, 2, false, true},
      {"original resolution chosen, other pixel sizes", Flags(true, false, true), withRef, 0, 1, false, false, 0, true,
       false},
      {"original resolution chosen, same pixel sizes", Flags(true, true, true), withRef, 0, 1, true, true, 2, false,
       true},
      {"back to loaded after the original", Flags(true, false, true), withRefOriginal, 1, 0, false, true, 0, false,
       false},
      {"two target channels, as loaded chosen", Flags(false, true, true), withRef, 0, 0, false, false, 0, true, false},
  };
  // SCOPED_TRACE adds the row's name to every failure inside the loop, so a failing expectation
  // names its case.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CoRegSaveDialog d(row.flags, row.stored, "/out/");
    EXPECT_EQ(d.controls().resolutionIndex, row.opened);
    // A second resolution item exists only when the volumes were down-sized, so a pair that was
    // not down-sized always opens at index 0 whatever was stored.
    EXPECT_EQ(d.controls().resolutionItems.size(), row.flags.downsized ? 2u : 1u);
    // A resolution of -1 skips the change, so such a row checks the state the dialog opens with.
    if (row.resolution >= 0) d.ResolutionChanged(row.resolution);
    EXPECT_EQ(d.controls().referenceChecked, row.referenceChecked);
    EXPECT_EQ(d.controls().referenceEnabled, row.referenceEnabled);
    EXPECT_EQ(d.controls().combinationIndex, row.combination);
    EXPECT_EQ(d.controls().noteVisible, row.note);
    EXPECT_EQ(d.controls().basisVisible, row.basisVisible);
  }
}

TEST(CoRegSaveDialog, CombinationBasisAndOkChecks) {
  {
    SCOPED_TRACE("a combination on volumes that cannot be combined");
    // The script queues the answers for the prompts the dialog raises and records each message it
    // shows, so the test can count them and compare their text.
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    CoRegSaveDialog d(Flags(false, true, false), {}, "/out/");
    // Asking for combination 1 on a pair that cannot be combined shows one message, sets the
    // combination back to 0 and disables the control.
    d.CombinationChanged(1);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, kNotCombinableText);
    EXPECT_EQ(d.controls().combinationIndex, 0);
    EXPECT_FALSE(d.controls().combinationEnabled);
  }
  {
    SCOPED_TRACE("basis without attenuation ranges");
    // Without attenuation ranges only one basis item is offered, so a request for basis 1 leaves
    // the basis at 0 and the control disabled.
    CoRegSaveDialog d(Flags(true, true, false, false), {0, 0, 0, 0, 1, 1}, "/out/");
    EXPECT_EQ(d.controls().basisItems, 1);
    d.BasisChanged(1);
    EXPECT_EQ(d.basis(), 0);
    EXPECT_FALSE(d.controls().basisEnabled);
    // With attenuation ranges basis 1 is accepted; going back to combination 0 then hides the
    // basis control.
    CoRegSaveDialog ac(Flags(true, true, false, true), {0, 0, 0, 0, 1, 1}, "/out/");
    ac.BasisChanged(1);
    EXPECT_EQ(ac.basis(), 1);
    ac.CombinationChanged(0);
    EXPECT_FALSE(ac.controls().basisVisible);
  }
  {
    SCOPED_TRACE("nothing to save keeps the dialog open");
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    CoRegSaveDialog d(Flags(true, true, false), {}, "/out/");
    // edit() hands out the controls for writing; with the empty stored options and the target
    // unchecked there is nothing to save, so Ok() refuses after one message.
    d.edit().targetChecked = false;
    EXPECT_FALSE(d.Ok());
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, kNothingToSaveText);
  }
  {
    SCOPED_TRACE("a difference from original data needs both sides");
    platform::PromptScript script;
    // Two answers are queued: the first Ok() gets Cancel and stays open, and the second gets Ok,
    // which checks the reference again so that both sides are saved.
    script.AnswerMessage(platform::kIdCancel).AnswerMessage(platform::kIdOk);
    CoRegSaveDialog d(Flags(true, true, true), {0, 0, 0, 0, 1, 1}, "/out/");
    d.ResolutionChanged(1);
    d.edit().referenceChecked = false;
    EXPECT_FALSE(d.Ok());  // Cancel keeps the dialog
    EXPECT_TRUE(d.Ok());
    EXPECT_TRUE(d.saveReference());
    EXPECT_TRUE(d.controls().referenceChecked);
  }
  {
    SCOPED_TRACE("16-bit original range: TIFF instead");
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdCancel);
    // Both sides are 16-bit here and the stored third field asks for the original range; the
    // prompt offers TIFF instead, and Cancel keeps the dialog open.
    CoRegSaveDialog d(Flags(true, true, false, true, true), {0, 0, 1, 0, 0, 0}, "/out/");
    EXPECT_FALSE(d.Ok());
    EXPECT_EQ(script.Asked()[0].message.text, kTiffInsteadText);
  }
  // An empty folder, one of blanks only and a relative one are each refused with one message;
  // after Cancel, KeepDialogChoices must leave the last folder as it was.
  for (const char* typed : {"", "  ", "Registration/out"}) {
    SCOPED_TRACE(std::string("a folder that is not a full path: \"") + typed + "\"");
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    CoRegSaveDialog d(Flags(true, true, false), {}, "/out/");
    d.edit().folder = typed;
    EXPECT_FALSE(d.Ok());
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, kFolderNotAbsoluteText);
    d.Cancel();
    SaveCoRegOptions kept;
    std::string last = "/before/";
    KeepDialogChoices(d, kept, last);
    EXPECT_EQ(last, "/before/");
  }
  {
    SCOPED_TRACE("Cancel after a new folder hands the folder back");
    // FolderChosen gets a trailing slash added, and Cancel drops the format edit but keeps the new
    // folder, which KeepDialogChoices then copies out, with region and combination reset to 0.
    CoRegSaveDialog d(Flags(true, true, false), {}, "/out/");
    d.FolderChosen("/elsewhere");
    d.edit().formatIndex = 7;
    d.Cancel();
    EXPECT_EQ(d.folder(), "/elsewhere/");
    EXPECT_EQ(d.options().format, 0);
    SaveCoRegOptions kept{1, 1, 1, 2, 3, 1};
    std::string last;
    KeepDialogChoices(d, kept, last);
    EXPECT_EQ(last, "/elsewhere/");
    EXPECT_EQ(kept.region, 0);
    EXPECT_EQ(kept.resolution, 1);  // not down-sized: kept
    EXPECT_EQ(kept.combination, 0);
  }
}

// ---- rules ----

TEST(CoRegSaveRules, OutputTypesNamesAndPathLength) {
  // Each row gives the sample width, range and format index, and the extension and bytes per
  // sample expected for one side.
  struct Row {
    bool sixteen;
    int range, format;
    const char* ext;
    int bytes;
  };
  // 16-bit data in range 1 is always a 2-byte "tif", even with format 2; otherwise format 0, 1 and
  // 2 give png, bmp and jpg, and an unknown index such as 9 falls back to png.
  const Row rows[] = {{true, 1, 0, "tif", 2}, {true, 0, 0, "png", 1}, {false, 1, 1, "bmp", 1},
                      {false, 0, 2, "jpg", 1}, {true, 1, 2, "tif", 2}, {false, 0, 9, "png", 1}};
  for (const Row& r : rows) {
    const OutputType t = SideOutputType(r.sixteen, r.range, r.format);
    EXPECT_EQ(t.extension, r.ext);
    EXPECT_EQ(t.bytes, r.bytes);
  }
  // A combination is "tif" only when both sides are.
  EXPECT_EQ(CombinationOutputType({"tif", 2}, {"png", 1}, 1, 0).extension, "png");
  // Two tif sides with range 1 stay tif; with range 0 the fourth argument picks the type, and
  // format 1 gives bmp as in the side table.
  EXPECT_EQ(CombinationOutputType({"tif", 2}, {"tif", 2}, 1, 0).extension, "tif");
  EXPECT_EQ(CombinationOutputType({"tif", 2}, {"tif", 2}, 0, 1).extension, "bmp");

  // Names come from the first file of each channel: the index digits and extension are dropped, so
  // "scan_0001.tif" keeps the prefix "scan_" and gains "_Tar"; the reference drops its 5 digits in
  // the same way.
  Reg3DSession s(nullptr);
  s.side[kTarget].files[0] = "/data/a/scan_0001.tif";
  s.side[kTarget].files[1] = "/data/a/two_0001.tif";
  s.side[kReference].files[0] = "/data/b/base_00001.png";
  s.side[kReference].digits = 5;
  // The combined name starts from the first target file; index 4 gives "Mean", and 5 or -1 lie
  // outside the accepted range, so no names are returned.
  const auto names = BuildSeriesNames("/out/", s, 4);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->target[0], "/out/scan__Tar");
  EXPECT_EQ(names->target[1], "/out/two__Tar");
  // A channel with no file gets an empty name.
  EXPECT_EQ(names->target[2], "");
  EXPECT_EQ(names->reference[0], "/out/base__Ref");
  EXPECT_EQ(names->combined, "/out/scan__Mean");
  EXPECT_FALSE(BuildSeriesNames("/out/", s, 5));
  EXPECT_FALSE(BuildSeriesNames("/out/", s, -1));
  // With "/out/" the names fit; a folder of 240 characters makes them too long for the same two
  // arguments.
  EXPECT_FALSE(SeriesPathTooLong(*names, 4, 5));
  const auto deep = BuildSeriesNames("/" + std::string(240, 'd') + "/", s, 0);
  EXPECT_TRUE(SeriesPathTooLong(*deep, 4, 5));
}

TEST(CoRegSaveRules, VoiBoxGrowsWhereItTouchesTheVolume) {
  const int W = 64, H = 64, D = 64;
  // The pane helper builds a visible VOI from left, top, right and bottom edges.
  auto pane = [](int l, int t, int r, int b) {
    PaneVoi p;
    p.rect = IRect{l, t, r, b};
    p.visible = 1;
    return p;
  };
  {
    SCOPED_TRACE("inside: only the width rounded up to a multiple of 4");
    // X runs from 10 to 47, so the width is 38 and rounds up to 40. Y starts at 64 - 40 = 24,
    // counted from the far edge, with size 40 - 12 = 28, and z comes from the second pane: start
    // 64 - 50 = 14, size 50 - 20 = 30.
    const SaveBox b = GrowVoiBox(pane(10, 12, 47, 40), pane(10, 20, 47, 50), W, H, D, {0, 0, 0}, RegTransform{});
    EXPECT_EQ(b.start, (std::array<int32_t, 3>{10, 64 - 40, 64 - 50}));
    EXPECT_EQ(b.size, (std::array<int32_t, 3>{40, 28, 30}));
    EXPECT_EQ(b.canvas, (std::array<int32_t, 3>{64, 64, 64}));
    EXPECT_EQ(b.padX, 0);
  }
  {
    SCOPED_TRACE("beyond the left edge of a turned volume, shifted left");
    RegTransform t;
    t.alpha = 30;
    // The volume is turned by 30 degrees and shifted by -3 in x, and the test works out the growth
    // itself. It takes the bounding box of the turned 70-wide box, 64 plus 3 on each side, and
    // takes half its extra width, rounded up, as e. The box then starts at -e-3, and the canvas
    // gains 2e + 6.
    const SaveBox b = GrowVoiBox(pane(-5, 12, 30, 40), pane(-5, 20, 30, 50), W, H, D, {-3, 0, 0}, t);
    OrientationFrame f;
    f.SetEulerAngles(30, 0, 0);
    Vector3 size{}, origin{};
    f.GetRotatedBoundingBox(size, origin, Vector3{70, 64, 64}, 0);
    const int e = int(std::ceil((size.x - 64) / 2.0));
    ASSERT_GT(e, 0);
    EXPECT_EQ(b.start[0], -e - 3);
    EXPECT_EQ(b.canvas[0], 64 + 2 * e + 6);
    EXPECT_EQ(b.padX, e + 3);
    // The box starts inside the canvas.
    EXPECT_GE(b.padX + b.start[0], 0);
    EXPECT_EQ(b.size[0] % 4, 0);
    EXPECT_GE(b.size[0], 30 + e + 3);
  }
}

TEST(CoRegSaveRules, ConversionsAndHuRecords) {
  // The values span below, inside and above the window used next, with 65535 as the top sample.
  const uint16_t in[] = {0, 1000, 2000, 3000, 65535};
  uint8_t out[5];
  // The window [1000, 3000] maps linearly onto 0..255 and clamps outside it: 2000 gives 1000 x 255
  // / 2000 = 127.
  SixteenToEight(in, out, 5, 1000, 3000);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0, 0, 127, 255, 255}));
  SixteenToEight(in, out, 5, 3000, 3000);  // an empty window: the full range, no division by zero
  EXPECT_EQ(out[4], 255);
  // With an empty window the full 16-bit range is used: 2000 x 255 / 65535 truncates to 7.
  EXPECT_EQ(out[2], 2000 * 255 / 65535);
  uint8_t bytes[] = {10, 64, 128, 192, 250};
  // StretchEight works in place: 128 gives (128 - 64) x 255 / 128 = 127, and values outside [64,
  // 192] clamp to 0 and 255.
  StretchEight(bytes, 5, 64, 192);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 5), (std::vector<uint8_t>{0, 0, 127, 255, 255}));
  // The reduction scales the full 16-bit range to bytes with truncation: 1000 gives 3.89, which
  // becomes 3, and 3000 gives 11.67, which becomes 11.
  ReduceForCombination(in, out, 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0, 3, 7, 11, 255}));

  // A slope of 0.1 or less gives the record (0, 0).
  ImgDscp d;
  d.elementKind = 2;
  d.huSlope = 0.05f;
  d.huIntercept = -1000;
  EXPECT_EQ(SliceHuRecord(d, 0, 65535), (std::pair<int32_t, int32_t>{0, 0}));  // 0.1 or less: none
  d.huSlope = 0.1f;
  EXPECT_EQ(SliceHuRecord(d, 0, 65535), (std::pair<int32_t, int32_t>{0, 0}));
  d.huSlope = 0.2f;
  // With slope 0.2 the top HU is trunc(13107 - 1000 + 0.5) = 12107, and each window end maps
  // linearly from -1000 to that top: 16384 gives -1000 + 3276 = 2276.
  const int64_t high = int64_t(65535 * 0.2f - 1000 + 0.5);
  EXPECT_EQ(SliceHuRecord(d, 16384, 49152),
            (std::pair<int32_t, int32_t>{int32_t(-1000 + 16384LL * (high + 1000) / 65535),
                                         int32_t(-1000 + 49152LL * (high + 1000) / 65535)}));

  ImgDscp t, r;
  t.rangeMin = r.rangeMin = 0, t.rangeMax = r.rangeMax = 2;
  // Equal ranges of 0..2 at 8 bits give a signed range of -1.003922..0.996078, the same values the
  // difference log must hold below.
  EXPECT_EQ(CombinedRange(t, r, 8), (std::pair<double, double>{2.0 * 128 / -255, 2.0 * 127 / 255}));
  r.rangeMax = 3;
  // Sides with different ranges have no combined range.
  EXPECT_FALSE(CombinedRange(t, r, 8));
  t.huSlope = r.huSlope = 0.5f, t.huIntercept = r.huIntercept = -100;
  // high = trunc(255 x 0.5 - 100 + 0.5) = 28, d = 128
  EXPECT_EQ(CombinedHu(t, r, 8), (std::pair<int32_t, int32_t>{128 * -128 / 255, 128 * 127 / 255}));
}

// ---- logs ----

// TIFF of another reconstruction program: values rise with the samples over 0..2, HU = 12.5 v - 1000.
constexpr const char* kSourceLog =
    "[System]\r\nScanner=Tarvolt\r\n[File name convention]\r\nFilename Index Length=4\r\nFilename Prefix=scan_\r\n"
    "[Reconstruction]\r\nReconstruction Program=Kartograf\r\nResult File Type=TIF\r\n"
    "Minimum for CS to Image Conversion=0.000000\r\nMaximum for CS to Image Conversion=2.000000\r\n"
    "HU Calibration=ON\r\nHU Calibration scale=12.5\r\n[Image conversion]\r\nConverted by=someone\r\n";

// The script prints two JSON lines. The first parses with the default comment prefixes, and the
// second treats only '#' as a comment, so a key written after ';' shows up only on the second
// line. optionxform keeps the case of the keys, and strict=False accepts repeated sections and
// keys.
constexpr const char* kReadLog = R"(
import configparser, json, sys
c = configparser.ConfigParser(interpolation=None, strict=False)
c.optionxform = str
c.read(sys.argv[1])
raw = configparser.ConfigParser(interpolation=None, strict=False, comment_prefixes=('#',))
raw.optionxform = str
raw.read(sys.argv[1])
print(json.dumps({s: dict(c[s]) for s in c.sections()}))
print(json.dumps({s: dict(raw[s]) for s in raw.sections()}))
)";

// Key returns the first value under that key in any section, taken up to the next quote character,
// or "<missing>" when the key is absent.
std::string Key(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\": \"";
  const size_t at = json.find(k);
  if (at == std::string::npos) return "<missing>";
  const size_t from = at + k.size();
  return json.substr(from, json.find('"', from) - from);
}

TEST(CoRegSaveLog, TargetReferenceAndCombinationLogsReadByConfigparser) {
  PK_REQUIRE_PYTHON("configparser");
  // The locale is saved so it can be restored after the writes and before the logs are read back;
  // the German locale is active only while they are written.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // month names must stay English
  TempDir dir;
  WriteText(dir.File("scan_.log"), kSourceLog);
  const std::string first = dir.File("scan_0001.tif");
  // Only the first six numbers appear as the transform in the description checked below.
  std::array<double, 9> record{10.5, -2, 3, 1, 2, 3, 1, 1, 1};
  struct Case {
    const char* name;
    SeriesLog log;
  };
  // Every log shares the first file "scan_0001.tif" in the temporary folder, so each one takes
  // "scan_.log" as its source.
  auto make = [&](const char* series, std::string description, std::optional<std::pair<int32_t, int32_t>> window) {
    SeriesLog log;
    log.firstFile = first;
    log.prefix = dir.File(series);
    log.description = std::move(description);
    log.displayWindow = window;
    return log;
  };
  // The target window [64, 192] is on bytes; the next two logs set a full value of 65535, so their
  // windows are on 16-bit samples.
  const SeriesLog target = make("scan__Tar", TargetDescription(1, 0, 0, true, false, record), std::pair{64, 192});
  SeriesLog sixteen = make("scan__Tar16", TargetDescription(0, 0, 0, false, false, record), std::pair{4096, 36864});
  sixteen.fullValue = 65535;
  // The whole range of 16-bit samples written as bytes: the HU step of a byte is 257 of the source's.
  SeriesLog sixteenFull = make("scan__Full16", TargetDescription(0, 0, 0, false, false, record), std::pair{0, 65535});
  sixteenFull.fullValue = 65535;
  // A window over the whole byte range is no conversion of its own, so its log has no "Image scale
  // modified" key.
  const SeriesLog full = make("scan__Full", TargetDescription(0, 0, 0, false, false, record), std::pair{0, 255});
  const SeriesLog reference = make("scan__Ref", ReferenceDescription(0, 1, 0), std::nullopt);
  SeriesLog comb = make("scan__Diff", CombinationDescription(0, 1, 0, false, true, record), std::nullopt);
  comb.combination = true;
  // This is the range CombinedRange gave for two 0..2 sides; it is written as -1.003922 and
  // 0.996078, while the copy without a range gets no range keys.
  comb.combinedRange = std::pair{2.0 * 128 / -255, 2.0 * 127 / 255};
  SeriesLog combOther = comb;
  combOther.prefix = dir.File("scan__Sum");
  combOther.combinedRange.reset();
  // An earlier log is replaced, never left half-written.
  WriteText(dir.File("scan__Tar.log"), "[Old]\r\nkey=1\r\n");
  for (const SeriesLog& log : {target, sixteen, sixteenFull, full, reference, comb, combOther})
    ASSERT_TRUE(WriteSeriesLog(log));
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_FALSE(platform::PathExists(dir.File("scan__Tar.log.part")));

  // read runs the script on a log and splits its output at the first newline into the parsed JSON
  // and the raw JSON.
  auto read = [&](const std::string& prefix) {
    const auto r = RunPython(kReadLog, {prefix + ".log"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t split = r.out.find('\n');
    return std::pair{r.out.substr(0, split), r.out.substr(split + 1)};
  };
  const auto [tar, tarRaw] = read(target.prefix);
  EXPECT_EQ(Key(tar, "Filename Prefix"), "scan__Tar");
  EXPECT_EQ(Key(tar, "Filename Index Length"), "4");
  // The window [64, 192] is a conversion of its own; [Reconstruction] stays the source's, whole.
  EXPECT_EQ(Key(tar, "Minimum for CS to Image Conversion"), "0.000000");
  EXPECT_EQ(Key(tar, "Maximum for CS to Image Conversion"), "2.000000");
  EXPECT_EQ(Key(tar, "HU Calibration scale"), "12.5");
  // The raw parse would show the key with a leading ';' if the writer had commented it out.
  EXPECT_EQ(Key(tarRaw, ";Minimum for CS to Image Conversion"), "<missing>");
  // The window's own conversion is kept in the section "CS image conversion 1", apart from
  // [Reconstruction].
  EXPECT_EQ(platform::ReadProfileString(target.prefix + ".log", "CS image conversion 1", "Image scale modified", ""), "1");
  EXPECT_EQ(platform::ReadProfileString(target.prefix + ".log", "CS image conversion 1", "Original configuration file", ""),
            "scan_.log");
  // Each window is checked against the source log with its own full value: 255 for bytes and 65535
  // for 16-bit samples.
  ExpectWindowReadsBack(dir.File("scan_.log"), target.prefix + ".log", 64, 192, 255);
  ExpectWindowReadsBack(dir.File("scan_.log"), sixteen.prefix + ".log", 4096, 36864, 65535);
  ExpectWindowReadsBack(dir.File("scan_.log"), sixteenFull.prefix + ".log", 0, 65535, 65535);
  EXPECT_EQ(Key(tar, "Scanner"), "Tarvolt");
  EXPECT_EQ(Key(tar, "key"), "<missing>");
  EXPECT_EQ(Key(tar, "Original configuration file"), dir.File("scan_.log"));
  EXPECT_EQ(Key(tar, "Conversion description"),
            "As target image(3D reg): VOI User-data-range loaded-resolution.Flipped in X. Transform: 10.500000, "
            "-2.000000, 3.000000, 1.000000, 2.000000, 3.000000.");  // readers trim the value
  // The time must begin with an English month name, whatever the locale, and hold a double space.
  const std::string time = Key(tar, "Conversion time");
  static const std::set<std::string> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  EXPECT_TRUE(months.count(time.substr(0, 3))) << time;
  EXPECT_NE(time.find("  "), std::string::npos) << time;
  // "Converted by" is replaced by the program's own name rather than copied from the source.
  EXPECT_EQ(Key(tar, "Converted by").rfind("Pallaskop", 0), 0u);

  // A window of the whole byte range keeps the source's range and HU scale and sets no modified
  // flag.
  const auto [fullLog, fullRaw] = read(full.prefix);
  EXPECT_EQ(Key(fullLog, "Minimum for CS to Image Conversion"), "0.000000");
  EXPECT_EQ(Key(fullLog, "HU Calibration scale"), "12.5");
  EXPECT_EQ(Key(fullLog, "Image scale modified"), "<missing>");
  ExpectWindowReadsBack(dir.File("scan_.log"), full.prefix + ".log", 0, 255, 255);

  // The reference log copies the source's HU scale unchanged.
  const auto [ref, refRaw] = read(reference.prefix);
  EXPECT_EQ(Key(ref, "Conversion description"), "Saved as reference image(3D reg).");
  EXPECT_EQ(Key(ref, "HU Calibration scale"), "12.5");

  // The difference log takes its range from combinedRange and drops the HU scale.
  const auto [diff, diffRaw] = read(comb.prefix);
  EXPECT_EQ(Key(diff, "Minimum for CS to Image Conversion"), "-1.003922");
  EXPECT_EQ(Key(diff, "Maximum for CS to Image Conversion"), "0.996078");
  EXPECT_EQ(Key(diff, "HU Calibration scale"), "<missing>");
  EXPECT_EQ(Key(diff, "Conversion description").rfind("Saved as diff image(3D reg): no-VOI original-data-range "
                                                      "loaded-resolution.Target flipped in Y. Transform: ", 0),
            0u);
  // A combination without combinedRange writes no range keys.
  const auto [sum, sumRaw] = read(combOther.prefix);
  EXPECT_EQ(Key(sum, "Minimum for CS to Image Conversion"), "<missing>");
  EXPECT_EQ(Key(sum, "Maximum for CS to Image Conversion"), "<missing>");
}

// A damaged source range never makes the new log hold "inf" or "nan": a window whose ends lie beyond the
// floats leaves the source's conversion as it is, and a huge range that fits is converted.
TEST(CoRegSaveLog, AHugeSourceRangeGivesFiniteNumbersOrIsKept) {
  TempDir dir;
  struct Case {
    const char* source;  // the source's range keys
    bool converted;      // the new log has a conversion of the window
  };
  // The range ±1e308 and the maximum 3e38 cannot be converted within the floats and are kept as
  // they are; 1e37 is converted.
  const Case cases[] = {
      {"Minimum for CS to Image Conversion=-1e308\r\nMaximum for CS to Image Conversion=1e308\r\n", false},
      {"Maximum for CS to Image Conversion=3e38\r\n", false},  // x 2 pi is beyond the floats
      {"Maximum for CS to Image Conversion=1e37\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = dir.File("scan_.log");
    WriteText(source, std::string("[Reconstruction]\r\nReconstruction Program=Kartograf\r\nResult File Type=TIF\r\n") +
                          c.source);
    SeriesLog log;
    log.firstFile = dir.File("scan_0001.tif");
    log.prefix = dir.File("scan__Tar");
    log.description = TargetDescription(0, 0, 0, false, false, {});
    log.displayWindow = std::pair{64, 192};
    ASSERT_TRUE(WriteSeriesLog(log));
    const std::string written = dir.File("scan__Tar.log");
    // The source's range lines appear verbatim in the new log, whichever way the case goes.
    EXPECT_NE(ReadText(written).find(c.source), std::string::npos);  // [Reconstruction] as the source gives it
    // The default "0" makes an absent key read as not converted.
    EXPECT_EQ(platform::ReadProfileString(written, "CS image conversion 1", "Image scale modified", "0"),
              c.converted ? "1" : "0");
    for (const char* key : {"Minimum for CS to Image Conversion", "Maximum for CS to Image Conversion"}) {
      const std::string value = platform::ReadProfileString(written, "CS image conversion 1", key, "");
      // The range keys of the conversion section exist exactly when the window was converted, and
      // each must parse as a finite number.
      EXPECT_EQ(!value.empty(), c.converted) << key;
      if (!value.empty()) {
        EXPECT_TRUE(std::isfinite(std::strtod(value.c_str(), nullptr))) << key << "=" << value;
      }
    }
    if (c.converted) ExpectWindowReadsBack(source, written, 64, 192, 255);
  }
}

// A source series without a log is no failure: its series gets the log of what the save knows.
TEST(CoRegSaveLog, AMissingSourceGivesTheSavesLogAndAnUnwritableFolderFails) {
  // No "none_.log" exists in the folder, so the save has no source log to copy from.
  TempDir dir;
  SeriesLog log;
  log.firstFile = dir.File("none_0001.tif");
  log.prefix = dir.File("none__Tar");
  log.description = "d";
  log.displayWindow = std::pair{10, 200};
  // Both passes write the same prefix, so the second replaces the first, and each must leave no
  // ".part" file behind.
  for (const bool combination : {false, true}) {
    SCOPED_TRACE(combination ? "combination" : "target");
    log.combination = combination;
    ASSERT_TRUE(WriteSeriesLog(log));
    const std::string written = dir.File("none__Tar.log");
    EXPECT_EQ(platform::ReadProfileString(written, "Image conversion", "Conversion description", ""), "d");
    EXPECT_EQ(platform::ReadProfileString(written, "File name convention", "Filename Prefix", ""), "none__Tar");
    // The index length 4 follows from the four digits of "none_0001.tif".
    EXPECT_EQ(platform::ReadProfileString(written, "File name convention", "Filename Index Length", ""), "4");
    // The defaults "none" prove that no source file is named and no source range is copied.
    EXPECT_EQ(platform::ReadProfileString(written, "Image conversion", "Original configuration file", "none"), "none");
    EXPECT_EQ(platform::ReadProfileString(written, "Reconstruction", "Minimum for CS to Image Conversion", "none"),
              "none");
    EXPECT_FALSE(platform::PathExists(written + ".part"));
  }
  // A folder that cannot be written (a file of that name, refused for every user, root too).
  WriteText(dir.File("scan_.log"), kSourceLog);
  // "blocked" is a plain file, so "blocked/scan__Tar" cannot be created and WriteSeriesLog must
  // return false.
  WriteText(dir.File("blocked"), "");
  SeriesLog denied = log;
  denied.combination = false;
  denied.firstFile = dir.File("scan_0001.tif");
  denied.prefix = dir.File("blocked") + "/scan__Tar";
  EXPECT_FALSE(WriteSeriesLog(denied));
}

}  // namespace
