// One-pixel lines as the panes' pens draw them: from `from` up to but not including `to`.
#pragma once

#include <QColor>
#include <QPainter>
#include <cstdint>

inline void HLine(QPainter& p, int32_t x0, int32_t x1, int32_t y, const QColor& c) {
  if (x1 > x0) p.fillRect(x0, y, x1 - x0, 1, c);
}
inline void VLine(QPainter& p, int32_t x, int32_t y0, int32_t y1, const QColor& c) {
  if (y1 > y0) p.fillRect(x, y0, 1, y1 - y0, c);
}
