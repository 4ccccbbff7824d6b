// Painting of the curve plot window.
#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>

#include "platform/float_convert.h"
#include "platform/qt/qt_conversions.h"
#include "ui/curve_axis.h"
#include "ui/curve_win.h"
#include "ui/point_font.h"
#include "ui/mem_dc.h"

namespace {

using platform::FloatToInt;
using platform::ToQColor;

constexpr platform::ColorRef kGrey = 0x808080;

// Cosmetic pens stay one pixel wide whatever transform the painter has.
QPen Pen(platform::ColorRef colour, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(ToQColor(colour), 1, style);
  pen.setCosmetic(true);
  return pen;
}

void Line(QPainter& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) { p.drawLine(x0, y0, x1, y1); }

int32_t Width(const IRect& r) { return r.right - r.left; }
int32_t Height(const IRect& r) { return r.bottom - r.top; }

}  // namespace

// Painting goes through the painter that the CMyMemDC supplies; when it supplies none, nothing is
// drawn.
void CCurveWin::paintEvent(QPaintEvent*) {
  QPainter target(this);
  CMyMemDC dc(&target, this);
  if (dc.Painter()) Paint(*dc.Painter());
}

// nFontSize is in tenths, so the default 80 gives an 8-point font.
QFont CCurveWin::LabelFont() const { return PointFont(sFontName, nFontSize / 10.0); }

bool CCurveWin::AnyCurveHasPoints() const {
  return std::any_of(set.aCurves.begin(), set.aCurves.end(), [](const CCurve& c) { return c.HasPoints(); });
}

// Order matters here. The tick layouts may widen the ranges and rescale, so fScale and fOrigin are
// stored after them and the curves are drawn last. This lets hit tests map the pointer with the
// scales that were drawn.
void CCurveWin::Paint(QPainter& p) {
  // rcPlot is refreshed on every paint; LegendRect and the hit test use this value between paints.
  rcPlot = {nMarginLeft, nMarginTop, width() - nMarginRight, height() - nMarginBottom};
  p.fillRect(rect(), palette().color(QPalette::Base));
  if (!AnyCurveHasPoints()) {
    DrawMessage(p);
    return;
  }
  const QRect plot = platform::ToQRect(rcPlot);
  p.fillRect(plot, Qt::white);
  p.setPen(Pen(kGrey));
  p.setBrush(Qt::NoBrush);
  // Shrunk by one so the frame's right and bottom lines fall inside the plot rectangle.
  p.drawRect(plot.adjusted(0, 0, -1, -1));

  float range[4];
  set.GetCurveRange(&range[0], &range[1], &range[2], &range[3]);
  // While gate levels show, the plot keeps every level in view whatever the curve's own values span, and
  // with their band labels a tenth of the span above the top level for the last band's label.
  const int32_t levels = std::clamp(nLevels, 0, kMaxLevels);
  if ((bLevelLines || bLevelLabels) && levels > 0 && !bLogY) {
    const auto [low, high] = std::minmax_element(fLevels.begin(), fLevels.begin() + levels);
    range[2] = std::min(range[2], *low);
    // E.g. levels 10 to 50 over curves spanning 0 to 40, with labels on: y runs from 0 to 50 + (50
    // - 0) / 10 = 55.
    range[3] = std::max(range[3], bLevelLabels ? *high + (*high - range[2]) / 10.0f : *high);
  }
  PlotMapping map{rcPlot, range[0], range[1], range[2], range[3], 1.0, 1.0, bLogY != 0};
  const double yPixels = Height(rcPlot) - 2;
  map.sx = AxisScale(Width(rcPlot) - 1, map.xMax - map.xMin);
  const double yExtent = map.yMax - map.yMin;
  // In log mode the scale spans log(extent + 1) instead of the extent itself.
  map.sy = AxisScale(yPixels, map.logY ? std::log(yExtent + 1.0) : yExtent);
  // A flat, inverted or NaN y range gets scale 1 instead.
  if (!(yExtent > 0.00001)) map.sy = 1.0;

  if (bXTicks) DrawXTicks(p, map);
  // Log plots show a "log" tag instead of Y ticks, so their y range is not re-laid out.
  if (map.logY) {
    p.setPen(Qt::black);
    p.setFont(PointFont("Arial", 8));
    p.drawText(QRect(rcPlot.left, rcPlot.top + 1, 19, 18), Qt::AlignLeft | Qt::AlignTop, "log");
  } else if (bYTicks) {
    DrawYTicks(p, map);
  }
  if (bShowLegend) DrawLegend(p);
  fScaleX = static_cast<float>(map.sx);
  fScaleY = static_cast<float>(map.sy);
  fOriginX = static_cast<float>(map.xMin);
  fOriginY = static_cast<float>(map.yMin);

  for (size_t slot = 0; slot < set.aCurves.size(); ++slot) DrawCurve(p, map, slot);
  DrawRangeMarkers(p);
  DrawGateLevels(p, map);
}

