/*
 * Checks how captures of the transaxial, coronal and sagittal panes and an optional annotation are
 * tiled into one 24-bit bottom-up bitmap, framed by 5-pixel borders in the button colour, and how
 * a screen series is planned and asked for. Each capture encodes its tag, row and column in every
 * pixel, so a misplaced or shifted pane shows when its rows are compared. Layouts are checked
 * through the picture size and the pane places, and a run with grown panes checks that the buffer
 * grows with them. One picture is written as a BMP and read back with PIL when Python has it.
 * PlanScreenSave and AskScreenSeries share one input that each case edits.
 */
#include "voi_export/model/screen_composite.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/bmp.h"
#include "test_support.h"

namespace {

// A capture whose every pixel is (b, g, r) = (tag, y, x) and its buffer.
struct Capture {
  // pane.pixels points into this buffer.
  std::vector<uint8_t> pixels;
  PaneCapture pane;
  Capture(int w, int h, uint8_t tag) {
    // Rows are padded to a multiple of 4 bytes as in BMP: width 40 gives 120 bytes, width 25 gives
    // 75 padded to 76.
    const int row = (w * 3 + 3) & ~3;
    pixels.assign(size_t(row) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &pixels[size_t(y) * row + 3 * x];
        // Bytes run b, g, r, so the tag is blue, the row green and the column red; the casts wrap
        // above 255, as in the 400-pixel captures.
        p[0] = tag, p[1] = uint8_t(y), p[2] = uint8_t(x);
      }
    pane.pixels = pixels.data();
    pane.header.biSize = 40, pane.header.biWidth = w, pane.header.biHeight = h;
    pane.header.biPlanes = 1, pane.header.biBitCount = 24, pane.header.biSizeImage = uint32_t(row * h);
    // 3780 pixels per metre is expected to carry over to the composite.
    pane.header.biXPelsPerMeter = 3780;
  }
};

// Stored red first, so IsBorder compares against the reversed byte order of BMP.
const std::array<uint8_t, 3> kButton{0xF0, 0xE0, 0xD0};  // r, g, b

const uint8_t* At(const ScreenComposite& c, int x, int y) {
  // Same 4-byte padding as the captures: 815 pixels are 2445 bytes, padded to 2448.
  const int row = (c.header.biWidth * 3 + 3) & ~3;
  return &c.pixels[size_t(y) * row + 3 * x];
}

// Every pixel of pane `p` as captured, at its place.
::testing::AssertionResult PaneAtItsPlace(const ScreenComposite& c, const Capture& cap, ScreenPane p) {
  // Compares each capture row with composite row place.bottom + y from place.left; rows count from
  // the bottom, as in the bitmap.
  const PanePlace& place = c.places[p];
  if (!place.present) return ::testing::AssertionFailure() << "pane " << p << " missing";
  const int row = (cap.pane.header.biWidth * 3 + 3) & ~3;
  for (int y = 0; y < cap.pane.header.biHeight; ++y)
    if (std::memcmp(At(c, place.left, place.bottom + y), &cap.pixels[size_t(y) * row], 3 * size_t(cap.pane.header.biWidth)))
      return ::testing::AssertionFailure() << "pane " << p << " row " << y;
  return ::testing::AssertionSuccess();
}

bool IsBorder(const ScreenComposite& c, int x, int y) {
  const uint8_t* p = At(c, x, y);
  return p[0] == kButton[2] && p[1] == kButton[1] && p[2] == kButton[0];
}

}  // namespace

