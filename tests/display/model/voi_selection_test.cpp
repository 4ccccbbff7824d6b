/*
 * Tests the VOI selection helpers. A VOI given as x, y and z ranges becomes three rectangles:
 * transverse holds x and flipped y, coronal holds x and flipped z, and sagittal holds z and
 * flipped y. Those rectangles turn back into status text, a saved origin and size, or per-slice
 * activity. Changing one rectangle is pushed to the other two. Typed prompts are parsed into
 * values plus newline-led problem messages, and VOI records from another volume are checked and
 * scaled before rectangles are built.
 */
#include <gtest/gtest.h>

#include "display/model/voi_selection.h"

namespace {

bool Same(const IRect& a, const IRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// On failure this prints the actual rectangle; actual is evaluated several times, so pass only a
// plain expression.
#define EXPECT_RECT(actual, l, t, r, b) EXPECT_TRUE(Same(actual, IRect{l, t, r, b})) \
    << #actual << " = (" << (actual).left << "," << (actual).top << ")-(" << (actual).right << "," << (actual).bottom << ")"

const VoiFrame kVolume{100, 80, 40};

// x 10..60, y 20..50, z 5..25 in 100 x 80 x 40; reported with resize factors 2, 2, 1.
TEST(VoiSelection, AVoiBecomesThreeRectanglesAndIsReportedAtFullResolution) {
  // Rows flip against height and depth: y 20..50 gives tra rows 80 - 50 = 30 to 80 - 20 = 60, and
  // z 5..25 gives cor rows 40 - 25 = 15 to 35.
  const VoiRects r = RectsFromVoi({10, 60, 20, 50, 5, 25}, kVolume);
  EXPECT_RECT(r.tra, 10, 30, 60, 60);
  EXPECT_RECT(r.cor, 10, 15, 60, 35);
  EXPECT_RECT(r.sag, 5, 30, 25, 60);
  // Every type, -1 included, gives the same text: size 50 x 2, 30 x 2, 20 x 1 and origin 10 x 2,
  // (80 - 60) x 2, 5 x 1.
  for (int type : {-1, 0, 1, 2})
    EXPECT_EQ(VoiStatusText(type, r, kVolume, 80, {2, 2, 1}), "VOI (100x60x20)@(20,40,5)") << type;
  EXPECT_EQ(VoiStatusText(0, r, {0, 80, 40}, 80, {1, 1, 1}), "");
  VoiRects empty = r;
  empty.tra.right = empty.tra.left;
  EXPECT_EQ(VoiStatusText(0, empty, kVolume, 80, {1, 1, 1}), "");
  EXPECT_EQ(RoiStatusText({5, 73, 15, 93}, 100), "ROI (10x20)@(5,7)");

  // Saving uses unscaled voxel units, with y recovered as 80 - 60 = 20.
  const VoiOriginSize saved = VoiForSaving(r, kVolume.height);
  EXPECT_EQ(saved.origin, (std::array<int32_t, 3>{10, 20, 5}));
  EXPECT_EQ(saved.size, (std::array<int32_t, 3>{50, 30, 20}));
}

// Moving one rectangle moves the extents it shares with the other two, and only those.
TEST(VoiSelection, TheOtherRectanglesFollowTheChangedOne) {
  const VoiRects r = RectsFromVoi({10, 60, 20, 50, 5, 25}, kVolume);
  VoiRects moved = r;
  moved.cor = {20, 5, 70, 30};  // x 20..70, z 10..35
  // The cor rows 5..30 mean z 10..35 (40 - 30 and 40 - 5), which sag takes as its horizontal
  // extent.
  const VoiRects cor = FollowChangedRect(1, moved, kVolume.depth);
  EXPECT_RECT(cor.tra, 20, 30, 70, 60);  // vertical extent unchanged
  EXPECT_RECT(cor.sag, 10, 30, 35, 60);

  moved = r;
  moved.tra = {0, 10, 30, 40};
  // tra and sag share the flipped y axis, so sag copies rows 10..40 directly, while cor takes only
  // x 0..30.
  const VoiRects tra = FollowChangedRect(0, moved, kVolume.depth);
  EXPECT_RECT(tra.cor, 0, 15, 30, 35);
  EXPECT_RECT(tra.sag, 5, 10, 25, 40);

  moved = r;
  moved.sag = {0, 20, 40, 70};
  // sag's 0..40 spans the whole depth, so cor's flipped rows become 40 - 40 = 0 to 40 - 0 = 40.
  const VoiRects sag = FollowChangedRect(2, moved, kVolume.depth);
  EXPECT_RECT(sag.tra, 10, 20, 60, 70);
  EXPECT_RECT(sag.cor, 10, 0, 60, 40);
  // Each rectangle agrees with the VOI the others describe.
  EXPECT_EQ(VoiStatusText(0, sag, kVolume, 80, {1, 1, 1}), VoiStatusText(2, sag, kVolume, 80, {1, 1, 1}));
}

TEST(VoiSelection, OnlyTheRoisWhoseSlicesCrossTheVoiAreActive) {
  const VoiRects r = RectsFromVoi({10, 60, 20, 50, 5, 25}, kVolume);
  // At (70, 30, 30) both x and z lie outside the VOI, so only the middle entry stays 1.
  EXPECT_EQ(RoiStates(1, 30, 30, 10, r, 80), (std::array<int32_t, 3>{1, 1, 1}));
  EXPECT_EQ(RoiStates(1, 70, 30, 30, r, 80), (std::array<int32_t, 3>{-1, 1, -1}));
  EXPECT_EQ(RoiStates(1, 30, 50, 5, r, 80), (std::array<int32_t, 3>{-1, -1, 1}));  // edges are outside
  EXPECT_EQ(RoiStates(0, 30, 30, 10, r, 80), (std::array<int32_t, 3>{-1, -1, -1}));
}

TEST(VoiSelection, TheNumericPromptsSayWhatIsWrong) {
  struct Case {
    const char* offset;
    const char* size;
    const char* problems;
  };
  // Problems are concatenated, each after a newline, so an empty string means the reading is
  // usable. Runs of spaces are accepted, 99999999999 does not fit 32 bits and counts as
  // unreadable, and typing the current values reports no change.
  const Case roi[] = {{"5  7", "10  20", ""},
                      {"5 x", "10 20", "\nROI offset values are invalid."},
                      {"", "", "\nROI offset values are invalid.\nROI dimension values are invalid."},
                      {"5 7", "0 20", "\nInvalid ROI dimensions are given."},
                      {"1 2", "3 4", "\nThe ROI is not modified."},
                      {"5 7", "10 99999999999", "\nROI dimension values are invalid."}};
  for (const Case& c : roi) EXPECT_EQ(ReadRoiPrompt(c.offset, c.size, {1, 2}, {3, 4}).problems, c.problems) << c.offset;
  const PromptReading ok = ReadRoiPrompt("5  7", "10  20", {1, 2}, {3, 4});
  EXPECT_EQ(ok.offset[1], 7);
  EXPECT_EQ(ok.size[1], 20);

  const Case voi[] = {{"7 8 9", "10 10 10", ""},
                      {"7 8", "10 10 10", "\nVOI offset values are invalid."},
                      {"7 8 9", "10 -1 10", "\nInvalid VOI dimensions are given."},
                      {"1 2 3", "4 5 6", "\nThe VOI is not modified."}};
  for (const Case& c : voi)
    EXPECT_EQ(ReadVoiPrompt(c.offset, c.size, {1, 2, 3}, {4, 5, 6}).problems, c.problems) << c.offset;
}

// A VOI file from a volume twice as large asks to continue and is halved; a dimension below 1 fails the
// load instead of dividing by zero.
TEST(VoiSelection, ALoadedVoiIsCheckedAndScaledIntoTheVolume) {
  const VoiFrame volume{100, 100, 50};
  const LoadedVoiCheck larger = CheckLoadedVoi({200, 200, 100}, volume, false, false);
  EXPECT_EQ(larger.error, "");
  EXPECT_EQ(larger.remarks,
            "The loaded VOI has different global dimensions (200 x 200 x 100 instead of 100 x 100 x 50. Will be "
            "proportionally resized.  \n");
  EXPECT_EQ(larger.factor, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
  // x 20..120 scales to 10..60 and y 40..100 to 20..50, which then flips against height 100 to
  // rows 50..80; sag reuses the scaled z 5..26.
  const VoiRects r = RectsFromLoadedVoi({20, 40, 10}, {100, 60, 41}, larger.factor, volume);
  EXPECT_RECT(r.tra, 10, 50, 60, 80);
  EXPECT_RECT(r.cor, 10, 24, 60, 45);  // (10 + 41) x 0.5 + 0.5 = 26
  EXPECT_RECT(r.sag, 5, 50, 26, 80);

  EXPECT_EQ(CheckLoadedVoi({101, 99, 50}, volume, false, false).remarks, "");
  EXPECT_EQ(CheckLoadedVoi({100, 100, 0}, volume, false, false).error, "invalid image dimensions in the VOI record");
  // With both flags set the automatic-rotation remark is given and rotationRemark is set; with
  // only the second flag set the remark checked below is given instead.
  const LoadedVoiCheck rotated = CheckLoadedVoi({100, 100, 50}, volume, true, true);
  EXPECT_TRUE(rotated.rotationRemark);
  EXPECT_EQ(rotated.remarks, "Rotation is required for the loaded VOI. Will be applied automatically.\n");
  EXPECT_EQ(CheckLoadedVoi({100, 100, 50}, volume, false, true).remarks.substr(0, 36),
            "No rotation is contained in the load");
}

TEST(VoiSelection, OnlyLogAndVlfFilesAreVoiFiles) {
  // Only the extension of the last path component counts, compared case-insensitively, so a
  // directory named .vlf does not make a VOI file.
  EXPECT_EQ(VoiFileKindOf("/data/scan.log"), VoiFileKind::kLog);
  EXPECT_EQ(VoiFileKindOf("/data/scan.LOG"), VoiFileKind::kLog);
  EXPECT_EQ(VoiFileKindOf("/data/scan_VOIList.VlF"), VoiFileKind::kList);
  EXPECT_EQ(VoiFileKindOf("/data/scan0001.tif"), VoiFileKind::kOther);
  EXPECT_EQ(VoiFileKindOf("/data.vlf/scan"), VoiFileKind::kOther);
}

}  // namespace
