// Finding a text in a rendered picture as the font draws it: the whole text, in its colour on a plain
// background, pixel for pixel. A text cut at the edge of a box, overdrawn by another or drawn in another
// size is not found.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <cstdlib>
#include <vector>

namespace testing_support {

struct DrawnText {
  bool found = false;
  QRect ink;          // the text's inked box in the picture
  int pixelSize = 0;  // the font size it was drawn at
};

// `text` in `font` at `pixelSize`, drawn from a whole-pixel origin: its inked box, cut out with the
// background around the glyphs.
inline QImage TextInk(const QString& text, QFont font, int pixelSize, QRgb colour, QRgb background) {
  font.setPixelSize(pixelSize);
  const QFontMetrics metrics(font);
  const int pad = pixelSize;
  QImage picture(metrics.horizontalAdvance(text) + 2 * pad, metrics.height() + 2 * pad, QImage::Format_RGB32);
  picture.fill(background);
  {
    QPainter p(&picture);
    p.setFont(font);
    p.setPen(QColor::fromRgb(colour));
    p.drawText(QPoint(pad, pad + metrics.ascent()), text);
  }
  QRect ink;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if ((picture.pixel(x, y) | 0xFF000000) != (background | 0xFF000000)) ink |= QRect(x, y, 1, 1);
  return picture.copy(ink);
}

// Where in `area` of `picture` the text is drawn whole at one of `sizes` (tried in their order).
inline DrawnText FindDrawnText(const QImage& picture, const QRect& area, const QString& text, const QFont& font,
                               const std::vector<int>& sizes, QRgb colour, QRgb background) {
  const auto pixel = [](const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000; };
  for (const int size : sizes) {
    const QImage ink = TextInk(text, font, size, colour, background);
    if (ink.isNull()) continue;
    // The pixel farthest from the background is compared first: most places fail there at once.
    const auto distance = [&](QRgb c) {
      return std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
             std::abs(qBlue(c) - qBlue(background));
    };
    QPoint key(0, 0);
    for (int y = 0; y < ink.height(); ++y)
      for (int x = 0; x < ink.width(); ++x)
        if (distance(pixel(ink, x, y)) > distance(pixel(ink, key.x(), key.y()))) key = QPoint(x, y);
    const QRect within = area & picture.rect();
    for (int top = within.top(); top + ink.height() <= within.bottom() + 1; ++top)
      for (int left = within.left(); left + ink.width() <= within.right() + 1; ++left) {
        if (pixel(picture, left + key.x(), top + key.y()) != pixel(ink, key.x(), key.y())) continue;
        bool same = true;
        for (int y = 0; same && y < ink.height(); ++y)
          for (int x = 0; same && x < ink.width(); ++x)
            same = pixel(picture, left + x, top + y) == pixel(ink, x, y);
        if (same) return {true, QRect(left, top, ink.width(), ink.height()), size};
      }
  }
  return {};
}

}  // namespace testing_support
