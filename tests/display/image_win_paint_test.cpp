// What an image pane paints, read back from the picture it renders: cross-hair colours and shapes for
// every pane type and kind, the frame, the marker, the overlay text, the bands of fit mode, the
// information pane with its scale bar, and the capture.
#include <QImage>
#include <gtest/gtest.h>

#include <string>

#include "dataset/annotation_block.h"
#include "display/image_win_ex.h"
#include "display/model/scale_bar.h"
#include "pane_test_support.h"

namespace {

// The bitmap's value 100 through the grey palette.
QRgb Grey() {
  // Built once, on first use, from a 1 x 1 pane filled with 100 and read through its colour table,
  // so expectations follow the palette instead of assuming that 100 maps to (100, 100, 100).
  static const QRgb grey = [] {
  CImageWinEx pane;
  pane_test::FillBitmap(pane, 1, 1, 100);
  const RgbQuad q = pane.Model().dib.ColorTable()[100];
  return qRgb(q.red, q.green, q.blue);
  }();
  return grey;
}
const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255);

using pane_test::Pixel;
using pane_test::Rendered;

// A 40 x 30 bitmap shown 2:1 in an 80 x 60 pane, cross-hair at image pixel (10, 20).
struct CrossHairPane {
  CImageWinEx pane;
  IPoint c;  // the cross-hair's pane point
  // The image's rectangle in pane coordinates; c comes from ImageToPane, so at 2:1 image x 10
  // lands on pane x 20.
  IRect r;
  explicit CrossHairPane(int type, int kind) {
    pane.resize(80, 60);
    pane_test::FillBitmap(pane, 40, 30, 100);
    pane.Model().SetClientSize(ISize{80, 60});
    pane.Model().iPaneType = type;
    pane.Model().iCrossHairKind = kind;
    pane.Model().ptCrossHair = IPoint{10, 20};
    pane.Model().ImageToPane(IPoint{10, 20}, &c);
    pane.Model().GetImageRect(&r);
  }
};


}  // namespace

TEST(PanePainting, CrossHairColoursPerPaneType) {
  struct Case {
    int type;
    QRgb horizontal, vertical, frame;
  };
  const Case cases[] = {{kPaneXY, kGreen, kBlue, kRed},  {kPaneInfo, kGreen, kBlue, kRed},
                        {kPaneXZ, kRed, kBlue, kGreen},  {kPaneSide, kRed, kBlue, kGreen},
                        {kPaneZY, kGreen, kRed, kBlue}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    CrossHairPane p(k.type, 1);
    p.pane.Model().bAlwaysFramed = 1;
    const QImage image = Rendered(p.pane);
    // Samples 7 pixels from the cross-hair's centre on each line so the crossing point does not
    // decide the colour, and an interior pixel away from both lines and the frame shows that the
    // image stays grey.
    EXPECT_EQ(Pixel(image, p.c.x + 7, p.c.y), k.horizontal);
    EXPECT_EQ(Pixel(image, p.c.x, p.c.y + 7), k.vertical);
    EXPECT_EQ(Pixel(image, p.r.left, p.r.top + 5), k.frame);
    EXPECT_EQ(Pixel(image, p.r.right - 1, p.r.top + 5), k.frame);
    EXPECT_EQ(Pixel(image, p.r.left + 5, p.r.bottom - 1), k.frame);
    EXPECT_EQ(Pixel(image, p.r.left + 5, p.r.top + 5), Grey());
  }
}