void CCurveWin::DrawMessage(QPainter& p) {
  p.setPen(ToQColor(kGrey));
  p.setFont(PointFont("Arial", 8));
  const QRect box(rcPlot.left, rcPlot.top, std::max(1, Width(rcPlot)), std::max(1, height() - rcPlot.top));
  p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(sMessage));
}

void CCurveWin::DrawXTicks(QPainter& p, PlotMapping& map) {
  const AxisLayout axis = LayoutXAxis(map.xMin, map.xMax, bExactX != 0, nXSubdiv, Width(rcPlot) - 1);
  map.xMin = axis.min;
  map.xMax = axis.max;
  // The layout rounds the range; the scale is updated only for a span above 0.00001.
  if (map.xMax - map.xMin > 0.00001) map.sx = (Width(rcPlot) - 1) / (map.xMax - map.xMin);
  const int32_t row = bXAxisBottom ? rcPlot.bottom - 1 : rcPlot.top;
  const int32_t direction = bXTicksUp ? -1 : 1;
  // With nXSubdiv 5, ticks 0, 10 and 20 are major and labelled, 5 and 15 are medium, and the rest
  // are minor. max(1, ...) makes every tick major when nXSubdiv is 0.
  const int32_t perInterval = std::max(1, 2 * nXSubdiv);
  p.setPen(Pen(kGrey));
  p.setFont(LabelFont());
  for (int32_t j = 0; j <= axis.tickCount; ++j) {
    const int32_t x = FloatToInt<int32_t>(rcPlot.left + j * axis.spacing);
    int32_t length = nXTickMinor;
    if (j % perInterval == 0) {
      length = nXTickMajor;
      // E.g. first 0 and step 2 label tick 20 with 0 + 20 / 10 * 2 = 4.
      const double value = axis.first + static_cast<double>(j) / perInterval * axis.step;
      p.drawText(QRect(x - 20, row, 42, nLabelHeight), Qt::AlignHCenter | Qt::AlignTop,
                 QString::fromStdString(FormatXTickLabel(value)));
    } else if (nXSubdiv > 0 && j % nXSubdiv == 0) {
      length = nXTickMedium;
    }
    Line(p, x, row, x, row + direction * length);
  }
}

void CCurveWin::DrawYTicks(QPainter& p, PlotMapping& map) {
  const double extent = map.yMax - map.yMin;
  const double pixels = Height(rcPlot) - 2;
  const AxisLayout axis = LayoutYAxis(map.yMin, map.yMax, nYSubdiv, pixels);
  map.yMin = axis.min;
  map.yMax = axis.max;
  if (map.yMax - map.yMin > 0.00001) map.sy = pixels / (map.yMax - map.yMin);
  const int32_t column = bYAxisLeft ? rcPlot.left : rcPlot.right - 1;
  const int32_t direction = bYTicksRight ? 1 : -1;
  const int32_t perInterval = std::max(1, 2 * nYSubdiv);
  p.setPen(Pen(kGrey));
  p.setFont(LabelFont());
  const Qt::Alignment align = Qt::AlignVCenter | (bYAxisLeft ? Qt::AlignRight : Qt::AlignHCenter);
  for (int32_t j = 0; j <= axis.tickCount; ++j) {
    const int32_t y = FloatToInt<int32_t>(rcPlot.bottom - 1 - j * axis.spacing);
    int32_t length = nYTickMinor;
    if (j % perInterval == 0) {
      length = nYTickMajor;
      const double value = axis.first + static_cast<double>(j) / perInterval * axis.step;
      // Labels sit in the left margin whichever side the axis is on, right-aligned for a left axis
      // and centred otherwise.
      p.drawText(QRect(0, y - nLabelHeight / 2, std::max(1, rcPlot.left - 1), nLabelHeight), align,
                 QString::fromStdString(FormatYTickLabel(value, extent)));
    } else if (nYSubdiv > 0 && j % nYSubdiv == 0) {
      length = nYTickMedium;
    }
    Line(p, column, y, column + direction * length, y);
  }
}

