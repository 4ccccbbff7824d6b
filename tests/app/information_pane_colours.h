// How a picture of the information pane splits between the annotation's colours: a pane that paints the
// annotation is mostly its background with text on it, a pane left blank is plain white.
#pragma once

#include <QImage>

#include <cstdint>

#include "dataset/annotation_block.h"

struct PaneColours {
  int64_t background = 0, text = 0, white = 0, other = 0, total = 0;  // other: the legend's colours
};

inline PaneColours ColoursOf(const QImage& shown, const AnnotationBlock& block) {
  const QImage picture = shown.convertToFormat(QImage::Format_RGB32);
  const QRgb background = qRgb(block.backColor[0], block.backColor[1], block.backColor[2]) & 0xFFFFFFu;
  const QRgb text = qRgb(block.textColor[0], block.textColor[1], block.textColor[2]) & 0xFFFFFFu;
  PaneColours c;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb pixel = picture.pixel(x, y) & 0xFFFFFFu;
      const bool isBackground = pixel == background, isText = pixel == text, isWhite = pixel == 0xFFFFFFu;
      c.background += isBackground;
      c.text += isText;
      c.white += isWhite;
      c.other += !isBackground && !isText && !isWhite;
      ++c.total;
    }
  return c;
}
