/*
 * Shows a frameless popup that follows the cursor with a text. Create gives a tooltip its popup as
 * a child of an owner widget and adds it to a shared list of live tooltips; one application event
 * filter, made with the first live tooltip and deleted when the list empties, hides a popup when
 * the mouse leaves its owner. ShowTip measures the text and places the popup with TooltipRect;
 * HideTip hides it and repaints the part of the owner it covered. Both do nothing without a popup
 * or while bShow is zero.
 */
#include "ui/track_tooltip.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/qt/qt_conversions.h"
#include "platform/utf8_text.h"
#include "ui/tooltip_placement.h"

namespace {

using platform::ToColorRef;
using platform::ToQColor;

// The cursor size the desktop asks for (XCURSOR_SIZE), else the common 32 pixels.
int CursorSize() {
  if (const char* size = std::getenv("XCURSOR_SIZE")) {
    // A non-numeric or out-of-range value falls back to 32: "abc" gives 0 and "600" is above 512.
    const int n = std::atoi(size);
    if (n > 0 && n <= 512) return n;
  }
  return 32;
}

// The tooltips that have a popup, in creation order.
std::vector<CTrackTooltip*>& LiveTooltips() {
  static std::vector<CTrackTooltip*> live;
  return live;
}

}  // namespace

// Hides a tooltip when the mouse leaves its owner: the first live tooltip of that owner, while the mouse
// is not captured. Installed on the application while any tooltip has a popup.
class TooltipLeaveWatch : public QObject {
 public:
  static TooltipLeaveWatch*& Instance() {
    static TooltipLeaveWatch* watch = nullptr;
    return watch;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // No popup is hidden while a widget holds the mouse grab.
    if (event->type() != QEvent::Leave || QWidget::mouseGrabber()) return false;
    for (CTrackTooltip* tip : LiveTooltips()) {
      if (tip->hwndOwner != watched) continue;
      if (QWidget* popup = tip->Popup()) popup->hide();
      return false;  // the owner still gets its own leave event
    }
    return false;
  }
};

class TrackTooltipPopup : public QWidget {
 public:
  TrackTooltipPopup(CTrackTooltip& tip, QWidget* owner)
      : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), tip_(tip) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Clicks pass through the popup to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // One pixel in from the right and bottom so the outline drawn with the cosmetic pen stays
    // inside the widget.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setBrush(ToQColor(tip_.crBack));
    painter.setPen(QPen(ToQColor(tip_.crText), 0));
    if (tip_.bRoundCorners)
      painter.drawRoundedRect(frame, 2, 2);
    else
      painter.drawRect(frame);
    painter.setFont(tip_.hFont);
    painter.drawText(rect().adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(tip_.szText));
  }

 private:
  CTrackTooltip& tip_;
};

CTrackTooltip::CTrackTooltip()
    : crBack(ToColorRef(QToolTip::palette().color(QPalette::ToolTipBase))),
      crText(ToColorRef(QToolTip::palette().color(QPalette::ToolTipText))),
      hFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont)) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the metrics are 0 x 0.
  const QRect virtualScreen = screen ? screen->virtualGeometry() : QRect();
  cxScreen = virtualScreen.width();
  cyScreen = virtualScreen.height();
  cxCursor = cyCursor = CursorSize();
}

CTrackTooltip::~CTrackTooltip() {
  LeaveLiveTooltips();
  DestroyPopup();
}

QWidget* CTrackTooltip::Popup() const { return popup_; }

bool CTrackTooltip::LeaveWatchInstalled() { return TooltipLeaveWatch::Instance() != nullptr; }

void CTrackTooltip::LeaveLiveTooltips() {
  // A tooltip is in the list only while it has a popup; the watch is deleted with the last one.
  // Owner, text and bShow are cleared in every case.
  if (popup_) {
    auto& live = LiveTooltips();
    const auto it = std::find(live.begin(), live.end(), this);
    if (it != live.end()) live.erase(it);
    if (live.empty() && TooltipLeaveWatch::Instance()) {
      delete TooltipLeaveWatch::Instance();
      TooltipLeaveWatch::Instance() = nullptr;
    }
  }
  hwndOwner = nullptr;
  szText.clear();
  bShow = 0;
}

void CTrackTooltip::DestroyPopup() {
  TrackTooltipPopup* popup = popup_;
  // Cleared before the delete so the destroyed handler finds no popup and does not leave the list
  // a second time.
  popup_ = nullptr;
  delete popup;
}

bool CTrackTooltip::Create(QWidget* owner) {
  if (popup_) {
    LeaveLiveTooltips();
    DestroyPopup();
  }
  // Without an owner the old popup is already gone and the tooltip has none.
  if (!owner) return false;
  popup_ = new TrackTooltipPopup(*this, owner);
  popup_->resize(0, 0);
  // The popup goes with its owner; forget it then instead of deleting it twice.
  QObject::connect(popup_, &QObject::destroyed, [this] {
    // Null when DestroyPopup is deleting it; otherwise the owner's destruction took it.
    if (!popup_) return;
    LeaveLiveTooltips();
    popup_ = nullptr;
  });
  if (LiveTooltips().empty() && !TooltipLeaveWatch::Instance()) {
    TooltipLeaveWatch::Instance() = new TooltipLeaveWatch;
    qApp->installEventFilter(TooltipLeaveWatch::Instance());
  }
  LiveTooltips().push_back(this);
  hwndOwner = owner;
  return true;
}

void CTrackTooltip::SetBackColor(platform::ColorRef color) {
  crBack = color;
  if (popup_) popup_->update();
}

void CTrackTooltip::ShowTip(const std::string& text) {
  if (!popup_ || !bShow) return;
  // Longer texts are shown cut, not dropped.
  szText = std::string(platform::CutToCharacters(text, kMaxText));
  if (szText.empty()) {
    if (!QWidget::mouseGrabber()) popup_->hide();
    return;
  }
  if (!hwndOwner) return;
  const QPoint cursor = QCursor::pos();
  TooltipMetrics metrics;
  metrics.screen = {cxScreen, cyScreen};
  metrics.cursor = {cxCursor, cyCursor};
  const QCursor shape = hwndOwner->cursor();
  // A blank cursor leaves no hot spot, so TooltipRect drops by the cursor width; a bitmap cursor
  // uses its hot spot, any other shape 0. With 32-pixel cursors an arrow puts the popup 32 pixels
  // below the cursor.
  if (shape.shape() != Qt::BlankCursor) metrics.hotSpotY = shape.shape() == Qt::BitmapCursor ? shape.hotSpot().y() : 0;
  const QRect textRect =
      QFontMetrics(hFont).boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(szText));
  const IRect r = TooltipRect({cursor.x(), cursor.y()}, {textRect.width(), textRect.height()}, metrics);
  popup_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  if (!popup_->isVisible()) popup_->show();
  popup_->raise();
  popup_->update();
}

void CTrackTooltip::HideTip() {
  // Hiding also clears bShow, so later ShowTip calls do nothing until it is set again.
  if (!popup_ || !bShow || QWidget::mouseGrabber()) return;
  const QRect covered = popup_->geometry();
  popup_->hide();
  bShow = 0;
  if (hwndOwner) {
    // The popup's screen rectangle in the owner's coordinates, repainted at once, limited to the
    // owner's own area.
    const QRect local(hwndOwner->mapFromGlobal(covered.topLeft()), covered.size());
    hwndOwner->repaint(local.intersected(hwndOwner->rect()));
  }
}
