// The annotation's texts and places: which pane carries the bar, the bar's text at each level, the
// information pane's lines in one and two columns, and how its bottom is shared by the bars.
#include <gtest/gtest.h>

#include <cstring>

#include "dataset/acquisition_record.h"
#include "dataset/annotation_block.h"
#include "display/model/annotation_layout.h"
#include "display/model/image_layer.h"
#include "platform/utf8_text.h"

namespace {

AcquisitionRecord Record(const char* scanner, uint8_t parts) {
  AcquisitionRecord r;
  std::memset(&r, 0, sizeof r);
  std::strcpy(r.scannerLabel, scanner);
  std::strcpy(r.barcode, "B-17");
  std::strcpy(r.scanDescription, "bone");
  std::strcpy(r.acquisitionTime, "01 Mar 2026 10:00");
  std::strcpy(r.scanDuration, "0h:20m");
  std::strcpy(r.filter, "Al 0.5mm ");
  r.connectedScans = parts;
  r.sourceVoltage = 59.6f;
  r.sourceCurrent = 166.4f;
  r.imagePixelSize = 0;
  r.scaledImagePixelSize = 12.5f;
  return r;
}

AnnotationBlock AllOn(const AcquisitionRecord* record) {
  AnnotationBlock b;
  b.showManufacturer = b.showScanner = b.showInstitute = b.showOperator = b.showObject = 1;
  b.showAcquisition = b.showAcquisitionTime = b.showAcquisitionStart = 1;
  b.datasetText = "tooth";
  b.instituteName = "Lab";
  b.operatorName = "Ann";
  b.acquisition = record;
  return b;
}

}  // namespace

TEST(AnnotationBar, WhichPaneCarriesItAndWhere) {
  struct Case {
    int32_t on2D, onViews, whichView, paneType, annotationBar;
    bool shown, top;
  };
  const Case cases[] = {
      {1, 0, 0, kPaneXY, 0, true, false},   // the single-image pane
      {1, 0, 0, kPaneXZ, 0, false, false},  // 2D switch only for type 0
      {1, 0, 0, kPaneXY, 1, false, false},  // an orthogonal pane is not the 2D pane
      {0, 1, 1, kPaneXZ, 1, true, false},   // COR at the bottom
      {0, 1, 4, kPaneXZ, 1, true, true},    // COR at the top
      {0, 1, 5, kPaneZY, 1, true, true},
      {0, 1, 4, kPaneZY, 1, false, false},  // another view
      {0, 1, 3, kPaneXY, 0, false, false},  // not an orthogonal pane
  };
  for (const Case& c : cases) {
    AnnotationBlock b;
    b.on2D = c.on2D;
    b.onViews = c.onViews;
    b.whichView = c.whichView;
    b.position2D = 0;
    b.level2D = 1;
    b.viewsLevel = 2;
    const AnnotationBarPlan plan = PlanAnnotationBar(b, c.paneType, c.annotationBar);
    EXPECT_EQ(plan.shown, c.shown) << c.whichView << " " << c.paneType;
    if (plan.shown) {
      EXPECT_EQ(plan.top, c.top);
      EXPECT_EQ(plan.level, c.on2D ? 1 : 2);
    }
  }
}

TEST(AnnotationBar, BandAndColourBarGeometry) {
  AnnotationBlock b;
  const IRect image{10, 20, 310, 220};
  const AnnotationBarGeometry bottom = PlaceAnnotationBar(b, image, false, true);
  // L = max(20, 13 + 6) = 20: the band is 25 pixels high, 5 above the image's bottom.
  EXPECT_EQ(bottom.band.top, 220 - 30);
  EXPECT_EQ(bottom.band.bottom, 215);
  EXPECT_EQ(bottom.fill.top, 190 - 25);  // the label line above the band
  EXPECT_EQ(bottom.fill.bottom, 220);
  EXPECT_EQ(bottom.colourBar.left, 15);
  EXPECT_EQ(bottom.colourBar.right - bottom.colourBar.left, 100);
  EXPECT_EQ(bottom.colourBar.bottom - bottom.colourBar.top, 20);
  EXPECT_EQ(bottom.textX, 120);
  EXPECT_EQ(bottom.scaleTarget, 100);
  const AnnotationBarGeometry top = PlaceAnnotationBar(b, image, true, false);
  EXPECT_EQ(top.band.top, 25);
  EXPECT_EQ(top.band.bottom, 50);
  EXPECT_EQ(top.fill.top, 20);
  EXPECT_EQ(top.fill.bottom, 50);
  EXPECT_EQ(top.textX, 15);
  LOGFONT big;
  big.lfHeight = -24;
  b.font = &big;
  EXPECT_EQ(PlaceAnnotationBar(b, image, true, false).scaleTarget, 200);
  EXPECT_EQ(PlaceAnnotationBar(b, image, true, false).band.bottom, 20 + 30 + 10);
}

