// Painting the annotation: the bar of an image pane (colour bar, scale bar, one line of text) and the
// information pane (dataset texts in one or two columns, colour bar or two-dimensional legend, scale
// bar), in the block's font and colours.
#include <cstring>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "dataset/annotation_block.h"
#include "display/image_win_ex.h"
#include "display/model/annotation_layout.h"
#include "display/model/scale_bar.h"
#include "display/pane_lines.h"
#include "ui/color_scale.h"
#include "ui/color_scale_2d.h"
#include "ui/dib_draw.h"

namespace {

QRect ToQRect(const IRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

QColor TextColour(const AnnotationBlock& b) { return QColor(b.textColor[0], b.textColor[1], b.textColor[2]); }
QColor BackColour(const AnnotationBlock& b) { return QColor(b.backColor[0], b.backColor[1], b.backColor[2]); }

QFont AnnotationQFont(const AnnotationBlock& b) {
  const bool named = b.font && b.font->lfFaceName[0] != 0;
  QFont font(named ? QString::fromLocal8Bit(b.font->lfFaceName, int(strnlen(b.font->lfFaceName, sizeof b.font->lfFaceName)))
                   : QStringLiteral("Arial"));
  font.setPixelSize(AnnotationFontHeight(b));
  if (b.font) {
    font.setBold(b.font->lfWeight >= 600);
    font.setItalic(b.font->lfItalic != 0);
    font.setUnderline(b.font->lfUnderline != 0);
    font.setStrikeOut(b.font->lfStrikeOut != 0);
  }
  return font;
}

// The colour bar the annotation may draw: the block's colour bar unless it is the legend or keeps its
// range in force.
const CColorScale* DrawableColourScale(const AnnotationBlock& b) {
  if (!b.colourBar || AnnotationShowsLegend(b)) return nullptr;
  const auto* scale = static_cast<const CColorScale*>(b.colourBar);
  return scale->bKeepRange == 0 ? scale : nullptr;
}

// The bar's bitmap over `box`; for the matched-range options only the columns of its colour-map window.
void DrawColourScale(QPainter& p, const CColorScale& scale, const QRect& box, int32_t option) {
  CDib& dib = const_cast<CDib&>(scale.dibBar);  // drawing windows a shadow only; the bar has none
  IPoint source{0, 0};
  ISize sourceSize{0, 0};
  if (option == 0 || option == 2) {
    const int32_t low = std::clamp(dib.WindowLow(), 0, 255), high = std::clamp(dib.WindowHigh(), 0, 255);
    if (low < high) {
      source.x = low;
      sourceSize.cx = high - low + 1;
    }
  }
  DrawDib(dib, p, {box.left(), box.top()}, {box.width(), box.height()}, source, sourceSize);
}

void DrawText(QPainter& p, const QRect& box, int flags, const std::string& text) {
  if (!text.empty()) p.drawText(box, flags | Qt::TextSingleLine, QString::fromStdString(text));
}

// The row's texts, each drawn whole where the layout places it, in the annotation's font or in the
// smaller size the row needed. Widths are measured on the device painted on.
PlacedRow DrawRow(QPainter& p, const AnnotationBlock& b, const TextRow& row) {
  QFont font = AnnotationQFont(b);
  const auto width = [&](const std::string& text, int32_t size) {
    font.setPixelSize(size);
    const QFontMetricsF metrics(font, p.device());
    const QString s = QString::fromStdString(text);
    // Some glyphs reach past the advance (italics): the text takes what it inks.
    return int32_t(std::ceil(std::max(metrics.horizontalAdvance(s), metrics.boundingRect(s).right())));
  };
  const PlacedRow placed = PlaceRow(row, AnnotationFontHeight(b), width);
  font.setPixelSize(placed.pixelSize);
  p.save();
  p.setFont(font);
  for (const PlacedText& t : placed.texts)
    if (!t.text.empty())
      p.drawText(QRect(t.left, row.top, t.width, row.height),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                 QString::fromStdString(t.text));
  p.restore();
  return placed;
}

// A scale bar of n pixels from x0 with its baseline at `base`: end ticks `tick` pixels high and, for
// bars longer than 119 pixels, quarter ticks of `quarter` (`middle` at the half).
void DrawScaleBarLines(QPainter& p, int32_t x0, int32_t n, int32_t base, int32_t tick, int32_t quarter,
                       int32_t middle, const QColor& c) {
  HLine(p, x0, x0 + n + 1, base, c);
  VLine(p, x0, base - tick, base + 1, c);
  VLine(p, x0 + n, base - tick, base + 1, c);
  if (n <= 119) return;
  for (int q = 1; q <= 3; ++q) VLine(p, x0 + n * q / 4, base - (q == 2 ? middle : quarter), base, c);
}

}  // namespace

void CImageWinEx::PaintAnnotationBar(QPainter& p, const IRect& r) {
  if (!model_.pAnnotation) return;
  const AnnotationBlock& b = *model_.pAnnotation;
  const AnnotationBarPlan plan = PlanAnnotationBar(b, model_.iPaneType, model_.bAnnotationBar);
  if (!plan.shown) return;
  const CColorScale* scale = DrawableColourScale(b);
  const bool colourBar = b.colorBarOn && scale && !(b.registrationDisplay && b.registrationDisplay->flag);
  const AnnotationBarGeometry g = PlaceAnnotationBar(b, r, plan.top, colourBar);
  const QColor text = TextColour(b);
  if (!b.transparent) p.fillRect(ToQRect(g.fill), BackColour(b));
  p.setFont(AnnotationQFont(b));
  p.setPen(text);
  if (colourBar) {
    const QRect box = ToQRect(g.colourBar);
    DrawColourScale(p, *scale, box, b.colorBarOption);
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(0, 0, -1, -1));
    if (b.colorBarOption == 0 || b.colorBarOption == 1) DrawRow(p, b, AnnotationBarRangeRow(b, g));
  }
  int32_t textRight = g.band.right - 5;
  const float pixelSize = b.scaleBar[0], zoom = b.scaleBar[1];
  if (b.scaleBarOn && zoom > 1e-6f && pixelSize > 1e-6f) {
    const ScaleBar bar = ComputeScaleBar(pixelSize, zoom, g.scaleTarget);
    if (bar.pixels > 0) {
      const int32_t x1 = g.band.right - 5, x0 = x1 - bar.pixels, base = g.band.bottom - 3;
      DrawScaleBarLines(p, x0, bar.pixels, base, 10, 2, 4, text);
      const PlacedText label = DrawRow(p, b, AnnotationBarScaleRow(g, x0, bar.pixels, base, bar.label)).texts[0];
      // The bar's text ends before the scale bar and its label.
      textRight = label.text.empty() ? x0 - 25 : std::min(x0 - 25, label.left - 5);
    }
  }
  const std::string line = AnnotationBarText(b, plan.level);
  if (textRight > g.textX) {
    p.save();
    p.setClipRect(QRect(g.textX, g.band.top, textRight - g.textX, g.band.bottom - g.band.top), Qt::IntersectClip);
    DrawText(p, QRect(g.textX, g.band.top, 100000, g.band.bottom - g.band.top), Qt::AlignLeft | Qt::AlignVCenter,
             line);
    p.restore();
  }
}

