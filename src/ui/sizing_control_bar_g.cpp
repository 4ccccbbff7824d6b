#include "ui/sizing_control_bar_g.h"

#include <QEvent>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A 3D frame: `topLeft` on the top and left edges, `bottomRight` on the others.
void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  p.setPen(topLeft);
  p.drawLine(r.left(), r.top(), r.right() - 1, r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
  p.setPen(bottomRight);
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
}

}  // namespace

CSCBCaption::CSCBCaption(CSizingControlBarG* bar) : QWidget(bar), bar_(bar) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize CSCBCaption::sizeHint() const { return {bar_->nGripperSize, bar_->nGripperSize}; }
QSize CSCBCaption::minimumSizeHint() const { return sizeHint(); }

void CSCBCaption::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  if (bar_->HasCaptionBar()) bar_->PaintGripper(p, rect());
}

void CSCBCaption::resizeEvent(QResizeEvent*) { bar_->PlaceCloseBox(); }

bool CSCBCaption::InCloseBox(const QPoint& point) const { return bar_->CloseBoxRect().contains(point); }

void CSCBCaption::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && InCloseBox(event->position().toPoint())) {
    bar_->closeBox.bPushed = 1;
    bar_->closeBox.bHover = 0;
    update();
    return;
  }
  event->ignore();  // the dock widget drags the bar from its title area
}

void CSCBCaption::mouseMoveEvent(QMouseEvent* event) {
  const bool inside = InCloseBox(event->position().toPoint());
  const bool leftDown = event->buttons() & Qt::LeftButton;
  CloseBox& box = bar_->closeBox;
  const CloseBox before = box;
  if (box.bPushed || !leftDown) box.bHover = inside && !leftDown;
  if (before.bHover != box.bHover) update();
  if (!box.bPushed) event->ignore();
}

void CSCBCaption::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !bar_->closeBox.bPushed) {
    event->ignore();
    return;
  }
  bar_->closeBox.bPushed = 0;
  update();
  bar_->CloseBoxReleased(InCloseBox(event->position().toPoint()));
}

void CSCBCaption::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !InCloseBox(event->position().toPoint()))
    bar_->setFloating(!bar_->isFloating());
}

void CSCBCaption::leaveEvent(QEvent*) {
  if (!bar_->closeBox.bHover) return;
  bar_->closeBox.bHover = 0;
  update();
}

CSizingControlBarG::CSizingControlBarG(QWidget* parent)
    : CSizingControlBar(parent), caption_(new CSCBCaption(this)) {
  setTitleBarWidget(caption_);
  PlaceCloseBox();
}

CSizingControlBarG::~CSizingControlBarG() = default;

QRect CSizingControlBarG::CloseBoxRect() const {
  return QRect(closeBox.ptOrigin.x, closeBox.ptOrigin.y, CloseBox::kSize, CloseBox::kSize);
}

void CSizingControlBarG::PlaceCloseBox() {
  // At the top of a vertical strip, at the right end of a horizontal one.
  if (IsDockedTopOrBottom())
    closeBox.ptOrigin = {0, 1};
  else
    closeBox.ptOrigin = {caption_->width() - CloseBox::kSize - 1, 0};
}

void CSizingControlBarG::OnDockStateChanged() {
  const bool vertical = IsDockedTopOrBottom();
  setFeatures(vertical ? features() | DockWidgetVerticalTitleBar : features() & ~DockWidgetVerticalTitleBar);
  // A floating bar shows the window manager's frame and caption instead of the strip.
  if (IsBarFloating() && isFloating()) {
    if (titleBarWidget()) setTitleBarWidget(nullptr);
  } else if (titleBarWidget() != caption_) {
    setTitleBarWidget(caption_);
    caption_->show();
  }
  PlaceCloseBox();
  caption_->update();
}

bool CSizingControlBarG::event(QEvent* event) {
  const bool handled = CSizingControlBar::event(event);
  if (event->type() == QEvent::WindowTitleChange) caption_->update();
  return handled;
}

void CSizingControlBarG::CloseBoxReleased(bool inside) {
  if (!inside) return;
  const bool floating = IsBarFloating();
  hide();
  if (!floating) OnHideBar(false);
}

void CSizingControlBarG::hideEvent(QHideEvent* event) {
  CSizingControlBar::hideEvent(event);
  // A floating bar hidden by the program or its window's close button. The window manager's own hides
  // (the frame was minimised) come spontaneously; changing the window's flags (floating, docking,
  // changing the title bar) hides and shows it again at once: only a bar still hidden afterwards was
  // closed.
  if (event->spontaneous() || !isFloating()) return;
  QMetaObject::invokeMethod(
      this, [this] {
        if (!isVisible() && isFloating()) OnHideBar(true);
      },
      Qt::QueuedConnection);
}

void CSizingControlBarG::PaintCloseBox(QPainter& p) {
  const QRect box = CloseBoxRect();
  const QPalette& pal = palette();
  if (closeBox.bPushed)
    Draw3dRect(p, box, pal.color(QPalette::Dark), pal.color(QPalette::Light));
  else if (closeBox.bHover)
    Draw3dRect(p, box, pal.color(QPalette::Light), pal.color(QPalette::Dark));
  // The close cross.
  QPen pen(pal.color(QPalette::ButtonText), 1.4);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(pen);
  const QRectF cross = QRectF(box).adjusted(3, 3, -3, -3);
  p.drawLine(cross.topLeft(), cross.bottomRight());
  p.drawLine(cross.topRight(), cross.bottomLeft());
  p.restore();
}

void CSizingControlBarG::PaintGripper(QPainter& p, const QRect& strip) {
  const QPalette& pal = palette();
  const QRect box = CloseBoxRect();
  for (int groove = 0; groove < 2; ++groove) {
    const int offset = 3 * groove;
    QRect r = IsDockedTopOrBottom()
                  ? QRect(strip.left() + 3 + offset, box.bottom() + 4, 3, strip.bottom() - box.bottom() - 5)
                  : QRect(strip.left() + 2, strip.top() + 3 + offset, box.left() - 5, 3);
    Draw3dRect(p, r, pal.color(QPalette::Light), pal.color(QPalette::Dark));
  }
  PaintCloseBox(p);
}
