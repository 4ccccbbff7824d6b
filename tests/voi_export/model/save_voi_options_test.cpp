// The Save-VOI options without a window: presets, the opening clamp, the edge handlers (never a size
// below 1 or an offset out of the volume), the resize list, the output name with and without the
// sub-folder (which the registry keeps), the information lines and OK's checks.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "dataset/settings.h"
#include "platform/prompts.h"
#include "test_support.h"
#include "voi_export/model/save_voi_options.h"

namespace {

using namespace voi;
using testing_support::TempDir;

// Builds options for a loaded volume of lx by ly by lz with a VOI of half the size at a quarter
// offset, by integer division: 1000, 600, 300 gives size 500, 300, 150 at offset 250, 150, 75.
SaveVoiOptions Options(int32_t lx, int32_t ly, int32_t lz) {
  SaveVoiOptions o;
  o.loaded = {lx, ly, lz};
  o.size = {lx / 2, ly / 2, lz / 2};
  o.offset = {lx / 4, ly / 4, lz / 4};
  o.sourcePrefix = "/data/scan";
  return o;
}

// The expected numbers fit these presets: k80 starts at a tenth and spans eight tenths (1000 gives
// 100 and 800), k50 starts at a quarter and spans a half, and k100 covers the whole volume.
// kExtendAll starts at minus the overshoot and adds it on both sides, so X 1000 with 50 spans 1100
// from -50 and Z 300 with 7 spans 314.
TEST(SaveVoiOptions, Presets) {
  SaveVoiOptions o = Options(1000, 600, 300);
  o.overshoot = {50, 0, 7};
  o.ApplyPreset(VoiPreset::k80);
  EXPECT_EQ(o.offset, (std::array<int32_t, 3>{100, 60, 30}));
  EXPECT_EQ(o.size, (std::array<int32_t, 3>{800, 480, 240}));
  o.ApplyPreset(VoiPreset::k50);
  EXPECT_EQ(o.offset, (std::array<int32_t, 3>{250, 150, 75}));
  EXPECT_EQ(o.size, (std::array<int32_t, 3>{500, 300, 150}));
  o.ApplyPreset(VoiPreset::k100);
  EXPECT_EQ(o.offset, (std::array<int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(o.size, (std::array<int32_t, 3>{1000, 600, 300}));
  o.ApplyPreset(VoiPreset::kExtendAll);
  EXPECT_EQ(o.offset, (std::array<int32_t, 3>{-50, 0, -7}));
  EXPECT_EQ(o.size, (std::array<int32_t, 3>{1100, 600, 314}));
}

// Only X is varied; the value to follow is the far edge, offset plus size.
TEST(SaveVoiOptions, OpeningBringsTheVoiIntoRange) {
  struct Case {
    int32_t overshoot, offset, size;
    int32_t wantOffset, wantSize;
  };
  // The sums behind the cases: -10 + 200 = 190 stays as 4 + 186 and as -50 + 240. The far edge 900
  // + 200 = 1100 becomes 996 without an overshoot and 1030 with 30.
  const Case cases[] = {
      {0, -10, 200, 4, 186},     // moved in, the far edge kept
      {50, -10, 200, -50, 240},  // to the rotated volume's edge
      {0, 900, 200, 900, 96},    // beyond the far edge: 4 short of it
      {30, 900, 200, 900, 130},  // to the rotated volume's far edge
  };
  for (const Case& c : cases) {
    SaveVoiOptions o = Options(1000, 1000, 1000);
    o.overshoot = {c.overshoot, 0, 0};
    o.offset[0] = c.offset, o.size[0] = c.size;
    o.Open();
    EXPECT_EQ(o.offset[0], c.wantOffset) << c.overshoot << " " << c.offset;
    EXPECT_EQ(o.size[0], c.wantSize) << c.overshoot << " " << c.offset;
  }
  // Just turned on, Open puts the VOI at a tenth of each axis (1000 gives 100, 100 gives 10)
  // whatever the helper set, and leaves Apply disabled.
  SaveVoiOptions turnedOn = Options(1000, 1000, 100);
  turnedOn.voiJustTurnedOn = 1;
  turnedOn.Open();
  EXPECT_EQ(turnedOn.offset, (std::array<int32_t, 3>{100, 100, 10}));
  EXPECT_FALSE(turnedOn.applyEnabled);
}

// Thin volumes: no rule gives a size below 1, a size reaching past the (rotated) volume or an offset
// outside it, whatever the order of clicks.
TEST(SaveVoiOptions, ThinVolumesKeepEveryAxisInBounds) {
  // Runs once without and once with an overshoot of 2 on every axis, so offsets may go down to -ov
  // and far edges up to loaded + ov.
  for (int32_t ov : {0, 2}) {
    SaveVoiOptions o = Options(5, 4, 3);
    o.overshoot = {ov, ov, ov};
    o.Open();
    // Asserts the four bounds on every axis after each step; the text names the step that broke
    // one.
    auto check = [&](const char* what) {
      for (size_t a = 0; a < 3; ++a) {
        EXPECT_GE(o.size[a], 1) << what << " axis " << a;
        EXPECT_GE(o.offset[a], -ov) << what << " axis " << a;
        EXPECT_LE(o.offset[a], o.loaded[a] - 1) << what << " axis " << a;
        EXPECT_LE(o.offset[a] + o.size[a], o.loaded[a] + ov) << what << " axis " << a;
      }
    };
    check("open");
    // Two rounds over every row, side, axis and checked state, so each handler also meets the
    // state the others left, not only the one Open made.
    for (int round = 0; round < 2; ++round)
      for (EdgeRow row : {EdgeRow::kEqual, EdgeRow::kExtend})
        for (EdgeSide side : {EdgeSide::kMinus, EdgeSide::kPlus})
          for (int32_t axis = 0; axis < 3; ++axis)
            for (bool checked : {true, false}) {
              o.OnEdge(row, side, axis, checked);
              check("edge");
            }
    // Presets run last, from whatever state the clicks left.
    for (VoiPreset p : {VoiPreset::k50, VoiPreset::k80, VoiPreset::k100, VoiPreset::kExtendAll}) {
      o.ApplyPreset(p);
      check("preset");
    }
  }
}

// Typed numbers taken on OK (ApplyVoi) and then snapped to the turned dataset's edges: an offset before
// the near edge moves there with the far edge kept; a far edge past the volume goes to the turned edge.
TEST(SaveVoiOptions, OkKeepsTheFarEdgeOfANegativeOffset) {
  // Corner and box give the turned volume along X; its far edge is corner plus box, e.g. -23.6 +
  // 177.2 = 153.6.
  struct Case {
    const char* what;
    int32_t overshoot;
    float corner, box;  // the turned bounding box along X; a box of 0: not turned
    int32_t offset, size;
    int32_t wantOffset, wantSize;
  };
  // A near side out keeps the far edge: -10 + 50 = 40 becomes 0 + 40, and -100 + 200 = 100 becomes
  // -24 + 124 with the corner -23.6 taken to -24. A far side out goes to 130 unturned (100 + 30)
  // or to 153 turned (100 + 53). A box wholly before the volume ends at 0 with a size of 1.
  const Case cases[] = {
      {"unturned, near side out", 0, 0, 0, -10, 50, 0, 40},
      {"turned, near side out", 24, -23.6f, 177.2f, -100, 200, -24, 124},
      {"turned, near side within the overshoot", 24, -23.6f, 177.2f, -20, 50, -24, 54},
      {"turned, far side out", 24, -23.6f, 177.2f, 100, 60, 100, 53},
      {"unturned, far side out", 0, 0, 0, 100, 60, 100, 30},
      {"wholly before the volume", 0, 0, 0, -80, 50, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveVoiOptions o = Options(130, 118, 64);
    o.overshoot = {c.overshoot, 0, 0};
    // Only a positive box sets the turned geometry; its Y and Z equal the loaded sizes, so only X
    // can move.
    if (c.box > 0) o.turnedCorner = {c.corner, 0, 0}, o.turnedBox = {c.box, 118, 64};
    o.offset[0] = c.offset, o.size[0] = c.size;
    // The expectations follow from both calls in this order: the typed numbers taken first, then
    // snapped.
    o.ApplyVoi();
    o.SnapToTurnedEdges();
    EXPECT_EQ(o.offset[0], c.wantOffset);
    EXPECT_EQ(o.size[0], c.wantSize);
    // Y still holds the helper's values, 118 / 4 = 29 and 118 / 2 = 59.
    EXPECT_EQ(o.offset[1], 118 / 4);  // the other axes untouched
    EXPECT_EQ(o.size[1], 118 / 2);
  }
}

TEST(SaveVoiOptions, EdgeHandlersKeepTheFarEdge) {
  // With an X overshoot of 40 and a VOI from 100 to 600, each step below keeps the edge opposite
  // the clicked side.
  SaveVoiOptions o = Options(1000, 1000, 1000);
  o.overshoot = {40, 0, 0};
  o.offset[0] = 100, o.size[0] = 500;
  // Equal minus: start to 0, far edge 600 kept, so size 600.
  o.OnEdge(EdgeRow::kEqual, EdgeSide::kMinus, kAxisX, true);
  EXPECT_EQ(o.offset[0], 0);
  EXPECT_EQ(o.size[0], 600);
  // Extend minus: start to -40, far edge 600 kept, size 640.
  o.OnEdge(EdgeRow::kExtend, EdgeSide::kMinus, kAxisX, true);
  EXPECT_EQ(o.offset[0], -40);
  EXPECT_EQ(o.size[0], 640);
  // Extend plus: far edge to 1000 + 40 = 1040, size 1080 from -40.
  o.OnEdge(EdgeRow::kExtend, EdgeSide::kPlus, kAxisX, true);
  EXPECT_EQ(o.size[0], 1080);
  // Both extend boxes read checked, equal plus does not while that edge is extended, and Y's
  // extend boxes are disabled since Y has no overshoot.
  EdgeCheckStates s = o.EdgeStates();
  EXPECT_TRUE(s.extendMinus[0]);
  EXPECT_TRUE(s.extendPlus[0]);
  EXPECT_FALSE(s.equalPlus[0]);
  EXPECT_FALSE(s.extendEnabled[1]);
  // Unchecking extend plus brings the far edge back to 1000 (-40 + 1040), and equal plus reads
  // checked again.
  o.OnEdge(EdgeRow::kExtend, EdgeSide::kPlus, kAxisX, false);
  EXPECT_EQ(o.size[0], 1040);
  EXPECT_TRUE(o.EdgeStates().equalPlus[0]);
  // Unchecking equal plus leaves the far edge at 996, 4 short of the volume as in the opening
  // clamp.
  o.OnEdge(EdgeRow::kEqual, EdgeSide::kPlus, kAxisX, false);
  EXPECT_EQ(o.size[0], 1036);
  // Unchecking extend minus moves the start to 0 and keeps the far edge at 996.
  o.OnEdge(EdgeRow::kExtend, EdgeSide::kMinus, kAxisX, false);
  EXPECT_EQ(o.offset[0], 0);
  EXPECT_EQ(o.size[0], 996);
}

// X and Y take selection + 1; Z in these cases is (selection + 1) / step rounded down: 4 / 2 = 2,
// 8 / 3 = 2, and step 1 gives selection + 1 as well.
TEST(SaveVoiOptions, ResizeFollowsTheSequenceStep) {
  struct Case {
    int32_t step, selection, z;
  };
  for (const Case& c : {Case{2, 2, 1}, Case{2, 3, 2}, Case{1, 2, 3}, Case{1, 5, 6}, Case{3, 7, 2}}) {
    SaveVoiOptions o = Options(100, 100, 100);
    o.sequenceStep = c.step;
    o.OnResizeChanged(c.selection);
    EXPECT_EQ(o.resize, (std::array<int32_t, 3>{c.selection + 1, c.selection + 1, c.z})) << c.step;
  }
  SaveVoiOptions o = Options(100, 100, 100);
  // An X downsample of 10 gives ten items; the first is the factor 1, padded as shown.
  o.downsample[0] = 10;
  EXPECT_EQ(o.ResizeItems().size(), 10u);
  EXPECT_EQ(o.ResizeItems()[0], "    1 ");
  EXPECT_TRUE(o.ResizeEnabled());
  // Three bytes per pixel turns resizing off.
  o.bytesPerPixel = 3;
  EXPECT_FALSE(o.ResizeEnabled());
}

// The registry value written here is read by the next Open, so the steps below depend on their
// order.
TEST(SaveVoiOptions, OutputNameAndSubFolderInTheRegistry) {
  SaveVoiOptions o = Options(100, 100, 100);
  // Type 3 gives .png and orientation 1 the Cor ending; the sub-folder takes the orientation's
  // name under the source folder.
  o.outputType = 3;
  o.orientation = 1;
  o.SetSubFolder(true);
  EXPECT_EQ(o.outputName, "/data/Cor/scan_Cor");
  EXPECT_EQ(o.outputPattern, "/data/Cor/scan_Cor????.png");
  // The read has a default of 0, so a 1 shows that SetSubFolder wrote the value.
  EXPECT_EQ(ReadRegInt("Pallaskop", "Preferences", kSubFolderValue, 0), 1);

  SaveVoiOptions reopened = Options(100, 100, 100);
  // Open takes the sub-folder setting from the registry, not from the helper.
  reopened.Open();
  EXPECT_TRUE(reopened.saveInSubFolder);
  // View 2 renames both the ending and the sub-folder to Sag.
  reopened.OnViewToSaveChanged(2);
  EXPECT_EQ(reopened.outputName, "/data/Sag/scan_Sag");
  // With the sub-folder off again, the folder drops out of the name and the pattern, which ends in
  // .bmp for the helper's type. The registry then holds 0, read with a default of 1.
  reopened.SetSubFolder(false);
  EXPECT_EQ(reopened.outputName, "/data/scan_Sag");
  EXPECT_EQ(reopened.outputPattern, "/data/scan_Sag????.bmp");
  EXPECT_EQ(ReadRegInt("Pallaskop", "Preferences", kSubFolderValue, 1), 0);

  // With 8 index digits the chosen name loses its eight digits and its extension, and .tif sets
  // type 1.
  reopened.indexDigits = 8;
  reopened.ChooseOutput("/other/name00000000.tif");
  EXPECT_EQ(reopened.outputType, 1);
  EXPECT_EQ(reopened.outputName, "/other/name");
  reopened.OnViewToSaveChanged(0);  // a chosen name gives way to a new orientation
  EXPECT_EQ(reopened.outputName, "/data/scan_Tra");

  // A name set before Open is kept as given; only the pattern is built from it.
  SaveVoiOptions given = Options(100, 100, 100);  // a save command's stem
  given.orientation = 1;
  given.outputType = 3;
  given.outputName = "/data/scan_x0y0z0_Cor";
  given.Open();
  EXPECT_EQ(given.outputName, "/data/scan_x0y0z0_Cor");
  EXPECT_EQ(given.outputPattern, "/data/scan_x0y0z0_Cor????.png");
}

// The selected X and Y sizes 100 and 50, times the downsample 2, give 200x100 source pixels and 30
// slices at Z factor 1. Then 200 x 100 x 30 x 2 bytes = 1,200,000 bytes, shown as 1.200 MB.
TEST(SaveVoiOptions, InformationLines) {
  SaveVoiOptions o = Options(500, 400, 300);
  o.gated = true;
  o.imageCount = 600, o.firstSequence = 10, o.sequenceStep = 2;
  o.fullWidth = 1000, o.fullHeight = 800;
  o.downsample = {2, 2, 1};
  o.pixelSize = 5.0f;
  o.size = {100, 50, 30};
  o.memoryBudgetMB = 1000.0f;
  o.bytesPerPixel = 2;
  std::vector<std::string> lines = o.InfoLines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[3], "Original dataset(4D): 600(10---1210,+2)slices of 1000x800. ");
  EXPECT_EQ(lines[4], "            Voxel(um^3): 10.000 x 10.000 x 10.000.");
  EXPECT_EQ(lines[5], "Current display: ");
  EXPECT_EQ(lines[6], "            300x500x400, X/Y resizing: 2, Z resizing: 1");
  EXPECT_EQ(lines[8], "Selected VOI: 30 slices of 200x100.At original resolution.");
  EXPECT_EQ(lines[9], "VOI size: 1.200 MB; maximum memory to use: ~800.000 MB");
  // With resize 4, 4, 2: 30 / 2 = 15 slices and 100 / 4 = 25 rows.
  o.resize = {4, 4, 2};
  lines = o.InfoLines();
  // 200 source pixels at 4 are 50, widened to the 52 pixels that are written (a multiple of 4).
  EXPECT_EQ(lines[8], "Selected VOI: 15 slices of 52x25.  Voxel(um^3): 20.000 x 20.000 x 20.000 ");
}

// A scripted host: exists, makes and hits choose its answers, while made and listed record the
// calls. A failed folder creation returns EACCES, and every listing returns one file, number 0003,
// with the asked extension.
class RecordingOkHost : public SaveVoiOkHost {
 public:
  bool exists = true, makes = true, hits = false;
  std::vector<std::string> made, listed;
  bool FolderExists(const std::string&) override { return exists; }
  int MakeFolder(const std::string& folder) override {
    made.push_back(folder);
    return makes ? 0 : EACCES;
  }
  bool OutputHitsSource(const std::string&) override { return hits; }
  std::vector<std::string> OutputFiles(const std::string& name, const std::string& ext, int8_t) override {
    listed.push_back(name + "." + ext);
    return {name + "0003." + ext};
  }
};

// One options object runs through all four blocks, so what an earlier block leaves, such as the
// agreed replacement, is there for the next. A real out_Tra0003.bmp lies in the folder, and the
// prompt script answers the message boxes in order.
TEST(SaveVoiOptions, OkChecks) {
  TempDir dir;
  SaveVoiOptions o = Options(10, 10, 10);
  o.outputName = dir.File("out_Tra");
  o.outputType = 0;
  testing_support::WriteText(dir.File("out_Tra0003.bmp"), "x");
  {
    RecordingOkHost host;
    platform::PromptScript script;
    // Three answers for the three calls that ask; the fourth call must not ask.
    script.AnswerMessage(platform::kIdCancel).AnswerMessage(platform::kIdNo).AnswerMessage(platform::kIdYes);
    EXPECT_FALSE(o.ConfirmOk(host));  // Cancel: the dialog stays
    EXPECT_TRUE(o.ConfirmOk(host));   // No: nothing listed for the save to replace
    EXPECT_TRUE(host.listed.empty());
    EXPECT_FALSE(o.replacing.Covers(o.outputName));
    EXPECT_TRUE(o.ConfirmOk(host));  // Yes: the series is listed for the save's commit, and nothing deleted
    EXPECT_EQ(host.listed, (std::vector<std::string>{o.outputName + ".bmp"}));
    EXPECT_EQ(o.replacing.stem, o.outputName);
    EXPECT_EQ(o.replacing.paths, (std::vector<std::string>{o.outputName + "0003.bmp"}));
    EXPECT_TRUE(std::filesystem::exists(dir.File("out_Tra0003.bmp")));
    // Agreed already (with "..."): OK does not ask again.
    EXPECT_TRUE(o.ConfirmOk(host));
    ASSERT_EQ(script.Asked().size(), 3u);
    // The count 1 and the range 3 to 3 come from the host's single file 0003.
    EXPECT_EQ(script.Asked()[0].message.text,
              "Output files already exist(1 bmp files from 3 to 3\n):  \n" + o.outputName + " \n\nDelete before saving?");
  }
  {
    RecordingOkHost host;
    // The output hits the source, so it is refused before any listing.
    host.hits = true;
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    EXPECT_FALSE(o.ConfirmOk(host));  // the open dataset's own files: refused, nothing offered for deletion
    EXPECT_TRUE(host.listed.empty());
  }
  {
    RecordingOkHost host;
    // Type 7 has no extension the options know.
    o.outputType = 7;
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    EXPECT_FALSE(o.ConfirmOk(host));
    EXPECT_EQ(script.Asked()[0].message.text, "Unknown or invalid output file type");
  }
  {
    RecordingOkHost host;
    // The Sag sub-folder does not exist and cannot be made; EACCES reads as Permission denied in
    // the message.
    host.exists = false, host.makes = false;
    o.outputName = dir.File("Sag/out_Sag");
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    EXPECT_FALSE(o.ConfirmOk(host));
    EXPECT_EQ(host.made, (std::vector<std::string>{dir.File("Sag")}));
    EXPECT_EQ(script.Asked()[0].message.text, "Failed to create output sub-folder: \n    " + dir.File("Sag") +
                                                  "  \nPossible reason: Permission denied. ");
    // The same call passes once folder creation works.
    host.makes = true;
    EXPECT_TRUE(o.ConfirmOk(host));
  }
}

}  // namespace
