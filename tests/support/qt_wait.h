// Waiting in Qt tests for something that arrives through the event loop (a queued message, a D-Bus
// signal, a worker's post). The limit only keeps a broken test from hanging; it measures nothing.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace testing_support {

template <class Condition>
bool ProcessEventsUntil(Condition done, int limitMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace testing_support
