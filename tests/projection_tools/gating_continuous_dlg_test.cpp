// The sorting pane over a continuous projection series written by tifffile: a sort that cannot read some
// projections says so, a second sort removes only the earlier sort's files and counts them, and the
// images-per-cycle prompt re-processes the curve at once.
#include <gtest/gtest.h>

#include <filesystem>

#include "gating_dlg_fixture.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "projection_tools/gating/gating_gates.h"
#include "projection_tools/gating_dlg.h"
#include "test_support.h"

namespace {

using platform::FormatC;
using platform::kIdCancel;
using platform::kIdOk;
using testing_support::ReadBytes;

constexpr int32_t kImages = 60;

// "breath%04d.tif": 60 projections of 160 x 120 over 360 degrees, a blob at the centre whose size follows a
// breath of 6 projections; the log marks the series as a continuous list-mode scan.
constexpr const char* kSeriesScript = R"(
import sys, os
import numpy as np, tifffile
out = sys.argv[1]
W, H, N = 160, 120, 60
rng = np.random.default_rng(11)
yy, xx = np.mgrid[0:H, 0:W]
with open(os.path.join(out, 'breath.log'), 'w') as f:
    f.write('[System]\r\nScanner=TARVOLT1172A\r\n[Acquisition]\r\nNumber Of Files=%d\r\nRotation Step (deg)=6.0\r\n'
            'Use 360 Rotation=YES\r\nObject to Source (mm)=100\r\nImage Pixel Size (um)=250\r\nList mode=ON\r\n' % N)
for p in range(N):
    r = 14 + 8 * np.sin(2 * np.pi * p / 6)
    img = (20000 + rng.integers(0, 300, (H, W))).astype(np.uint16)
    img[(xx - 80) ** 2 + (yy - 60) ** 2 <= r * r] = 40000
    tifffile.imwrite(os.path.join(out, 'breath%04d.tif' % p), img)
)";

class GatingContinuousTest : public gating_dlg_fixture::GatingPaneTest {
 protected:
  void SetUp() override {
    OpenSeries(kSeriesScript, "breath0000.tif");
    if (HasFatalFailure() || IsSkipped()) return;
    bool listMode = true;
    ASSERT_TRUE(doc->GatingSuitable(&listMode));
    ASSERT_FALSE(listMode);
    doc->SetRoiShown(true);
    pane.StartSorting(false);
    ASSERT_EQ(pane.iCurveStage, 1);
  }
  void GetCurve() {
    platform::PromptScript quiet;
    pane.OnGetCurve();
    ASSERT_EQ(pane.iCurveStage, 3);
  }
  // "Sort " with 4 gates; the summary it shows.
  std::string Sort() {
    platform::PromptScript script;
    script.AnswerMessage(kIdOk);
    pane.SortListmodeByCurve();
    return script.Asked().size() == 1 ? script.Asked()[0].message.text : std::string("(no summary)");
  }
  std::string Folder() const { return dir.File("sorted/Image-based-lung"); }
  // Whether the sort puts projection p into a gate (a value below 0 is in none).
  bool InAGate(int32_t p) const {
    return GateOfValue(RecordedValue(pane.pNormalizedCurve[size_t(p)]), SortThresholds(pane.pGateDivision)) >= 0;
  }
  int32_t InGates(int32_t first, int32_t last) const {
    int32_t n = 0;
    for (int32_t p = first; p < last; ++p) n += InAGate(p) ? 1 : 0;
    return n;
  }
};

// Projections moved away after "Get Curve": the sort puts the others into their gates and its summary and
// the gates' logs say how many could not be sorted and which.
TEST_F(GatingContinuousTest, ASortThatCannotReadSomeProjectionsSaysSo) {
  GetCurve();
  ASSERT_EQ(pane.NrGate, 4);
  std::filesystem::create_directory(dir.File("away"));
  for (int32_t p = 20; p < 25; ++p)
    std::filesystem::rename(dir.File(FormatC("breath%04d.tif", p)), dir.File(FormatC("away/breath%04d.tif", p)));
  const std::string summary = Sort();
  std::string lines;
  ASSERT_EQ(InGates(20, 25), 5);
  for (int32_t p = 20; p < 25; ++p) lines += "Failed reading file: " + dir.File(FormatC("breath%04d.tif", p)) + ". \n";
  EXPECT_EQ(summary, "Data have been sorted into 4 gates and are saved in folder: " + Folder() +
                         " \nHowever, 5 of 60 projections could not be sorted and are in no gate: \n" + lines);
  int32_t images = 0, named = 0;
  for (int32_t j = 0; j < 4; ++j) {
    for (const platform::FoundFile& f : platform::FindFiles(Folder(), FormatC("breath~#%02d04~????.tif", j)))
      images += f.isFolder ? 0 : 1;
    const std::string log = testing_support::ReadText(Folder() + FormatC("/breath~#%02d04~.log", j));
    const size_t at = log.find("Projections not sorted=");
    if (at != std::string::npos) named += platform::ParseInt32(log.substr(at + 23));
  }
  EXPECT_EQ(images, InGates(0, kImages) - 5);
  EXPECT_EQ(named, 5);
}

