// Clicks inside a pane hosted in its docking bar as the system delivers them, and the bar floated or
// docked again: what a click or double click in a pane may and may not do to its bar.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QtTest/QTest>

#include <optional>

#include "qt_wait.h"
#include "ui/sizing_control_bar.h"

namespace testing_support {

// Press, release, double click, release at `at` of `widget`.
inline void DoubleClick(QWidget* widget, QPoint at) {
  QTest::mousePress(widget, Qt::LeftButton, {}, at);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
  QApplication::processEvents();
}

// The bar's own double click: on its caption strip when docked, on its frame when floating.
inline void DoubleClickTheBar(CSizingControlBar* bar) {
  if (bar->isFloating())
    DoubleClick(bar, QPoint(1, 1));
  else
    DoubleClick(bar->titleBarWidget(), QPoint(20, 5));
}

// A point of `pane` that none of its controls covers.
inline std::optional<QPoint> BlankPointOf(QWidget* pane) {
  for (int y = 2; y < pane->height(); y += 3)
    for (int x = 2; x < pane->width(); x += 3)
      if (!pane->childAt(x, y)) return QPoint(x, y);
  return std::nullopt;
}

// True once the bar is shown in the state asked for (a floating window is mapped, a docked bar laid out).
inline bool BarSettles(CSizingControlBar* bar, bool floating) {
  return ProcessEventsUntil([&] {
    return bar->isFloating() == floating && bar->isVisible() &&
           (bar->nDockBarId == CSizingControlBar::kDockBarFloat) == floating;
  });
}

}  // namespace testing_support
