/*
 * Implements the abstract message loop with Qt. OnUiThread compares the current thread with the
 * application's. ProcessPendingEvents runs one processEvents pass and can install a filter that
 * swallows chosen window messages. Post queues a callable on the application object, and
 * InstallQtMessageLoop registers one static instance that lives until the program ends.
 */
#include "platform/qt/message_pump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

#include "platform/qt/window_messages.h"

namespace platform {
namespace {

// Drops chosen window messages for as long as it is installed on the application.
class DiscardFilter : public QObject {
 public:
  explicit DiscardFilter(const std::function<bool(uint32_t)>& discard) : discard_(discard) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const WindowMessageEvent* message = AsWindowMessage(event);
    // Returning true stops the event, so a discarded message is dropped, not delayed; any event
    // that is not a window message always passes.
    return message && discard_(message->message);
  }

 private:
  const std::function<bool(uint32_t)>& discard_;
};

class QtMessageLoop : public MessageLoop {
 public:
  bool OnUiThread() const override {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
  }

  void ProcessPendingEvents(const std::function<bool(uint32_t message)>& discard) override {
    DiscardFilter filter(discard);
    // The filter lives on this stack frame and is removed before it goes; an empty discard
    // installs no filter.
    if (discard) QCoreApplication::instance()->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (discard) QCoreApplication::instance()->removeEventFilter(&filter);
  }

  void Post(std::function<void()> action) override {
    // With no application object the action is dropped without running.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
  }
};

}  // namespace

void InstallQtMessageLoop() {
  static QtMessageLoop loop;
  SetMessageLoop(&loop);
}

}  // namespace platform
