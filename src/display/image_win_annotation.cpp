// Painting the annotation: the bar of an image pane (colour bar, scale bar, one line of text) and the
// information pane (dataset texts in one or two columns, colour bar or two-dimensional legend, scale
// bar), in the block's font and colours.
#include <cstring>
#include <QFont>
#include <QPainter>
#include <algorithm>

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

// Two range labels under a colour bar: the low one left-aligned in `lowBox`, the high one right-aligned
// in `highBox`.
void DrawRangeLabels(QPainter& p, const AnnotationBlock& b, const QRect& lowBox, const QRect& highBox) {
  DrawText(p, lowBox, Qt::AlignLeft | Qt::AlignVCenter, b.rangeTexts[0]);
  DrawText(p, highBox, Qt::AlignRight | Qt::AlignVCenter, b.rangeTexts[1]);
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
    if (b.colorBarOption == 0 || b.colorBarOption == 1) {
      const QRect line = ToQRect(g.labelLine);
      DrawRangeLabels(p, b, QRect(line.left(), line.top(), 45, line.height()),
                      QRect(line.left() + 50, line.top(), 50, line.height()));
    }
  }
  int32_t textRight = g.band.right - 5;
  const float pixelSize = b.scaleBar[0], zoom = b.scaleBar[1];
  if (b.scaleBarOn && zoom > 1e-6f && pixelSize > 1e-6f) {
    const ScaleBar bar = ComputeScaleBar(pixelSize, zoom, g.scaleTarget);
    if (bar.pixels > 0) {
      const int32_t x1 = g.band.right - 5, x0 = x1 - bar.pixels, base = g.band.bottom - 3;
      DrawScaleBarLines(p, x0, bar.pixels, base, 10, 2, 4, text);
      DrawText(p, QRect(x0 - 20, g.band.top, bar.pixels + 40, base - 2 - g.band.top), Qt::AlignCenter, bar.label);
      textRight = x0 - 25;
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
  const int32_t L = AnnotationLineStep(b);
  const bool legendMode = AnnotationShowsLegend(b);
  const bool usable = legendMode ? b.colourBar != nullptr : DrawableColourScale(b) != nullptr;
  const InfoPaneBars bars = PlanInfoPaneBars(b, left, top, right, bottom, usable);
  const QColor text = TextColour(b);
  p.fillRect(rect(), BackColour(b));
  p.setFont(AnnotationQFont(b));
  p.setPen(text);
  if (bars.colourBar && legendMode)
    PaintInfoLegend(p, bars, L);
  else if (bars.colourBar)
    PaintInfoColourBar(p, bars, L);
  if (bars.scaleBar) PaintInfoScaleBar(p, bars, L);
  PaintInfoText(p, bars.textBottom, L);
}

void CImageWinEx::PaintInfoColourBar(QPainter& p, const InfoPaneBars& bars, int32_t L) {
  const AnnotationBlock& b = *model_.pAnnotation;
  const int32_t x = 5, c = bars.colourWidth;
  DrawColourScale(p, *DrawableColourScale(b), QRect(x, bars.y, c, 16), b.colorBarOption);
  p.save();
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRect(x, bars.y, c, 17).adjusted(0, 0, -1, -1));
  p.restore();
  if (b.colorBarOption == 0 || b.colorBarOption == 1) {
    const int32_t split = c / 3 - 5;
    DrawRangeLabels(p, b, QRect(x, bars.y - L, split, L), QRect(x + split + 5, bars.y - L, c - split - 5, L));
  }
}

void CImageWinEx::PaintInfoLegend(QPainter& p, const InfoPaneBars& bars, int32_t L) {
  const IRect& sq = bars.legendSquare;
  const int32_t s = sq.right - sq.left;
  if (s <= 0) return;
  const AnnotationBlock& b = *model_.pAnnotation;
  auto& legend = const_cast<CColorScale2D&>(*static_cast<const CColorScale2D*>(b.colourBar));
  DrawDib(legend.dibLegend, p, {sq.left, sq.top}, {s, s}, {0, 0}, {0, 0});
  if (b.colorBarOption != 0 && b.colorBarOption != 1) return;
  const int32_t labelLeft = 0, labelWidth = sq.left - 2 - labelLeft;
  const int flags = Qt::AlignRight | Qt::AlignVCenter;
  DrawText(p, QRect(labelLeft, sq.top, labelWidth, L), flags, b.rangeTexts[2]);
  DrawText(p, QRect(labelLeft, sq.top + s / 2 - L / 2, labelWidth, L), flags, "Tar");
  DrawText(p, QRect(labelLeft, sq.bottom - L, labelWidth, L), flags, b.rangeTexts[3]);
  DrawText(p, QRect(sq.left, sq.bottom, s, L), Qt::AlignLeft | Qt::AlignVCenter, b.rangeTexts[0]);
  // Centred on the square's middle as in a 16-pixel box there, but wide enough for the word.
  DrawText(p, QRect(sq.left + s / 2 - 8 - 20, sq.bottom, 16 + 40, L), Qt::AlignCenter, "Ref");
  DrawText(p, QRect(sq.left, sq.bottom, s, L), Qt::AlignRight | Qt::AlignVCenter, b.rangeTexts[1]);
}

void CImageWinEx::PaintInfoScaleBar(QPainter& p, const InfoPaneBars& bars, int32_t L) {
  const AnnotationBlock& b = *model_.pAnnotation;
  const int32_t right = width() - 1, bottom = height() - 1;
  const PlacedScaleBar placed = PlaceInfoScaleBar(b.scaleBar[0], b.scaleBar[1], bars.scaleTarget, bars.scaleX0, right);
  if (!placed.placed) return;
  const int32_t x0 = placed.x0, n = placed.bar.pixels;
  DrawScaleBarLines(p, x0, n, bottom - 5, 16, int32_t(0.2 * 16), int32_t(0.4 * 16), TextColour(b));
  const bool sharesRow = bars.colourBar && !bars.colourMovedUp;
  const QRect label = sharesRow ? QRect(x0 + 5, bars.y - L, n - 10, L) : QRect(x0 + 5, bottom - 5 - L, n - 10, L - 5);
  DrawText(p, label, Qt::AlignCenter, placed.bar.label);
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
