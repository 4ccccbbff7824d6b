/*
 * Paints the sample box through a memory DC: either a swatch filled with the text colour, or the
 * background with "Font + Color" centred in a font built from lfFont. The setters store a colour
 * and schedule a repaint. SetFontColor also resets the background to the grey that ContrastColor
 * picks for the new text colour.
 */
#include "ui/color_static.h"

#include <QPainter>
#include <cstdlib>

#include "platform/qt/qt_conversions.h"
#include "ui/contrast_color.h"
#include "ui/mem_dc.h"

// With crText 0 the starting background is the light grey that ContrastColor gives for black.
CColorStatic::CColorStatic(QWidget* parent) : QWidget(parent), crBack(ContrastColor(0, true)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CColorStatic::SetFontColor(platform::ColorRef colour) {
  crText = colour;
  crBack = ContrastColor(colour, true);
  update();
}

void CColorStatic::SetBackColor(platform::ColorRef colour) {
  crBack = colour;
  update();
}

void CColorStatic::SetAutoBkColor() {
  crBack = GetAutoBkColor();
  update();
}

platform::ColorRef CColorStatic::GetAutoBkColor() const { return ContrastColor(crText, true); }

void CColorStatic::paintEvent(QPaintEvent*) {
  QPainter target(this);
  CMyMemDC dc(&target, this);
  // Without a painter from the memory DC nothing is drawn.
  if (!dc.Painter()) return;
  QPainter& p = *dc.Painter();
  if (bSwatch) {
    p.fillRect(rect(), platform::ToQColor(crText));
    return;
  }
  p.fillRect(rect(), platform::ToQColor(crBack));
  QFont font(QString::fromStdString(lfFont.faceName));
  // A negative height is the character height in pixels, a positive one the cell height.
  if (lfFont.height != 0) font.setPixelSize(std::abs(lfFont.height));
  // A weight of 0 or below falls back to 400.
  font.setWeight(static_cast<QFont::Weight>(lfFont.weight > 0 ? lfFont.weight : 400));
  font.setItalic(lfFont.italic);
  font.setUnderline(lfFont.underline);
  font.setStrikeOut(lfFont.strikeOut);
  p.setFont(font);
  p.setPen(platform::ToQColor(crText));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, "Font + Color");
}
