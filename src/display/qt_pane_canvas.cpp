/*
 * Draws the pane's outlines and fills onto a QPainter with antialiasing off, so shapes land on
 * whole pixels. SetState is the only place where the painter's pen, brush and composition mode
 * change, and it keeps a copy that State returns and that FillRects reads for its colour.
 * Rectangles and ellipses take an IRect with exclusive right and bottom edges and skip empty ones.
 */
#include "display/qt_pane_canvas.h"

#include <QPainter>
#include <QPolygon>

#include "platform/colorref.h"

namespace {

QColor ColourOf(ColorRefValue c) { return QColor(platform::RedOf(c), platform::GreenOf(c), platform::BlueOf(c)); }

// The Qt rectangle whose 1-pixel outline covers l .. r - 1 and t .. b - 1 (Qt's outline covers one
// pixel more than the width and height it is given).
QRect OutlineRect(const IRect& r) { return QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1); }

}  // namespace

QtPaneCanvas::QtPaneCanvas(QPainter& painter, const IRect& client) : painter_(painter), client_(client) {
  painter_.setRenderHint(QPainter::Antialiasing, false);
  // Applying the default state at once makes the painter match State() before anything is drawn.
  SetState(CanvasState{});
}

void QtPaneCanvas::SetState(const CanvasState& state) {
  state_ = state;
  if (state.pen.none)
    painter_.setPen(Qt::NoPen);
  else
    painter_.setPen(QPen(ColourOf(state.pen.colour), 0));
  if (state.brush.none)
    painter_.setBrush(Qt::NoBrush);
  else
    painter_.setBrush(ColourOf(state.brush.colour));
  painter_.setCompositionMode(state.xorMix ? QPainter::RasterOp_SourceXorDestination
                                           : QPainter::CompositionMode_SourceOver);
}

void QtPaneCanvas::Line(IPoint from, IPoint to) { painter_.drawLine(from.x, from.y, to.x, to.y); }

void QtPaneCanvas::Rectangle(const IRect& r) {
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return;
  painter_.drawRect(OutlineRect(r));
}

void QtPaneCanvas::Ellipse(const IRect& r) {
  if (r.right - r.left < 1 || r.bottom - r.top < 1) return;
  painter_.drawEllipse(OutlineRect(r));
}

void QtPaneCanvas::Polygon(const std::vector<IPoint>& points) {
  QPolygon polygon;
  for (const IPoint& p : points) polygon << QPoint(p.x, p.y);
  // Winding fill also fills the areas where the outline crosses itself.
  painter_.drawPolygon(polygon, Qt::WindingFill);
}

void QtPaneCanvas::FillRects(const std::vector<IRect>& rects) {
  // fillRect takes its colour directly and ignores the brush, so the "none" brush has to be
  // checked here.
  if (state_.brush.none) return;
  for (const IRect& r : rects)
    if (r.right > r.left && r.bottom > r.top)
      painter_.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), ColourOf(state_.brush.colour));
}
