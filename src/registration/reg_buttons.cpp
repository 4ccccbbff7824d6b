/*
 * Draws the 18x18 icons of the registration buttons from a glyph name: two curved rotation arrows,
 * plus and minus, and four triangles pointing up, down, right and left.
 */
#include "registration/reg_buttons.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

QIcon RegistrationButtonIcon(const std::string& glyph) {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(30, 30, 90);
  p.setPen(QPen(ink, 2));
  p.setBrush(ink);
  if (glyph == "R2L" || glyph == "R2R") {
    p.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree: the arc starts at 30° and spans 280°, leaving an 80°
    // gap near the arrowhead.
    p.drawArc(QRectF(3, 3, 12, 12), 30 * 16, 280 * 16);
    p.setBrush(ink);
    QPolygonF head;
    if (glyph == "R2L") head << QPointF(12, 1) << QPointF(16, 6) << QPointF(10, 7);
    else head << QPointF(6, 1) << QPointF(2, 6) << QPointF(8, 7);
    p.drawPolygon(head);
  } else if (glyph == "+" || glyph == "-") {
    p.drawLine(QPointF(4, 9), QPointF(14, 9));
    if (glyph == "+") p.drawLine(QPointF(9, 4), QPointF(9, 14));
  } else {
    QPolygonF t;
    if (glyph == "^") t << QPointF(9, 3) << QPointF(15, 14) << QPointF(3, 14);
    if (glyph == "V") t << QPointF(9, 15) << QPointF(15, 4) << QPointF(3, 4);
    if (glyph == ">") t << QPointF(15, 9) << QPointF(4, 3) << QPointF(4, 15);
    if (glyph == "<") t << QPointF(3, 9) << QPointF(14, 3) << QPointF(14, 15);
    p.drawPolygon(t);
  }
  return QIcon(pixmap);
}
