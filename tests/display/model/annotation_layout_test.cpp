// The annotation's texts and places: which pane carries the bar, the bar's text at each level, the
// information pane's lines in one and two columns, and how its bottom is shared by the bars.
#include <gtest/gtest.h>

#include <cstring>

#include "dataset/acquisition_record.h"
#include "dataset/annotation_block.h"
#include "display/model/annotation_layout.h"
#include "display/model/image_layer.h"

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