TEST(AnnotationBar, TextAtEachLevel) {
  const AcquisitionRecord record = Record("TARVOLT1272", 3);
  AnnotationBlock b = AllOn(&record);
  EXPECT_EQ(AnnotationBarText(b, 0), "");
  EXPECT_EQ(AnnotationBarText(b, 1), "   Tramok       TARVOLT1272   ");
  EXPECT_EQ(AnnotationBarText(b, 2),
            "   tooth      ID:B-17      Dscp:bone   "
            "   3-part scan. ~01 Mar 2026 10:00.    Duration: ~0h:20m."
            "   60 kV, 166 uA, Al 0.5mm    "
            "   Pixel: 12.5um   "
            "   Tramok       TARVOLT1272   "
            "   Lab      Ann   ");
  // An empty institute leaves the operator alone; two datasets side by side write no bar text.
  b.instituteName.clear();
  b.showManufacturer = b.showScanner = b.showObject = b.showAcquisition = 0;
  b.showAcquisitionTime = b.showAcquisitionStart = 0;
  EXPECT_EQ(AnnotationBarText(b, 2), "   Ann   ");
  RegistrationDisplayRecord pair{2, 0, "ref"};
  b.registrationDisplay = &pair;
  EXPECT_EQ(AnnotationBarText(b, 2), "");
}

TEST(AnnotationText, PixelSizeUnits) {
  struct Case {
    float size;
    const char* bar;
    const char* pane;
  };
  const Case cases[] = {
      {2.5e6f, "   Pixel: 2.500m   ", ", 2.500m"}, {2.5e5f, "   Pixel: 2.5dm   ", ", 2.5dm"},
      {2.5e4f, "   Pixel: 2.5cm   ", ", 2.5cm"},   {2500, "   Pixel: 2.5mm   ", ", 2.5mm"},
      {25, "   Pixel: 25.0um   ", ", 25.0um"},     {2.5f, "   Pixel: 2.50um   ", ", 2.50um"},
      {0.25f, "   Pixel: 250.0nm   ", ", 250.0nm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatAnnotationPixelSize(c.size, true), c.bar);
    EXPECT_EQ(FormatAnnotationPixelSize(c.size, false), c.pane);
  }
}

TEST(InfoPaneText, OneColumnFollowsTheSwitchesAndTheViewBars) {
  const AcquisitionRecord record = Record("TARVOLT1272", 1);
  AnnotationBlock b = AllOn(&record);
  b.remarks[1] = "stained";
  const std::vector<InfoPaneRow> all = InfoPaneLines(b);
  std::vector<std::string> lines;
  for (const InfoPaneRow& row : all) {
    EXPECT_EQ(row[1], "");
    lines.push_back(row[0]);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"tooth   ID:  B-17 Dscp: bone", "At 01 Mar 2026 10:00.  Duration: 0h:20m.",
                                             "Scanned at: 60 kV, 166 uA, Al 0.5mm, 12.5um.",
                                             "Tramok microCT  TARVOLT1272", "Lab  Ann", "stained"}));
  // Bars at level 2 on the image panes carry the object, acquisition and institute; level 1 the scanner.
  b.onViews = 1;
  b.viewsLevel = 2;
  EXPECT_EQ(InfoPaneLines(b), (std::vector<InfoPaneRow>{{"Tramok microCT  TARVOLT1272", ""}, {"stained", ""}}));
  b.viewsLevel = 1;
  EXPECT_EQ(InfoPaneLines(b).size(), 5u);
  EXPECT_EQ(InfoPaneLines(b)[3][0], "Lab  Ann");
}