void CImageWinEx::PaintInfoPane(QPainter& p) {
  const AnnotationBlock& b = *model_.pAnnotation;
  const int32_t left = 0, top = 0, right = width() - 1, bottom = height() - 1;
  const bool legendMode = AnnotationShowsLegend(b);
  const bool usable = legendMode ? b.colourBar != nullptr : DrawableColourScale(b) != nullptr;
  const InfoPaneBars bars = PlanInfoPaneBars(b, left, top, right, bottom, usable);
  const PlacedScaleBar scale = bars.scaleBar ? PlaceInfoScaleBar(b.scaleBar[0], b.scaleBar[1], bars.scaleTarget,
                                                                 bars.scaleX0, right)
                                             : PlacedScaleBar{};
  p.fillRect(rect(), BackColour(b));
  p.setFont(AnnotationQFont(b));
  p.setPen(TextColour(b));
  if (bars.colourBar && legendMode)
    PaintInfoLegend(p, bars);
  else if (bars.colourBar)
    PaintInfoColourBar(p, bars);
  if (scale.placed) PaintInfoScaleBar(p, scale);
  for (const TextRow& row : InfoPaneLabelRows(b, bars, scale, left, right, bottom)) DrawRow(p, b, row);
  PaintInfoText(p, bars.textBottom, AnnotationLineStep(b));
}

void CImageWinEx::PaintInfoColourBar(QPainter& p, const InfoPaneBars& bars) {
  const AnnotationBlock& b = *model_.pAnnotation;
  const int32_t x = 5, c = bars.colourWidth;
  DrawColourScale(p, *DrawableColourScale(b), QRect(x, bars.y, c, 16), b.colorBarOption);
  p.save();
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(x, bars.y, c, 17).adjusted(0, 0, -1, -1));
  p.restore();
}

void CImageWinEx::PaintInfoLegend(QPainter& p, const InfoPaneBars& bars) {
  const IRect& sq = bars.legendSquare;
  const int32_t s = sq.right - sq.left;
  if (s <= 0) return;
  auto& legend = const_cast<CColorScale2D&>(*static_cast<const CColorScale2D*>(model_.pAnnotation->colourBar));
  DrawDib(legend.dibLegend, p, {sq.left, sq.top}, {s, s}, {0, 0}, {0, 0});
}

void CImageWinEx::PaintInfoScaleBar(QPainter& p, const PlacedScaleBar& placed) {
  const int32_t bottom = height() - 1;
  DrawScaleBarLines(p, placed.x0, placed.bar.pixels, bottom - 5, 16, int32_t(0.2 * 16), int32_t(0.4 * 16),
                    TextColour(*model_.pAnnotation));
}

void CImageWinEx::PaintInfoText(QPainter& p, int32_t textBottom, int32_t L) {
  const AnnotationBlock& b = *model_.pAnnotation;
  const int32_t left = 0, right = width() - 1, middle = (left + right) / 2;
  const bool two = AnnotationTwoDatasets(b);
  const int32_t ascent = p.fontMetrics().ascent();
  int32_t y = 5;
  for (const InfoPaneRow& row : InfoPaneLines(b)) {
    if (y + L >= textBottom) return;
    // In two columns each text keeps to its own column.
    const QRect columns[2] = {QRect(left + 5, y, (two ? middle : right - 5) - left - 5, L),
                              QRect(middle + 1, y, right - 5 - middle, L)};
    for (int i = 0; i < (two ? 2 : 1); ++i) {
      if (row[size_t(i)].empty()) continue;
      p.save();
      p.setClipRect(columns[i], Qt::IntersectClip);
      p.drawText(QPoint(columns[i].left(), y + ascent), QString::fromStdString(row[size_t(i)]));
      p.restore();
    }
    y += L + 6;
  }
}
