// Conversions between the system's plain records (colours, rectangles) and Qt's.
#pragma once

#include <QColor>
#include <QRect>

#include "platform/colorref.h"
#include "platform/rect_types.h"

namespace platform {

inline QColor ToQColor(ColorRef c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
inline ColorRef ToColorRef(const QColor& c) {
  return MakeColorRef(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

// IRect has exclusive right and bottom edges; QRect's right() and bottom() are inclusive.
inline IRect ToIRect(const QRect& r) { return IRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
inline QRect ToQRect(const IRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace platform
