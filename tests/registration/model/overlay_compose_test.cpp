// The composition of overlay slice ranges over a made-up document: which slices a request covers, what a
// failed read, write or Stop reports, the bitmap files with padded rows, the mask files, slices beyond
// the secondary series, and the pane's slice.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "overlay_fake_source.h"
#include "registration/model/overlay_display.h"
#include "test_support.h"

namespace {

using overlay_testing::FakeSource;
using overlay_testing::MakeSetup;
using testing_support::ReadBytes;
using testing_support::TempDir;

std::vector<int32_t> Numbers(int32_t from, int32_t to, int32_t step = 1) {
  std::vector<int32_t> out;
  for (int32_t t = from; t < to; t += step) out.push_back(t);
  return out;
}

TEST(OverlayCompose, RangeOfARequestFollowsTheSeries) {
  struct Case {
    int32_t first, end, step;
    std::vector<int32_t> slices;
  };
  // The series starts at 10 with 6 images: 10..15, or 10, 12, .. 20 with step 2.
  const Case cases[] = {
      {12, 15, 1, {12, 13, 14}},
      {3, 4, 1, {10}},               // one number outside: the first slice
      {25, 26, 1, {10}},
      {14, 12, 1, Numbers(14, 16)},  // an end before the start: to the series' end
      {12, 99, 1, Numbers(12, 16)},
      {11, 99, 2, Numbers(10, 22, 2)},  // aligned down to the step grid, stepping by the step
      {15, 16, 2, {14}},
  };
  for (const Case& c : cases) {
    FakeSource doc;
    doc.primary.iSeqStep = c.step;
    std::string reason;
    EXPECT_EQ(ComposeOverlayImages(doc, reason, MakeSetup(1, 6, 4), c.first, c.end, {}), 1) << reason;
    EXPECT_EQ(doc.PrimarySlicesRead(), c.slices) << c.first << ".." << c.end << " step " << c.step;
  }
}

TEST(OverlayCompose, RefusalsBeforeAnySlice) {
  struct Case {
    const char* what;
    void (*spoil)(FakeSource&, OverlaySetup&);
    const char* reason;
  };
  const Case cases[] = {
      {"no overlay mode", [](FakeSource& d, OverlaySetup&) { d.overlay = false; },
       "\nSecondary mode is not initialized! "},
      {"empty record", [](FakeSource& d, OverlaySetup&) { d.primary.iTotalSeq = 0; },
       "\nSomething is wrong with the datasets: no proper dataset info! "},
      {"three bytes", [](FakeSource&, OverlaySetup& o) { o.PrimaryBytes = 3; }, "Primary image has 3 bytes per pixel! "},
      {"no secondary", [](FakeSource&, OverlaySetup& o) { o.NrSecondary = 0; },
       "\nThe overlay set-up names no usable images. "},
  };
  for (const Case& c : cases) {
    FakeSource doc;
    OverlaySetup o = MakeSetup(2, 6, 4);
    c.spoil(doc, o);
    std::string reason = "old text";
    EXPECT_EQ(ComposeOverlayImages(doc, reason, o, 10, 11, {}), 0) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
    EXPECT_TRUE(doc.reads.empty()) << c.what;
  }
}

// Without primary the secondaries' record governs.
TEST(OverlayCompose, WithoutPrimaryTheSecondaryRecordGoverns) {
  FakeSource doc;
  doc.primary.iTotalSeq = 0;
  doc.secondary.iFirstSeq = 11;
  OverlaySetup o = MakeSetup(2, 6, 4);
  o.PrimaryBytes = 0;
  std::string reason;
  EXPECT_EQ(ComposeOverlayImages(doc, reason, o, 0, 99, {}), 1) << reason;
  EXPECT_TRUE(doc.PrimarySlicesRead().empty());
  EXPECT_EQ(doc.reads.size(), 2u * 2u * 5u - 2u) << "two frames per secondary, one on the last slice";
}

TEST(OverlayCompose, ProgressWindowForMoreThanFiveSlicesAndStop) {
  FakeSource doc;
  std::string reason;
  EXPECT_EQ(ComposeOverlayImages(doc, reason, MakeSetup(1, 6, 4), 10, 15, {}), 1);
  EXPECT_EQ(doc.progressOpened, 0) << "five slices";
  EXPECT_EQ(ComposeOverlayImages(doc, reason, MakeSetup(1, 6, 4), 10, 16, {}), 1);
  EXPECT_EQ(doc.progressOpened, 1) << "six slices";

  FakeSource stopped;
  stopped.stopAtPump = 3;
  EXPECT_EQ(ComposeOverlayImages(stopped, reason, MakeSetup(1, 6, 4), 10, 16, {}), 0);
  EXPECT_EQ(reason, "\nUser interruption. ");
  EXPECT_EQ(stopped.PrimarySlicesRead(), Numbers(10, 12)) << "stopped before the third slice";
}

TEST(OverlayCompose, AFailedReadEndsTheRunWithItsReason) {
  FakeSource doc;
  doc.failing.insert("/data/scan_g2_0013.bmp");
  std::string reason;
  EXPECT_EQ(ComposeOverlayImages(doc, reason, MakeSetup(2, 6, 4), 10, 16, {}), 0);
  EXPECT_EQ(reason, "\nFailed to read /data/scan_g2_0013.bmp. \nPossible reason: " +
                        std::string(IoErrorText(kErrInvalidFile)));
  EXPECT_EQ(doc.PrimarySlicesRead(), Numbers(10, 13));
}

// Slices whose position falls before or after the secondary series are composed from the primary alone
// (grey), the others show colour.
TEST(OverlayCompose, SlicesOutsideTheSecondariesShowThePrimaryAlone) {
  FakeSource doc;
  OverlaySetup o = MakeSetup(1, 6, 4);
  o.ShiftZ = 2.0f;  // primary t shows secondary t - 2: 10 and 11 lie before 10
  o.SecondaryCount = 3;  // 10..12: primary 15 lies after them
  std::vector<uint8_t> rgb(18 * 4);
  for (int32_t t = 10; t < 16; ++t) {
    std::string reason;
    ASSERT_EQ(ComposeOverlayImages(doc, reason, o, t, t + 1, {rgb.data(), 18, {}, false, {}}), 1) << reason;
    bool grey = true;
    for (size_t k = 0; k < rgb.size(); k += 3) grey = grey && rgb[k] == rgb[k + 1] && rgb[k] == rgb[k + 2];
    EXPECT_EQ(grey, t < 12 || t > 14) << t;
  }
}

struct FileRun {
  TempDir dir;
  FakeSource doc;
};

// Files: 24-bit bitmaps with rows padded to 4 bytes, a failed write in the middle is reported while the
// later slices are still written.
TEST(OverlayCompose, BitmapFilesPadRowsAndAFailedWriteIsReported) {
  FileRun run;
  std::filesystem::create_directory(run.dir.File("overlaid_0012.bmp"));  // not writable as a file
  std::string reason;
  EXPECT_EQ(ComposeOverlayImages(run.doc, reason, MakeSetup(3, 101, 5), 10, 16,
                                 {nullptr, 0, run.dir.File("overlaid_0010.bmp"), false, {}}),
            0);
  EXPECT_NE(reason.find("\nFailed to write overlaidimage at slice 12 into:\n  " + run.dir.File("overlaid_0012.bmp")),
            std::string::npos)
      << reason;
  for (int32_t t : {10, 11, 13, 14, 15}) {
    const std::vector<uint8_t> file = ReadBytes(run.dir.File("overlaid_00" + std::to_string(t) + ".bmp"));
    ASSERT_EQ(file.size(), 54u + 304u * 5u) << t;
    uint32_t imageSize, ppm;
    std::memcpy(&imageSize, file.data() + 34, 4);
    std::memcpy(&ppm, file.data() + 38, 4);
    EXPECT_EQ(imageSize, 304u * 5u);
    EXPECT_EQ(ppm, 200000u) << "5 micrometres";
  }
}

TEST(OverlayCompose, MasksOnlyInRegulateAndTheirFailuresCount) {
  FileRun run;
  run.doc.secondaries[0] = run.dir.File("scan_g1_0010.bmp");
  run.doc.secondaries[1] = run.dir.File("missing/scan_g2_0010.bmp");  // its masks cannot be written
  OverlaySetup o = MakeSetup(2, 8, 6);
  std::string reason;
  EXPECT_EQ(ComposeOverlayImages(run.doc, reason, o, 12, 13, {nullptr, 0, {}, true, {}}), 1) << "Overlay: no masks";
  EXPECT_FALSE(std::filesystem::exists(run.dir.File("scan_g1__mask_0012.jpg")));
  o.CombineMode = kCombineRegulate;
  EXPECT_EQ(ComposeOverlayImages(run.doc, reason, o, 12, 13, {nullptr, 0, {}, true, {}}), 0);
  EXPECT_TRUE(std::filesystem::exists(run.dir.File("scan_g1__mask_0012.jpg")));
  EXPECT_NE(reason.find("scan_g2__mask_0012.jpg"), std::string::npos) << reason;
}

TEST(OverlayCompose, MaskNames) {
  EXPECT_EQ(OverlayMaskFileName("/d/scan_g1_0007.bmp", 12, 4), "/d/scan_g1__mask_0012.jpg");
  EXPECT_EQ(OverlayMaskFileName("/d/s_00100.tif", 70000, 5), "/d/s__mask_70000.jpg");
  EXPECT_EQ(OverlayMaskFileName("a.b", 1, 4), "_mask.jpg") << "a short name keeps its place";
}

// The pane gets the set-up's size and pixel size, the legend in the layers' colours, the current slice
// for a negative one, and the composed bitmap rows at its stride.
class FakeView : public OverlayView {
 public:
  bool Ready() const override { return ready; }
  uint8_t* PrepareColourPane(int32_t w, int32_t h, float mmX, float mmY, const std::vector<OverlayLegendLine>& l,
                             size_t& stride) override {
    width = w, height = h, pixelMmX = mmX, pixelMmY = mmY, legend = l;
    stride = BitmapRowBytes24(w);
    bits.assign(stride * size_t(h), 0xAA);
    return bits.data();
  }
  int32_t CurrentSlice() const override { return current; }
  void SetShownSlice(int32_t slice, int32_t, int32_t, float, float) override { shown = slice; }
  std::string LegendText(int32_t i) const override { return "Layer " + std::to_string(i); }