TEST(PanePainting, CrossHairShapesPerKind) {
  // Where along the cross-hair's row the horizontal line is drawn (true) or not, per kind.
  struct Case {
    int kind;
    std::vector<std::pair<int, bool>> columns;  // x offset from the pane's left edge, drawn
  };
  CrossHairPane probe(kPaneXY, 1);
  const int x = probe.c.x;  // 20
  // Kind 1 draws the whole row, kind 2 only within 3 pixels of x, kinds 20 and 19 only up to
  // column 9 and from column 70, kind 10 leaves x through x + 9 undrawn, and kinds 0 and 7 draw
  // nothing; drawn means exactly green.
  const std::vector<Case> cases = {
      {1, {{0, true}, {x - 10, true}, {79, true}}},
      {3, {{0, true}, {x + 30, true}}},
      {2, {{x - 3, true}, {x + 3, true}, {x - 4, false}, {x + 4, false}, {0, false}}},
      {20, {{0, true}, {9, true}, {10, false}, {70, true}, {69, false}}},
      {10, {{0, true}, {9, true}, {x, false}, {x + 9, false}, {x + 10, true}, {79, true}}},
      {19, {{9, true}, {10, false}, {69, false}, {70, true}}},
      {0, {{0, false}, {x + 10, false}}},
      {7, {{0, false}, {x + 10, false}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("kind " + std::to_string(k.kind));
    CrossHairPane p(kPaneXY, k.kind);
    const QImage image = Rendered(p.pane);
    for (const auto& [column, drawn] : k.columns)
      EXPECT_EQ(Pixel(image, column, p.c.y) == kGreen, drawn) << "column " << column;
  }
}

TEST(PanePainting, FrameOnlyWhenHighlightedOrFramedAndNeverForKinds0And3) {
  struct Case {
    int kind;
    bool highlighted, framed;
    bool frame;
    int width;
  };
  // Highlighting gives red in the image's first two columns and framing alone only in the first;
  // the third column is never red, and kinds 0 and 3 get no frame either way.
  const Case cases[] = {{1, false, false, false, 0}, {1, true, false, true, 3}, {1, false, true, true, 1},
                        {0, true, true, false, 0},   {3, true, true, false, 0}, {2, true, false, true, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.kind) + " " + std::to_string(k.highlighted) + std::to_string(k.framed));
    CrossHairPane p(kPaneXY, k.kind);
    p.pane.Model().bHighlighted = k.highlighted;
    p.pane.Model().bAlwaysFramed = k.framed;
    const QImage image = Rendered(p.pane);
    EXPECT_EQ(Pixel(image, p.r.left, 5) == kRed, k.frame);
    EXPECT_EQ(Pixel(image, p.r.left + 1, 5) == kRed, k.width == 3);
    EXPECT_EQ(Pixel(image, p.r.left + 2, 5) == kRed, false);
  }
  // The cross-hair outside the image: no lines and no frame.
  CrossHairPane outside(kPaneXY, 1);
  outside.pane.Model().bHighlighted = 1;
  // An x equal to the image width of 40 puts the cross-hair just outside the image, so even when
  // highlighted the left edge keeps the grey.
  outside.pane.Model().ptCrossHair = IPoint{40, 5};
  const QImage image = Rendered(outside.pane);
  EXPECT_EQ(Pixel(image, 0, 5), Grey());
}

TEST(PanePainting, MarkerKeepsOnlyGreenOutsideTheBand) {
  CrossHairPane p(kPaneXY, 0);
  p.pane.Model().SetMarkerRect(true, 0, 40, 10, 20, 1);
  const QImage image = Rendered(p.pane);
  auto row = [&](int imageRow) {
    IPoint q;
    p.pane.Model().ImageToPane(IPoint{5, imageRow}, &q);
    return Pixel(image, q.x, q.y);
  };
  // Rows outside 10..20 keep only their green channel, while rows 10, 15 and 20 keep the full
  // grey, so both ends of the band count as inside.
  EXPECT_EQ(row(25), qRgb(0, qGreen(Grey()), 0));
  EXPECT_EQ(row(5), qRgb(0, qGreen(Grey()), 0));
  EXPECT_EQ(row(15), Grey());
  EXPECT_EQ(row(10), Grey());
  EXPECT_EQ(row(20), Grey());

  CrossHairPane outside(kPaneXY, 0);
  outside.pane.Model().SetMarkerRect(true, 0, 40, 10, 30, 1);  // bottom row = image height
  const QImage untouched = Rendered(outside.pane);
  // With the bottom row at the image height nothing is marked at all, and the sampled rows down
  // the left edge stay grey.
  for (int y = 0; y < 60; y += 7) EXPECT_EQ(Pixel(untouched, 3, y), Grey()) << y;
}

TEST(PanePainting, OverlayLinesAtTop30AndTop46) {
  CImageWinEx pane;
  pane.resize(160, 120);
  pane_test::FillBitmap(pane, 40, 30, 0);
  pane.Model().iCrossHairKind = 0;
  pane.Model().InitOverlayText(3);
  pane.Model().SetOverlayText(0, 0xFFFFFF, "AAAA");
  pane.Model().SetOverlayText(1, 0xFFFFFF, "");
  pane.Model().SetOverlayText(2, 0xFFFFFF, "BBBB");
  pane.Model().bOverlayOn = 1;
  const QImage image = Rendered(pane);
  // lit looks only at columns 120..159; the final check shows nothing is drawn left of column 119,
  // so the text sits at the right.
  auto lit = [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 120; x < 160; ++x)
        if (Pixel(image, x, y) != qRgb(0, 0, 0)) return true;
    return false;
  };
  EXPECT_FALSE(lit(0, 30));
  // AAAA shows within rows 30..37 and BBBB within rows 46..53, with nothing lit above row 30 or
  // from row 56 down.
  EXPECT_TRUE(lit(30, 38));
  EXPECT_TRUE(lit(46, 54));
  EXPECT_FALSE(lit(56, 120));
  EXPECT_FALSE([&] {
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 119; ++x)
        if (Pixel(image, x, y) != qRgb(0, 0, 0)) return true;
    return false;
  }());
}

