/*
 * Paints the two-dimensional colour legend. The constructor creates a 24-bit legend and two 8-bit
 * palettes, and BuildColorMap fills the legend from those palettes through BuildLegend. paintEvent
 * places the square with PlaceLegendSquare, draws it, then draws the vertical target labels to its
 * left and the horizontal reference labels below it.
 */
#include "ui/color_scale_2d.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/color_legend.h"
#include "ui/dib_draw.h"
#include "ui/point_font.h"
#include "ui/mem_dc.h"

namespace {

constexpr int32_t kLabelBox = 16;

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CColorScale2D::CColorScale2D(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  dibLegend.Create(szLegend, 24, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  dibPalRef.Create({4, 4}, 8, kColorMapGrey, 0, 255, -1, -1, 50, 0, nullptr);
  dibPalTar.Create({4, 4}, 8, 2, 0, 255, -1, -1, 50, 0, nullptr);
  BuildColorMap();
}

CColorScale2D::~CColorScale2D() = default;

void CColorScale2D::SetBlendMode(int32_t mode, float weight, float gain, bool rebuild, bool redraw) {
  // The unsigned cast rejects negative modes as well as modes above 2, leaving every setting
  // unchanged.
  if (static_cast<uint32_t>(mode) > 2) return;
  fWeight = weight;
  fGain = gain;
  nMode = mode;
  if (rebuild) BuildColorMap();
  if (redraw) repaint();
}

bool CColorScale2D::BuildColorMap() {
  // BuildLegend needs exactly 256 cells, so any other nCells leaves the legend as it was.
  if (nCells != 256) return false;
  const LegendBlend blend{nMode, fWeight, fGain, nRefLow, nRefHigh, nTarLow, nTarHigh};
  return BuildLegend(dibLegend, dibPalRef, dibPalTar, blend, pPolarBuf);
}

void CColorScale2D::paintEvent(QPaintEvent*) {
  QPainter target(this);
  CMyMemDC dc(&target, this);
  QPainter* p = dc.Painter();
  if (!p) return;
  // Labels 3 and 2 are the top and bottom of the vertical axis, 0 and 1 the ends of the horizontal
  // one; any of them reserves room for its label strip.
  const bool vertical = !sLabel[3].empty() || !sLabel[2].empty();
  const bool horizontal = !sLabel[0].empty() || !sLabel[1].empty();
  const LegendSquare s = PlaceLegendSquare(width(), height(), vertical, horizontal, bAlignRight != 0);
  p->fillRect(rect(), palette().color(QPalette::Button));
  if (s.side > 0) DrawDib(dibLegend, *p, {s.left, s.top}, {s.side, s.side}, {0, 0}, {0, 0});
  p->setFont(PointFont("Arial", 8));
  p->setPen(palette().color(QPalette::ButtonText));
  const int right = Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine;
  if (vertical) {
    // The column runs from x 4 to 4 pixels before the square's left edge (38 plus spare), so the
    // right-aligned labels end next to the square.
    const int32_t column = s.spare + 34 - 4;
    const auto box = [&](int32_t top) { return QRect(4, top, column, kLabelBox); };
    p->drawText(box(s.top + s.side / 2 - kLabelBox / 2), right, "Tar");
    p->drawText(box(s.top), right, Text(sLabel[3]));
    // An optional second line under the top label.
    if (!sLabel[5].empty()) p->drawText(box(s.top + kLabelBox), right, Text(sLabel[5]));
    p->drawText(box(s.top + s.side - kLabelBox), right, Text(sLabel[2]));
  }
  if (horizontal) {
    // Placed by their widths, so that the name stays clear of the two ends on a small square.
    const int32_t top = s.top + s.side + 4;
    const QString low = Text(sLabel[0]), high = Text(sLabel[1] + sLabel[4]), name = "Ref";
    const QFontMetrics metrics = p->fontMetrics();
    const int32_t lowWidth = metrics.horizontalAdvance(low), highWidth = metrics.horizontalAdvance(high);
    const int32_t nameWidth = metrics.horizontalAdvance(name);
    const AxisLabels a = PlaceAxisLabels(s, lowWidth, highWidth, nameWidth);
    const int left = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    p->drawText(QRect(a.highLeft, top, highWidth, kLabelBox), left, high);
    p->drawText(QRect(a.lowLeft, top, lowWidth, kLabelBox), left, low);
    p->drawText(QRect(a.nameLeft, top, nameWidth, kLabelBox), left, name);
  }
}