  bool ready = true;
  int32_t current = 13, shown = -1, width = 0, height = 0;
  float pixelMmX = 0, pixelMmY = 0;
  std::vector<OverlayLegendLine> legend;
  std::vector<uint8_t> bits;
};

TEST(OverlayDisplay, ShowsTheCurrentSliceInThePane) {
  FakeSource doc;
  FakeView view;
  std::string reason;
  ASSERT_EQ(ShowOverlaySlice(doc, view, MakeSetup(2, 7, 3), -1, reason), 1) << reason;
  EXPECT_EQ(view.shown, 13);
  EXPECT_EQ(doc.PrimarySlicesRead(), std::vector<int32_t>{13});
  EXPECT_EQ(view.width, 7);
  EXPECT_FLOAT_EQ(view.pixelMmX, 0.005f);
  ASSERT_EQ(view.legend.size(), 2u);
  EXPECT_EQ(view.legend[1].text, "Layer 1");
  EXPECT_EQ(view.legend[1].colour, doc.colours[1]);
  EXPECT_EQ(view.bits[21 + 2], 0) << "the row padding is cleared";

  view.ready = false;
  EXPECT_EQ(ShowOverlaySlice(doc, view, MakeSetup(2, 7, 3), 12, reason), 0);
  EXPECT_NE(reason.find("Display is not properly initialized."), std::string::npos);
  view.ready = true;
  doc.overlay = false;
  reason.clear();
  EXPECT_EQ(ShowOverlaySlice(doc, view, MakeSetup(2, 7, 3), 12, reason), 0);
  EXPECT_EQ(reason, "Image overlapping is not properly initialized.");
}

}  // namespace