TEST(PanePainting, FitModeBandsKeepTheWindowColour) {
  CImageWinEx pane;
  pane.resize(300, 300);
  pane_test::FillBitmap(pane, 200, 100, 100);
  pane.Model().bFitImage = 1;
  pane.Model().iCrossHairKind = 0;
  const QImage image = Rendered(pane);
  const QRgb window = pane.palette().color(QPalette::Base).rgb();
  // The 200 x 100 bitmap scaled to the 300-pixel width grows 1.5 times to 300 x 150, centred with
  // (300 - 150) / 2 = 75 rows above it, so image rows span 75..224 and the bands outside keep the
  // palette's Base colour.
  EXPECT_EQ(Pixel(image, 150, 74), window);
  EXPECT_EQ(Pixel(image, 150, 75), Grey());
  EXPECT_EQ(Pixel(image, 150, 224), Grey());
  EXPECT_EQ(Pixel(image, 150, 225), window);
}

TEST(PanePainting, InformationPaneFallsBackToAnImagePane) {
  AnnotationBlock block;
  // With paneOn at 0, the information pane paints its bitmap like an image pane; with no bitmap,
  // the window's Base colour shows.
  block.paneOn = 0;
  CrossHairPane p(kPaneInfo, 0);
  p.pane.Model().SetAnnotation(&block);
  EXPECT_EQ(Pixel(Rendered(p.pane), 10, 10), Grey());
  CImageWinEx empty;
  empty.resize(50, 40);
  empty.Model().iPaneType = kPaneInfo;
  empty.Model().SetAnnotation(&block);
  EXPECT_EQ(Pixel(Rendered(empty), 10, 10), empty.palette().color(QPalette::Base).rgb());
}