QRect CCurveWin::LegendRect() const {
  const QFontMetrics metrics(PointFont("Arial", 8));
  int32_t widest = metrics.horizontalAdvance(QString::fromStdString(sLegendTitle));
  int32_t lines = 1;
  // Counts one line for the title and one for each of the first 8 curves that has points and a
  // non-empty legend. DrawLegend follows the same skip rule.
  for (size_t slot = 0; slot < set.aCurves.size() && slot < sLegend.size(); ++slot) {
    if (!set.aCurves[slot].HasPoints() || sLegend[slot].empty()) continue;
    widest = std::max(widest, int32_t(metrics.horizontalAdvance(QString::fromStdString(sLegend[slot]))));
    ++lines;
  }
  const int32_t right = rcPlot.right - 2;
  // E.g. plot right 410 puts the right edge at 408. With a 400-pixel plot, nLegendWidth 80 and
  // widest 60, the width is max(80, 100, 61) = 100 and left is 308, never below 6.
  const int32_t left = std::max(6, right - std::max({nLegendWidth, Width(rcPlot) / 4, widest + 1}));
  return QRect(left, rcPlot.top + 2, std::max(1, right - left), 14 * lines);
}

void CCurveWin::DrawLegend(QPainter& p) {
  const QRect legend = LegendRect();
  const int32_t left = legend.left();
  int32_t top = legend.top();
  const int32_t width = legend.width();
  p.setFont(PointFont("Arial", 8));
  p.setPen(Qt::black);
  p.drawText(QRect(left, top, width, 14), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
             QString::fromStdString(sLegendTitle));
  for (size_t slot = 0; slot < set.aCurves.size() && slot < sLegend.size(); ++slot) {
    if (!set.aCurves[slot].HasPoints() || sLegend[slot].empty()) continue;
    top += 14;
    p.setPen(ToQColor(set.crColors[slot % 8]));
    p.drawText(QRect(left, top, width, 14), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
               QString::fromStdString(sLegend[slot]));
  }
}

void CCurveWin::DrawCurve(QPainter& p, const PlotMapping& map, size_t slot) {
  const CCurve& curve = set.aCurves[slot];
  if (!curve.HasPoints()) return;
  const QColor colour = ToQColor(set.crColors[slot % 8]);
  // Even slots draw solid lines with square dots; odd slots draw dashed lines with round dots.
  const bool odd = slot % 2 == 1;
  QPolygon line;
  line.reserve(curve.nPoints);
  for (int32_t i = 0; i < curve.nPoints; ++i) line << QPoint(map.Px(curve.pX[i]), map.Py(curve.pY[i]));
  p.setBrush(Qt::NoBrush);
  p.setPen(Pen(set.crColors[slot % 8], odd ? Qt::DashLine : Qt::SolidLine));
  p.drawPolyline(line);
  p.setPen(Pen(set.crColors[slot % 8]));
  p.setBrush(colour);
  for (const QPoint& point : line) {
    // A 2 by 2 box whose corner is one pixel up and left of the point.
    const QRect box(point.x() - 1, point.y() - 1, 2, 2);
    if (odd)
      p.drawEllipse(box);
    else
      p.drawRect(box);
  }
  p.setBrush(Qt::NoBrush);
  DrawSections(p, map, curve);
  if (curve.bShowMarker) DrawMarkerStroke(p, map, curve);
  // Event marks are drawn here, once for each curve that has points.
  DrawEvents(p, map);
}

void CCurveWin::DrawSections(QPainter& p, const PlotMapping& map, const CCurve& curve) {
  const int32_t bottom = rcPlot.bottom;
  for (const HighLightSection& section : curve.aSections) {
    // The colour index is cast unsigned before the modulo, so -1 becomes 4294967295 % 8 = 7 and
    // stays inside the palette.
    p.setPen(Pen(set.crColors[static_cast<uint32_t>(section.iColor) % 8]));
    // Indices are clamped to the curve; a section whose first index is past its last draws
    // nothing.
    const int32_t first = std::max(section.iFirst, 0);
    const int32_t last = std::min(section.iLast, curve.nPoints - 1);
    for (int32_t i = first; i <= last; ++i) {
      const int32_t x = map.Px(curve.pX[i]);
      const int32_t y = map.PyFromBottom(curve.pY[i]);
      // The first point draws only a vertical line from the bottom. Each later point adds the
      // segment from the previous point, a vertical line down and the bottom edge back, outlining
      // the area under the curve.
      if (i == first) {
        Line(p, x, bottom, x, y);
        continue;
      }
      const int32_t px = map.Px(curve.pX[i - 1]);
      const int32_t py = map.PyFromBottom(curve.pY[i - 1]);
      Line(p, px, py, x, y);
      Line(p, x, y, x, bottom);
      Line(p, x, bottom, px, bottom);
    }
  }
}

