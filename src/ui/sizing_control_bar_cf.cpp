#include "ui/sizing_control_bar_cf.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

namespace {

// 8.5 points at 96 pixels per inch, the same pixel height on every screen.
constexpr int kCaptionPixels = 85 * 96 / 720;

}  // namespace

std::string CSizingControlBarCF::CaptionFontFamily(const QStringList& installed) {
  return installed.contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive) ? "Tahoma" : "Arial";
}

std::string CSizingControlBarCF::CaptionFontFamily() { return CaptionFontFamily(QFontDatabase::families()); }

CSizingControlBarCF::CSizingControlBarCF(QWidget* parent)
    : CSizingControlBarG(parent), sCaptionFont(CaptionFontFamily()) {
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

// Destroying the widgets below moves the focus: the bar must not hear of it once it is being destroyed.
CSizingControlBarCF::~CSizingControlBarCF() { disconnect(focusWatch_); }

void CSizingControlBarCF::FocusChanged(QWidget* now) {
  const int32_t active = now && isAncestorOf(now) ? 1 : 0;
  if (active == bActive) return;
  bActive = active;
  Caption()->update();
}

void CSizingControlBarCF::PaintGripper(QPainter& p, const QRect& strip) {
  const QPalette& pal = palette();
  const QRect box = CloseBoxRect();
  const bool vertical = IsDockedTopOrBottom();
  // The caption beside the close box: below it in a vertical strip, to its left in a horizontal one.
  const QRect caption = vertical ? QRect(strip.left(), box.bottom() + 3, strip.width(), strip.bottom() - box.bottom() - 2)
                                 : QRect(strip.left(), strip.top(), box.left() - 3 - strip.left(), strip.height());
  p.fillRect(caption, pal.color(bActive ? QPalette::Highlight : QPalette::Mid));
  QFont font(QString::fromStdString(sCaptionFont));
  font.setPixelSize(kCaptionPixels);
  p.save();
  p.setClipRect(caption);
  p.setFont(font);
  p.setPen(pal.color(bActive ? QPalette::HighlightedText : QPalette::WindowText));
  if (vertical) {
    // The text runs upwards from the bottom of the strip.
    p.translate(caption.left(), caption.bottom() - 2);
    p.rotate(-90);
    p.drawText(QRect(0, 0, caption.height(), caption.width()), Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
  } else {
    p.drawText(caption.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
  }
  p.restore();
  PaintCloseBox(p);
}
