// What the panes write and where they put it for the document's annotation block: the annotation bar
// of an image pane (which pane carries it, its band, its text) and the information pane's text lines
// and bars. Painting (the pane widget) only draws what these give.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rect_types.h"

struct AnnotationBlock;
struct AcquisitionRecord;

// ---- the block's switches ----

// The font height in pixels (-lfHeight, at least 13; 13 without a font) and the line step.
int32_t AnnotationFontHeight(const AnnotationBlock& block);
int32_t AnnotationLineStep(const AnnotationBlock& block);
// Target and reference side by side: a registration display record of kind 2 or 3.
bool AnnotationTwoDatasets(const AnnotationBlock& block);
// The two-dimensional legend replaces the colour bar: two datasets and the record's flag set.
bool AnnotationShowsLegend(const AnnotationBlock& block);
// The record the texts describe: the shown dataset's, or the reference dataset's when the registration
// display record is of kind 1.
const AcquisitionRecord* AnnotationDescription(const AnnotationBlock& block);
// The pixel size the texts give: the record's image pixel size, its scaled one when that is not positive.
float AnnotationPixelSize(const AcquisitionRecord& record);
// "   Pixel: 1.5um   " on a bar, ", 1.5um" in the information pane (bar = false).
std::string FormatAnnotationPixelSize(float micrometres, bool bar);

// ---- the annotation bar of an image pane ----

struct AnnotationBarPlan {
  bool shown = false;
  bool top = false;   // at the top of the image, else at the bottom
  int32_t level = 0;  // 0 no text, 1 scanner, 2 everything
};
// The single-image pane carries the 2D bar; the orthogonal panes (annotationBar set) the views' bar when
// "Annotation On Which View" names their type.
AnnotationBarPlan PlanAnnotationBar(const AnnotationBlock& block, int32_t paneType, int32_t annotationBar);

struct AnnotationBarGeometry {
  IRect band;              // the bar's band (right and bottom exclusive)
  IRect fill;              // the band reaching to the image edge and, with a colour bar, its label line
  IRect colourBar;         // 100 x L at the band's left, empty without a colour bar
  IRect labelLine;         // the range labels' line next to the colour bar (inside `fill`)
  int32_t textX = 0;       // where the text starts
  int32_t scaleTarget = 0; // scale-bar target length in pixels
};
// For the image rectangle `image` (right and bottom exclusive).
AnnotationBarGeometry PlaceAnnotationBar(const AnnotationBlock& block, const IRect& image, bool top,
                                         bool colourBar);

// The bar's one line of text at `level` (empty in two-dataset mode and at level 0).
std::string AnnotationBarText(const AnnotationBlock& block, int32_t level);

// ---- the information pane ----

// One text line per row: the target column and, in two-dataset mode, the reference column.
using InfoPaneRow = std::array<std::string, 2>;
std::vector<InfoPaneRow> InfoPaneLines(const AnnotationBlock& block);

struct InfoPaneBars {
  bool scaleBar = false;
  bool colourBar = false;   // the colour bar, or the legend when `legend`
  bool legend = false;
  bool colourMovedUp = false;  // the colour bar took the line above the scale bar
  int32_t y = 0;               // top of the bars' row (16 pixels high)
  int32_t colourWidth = 0;     // c
  double scaleTarget = 0;      // a
  int32_t scaleX0 = 0;         // the scale bar's left end before centring
  IRect legendSquare;          // right and bottom exclusive
  int32_t textBottom = 0;      // the text box's bottom
};
// Pane edges as the pane counts them (right = width - 1, bottom = height - 1). `colourBarUsable`: the
// block refers to a colour-bar object that may be drawn (a colour bar with bKeepRange 0, or a legend).
InfoPaneBars PlanInfoPaneBars(const AnnotationBlock& block, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              bool colourBarUsable);