void CCurveWin::DrawMarkerStroke(QPainter& p, const PlotMapping& map, const CCurve& curve) {
  // Both coordinates are interpolated at fMarkerPos; a stroke outside the x range is skipped.
  const double x = InterpolateAt(curve.pX, curve.nPoints, curve.fMarkerPos);
  const double y = InterpolateAt(curve.pY, curve.nPoints, curve.fMarkerPos);
  if (x < map.xMin || x > map.xMax) return;
  // E.g. a plot 200 pixels high gives half = 6, a 12-pixel stroke centred on the curve.
  const int32_t half = FloatToInt<int32_t>(0.03 * Height(rcPlot));
  const int32_t px = map.Px(x);
  const int32_t py = map.PyFromBottom(y);
  p.setPen(Pen(0x0000FF));
  Line(p, px, py - half, px, py + half);
}

void CCurveWin::DrawEvents(QPainter& p, const PlotMapping& map) {
  if (bShowEvents <= 0 || !cvEvents.HasPoints() || nEventStyle < 1 || nEventStyle > 4) return;
  const int32_t length = 2 * FloatToInt<int32_t>(0.03 * Height(rcPlot));
  const int32_t top = rcPlot.top;
  const int32_t bottom = rcPlot.bottom - 1;
  p.setPen(Pen(0xFF00FF, Qt::DashLine));
  for (int32_t i = 0; i < cvEvents.nPoints; ++i) {
    // Event positions are the y values shifted by fEventOffset. NaN and out-of-range positions
    // fail the check and are skipped.
    const double e = static_cast<double>(cvEvents.pY[i]) + fEventOffset;
    if (!(e >= map.xMin && e <= map.xMax)) continue;
    const int32_t x = map.Px(e);
    if (nEventStyle == 1) Line(p, x, bottom, x, top);
    if (nEventStyle == 2 || nEventStyle == 4) Line(p, x, top, x, top + length);
    if (nEventStyle == 3 || nEventStyle == 4) Line(p, x, bottom, x, bottom - length);
  }
}

void CCurveWin::DrawRangeMarkers(QPainter& p) {
  // Nothing is drawn when the markers are crossed. The low marker shows only for 0 to 99, the high
  // one only for 1 to 100.
  if (!bRangeMarkers || nLowPct > nHighPct) return;
  const auto draw = [&](int32_t percent, bool hot) {
    // E.g. width 400, left 50 and 25 percent give 100 + 50 + 0.5 = 150.5 before conversion.
    const int32_t x = FloatToInt<int32_t>(Width(rcPlot) * percent / 100.0 + rcPlot.left + 0.5);
    p.setPen(Pen(hot ? 0x00FF00 : 0x000080));
    Line(p, x, rcPlot.bottom - 1, x, rcPlot.top);
  };
  if (nLowPct >= 0 && nLowPct <= 99) draw(nLowPct, bLowHot != 0);
  if (nHighPct >= 1 && nHighPct <= 100) draw(nHighPct, bHighHot != 0);
}

void CCurveWin::DrawGateLevels(QPainter& p, const PlotMapping& map) {
  const int32_t count = std::clamp(nLevels, 0, kMaxLevels);
  if (!(bLevelLines || bLevelLabels) || count == 0) return;
  p.setFont(LabelFont());
  for (int32_t i = 0; i < count; ++i) {
    // A level is highlighted only while editing is on; level 0, the floor of the first band, never
    // gets a line.
    const bool hot = bLevelEdit && nHotLevel > 0 && i == nHotLevel;
    const int32_t y = map.PyLevel(fLevels[i]);
    if (i >= 1 && bLevelLines) {
      p.setPen(Pen(hot ? 0x00FF00 : kGrey, Qt::DotLine));
      Line(p, rcPlot.left, y, rcPlot.right - 1, y);
    }
    if (!bLevelLabels || sLevelLabels[i].empty()) continue;
    // A band's label box runs from the next level's row, or from the plot top for the last band,
    // down to this level's row.
    const int32_t top = i + 1 < count ? FloatToInt<int32_t>(rcPlot.bottom - 1 - (fLevels[i + 1] - map.yMin) * map.sy + 0.5)
                                      : rcPlot.top;
    p.setPen(ToQColor(0xFF0000));
    // The last band's label (it names the excluded projections too) shows also when its band is thinner.
    const int32_t height = std::max(i + 1 < count ? 1 : nLabelHeight, y - top);
    p.drawText(QRect(rcPlot.left, top, Width(rcPlot), height), Qt::AlignRight | Qt::AlignTop,
               QString::fromStdString(sLevelLabels[i]));
  }
}