TEST(InfoPaneText, TwoDatasetsSideBySideAndTheReferenceAlone) {
  const AcquisitionRecord target = Record("TARVOLT1272", 1), reference = Record("TARVOLT1173", 2);
  AnnotationBlock b;
  b.showScanner = b.showObject = 1;
  b.datasetText = "tooth";
  b.acquisition = &target;
  b.referenceAcquisition = &reference;
  b.remarks[0] = "note";
  RegistrationDisplayRecord record{3, 0, "jaw"};
  b.registrationDisplay = &record;
  EXPECT_EQ(InfoPaneLines(b), (std::vector<InfoPaneRow>{{"Target dataset", "Reference dataset"},
                                                        {"tooth   ID:  B-17 Dscp: bone", "jaw   ID:  B-17 Dscp: bone"},
                                                        {"TARVOLT1272", "TARVOLT1173"},
                                                        {"note", ""}}));
  // Kind 1: the reference dataset alone, under the record's name.
  record.kind = 1;
  EXPECT_EQ(InfoPaneLines(b), (std::vector<InfoPaneRow>{{"jaw   ID:  B-17 Dscp: bone", ""}, {"TARVOLT1173", ""},
                                                        {"note", ""}}));
}

TEST(InfoPaneBars, SharingTheBottom) {
  int dummy = 0;
  AnnotationBlock b;
  b.scaleBar[0] = 10;
  b.scaleBar[1] = 1;
  b.colourBar = &dummy;
  // Wide pane: both bars on the bottom row, the colour bar at most 200 pixels.
  InfoPaneBars wide = PlanInfoPaneBars(b, 0, 0, 499, 299, true);
  EXPECT_TRUE(wide.scaleBar && wide.colourBar && !wide.colourMovedUp);
  EXPECT_EQ(wide.y, 299 - 21);
  EXPECT_EQ(wide.scaleTarget, 100);
  EXPECT_EQ(wide.colourWidth, 200);  // 499 - 100 - 15 = 384, limited
  EXPECT_EQ(wide.scaleX0, std::max(11 + 200, 499 - 11 - 150));
  EXPECT_EQ(wide.textBottom, 299 - 21 - 5);
  // Narrow pane: c = 179 - 100 - 15 = 64 < 100, so the colour bar takes the line above.
  InfoPaneBars narrow = PlanInfoPaneBars(b, 0, 0, 179, 299, true);
  EXPECT_TRUE(narrow.colourMovedUp);
  EXPECT_EQ(narrow.y, 299 - 21 - 20 - 5);
  EXPECT_EQ(narrow.colourWidth, 170);
  EXPECT_EQ(narrow.scaleTarget, 136);
  EXPECT_EQ(narrow.scaleX0, 5);
  // Bars on the image panes take both off the information pane; no colour bar without a usable object.
  b.onViews = 1;
  InfoPaneBars none = PlanInfoPaneBars(b, 0, 0, 499, 299, true);
  EXPECT_FALSE(none.scaleBar || none.colourBar);
  EXPECT_EQ(none.textBottom, 294);
  b.onViews = 0;
  EXPECT_FALSE(PlanInfoPaneBars(b, 0, 0, 499, 299, false).colourBar);
  b.scaleBarOn = 0;
  EXPECT_FALSE(PlanInfoPaneBars(b, 0, 0, 499, 299, true).scaleBar);
}

TEST(InfoPaneBars, LegendSquareReplacesTheColourBar) {
  int dummy = 0;
  AnnotationBlock b;
  b.colourBar = &dummy;
  b.onViews = 1;  // the legend shows whatever the three-view setting
  RegistrationDisplayRecord record{2, 1, "ref"};
  b.registrationDisplay = &record;
  const InfoPaneBars bars = PlanInfoPaneBars(b, 0, 0, 299, 599, true);
  ASSERT_TRUE(bars.legend && bars.colourBar);
  EXPECT_EQ(bars.colourWidth, 200);  // no scale bar: W - 10 = 290, at most 200
  // s = min(599 / 3 - 20, 200) = 179 at (min(80, 50) + 10, 599 - 179 - 25).
  EXPECT_EQ(bars.legendSquare.left, 60);
  EXPECT_EQ(bars.legendSquare.top, 599 - 179 - 25);
  EXPECT_EQ(bars.legendSquare.right - bars.legendSquare.left, 179);
  EXPECT_EQ(bars.textBottom, bars.legendSquare.top - 5);
}