TEST(PanePainting, InformationPaneScaleBarHasTheComputedLength) {
  AnnotationBlock block;
  block.paneOn = 1;
  block.datasetText = "Object";
  CImageWinEx pane;
  pane.resize(300, 100);
  pane.Model().iPaneType = kPaneInfo;
  pane.Model().SetAnnotation(&block);
  // The block is held by pointer, so setting the scale bar after SetAnnotation still reaches the
  // render.
  block.scaleBar[0] = 1.0f;
  block.scaleBar[1] = 10.0f;
  const QImage image = Rendered(pane);
  const QRgb text = qRgb(192, 192, 192);
  const int baseline = 99 - 5;
  int first = -1, last = -1;
  for (int x = 0; x < 300; ++x)
    if (Pixel(image, x, baseline) == text) {
      if (first < 0) first = x;
      last = x;
    }
  const ScaleBar bar = ComputeScaleBar(10.0, 1.0, 100);
  EXPECT_EQ(last - first, bar.pixels);
  // The bar is centred between 5-pixel margins; if it were 100 pixels long, first = 5 + (299 - 5 -
  // 100 - 5) / 2 = 5 + 94 = 99.
  EXPECT_EQ(first, 5 + (299 - 5 - bar.pixels - 5) / 2);
}

TEST(PanePainting, ElevenPixelInformationPanePaintsWithoutABar) {
  AnnotationBlock block;
  block.paneOn = 1;
  CImageWinEx pane;
  pane.resize(11, 80);
  pane.Model().iPaneType = kPaneInfo;
  pane.Model().SetAnnotation(&block);
  block.scaleBar[0] = 1.0f;
  block.scaleBar[1] = 10.0f;
  const QImage image = Rendered(pane);
  const QRgb text = qRgb(192, 192, 192);
  // At eleven pixels wide, no pixel on the bar's baseline, 5 above the bottom row 79, has the text
  // colour.
  for (int x = 0; x < 11; ++x) EXPECT_NE(Pixel(image, x, 79 - 5), text);
}

TEST(PanePainting, CaptureHoldsTheRenderedPaneUnlessTooLarge) {
  CrossHairPane p(kPaneXY, 1);
  ASSERT_TRUE(p.pane.CaptureDisplay());
  const BitmapInfoHeader& h = p.pane.Model().captureHeader;
  EXPECT_EQ(h.biWidth, 80);
  EXPECT_EQ(h.biHeight, 60);
  EXPECT_EQ(h.biBitCount, 24);
  // Bottom-up BGR: the cross-hair's row holds green at the left edge.
  const uint32_t rowBytes = (80 * 3 + 3) & ~3u;
  const uint8_t* row = p.pane.Model().pCapturePixels.get() + size_t(59 - p.c.y) * rowBytes;
  // Bytes run blue, green, red, so 0, 255, 0 is the cross-hair's green at x 0.
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[1], 255);
  EXPECT_EQ(row[2], 0);
  CImageWinEx huge;
  huge.resize(CImageWinEx::kMaxCaptureSide + 1, 10);
  EXPECT_FALSE(huge.CaptureDisplay());
}

TEST(PanePainting, ZoomedPaneConvertsOnlyTheExposedPart) {
  // 2000 pixels at 5000 %: a 100,000-pixel pane; the exposed 64 x 64 corner shows the right pixels.
  CImageWinEx pane;
  pane.resize(100000, 64);
  pane.Model().dib.Create(ISize{2000, 2}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  const uint32_t rowBytes = pane.Model().dib.GetRowBytes();
  for (int x = 0; x < 2000; ++x)
    pane.Model().dib.Pixels()[x] = pane.Model().dib.Pixels()[rowBytes + x] = uint8_t(x % 251);
  const RgbQuad* table = pane.Model().dib.ColorTable();
  pane.Model().iCrossHairKind = 0;
  QImage part(64, 64, QImage::Format_RGB32);
  pane.Render(part, QRect(50000, 0, 64, 64));
  // At 5000 % each image column covers 50 pane columns, so pane x 50000 is image column 1000; the
  // values x % 251 make neighbouring columns differ.
  const int column = 50000 / 50;  // 1000
  EXPECT_EQ(qRed(part.pixel(0, 10)), table[column % 251].red);
  EXPECT_EQ(qRed(part.pixel(49, 10)), table[column % 251].red);
  // Columns 0..49 of the part still show image column 1000, and column 50 is the first of image
  // column 1001.
  EXPECT_EQ(qRed(part.pixel(50, 10)), table[(column + 1) % 251].red);
}
