#include "ui/sizing_control_bar.h"

#include <QEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>

#include "platform/numbers.h"

namespace {

int32_t DockBarIdOf(Qt::DockWidgetArea area) {
  switch (area) {
    case Qt::TopDockWidgetArea: return CSizingControlBar::kDockBarTop;
    case Qt::LeftDockWidgetArea: return CSizingControlBar::kDockBarLeft;
    case Qt::RightDockWidgetArea: return CSizingControlBar::kDockBarRight;
    case Qt::BottomDockWidgetArea: return CSizingControlBar::kDockBarBottom;
    default: return 0;
  }
}

}  // namespace

CSizingControlBar::CSizingControlBar(QWidget* parent) : QDockWidget(parent) {
  connect(this, &QDockWidget::dockLocationChanged, this, [this] { FollowDockState(); });
  connect(this, &QDockWidget::topLevelChanged, this, [this] { FollowDockState(); });
}

CSizingControlBar::~CSizingControlBar() = default;

bool CSizingControlBar::CreateBar(const std::string& caption, QMainWindow* frame, int32_t controlId,
                                  uint32_t style) {
  if (!frame) return false;
  dwBarStyle = style;
  nControlId = controlId;
  setParent(frame);
  setWindowTitle(QString::fromStdString(caption));
  setObjectName(QString::fromStdString(platform::FormatC("SCBar-%d", controlId)));
  // The frame's layout passes tell the bar when a size it asked for has been applied.
  frame->installEventFilter(this);
  return true;
}

bool CSizingControlBar::CreateSizedBar(const std::string& caption, QMainWindow* frame, ISize defaultSize, bool,
                                       int32_t controlId, uint32_t style) {
  sizeHorz = sizeVert = sizeFloat = defaultSize;
  return CreateBar(caption, frame, controlId, style);
}

QMainWindow* CSizingControlBar::Frame() const { return qobject_cast<QMainWindow*>(parentWidget()); }

bool CSizingControlBar::IsBarFloating() const { return nDockBarId < kDockBarTop || nDockBarId > kDockBarBottom; }

bool CSizingControlBar::IsDockedTopOrBottom() const {
  return nDockBarId == kDockBarTop || nDockBarId == kDockBarBottom;
}

void CSizingControlBar::LoadBarSizes(const char* profile) {
  LoadSizes(profile, nControlId);
  ApplyMinimum();
  ApplyRememberedSize();
}

void CSizingControlBar::SaveBarSizes(const char* profile) { SaveSizes(profile, nControlId); }

void CSizingControlBar::LoadAllBarSizes(QMainWindow* frame, const char* profile) {
  if (!frame) return;
  for (CSizingControlBar* bar : frame->findChildren<CSizingControlBar*>()) bar->LoadBarSizes(profile);
}

void CSizingControlBar::SaveAllBarSizes(QMainWindow* frame, const char* profile) {
  if (!frame) return;
  for (CSizingControlBar* bar : frame->findChildren<CSizingControlBar*>()) bar->SaveBarSizes(profile);
}

void CSizingControlBar::FollowDockState() {
  QMainWindow* frame = Frame();
  if (isFloating() || !frame)
    nDockBarId = isFloating() ? kDockBarFloat : 0;
  else
    nDockBarId = DockBarIdOf(frame->dockWidgetArea(this));
  // A floating bar's window has its frame of 2 pixels around the hosted pane: the free client area whose
  // double click docks the bar again (the window manager's caption is not the program's).
  // Set once the dock's own change of state is done: a relayout within it would undo the size applied.
  const int ring = nDockBarId == kDockBarFloat ? 2 : 0;
  QMetaObject::invokeMethod(this, [this, ring] { setContentsMargins(ring, ring, ring, ring); }, Qt::QueuedConnection);
  ApplyMinimum();
  ApplyRememberedSize();
  OnDockStateChanged();
}

void CSizingControlBar::ApplyMinimum() {
  if (nDockBarId == kDockBarFloat) {
    const ISize client = MinFloatClient();
    setMinimumSize(client.cx, client.cy);
  } else if (IsDockedTopOrBottom()) {
    setMinimumSize(sizeMinHorz.cx, sizeMinHorz.cy);
  } else if (nDockBarId != 0) {
    setMinimumSize(sizeMinVert.cx, sizeMinVert.cy);
  }
}

void CSizingControlBar::ApplyRememberedSize() {
  QMainWindow* frame = Frame();
  if (nDockBarId == kDockBarFloat) {
    const ISize client = FloatClient();
    resize(client.cx, client.cy);
    return;
  }
  if (!frame || nDockBarId == 0) return;
  // Until the frame has laid the bar out with this size, the sizes it passes through are not the user's.
  bKeepSize = 1;
  if (IsDockedTopOrBottom())
    frame->resizeDocks({this}, {sizeHorz.cy}, Qt::Vertical);
  else
    frame->resizeDocks({this}, {sizeVert.cx}, Qt::Horizontal);
}

bool CSizingControlBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Frame() && event->type() == QEvent::LayoutRequest && bKeepSize)
    // Runs after the frame's layout pass that this request starts.
    QMetaObject::invokeMethod(this, [this] { bKeepSize = 0; }, Qt::QueuedConnection);
  return QDockWidget::eventFilter(watched, event);
}

void CSizingControlBar::resizeEvent(QResizeEvent* event) {
  QDockWidget::resizeEvent(event);
  const ISize now{event->size().width(), event->size().height()};
  if (nDockBarId == kDockBarFloat) {
    if (isVisible()) FloatClientResized(now);
    return;
  }
  if (bKeepSize || nDockBarId == 0 || !isVisible()) return;
  if (IsDockedTopOrBottom())
    sizeHorz = {std::max(now.cx, sizeMinHorz.cx), std::max(now.cy, sizeMinHorz.cy)};
  else
    sizeVert = {std::max(now.cx, sizeMinVert.cx), std::max(now.cy, sizeMinVert.cy)};
}

// Only the bar's own double click docks or floats it: one on its free client area, not one that a hosted
// pane passed on (its plots, its blank areas), which stays the pane's.
void CSizingControlBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !Frame()) return QDockWidget::mouseDoubleClickEvent(event);
  if (const QWidget* hosted = widget(); hosted && hosted->geometry().contains(event->position().toPoint())) return;
  setFloating(!isFloating());
}
