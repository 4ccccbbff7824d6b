// The annotation as painted, read back from the rendered pane: the image pane's bar with its colour bar
// and scale bar, the information pane's colour bar, legend, scale bar and two columns.
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

#include "dataset/annotation_block.h"
#include "display/image_win_ex.h"
#include "display/model/annotation_layout.h"
#include "display/model/scale_bar.h"
#include "drawn_text.h"
#include "pane_test_support.h"
#include "ui/color_scale.h"
#include "ui/color_scale_2d.h"

using pane_test::Pixel;
using pane_test::Rendered;

namespace {

const QRgb kText = qRgb(192, 192, 192), kBack = qRgb(128, 128, 128);

// The single-image pane, 300 x 200, showing a grey bitmap 1:1 with the 2D bar at the bottom.
struct BarPane {
  CImageWinEx pane;
  CColorScale scale;
  AnnotationBlock block;
  BarPane() {
    pane.resize(300, 200);
    pane_test::FillBitmap(pane, 300, 200, 100);
    block.on2D = 1;
    block.colorBarOption = 1;  // the whole bar with labels
    block.colourBar = &scale;
    block.scaleBar[0] = 10.0f;
    block.scaleBar[1] = 1.0f;
    pane.Model().SetAnnotation(&block);
  }
  AnnotationBarGeometry Geometry() {
    return PlaceAnnotationBar(block, IRect{0, 0, 300, 200}, block.position2D != 0, true);
  }
};

// The columns of `row` from x0 to x1 (exclusive) hold values that only grow, from dark to bright.
void ExpectRamp(const QImage& image, int x0, int x1, int row) {
  int previous = -1;
  for (int x = x0; x < x1; ++x) {
    const int v = qGreen(image.pixel(x, row));
    EXPECT_GE(v, previous) << x;
    previous = v;
  }
  EXPECT_LT(qGreen(image.pixel(x0, row)), 12);
  EXPECT_GT(qGreen(image.pixel(x1 - 1, row)), 243);
}

// The run of `colour` on `row` that ends at x1 (inclusive), scanning left; its length in pixels - 1.
int RunEndingAt(const QImage& image, int x1, int row, QRgb colour) {
  int x = x1;
  while (x > 0 && Pixel(image, x - 1, row) == colour) --x;
  return x1 - x;
}

// The font sizes a row of the annotation may be drawn at: the block's, down to the smallest.
std::vector<int> SizesFrom(int size) {
  std::vector<int> sizes;
  for (int s = size; s >= kSmallestAnnotationFont; --s) sizes.push_back(s);
  return sizes;
}

QRect ToRect(const IRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Finds each text drawn whole in `area`, all at one size, left to right and apart; returns that size.
int ExpectWholeInOrder(const QImage& image, const QRect& area, const std::vector<std::string>& texts, int font) {
  int size = 0, end = area.left() - 1;
  for (const std::string& text : texts) {
    const testing_support::DrawnText drawn =
        testing_support::FindDrawnText(image, area, QString::fromStdString(text), QFont(QStringLiteral("Arial")),
                                       size ? std::vector<int>{size} : SizesFrom(font), kText, kBack);
    EXPECT_TRUE(drawn.found) << "\"" << text << "\" is not drawn whole";
    if (!drawn.found) return 0;
    size = drawn.pixelSize;
    EXPECT_GT(drawn.ink.left(), end) << text << " runs into the text before it";
    end = drawn.ink.right();
  }
  EXPECT_LE(end, area.right());
  return size;
}

}  // namespace

TEST(AnnotationPainting, ImagePaneBarWithColourBarAndScaleBar) {
  BarPane p;
  const AnnotationBarGeometry g = p.Geometry();
  const QImage image = Rendered(p.pane);
  // The band is filled with the background colour, to the image's edge and over the label line.
  EXPECT_EQ(Pixel(image, 200, g.band.top + 2), kBack);
  EXPECT_EQ(Pixel(image, 200, 199), kBack);
  EXPECT_EQ(Pixel(image, 290, g.fill.top + 1), kBack);
  EXPECT_EQ(Pixel(image, 200, g.fill.top - 1), Pixel(image, 0, 0));  // the image above it
  // The colour bar: a ramp inside its text-coloured outline.
  const int mid = (g.colourBar.top + g.colourBar.bottom) / 2;
  EXPECT_EQ(Pixel(image, g.colourBar.left, mid), kText);
  EXPECT_EQ(Pixel(image, g.colourBar.right - 1, mid), kText);
  EXPECT_EQ(Pixel(image, 50, g.colourBar.top), kText);
  ExpectRamp(image, g.colourBar.left + 1, g.colourBar.right - 1, mid);
  // The scale bar ends 5 pixels from the band's right end and is as long as the algorithm says.
  const int base = g.band.bottom - 3, x1 = g.band.right - 5;
  EXPECT_EQ(Pixel(image, x1, base), kText);
  EXPECT_NE(Pixel(image, x1 + 1, base), kText);
  EXPECT_EQ(RunEndingAt(image, x1, base, kText), ComputeScaleBar(10.0, 1.0, 100).pixels);
  EXPECT_EQ(Pixel(image, x1, base - 9), kText);  // the end tick, 10 pixels
}

TEST(AnnotationPainting, ImagePaneBarSwitches) {
  BarPane p;
  const AnnotationBarGeometry g = p.Geometry();
  const QRgb image = Pixel(Rendered(p.pane), 150, 50);
  // A transparent bar leaves the image under it.
  p.block.transparent = 1;
  EXPECT_EQ(Pixel(Rendered(p.pane), 200, g.band.top + 2), image);
  // Without the scale-bar switch no bar is drawn; a colour bar that keeps its range is not drawn.
  p.block.transparent = 0;
  p.block.scaleBarOn = 0;
  p.scale.bKeepRange = 1;
  const QImage plain = Rendered(p.pane);
  EXPECT_EQ(Pixel(plain, g.band.right - 5, g.band.bottom - 3), kBack);
  EXPECT_EQ(Pixel(plain, g.band.left + 5, g.band.top + 10), kBack);
  // At the top when the position says so; nothing at all with the switch off.
  p.scale.bKeepRange = 0;
  p.block.position2D = 1;
  EXPECT_EQ(Pixel(Rendered(p.pane), 200, 2), kBack);
  p.block.on2D = 0;
  EXPECT_EQ(Pixel(Rendered(p.pane), 200, 2), image);
}

TEST(AnnotationPainting, InformationPaneColourBarAndScaleBarShareTheBottom) {
  CImageWinEx pane;
  CColorScale scale;
  AnnotationBlock block;
  block.paneOn = 1;
  block.colorBarOption = 3;
  block.colourBar = &scale;
  block.scaleBar[0] = 7.0f;
  block.scaleBar[1] = 1.0f;
  pane.resize(500, 300);
  pane.Model().iPaneType = kPaneInfo;
  pane.Model().SetAnnotation(&block);
  const InfoPaneBars bars = PlanInfoPaneBars(block, 0, 0, 499, 299, true);
  ASSERT_TRUE(bars.colourBar && bars.scaleBar && !bars.colourMovedUp);
  const QImage image = Rendered(pane);
  EXPECT_EQ(Pixel(image, 2, 2), kBack);
  const QRgb grey = qRgb(0x80, 0x80, 0x80);
  EXPECT_EQ(Pixel(image, 5, bars.y + 8), grey);
  EXPECT_EQ(Pixel(image, 4 + bars.colourWidth, bars.y + 8), grey);
  EXPECT_EQ(Pixel(image, 50, bars.y + 16), grey);
  ExpectRamp(image, 6, 4 + bars.colourWidth, bars.y + 8);
  const PlacedScaleBar placed = PlaceInfoScaleBar(7.0, 1.0, bars.scaleTarget, bars.scaleX0, 499);
  ASSERT_TRUE(placed.placed);
  const int x1 = placed.x0 + placed.bar.pixels;
  EXPECT_EQ(RunEndingAt(image, x1, 299 - 5, kText), placed.bar.pixels);
  EXPECT_GT(placed.x0, 5 + bars.colourWidth);
}

TEST(AnnotationPainting, InformationPaneLegendAndTwoColumns) {
  CImageWinEx pane;
  CColorScale2D legend;
  legend.dibPalTar.Create(ISize{4, 4}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  legend.SetBlendMode(0, 0.5f, 2.0f, true, false);
  RegistrationDisplayRecord record{2, 1, "reference"};
  AnnotationBlock block;
  block.paneOn = 1;
  block.colorBarOption = 2;
  block.colourBar = &legend;
  block.registrationDisplay = &record;
  pane.resize(400, 600);
  pane.Model().iPaneType = kPaneInfo;
  pane.Model().SetAnnotation(&block);
  const InfoPaneBars bars = PlanInfoPaneBars(block, 0, 0, 399, 599, true);
  ASSERT_TRUE(bars.legend);
  const IRect& sq = bars.legendSquare;
  const QImage image = Rendered(pane);
  // The legend's corners: black where both ramps start, white where their sum saturates.
  EXPECT_LE(qRed(image.pixel(sq.left, sq.bottom - 1)), 4);
  EXPECT_LE(qBlue(image.pixel(sq.left, sq.bottom - 1)), 4);
  EXPECT_EQ(Pixel(image, sq.right - 1, sq.top), qRgb(255, 255, 255));
  EXPECT_EQ(Pixel(image, sq.left - 2, sq.top + 5), kBack);
  // The column headers: text in the target column and, right of the middle, in the reference column.
  int left = 0, right = 0;
  for (int y = 5; y < 25; ++y)
    for (int x = 0; x < 400; ++x)
      if (Pixel(image, x, y) != kBack) ++(x < 200 ? left : right);
  EXPECT_GT(left, 20);
  EXPECT_GT(right, 20);
}

// Long range texts ("0.377 1/mm", "12107 HU") under the image pane's colour bar and over the information
// pane's, in the default font and the largest the settings allow, in panes wide and narrow: each is
// drawn whole, apart from its neighbours, in the block's font wherever the line has room for it.
TEST(AnnotationPainting, RangeTextsAndLabelsAreDrawnWhole) {
  struct Case {
    const char* what;
    bool info;
    int width;
    int font;
    bool top;
    const char* low;
    const char* high;
    bool room;  // the line holds both in the block's font
  };
  const Case cases[] = {
      {"2D bar", false, 300, 13, false, "-0.031", "0.377 1/mm", true},
      {"2D bar at the top, HU", false, 300, 13, true, "-1000", "12107 HU", true},
      {"2D bar, largest font", false, 300, 27, false, "-0.031", "0.377 1/mm", true},
      {"2D bar, largest font, HU", false, 300, 27, false, "-1000", "12107 HU", true},
      {"information pane", true, 500, 13, false, "-0.031", "0.377 1/mm", true},
      {"information pane, largest font", true, 500, 27, false, "-0.031", "0.377 1/mm", true},
      {"narrow information pane (a third of the bar is 33 pixels)", true, 230, 13, false, "-0.031", "0.377 1/mm",
       true},
      {"narrow information pane, HU", true, 230, 13, false, "-1000", "12107 HU", true},
      {"colour bar moved up, largest font", true, 180, 27, false, "-0.031", "0.377 1/mm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImageWinEx pane;
    CColorScale scale;
    LOGFONT font;
    font.lfHeight = -c.font;
    std::strcpy(font.lfFaceName, "Arial");
    AnnotationBlock block;
    block.font = &font;
    block.colorBarOption = 1;
    block.colourBar = &scale;
    block.scaleBar[0] = 10.0f;
    block.scaleBar[1] = 1.0f;
    block.rangeTexts = {c.low, c.high, "", ""};
    pane.resize(c.width, 300);
    if (c.info) {
      block.paneOn = 1;
      pane.Model().iPaneType = kPaneInfo;
    } else {
      block.on2D = 1;
      block.position2D = c.top ? 1 : 0;
      pane_test::FillBitmap(pane, c.width, 300, 100);
    }
    pane.Model().SetAnnotation(&block);
    const QImage image = Rendered(pane);
    const ScaleBar bar = ComputeScaleBar(10, 1, c.font < 22 ? 100 : 200);
    if (!c.info) {
      const AnnotationBarGeometry g = PlaceAnnotationBar(block, IRect{0, 0, c.width, 300}, c.top, true);
      const QRect labels(g.labelLine.left, g.labelLine.top, g.band.right - 5 - g.labelLine.left,
                         g.labelLine.bottom - g.labelLine.top);
      EXPECT_EQ(ExpectWholeInOrder(image, labels, {c.low, c.high}, c.font), c.font);
      EXPECT_EQ(ExpectWholeInOrder(image, ToRect(g.band), {bar.label}, c.font), c.font);
      continue;
    }
    const InfoPaneBars bars = PlanInfoPaneBars(block, 0, 0, c.width - 1, 299, true);
    const QRect line(5, bars.y - AnnotationLineStep(block), c.width - 9, AnnotationLineStep(block));
    std::vector<std::string> row = {c.low, c.high};
    if (!bars.colourMovedUp) row.push_back(PlaceInfoScaleBar(10, 1, bars.scaleTarget, bars.scaleX0, c.width - 1).bar.label);
    const int size = ExpectWholeInOrder(image, line, row, c.font);
    if (c.room) EXPECT_EQ(size, c.font);
  }
}

// A pane too narrow for both texts at the smallest font shows the one that does not fit cut with an
// ellipsis, never as a shorter number.
TEST(AnnotationPainting, RangeTextsTooLongForTheirLineShowTheyAreCut) {
  CImageWinEx pane;
  CColorScale scale;
  AnnotationBlock block;
  block.paneOn = 1;
  block.colorBarOption = 1;
  block.colourBar = &scale;
  block.scaleBarOn = 0;
  block.rangeTexts = {"-0.031", "0.377 1/mm", "", ""};
  pane.resize(110, 300);
  pane.Model().iPaneType = kPaneInfo;
  pane.Model().SetAnnotation(&block);
  const QImage image = Rendered(pane);
  const auto find = [&](const char* text) {
    return testing_support::FindDrawnText(image, image.rect(), QString::fromUtf8(text), QFont(QStringLiteral("Arial")),
                                          {kSmallestAnnotationFont}, kText, kBack);
  };
  EXPECT_FALSE(find("0.377 1/mm").found);
  const testing_support::DrawnText low = find("-0.031");
  ASSERT_TRUE(low.found);
  // The high text is drawn as one of its starts and an ellipsis.
  const std::string high = block.rangeTexts[1];
  testing_support::DrawnText cut;
  for (size_t n = high.size() - 1; n > 0 && !cut.found; --n) {
    std::string start = high.substr(0, n);
    while (start.back() == ' ') start.pop_back();
    cut = find((start + kEllipsis).c_str());
  }
  ASSERT_TRUE(cut.found);
  EXPECT_LT(low.ink.right(), cut.ink.left());
  EXPECT_LE(cut.ink.right(), 110 - 5);
}