namespace {

// A stand-in for the font: every character (an ellipsis too) half the font size wide.
int32_t HalfSizePerCharacter(const std::string& text, int32_t size) {
  return int32_t(platform::CountCharacters(text)) * size / 2;
}

// The shown texts lie inside the row, in their order, the font's gap apart, each as wide as it measures.
void ExpectWholeAndApart(const TextRow& row, const PlacedRow& placed) {
  ASSERT_EQ(placed.texts.size(), row.texts.size());
  const int32_t gap = RowTextGap(placed.pixelSize);
  int32_t end = row.left - gap;
  for (const PlacedText& t : placed.texts) {
    if (t.text.empty()) continue;
    EXPECT_EQ(t.width, HalfSizePerCharacter(t.text, placed.pixelSize)) << t.text;
    EXPECT_GE(t.left, end + gap) << t.text;
    end = t.left + t.width;
  }
  EXPECT_LE(end, row.right);
}

}  // namespace

// The range texts keep their places while there is room, take the free part of the line when there is
// not, then a smaller font, and only in a line too short for both at the smallest font a visible cut.
TEST(AnnotationRows, TextsStayWholeInTheirRow) {
  const std::string ellipsis = kEllipsis;
  struct Case {
    const char* what;
    int32_t left, right, size;
    std::vector<RowText> texts;
    int32_t wantSize;
    std::vector<std::string> wantTexts;  // empty: the texts whole
    std::vector<int32_t> wantLefts;
  };
  const Case cases[] = {
      {"both at their anchors", 0, 200, 13, {{"0.000", 0, RowAnchor::kLeft}, {"0.067 1/mm", 110, RowAnchor::kRight}},
       13, {}, {0, 110 - 65}},
      // 52 pixels right-aligned at 100 reach left over the free part, past where a 50-pixel box began.
      {"the high text reaches left", 0, 100, 13, {{"-1000", 0, RowAnchor::kLeft}, {"12107 HU", 100, RowAnchor::kRight}},
       13, {}, {0, 48}},
      {"the high text moves off the low one into the free line", 0, 300, 20,
       {{"-0.031", 0, RowAnchor::kLeft}, {"0.377 1/mm", 100, RowAnchor::kRight}}, 20, {}, {0, 68}},
      {"a label held in at the row's end moves its neighbour left", 0, 140, 13,
       {{"-1000", 0, RowAnchor::kLeft}, {"12107 HU", 100, RowAnchor::kRight}, {"100 um", 125, RowAnchor::kCentre}},
       13, {}, {0, 44, 101}},
      {"the largest font shrinks until both fit", 0, 160, 27,
       {{"-0.031", 0, RowAnchor::kLeft}, {"0.377 1/mm", 160, RowAnchor::kRight}}, 19, {}, {0, 65}},
      {"too short even at the smallest font: both cut, visibly", 0, 60, 27,
       {{"-0.031", 0, RowAnchor::kLeft}, {"0.377 1/mm", 60, RowAnchor::kRight}}, 13,
       {"-0." + ellipsis, "0.3" + ellipsis}, {0, 34}},
      {"a short text keeps its width, the long one takes the rest", 0, 60, 13,
       {{"0", 0, RowAnchor::kLeft}, {"0.377 1/mm", 60, RowAnchor::kRight}}, 13, {"0", "0.377" + ellipsis},
       {0, 21}},
      {"an empty text takes no room", 0, 100, 13, {{"", 0, RowAnchor::kLeft}, {"12107 HU", 30, RowAnchor::kRight}},
       13, {}, {0, 0}},
      {"no room for even an ellipsis", 0, 5, 13, {{"12107 HU", 5, RowAnchor::kRight}}, 13, {""}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextRow row;
    row.texts = c.texts;
    row.left = c.left;
    row.right = c.right;
    const PlacedRow placed = PlaceRow(row, c.size, HalfSizePerCharacter);
    EXPECT_EQ(placed.pixelSize, c.wantSize);
    ExpectWholeAndApart(row, placed);
    for (size_t i = 0; i < placed.texts.size(); ++i) {
      EXPECT_EQ(placed.texts[i].text, c.wantTexts.empty() ? c.texts[i].text : c.wantTexts[i]);
      EXPECT_EQ(placed.texts[i].left, c.wantLefts[i]) << i;
    }
  }
}

TEST(AnnotationRows, WhereTheRangeTextsAndLabelsGo) {
  int dummy = 0;
  AnnotationBlock b;
  b.rangeTexts = {"lo", "hi", "lo2", "hi2"};
  // The image pane's bar: the labels' line runs from the colour bar to the band's end.
  const AnnotationBarGeometry g = PlaceAnnotationBar(b, IRect{10, 20, 310, 220}, false, true);
  const TextRow bar = AnnotationBarRangeRow(b, g);
  EXPECT_EQ(bar.left, g.colourBar.left);
  EXPECT_EQ(bar.right, g.band.right - 5);
  EXPECT_EQ(bar.top, g.labelLine.top);
  EXPECT_EQ(bar.height, g.labelLine.bottom - g.labelLine.top);
  ASSERT_EQ(bar.texts.size(), 2u);
  EXPECT_EQ(bar.texts[0].anchor, g.colourBar.left);
  EXPECT_EQ(bar.texts[1].anchor, g.colourBar.right);
  EXPECT_EQ(bar.texts[1].kind, RowAnchor::kRight);

  // The information pane, both bars on the bottom row: range texts and scale label share the line.
  b.colourBar = &dummy;
  b.scaleBar[0] = 10;
  b.scaleBar[1] = 1;
  const InfoPaneBars wide = PlanInfoPaneBars(b, 0, 0, 499, 299, true);
  const PlacedScaleBar scale = PlaceInfoScaleBar(10, 1, wide.scaleTarget, wide.scaleX0, 499);
  ASSERT_TRUE(scale.placed && !wide.colourMovedUp);
  std::vector<TextRow> rows = InfoPaneLabelRows(b, wide, scale, 0, 499, 299);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].left, 5);
  EXPECT_EQ(rows[0].right, 495);
  EXPECT_EQ(rows[0].top, wide.y - 20);
  ASSERT_EQ(rows[0].texts.size(), 3u);
  EXPECT_EQ(rows[0].texts[1].anchor, 5 + wide.colourWidth);
  EXPECT_EQ(rows[0].texts[2].text, scale.bar.label);
  EXPECT_EQ(rows[0].texts[2].anchor, scale.x0 + scale.bar.pixels / 2);
  // The colour bar moved up: the scale label has the bottom line to itself.
  const InfoPaneBars narrow = PlanInfoPaneBars(b, 0, 0, 179, 299, true);
  const PlacedScaleBar below = PlaceInfoScaleBar(10, 1, narrow.scaleTarget, narrow.scaleX0, 179);
  rows = InfoPaneLabelRows(b, narrow, below, 0, 179, 299);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].top, narrow.y - 20);
  EXPECT_EQ(rows[1].top, 299 - 5 - 20);
  EXPECT_EQ(rows[1].height, 15);
  // Options without labels leave only the scale label.
  b.colorBarOption = 2;
  rows = InfoPaneLabelRows(b, wide, scale, 0, 499, 299);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].texts.size(), 1u);

  // The legend: the second range and "Tar" right-aligned against the square, the first range and "Ref"
  // under it, that line free across the pane.
  b.colorBarOption = 0;
  b.scaleBarOn = 0;
  RegistrationDisplayRecord record{2, 1, "ref"};
  b.registrationDisplay = &record;
  const InfoPaneBars legend = PlanInfoPaneBars(b, 0, 0, 299, 599, true);
  const IRect& sq = legend.legendSquare;
  rows = InfoPaneLabelRows(b, legend, PlacedScaleBar{}, 0, 299, 599);
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[size_t(i)].right, sq.left - 2);
    EXPECT_EQ(rows[size_t(i)].texts.at(0).kind, RowAnchor::kRight);
  }
  EXPECT_EQ(rows[0].texts[0].text, "lo2");
  EXPECT_EQ(rows[1].texts[0].text, "Tar");
  EXPECT_EQ(rows[2].texts[0].text, "hi2");
  EXPECT_EQ(rows[2].top, sq.bottom - 20);
  EXPECT_EQ(rows[3].top, sq.bottom);
  EXPECT_EQ(rows[3].right, 295);
  ASSERT_EQ(rows[3].texts.size(), 3u);
  EXPECT_EQ(rows[3].texts[0].anchor, sq.left);
  EXPECT_EQ(rows[3].texts[1].anchor, (sq.left + sq.right) / 2);
  EXPECT_EQ(rows[3].texts[2].anchor, sq.right);
}