// With 400-pixel panes, 5 + 400 + 5 + 400 + 5 = 815 each way, in rows of 2448 bytes. Coronal sits
// above transaxial (bottom 410) and sagittal beside it (left 410), which leaves the upper right to
// the annotation.
TEST(ScreenComposite, ThreePanesAndTheAnnotationMakeAFramedPicture) {
  const Capture tra(400, 400, 1), cor(400, 400, 2), sag(400, 400, 3), note(400, 400, 4);
  ScreenComposite c;
  ASSERT_TRUE(ComposeScreen({&tra.pane, &cor.pane, &sag.pane, &note.pane}, {true, true, false}, kButton, c));
  EXPECT_EQ(c.header.biWidth, 815);
  EXPECT_EQ(c.header.biHeight, 815);
  EXPECT_EQ(c.header.biSizeImage, 2448u * 815u);
  EXPECT_EQ(c.header.biXPelsPerMeter, 3780);
  EXPECT_TRUE(PaneAtItsPlace(c, tra, kScreenTra));
  EXPECT_TRUE(PaneAtItsPlace(c, sag, kScreenSag));
  EXPECT_TRUE(PaneAtItsPlace(c, cor, kScreenCor));
  EXPECT_TRUE(PaneAtItsPlace(c, note, kScreenAnnotation));
  EXPECT_EQ(c.places[kScreenSag].left, 410);
  EXPECT_EQ(c.places[kScreenCor].bottom, 410);
  // Points in the outer frame and in the gaps between panes, e.g. x 407 lies between the columns 5
  // to 404 and 410 to 814.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {4, 300}, {407, 100}, {814, 814}, {200, 407}, {600, 812}})
    EXPECT_TRUE(IsBorder(c, x, y)) << x << "," << y;

  // The rest runs only when Python with PIL is there.
  PK_REQUIRE_PYTHON("PIL");
  testing_support::TempDir d;
  const std::string path = d.File("shot.bmp");
  int32_t err = 0;
  ASSERT_EQ(WriteBmpFile(path.c_str(), c.pixels.data(), &c.header, nullptr, nullptr, &err), 1);
  // PIL reads top down and in RGB, so row 5 from the bottom is row 809, and a capture's origin
  // reads as (0, 0, tag).
  const auto r = testing_support::RunPython(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
assert im.size == (815, 815), im.size
assert im.getpixel((0, 0)) == (0xF0, 0xE0, 0xD0), im.getpixel((0, 0))
# The transaxial pane's bottom-left pixel (x 0, y 0 of the capture) lies 5 pixels in from the bottom left.
assert im.getpixel((5, 809)) == (0, 0, 1), im.getpixel((5, 809))
assert im.getpixel((410, 814 - 410)) == (0, 0, 4), im.getpixel((410, 404))
)",
                                            {path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(ScreenComposite, LayoutsPlaceEveryPaneInsideThePicture) {
  // Unequal pane sizes show which pane sets each column and band.
  const Capture tra(40, 30, 1), cor(40, 20, 2), sag(25, 30, 3), note(30, 30, 4);
  struct Case {
    const char* name;
    ScreenLayout layout;
    bool annotation;
    int width, height;
  };
  // Transaxial alone is 5 + 40 + 5 by 5 + 30 + 5. With the sagittal column and the annotation
  // above, it is 5 + 40 + 5 + 25 + 5 = 80 wide and 5 + 30 + 5 + 30 + 5 = 75 high.
  const Case cases[] = {
      {"transaxial only", {false, false, false}, false, 50, 40},
      {"coronal hidden, annotation above", {false, true, false}, true, 80, 75},
      {"sagittal hidden, annotation beside", {true, false, false}, true, 85, 65},
      {"alternative, coronal below", {true, true, true}, true, 85, 75},
      {"alternative, coronal hidden, annotation below", {false, true, true}, true, 80, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenComposite out;
    // The annotation is passed only in the cases that use it; a null stands for no capture.
    ASSERT_TRUE(ComposeScreen({&tra.pane, &cor.pane, &sag.pane, c.annotation ? &note.pane : nullptr}, c.layout,
                              kButton, out));
    EXPECT_EQ(out.header.biWidth, c.width);
    EXPECT_EQ(out.header.biHeight, c.height);
    EXPECT_TRUE(PaneAtItsPlace(out, tra, kScreenTra));
    if (c.layout.corShown) EXPECT_TRUE(PaneAtItsPlace(out, cor, kScreenCor));
    if (c.layout.sagShown) EXPECT_TRUE(PaneAtItsPlace(out, sag, kScreenSag));
    if (c.annotation) EXPECT_TRUE(PaneAtItsPlace(out, note, kScreenAnnotation));
  }
  // In the alternative layout without the coronal pane, the annotation takes the lower band.
  ScreenComposite out;
  // The transaxial pane starts at 40 = 5 + 30 + 5, above the 30-high annotation.
  ComposeScreen({&tra.pane, nullptr, &sag.pane, &note.pane}, {false, true, true}, kButton, out);
  EXPECT_EQ(out.places[kScreenAnnotation].bottom, 5);
  EXPECT_EQ(out.places[kScreenTra].bottom, 40);
}

// A pane larger than its band, or one that grows while a series runs, widens its band or column and the
// buffer grows with it.
TEST(ScreenComposite, PanesResizedDuringASeriesStillFit) {
  const Capture tra(40, 30, 1), cor(40, 20, 2), sag(25, 30, 3);
  ScreenComposite c;
  ASSERT_TRUE(ComposeScreen({&tra.pane, &cor.pane, &sag.pane, nullptr}, {true, true, false}, kButton, c));
  // 65 rows: transaxial 30 and coronal 20 between three borders.
  EXPECT_EQ(c.header.biHeight, 5 + 30 + 5 + 20 + 5);
  const Capture tallSag(60, 90, 3), wideCor(120, 20, 2);
  // The same composite is reused: the 90-high sagittal and the 120-wide coronal set the new column
  // and band, and pixels must hold at least biSizeImage.
  ASSERT_TRUE(ComposeScreen({&tra.pane, &wideCor.pane, &tallSag.pane, nullptr}, {true, true, false}, kButton, c));
  EXPECT_EQ(c.header.biWidth, 5 + 120 + 5 + 60 + 5);
  EXPECT_EQ(c.header.biHeight, 5 + 90 + 5 + 20 + 5);
  EXPECT_GE(c.pixels.size(), size_t(c.header.biSizeImage));
  EXPECT_TRUE(PaneAtItsPlace(c, tallSag, kScreenSag));
  EXPECT_TRUE(PaneAtItsPlace(c, wideCor, kScreenCor));
  // A needed pane without a capture skips the picture.
  EXPECT_FALSE(ComposeScreen({&tra.pane, nullptr, &sag.pane, nullptr}, {true, true, false}, kButton, c));
}

// Counts come from the shared input: a Y series spans loadedHeight 130, X spans loadedWidth 120,
// bins span loadedBins 4, and Z in 2D spans the 50 found images. In mode 3 a series starts at the
// VOI origin, 8 for Y and 50 for Z; loadedBins above 1 adds T2 from bin 2 to the suffix.
TEST(ScreenSeries, QuestionsAndNamesOfEachAxis) {
  ScreenSeriesInput in;
  in.mode = 2, in.corShown = true, in.sagShown = true;
  in.x = 11, in.y = 22, in.s = 33, in.bin = 2;
  in.loadedWidth = 120, in.loadedHeight = 130, in.loadedSlices = 200;
  in.voiOrigin[0] = 7, in.voiOrigin[1] = 8, in.voiOrigin[2] = 50;
  in.first = 0, in.step = 1;
  in.found = 50, in.lowest = 10, in.highest = 59, in.sequence2D = 12;
  struct Case {
    const char* name;
    int mode, axis, loadedBins;
    bool series;
    const char *suffix, *title;
    int count, start;
  };
  const Case cases[] = {
      {"single 3D", 2, 0, 1, false, "_X11Y22Z33", "Save current image display as shown", 1, 0},
      {"single with bins", 2, 0, 3, false, "_T2X11Y22Z33", "Save current image display as shown", 1, 0},
      {"single 2D", 1, 0, 1, false, "_Scr", "Save current image display as shown", 1, 0},
      {"Y in a VOI", 3, 1, 1, true, "_X11Z33_", "Save screen images changing along Y axis: 8 - 138", 130, 8},
      {"Y with bins", 2, 1, 3, true, "_T2X11Z33_", "Save screen images changing along Y axis: 0 - 130", 130, 0},
      {"X", 2, 2, 1, true, "_Y22Z33_", "Save screen images changing along X axis: 0 - 120", 120, 0},
      {"bins in 2D", 1, 3, 4, true, "_Z12_", "Save screen images changing through different bins: 0 - 4", 4, 0},
      {"bins in 3D", 2, 3, 4, true, "_X11Y22Z33_", "Save screen images changing through different bins: 0 - 4", 4, 0},
      {"Z in 2D", 1, 0, 1, true, "_Scr_", "Save screen images changing along Z axis: 10 - 59", 50, 0},
      {"Z", 2, 0, 1, true, "_Scr_", "Save screen images changing along Z axis: iStartIndex - 200", 200, 0},
      {"Z in a VOI", 3, 0, 1, true, "_Scr_", "Save screen images changing along Z axis: iStartIndex - 250", 200, 50},
      {"Z in a VOI with bins", 3, 0, 2, true, "_Scr_T2_", "Save screen images changing along Z axis: 50 - 250", 200, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in.mode = c.mode, in.loadedBins = c.loadedBins;
    const ScreenSavePlan p = PlanScreenSave(in, c.axis, c.series);
    EXPECT_EQ(p.suffix, c.suffix);
    EXPECT_EQ(p.title, c.title);
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.start, c.start);
  }

  // Axis corrections before the question.
  in.mode = 2, in.corShown = false, in.axis = 1;
  // With the coronal pane hidden, a Y request falls back to axis 0, and the question starts with
  // the Z cine wording.
  ScreenQuestion q = AskScreenSeries(in);
  EXPECT_TRUE(q.ask);
  EXPECT_EQ(q.axis, 0);
  EXPECT_EQ(q.text.rfind("The current animation option is to cine through transaxial(X-Y) image slices along Z-axis."
                         "\nDo you want to save a series of screen images? ",
                         0),
            0u);
  // In 2D an X request also falls back to axis 0.
  in.mode = 1, in.axis = 2;  // a 2D series steps through the images
  EXPECT_EQ(AskScreenSeries(in).axis, 0);
  // A bins request with one dataset bin falls back too.
  in.axis = 3, in.datasetBins = 1;
  EXPECT_EQ(AskScreenSeries(in).axis, 0);
  // Dataset type 5, and then mode 5, each mean no question at all.
  in.datasetType = 5;
  EXPECT_FALSE(AskScreenSeries(in).ask);
  in.datasetType = 20, in.mode = 5;
  EXPECT_FALSE(AskScreenSeries(in).ask);
}