// A second sort removes the first one's images and logs, counts them in its summary, and leaves the files
// that only carry a gated name: a TIFF and a text file.
TEST_F(GatingContinuousTest, ASecondSortRemovesOnlyTheEarlierSortsFiles) {
  GetCurve();
  ASSERT_EQ(Sort().rfind("Data have been sorted into 4 gates", 0), 0u);
  const std::string tiff = Folder() + "/breath~#0304~0290.tif", text = Folder() + "/breath~#0304~0291.tif";
  std::filesystem::copy_file(dir.File("breath0001.tif"), tiff);
  testing_support::WriteText(text, "my notes");
  const std::string summary = Sort();
  EXPECT_EQ(summary, "Data have been sorted into 4 gates and are saved in folder: " + Folder() + " " +
                         FormatC("\n%d files of the earlier sort into this folder have been removed.", InGates(0, kImages) + 4));
  EXPECT_EQ(ReadBytes(tiff), ReadBytes(dir.File("breath0001.tif")));
  EXPECT_EQ(testing_support::ReadText(text), "my notes");
}

// "+": a changed number of images per cycle re-processes the curve at once (no file is read again) and
// the normalised curve follows it; for the heart the prompt asks per heart beat; Cancel changes nothing.
TEST_F(GatingContinuousTest, ImagesPerCycleReprocessTheCurveAtOnce) {
  GetCurve();
  const std::vector<float> raw = pane.pRawCurve, before = pane.pNormalizedCurve;
  ASSERT_GE(raw.front(), 1.0f);
  for (int32_t p = 0; p < kImages; ++p) std::filesystem::remove(dir.File(FormatC("breath%04d.tif", p)));
  const auto shown = [](int32_t stored) { return stored < 2 ? 0 : stored; };  // as the prompt shows a value
  const int32_t old = shown(pane.iBreathCycleImages);
  {
    platform::PromptScript script;
    script.AnswerValues(kIdOk, {"12"}).AnswerMessage(kIdOk);
    pane.OnCycleImages();
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[0].values.caption, "Trouble with baseline or normalisation?");
    EXPECT_EQ(script.Asked()[0].values.message, FormatC("Input: roughly how many images per breath(%d)?", old));
    EXPECT_EQ(script.Asked()[1].message.text,
              FormatC("Number of images per cycle will be changed: %d -> 12.  \nRe-processing the curves will occur "
                      "immediately.\nOK?",
                      old));
  }
  EXPECT_EQ(pane.iBreathCycleImages, 12);
  EXPECT_EQ(pane.iCurveStage, 3);
  EXPECT_EQ(pane.pRawCurve, raw);
  EXPECT_NE(pane.pNormalizedCurve, before);  // a wider baseline window
  EXPECT_TRUE(pane.bCurveStage);

  pane.SetGatingRoiType(kRoiHeart, false, true);
  const int32_t heart = pane.iHeartCycleImages;
  ASSERT_NE(heart, 3);
  platform::PromptScript script;
  script.AnswerValues(kIdOk, {"3"}).AnswerMessage(kIdCancel);
  pane.OnCycleImages();
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[0].values.message,
            FormatC("Input: roughly how many images per heart beat(%d)?", shown(heart)));
  EXPECT_EQ(script.Asked()[1].message.text,
            FormatC("Number of images per cycle will be changed: %d -> 3.  \nThis will be valid when "
                    "retreiving/processing the curves.\nOK?",
                    shown(heart)));
  EXPECT_EQ(pane.iHeartCycleImages, heart);
}

}  // namespace
