// What the panes write and where they put it for the document's annotation block: the annotation bar
// of an image pane (which pane carries it, its band, its text) and the information pane's text lines
// and bars. Painting (the pane widget) only draws what these give.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/model/scale_bar.h"
#include "platform/rect_types.h"

struct AnnotationBlock;
struct AcquisitionRecord;

// ---- the block's switches ----

// The smallest font the annotation is drawn in.
constexpr int32_t kSmallestAnnotationFont = 13;
// The font height in pixels (-lfHeight, at least kSmallestAnnotationFont, which is also the height
// without a font) and the line step.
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

// ---- range texts and labels: drawn whole ----
//
// A range text cut at the edge of its box reads as another number ("0.377 1/mm" as "77 1/mm"), so the
// texts under a colour bar, beside the legend and over a scale bar are placed by their measured widths.
// Each stays where the layout anchors it while there is room; a text that does not fit its place takes
// the free part of its line, never a neighbour's place. When the line cannot hold them all, the row is
// drawn in a smaller font (down to kSmallestAnnotationFont), and only when even that does not fit are
// texts shortened, visibly: their start and an ellipsis.

// The room kept between two texts of a row: 5 pixels, more in larger fonts, where it must stay wider
// than the space inside a text such as "0.377 1/mm".
constexpr int32_t RowTextGap(int32_t pixelSize) { return pixelSize * 2 / 5 > 5 ? pixelSize * 2 / 5 : 5; }
constexpr const char* kEllipsis = "\u2026";

enum class RowAnchor { kLeft, kCentre, kRight };
struct RowText {
  std::string text;
  int32_t anchor = 0;  // where the text's left end, middle or right end belongs
  RowAnchor kind = RowAnchor::kLeft;
};
// Texts that share one line, in their order from left to right, and the part of the line they may take.
struct TextRow {
  std::vector<RowText> texts;
  int32_t left = 0, right = 0;  // right exclusive
  int32_t top = 0, height = 0;  // the line's box: the texts are centred in it
};
struct PlacedText {
  std::string text;  // what is drawn: the whole text, or its start and an ellipsis; empty: nothing
  int32_t left = 0, width = 0;
};
struct PlacedRow {
  int32_t pixelSize = 0;          // the font size the row is drawn at
  std::vector<PlacedText> texts;  // one per text of the row, in its order
};
// The drawn width of a text at a font size in pixels.
using TextWidthAt = std::function<int32_t(const std::string& text, int32_t pixelSize)>;

// Places the row's texts at `pixelSize`, or smaller when the row cannot hold them (see above).
PlacedRow PlaceRow(const TextRow& row, int32_t pixelSize, const TextWidthAt& width);

// The image pane's bar: the range labels in the line beside the colour bar (it is free to the band's
// end), and the scale bar's label centred over the bar of `pixels` from x0 (to the band's end, left to
// the bar's text).
TextRow AnnotationBarRangeRow(const AnnotationBlock& block, const AnnotationBarGeometry& g);
TextRow AnnotationBarScaleRow(const AnnotationBarGeometry& g, int32_t x0, int32_t pixels, int32_t base,
                              const std::string& label);

// The information pane's rows (pane edges as for PlanInfoPaneBars): the range texts over the colour bar
// (sharing their line with the scale bar's label when the bars share the row), or the legend's texts and
// labels; the scale bar's label on a line of its own otherwise.
std::vector<TextRow> InfoPaneLabelRows(const AnnotationBlock& block, const InfoPaneBars& bars,
                                       const PlacedScaleBar& scale, int32_t left, int32_t right, int32_t bottom);
