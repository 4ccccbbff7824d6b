#include "app/status_pane.h"

#include <QFontMetrics>
#include <algorithm>

CStatusPane::CStatusPane(QWidget* parent) : QLabel(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Never wider than it asks for; narrower only when the bar lacks the room.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
}

void CStatusPane::SetWidth(int32_t width) {
  width_ = width;
  widest_ = 0;
  updateGeometry();
}

void CStatusPane::Stretch(int32_t maxWidth) {
  setFrameStyle(QFrame::NoFrame);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  stretchMax_ = maxWidth;
  updateGeometry();
}

int32_t CStatusPane::NeededWidth(const QString& text) const {
  if (text.isEmpty()) return 0;
  // A framed label indents its text by half an "x" (QLabel's default indent; none without a frame); a
  // pixel more on each side.
  const QFontMetrics metrics = fontMetrics();
  const int32_t indent = frameWidth() > 0 ? metrics.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
  return metrics.horizontalAdvance(text) + indent + 2 * frameWidth() + 2;
}

void CStatusPane::ShowText(const QString& text, int32_t maxWidth) {
  setText(text);
  const int32_t needed = std::min(NeededWidth(text), maxWidth);
  if (needed <= std::max(width_, widest_)) return;
  widest_ = needed;
  updateGeometry();
}

QSize CStatusPane::sizeHint() const {
  if (stretchMax_ > 0) return {std::min(NeededWidth(text()), stretchMax_), QLabel::sizeHint().height()};
  return {std::max(width_, widest_), QLabel::sizeHint().height()};
}

QSize CStatusPane::minimumSizeHint() const {
  if (keepWidth_) return sizeHint();
  if (stretchMax_ > 0) return {sizeHint().width(), QLabel::minimumSizeHint().height()};
  return {std::min(std::max(width_, widest_), std::max(NeededWidth(text()), 2 * frameWidth())),
          QLabel::minimumSizeHint().height()};
}
