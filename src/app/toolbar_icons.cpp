/*
 * Draws each toolbar image with QPainter onto a transparent 32 x 32 pixmap, choosing the shapes by
 * comparing the command name against a fixed set of names. The four zoom commands share one
 * magnifier drawing that differs only in the mark inside the lens. A name that matches none of
 * them leaves the pixmap blank, so the icon is transparent rather than missing.
 */
#include "app/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Shared palette: outlines use kInk, and the red, green and blue also serve as the x, y and z axis
// colours of the 3D navigator image.
const QColor kInk(40, 40, 48);
const QColor kBlue(40, 100, 190);
const QColor kGreen(40, 150, 70);
const QColor kRed(200, 50, 40);

// `sign` is searched character by character, so one string could combine marks. "+" draws both
// bars, "-" only the horizontal one, "=" two horizontal bars and "*" a small square.
void Magnifier(QPainter& p, const char* sign) {
  p.setPen(QPen(kInk, 2.5));
  p.setBrush(QColor(220, 235, 250));
  p.drawEllipse(QRectF(4, 4, 18, 18));
  p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(20, 20), QPointF(28, 28));
  p.setPen(QPen(kBlue, 2.5));
  // The horizontal stroke serves both minus and plus; the vertical stroke below turns it into a
  // plus.
  if (std::strchr(sign, '-') || std::strchr(sign, '+')) p.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
  if (std::strchr(sign, '+')) p.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
  if (std::strchr(sign, '=')) {
    p.drawLine(QPointF(8.5, 11), QPointF(17.5, 11));
    p.drawLine(QPointF(8.5, 15), QPointF(17.5, 15));
  }
  if (std::strchr(sign, '*')) p.drawRect(QRectF(8.5, 8.5, 9, 9));
}

void Draw(QPainter& p, const std::string& name) {
  if (name == "open") {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(235, 200, 90));
    p.drawRect(QRectF(3, 9, 24, 17));
    p.setBrush(QColor(250, 220, 120));
    p.drawPolygon(QPolygonF({QPointF(3, 26), QPointF(9, 14), QPointF(30, 14), QPointF(27, 26)}));
  } else if (name == "animation") {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kGreen);
    p.drawPolygon(QPolygonF({QPointF(9, 5), QPointF(27, 16), QPointF(9, 27)}));
  } else if (name == "load_3d") {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(150, 190, 240));
    p.drawPolygon(QPolygonF({QPointF(4, 11), QPointF(12, 4), QPointF(28, 4), QPointF(20, 11)}));
    p.setBrush(QColor(90, 140, 210));
    p.drawPolygon(QPolygonF({QPointF(20, 11), QPointF(28, 4), QPointF(28, 20), QPointF(20, 27)}));
    p.setBrush(QColor(120, 170, 230));
    p.drawRect(QRectF(4, 11, 16, 16));
  } else if (name == "navigator_3d") {
    p.setPen(QPen(kRed, 2));
    p.drawLine(QPointF(16, 16), QPointF(29, 16));
    p.setPen(QPen(kGreen, 2));
    p.drawLine(QPointF(16, 16), QPointF(16, 3));
    p.setPen(QPen(kBlue, 2));
    p.drawLine(QPointF(16, 16), QPointF(5, 27));
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(200, 200, 210, 160));
    p.drawEllipse(QRectF(9, 9, 14, 14));
  } else if (name == "distance_point") {
    p.setPen(QPen(kInk, 1.5, Qt::DashLine));
    p.drawLine(QPointF(7, 25), QPointF(25, 7));
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kRed);
    p.drawEllipse(QRectF(3, 21, 8, 8));
    p.drawEllipse(QRectF(21, 3, 8, 8));
  } else if (name == "zoom_in") {
    Magnifier(p, "+");
  } else if (name == "zoom_out") {
    Magnifier(p, "-");
  } else if (name == "fit_on_screen") {
    Magnifier(p, "*");
  } else if (name == "actual_size") {
    Magnifier(p, "=");
  } else if (name == "hand_mode") {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(245, 215, 180));
    // Four finger rectangles 4.5 pixels apart start at x 8, 12.5, 17 and 21.5. The outer two (f 0
    // and 3) start 3 pixels lower, so they look shorter.
    for (int f = 0; f < 4; ++f) p.drawRoundedRect(QRectF(8 + 4.5 * f, 5 + (f == 0 || f == 3 ? 3 : 0), 4, 14), 2, 2);
    // The palm is drawn after the fingers, so it covers their lower ends. The small rectangle
    // after it is the thumb at the left.
    p.drawRoundedRect(QRectF(8, 14, 18, 14), 4, 4);
    p.drawRoundedRect(QRectF(3, 14, 7, 4), 2, 2);
  } else if (name == "about_dataset") {
    p.setPen(QPen(kBlue, 2));
    p.setBrush(QColor(225, 238, 252));
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QRectF(14, 7, 4, 4));
    p.drawRect(QRectF(14, 13, 4, 12));
  } else if (name == "context_help") {
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(3, 3), QPointF(3, 21), QPointF(8, 16), QPointF(12, 24), QPointF(15, 23),
                             QPointF(11, 15), QPointF(17, 15)}));
    // The question mark uses a bold 16-pixel font, centred in the box to the right of the arrow.
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(kBlue);
    p.drawText(QRectF(16, 8, 16, 22), Qt::AlignCenter, QStringLiteral("?"));
  }
}

}  // namespace

QIcon ToolbarIcon(const char* name) {
  // A null name returns before it would be turned into a std::string for Draw.
  if (!name) return {};
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Draw(painter, name);
  }
  return QIcon(pixmap);
}
