// The parts of CMonitorLayout that read the screens and move windows.
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include "app/monitor_layout.h"

namespace {

// QRect's right and bottom are inclusive; the layout's rectangles end one past them.
IRect ToIRect(const QRect& r) { return IRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

}  // namespace

CMonitorLayout::CMonitorLayout() {
  std::vector<IRect> monitors;
  int primaryMonitor = -1;
  const QScreen* primary = QGuiApplication::primaryScreen();
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (const QScreen* screen : screens) {
    // The primary's index is its position in the screens list, taken before it is appended.
    if (screen == primary) primaryMonitor = static_cast<int>(monitors.size());
    monitors.push_back(ToIRect(screen->geometry()));
  }
  // Without a primary screen the work area is an empty rectangle and the index stays -1, so Fill
  // keeps the entries as reported.
  Fill(std::move(monitors), primary ? ToIRect(primary->availableGeometry()) : IRect{}, primaryMonitor);
}

int CMonitorLayout::MonitorIndexOfWindow(const QWidget* window) const {
  if (!window) return -1;
  const IRect r = ToIRect(window->frameGeometry());
  return MonitorIndexFromPoint(IPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

int CMonitorLayout::MoveIntoMonitor(QWidget* window) const {
  if (!window) return 0;
  // FitRectToMonitor throws on an empty layout, so a layout without screens leaves the window
  // where it is.
  if (entries_.empty()) return 0;
  IRect r = ToIRect(window->frameGeometry());
  // Only the position changes; the rectangle keeps its size and only its moved top-left reaches
  // move.
  FitRectToMonitor(r, MonitorIndexOfWindow(window));
  window->move(r.left, r.top);
  window->update();
  return 0;
}
