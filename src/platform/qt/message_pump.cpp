#include "platform/qt/message_pump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>
#include <vector>

#include "platform/qt/window_messages.h"

namespace platform {
namespace {

// All of this state belongs to the user-interface thread.
bool pumping = false;
int longOperationDepth = 0;
std::function<void(int)> idleHandler;
std::vector<std::function<void()>> deferred;

bool OnUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Drops chosen window messages for as long as it is installed on the application.
class DiscardFilter : public QObject {
 public:
  explicit DiscardFilter(const std::function<bool(const WindowMessageEvent&)>& discard) : discard_(discard) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const WindowMessageEvent* message = AsWindowMessage(event);
    return message && discard_(*message);
  }

 private:
  const std::function<bool(const WindowMessageEvent&)>& discard_;
};

class PumpingFlag {
 public:
  PumpingFlag() { pumping = true; }
  ~PumpingFlag() { pumping = false; }
};

}  // namespace

bool PumpPendingMessages() { return PumpPendingMessages({}); }

bool PumpPendingMessages(const std::function<bool(const WindowMessageEvent&)>& discard) {
  if (pumping || !OnUiThread()) return false;
  PumpingFlag flag;
  {
    DiscardFilter filter(discard);
    if (discard) QCoreApplication::instance()->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (discard) QCoreApplication::instance()->removeEventFilter(&filter);
  }
  if (idleHandler) {
    const auto onIdle = idleHandler;  // the handler may replace itself
    onIdle(0);
  }
  return true;
}

bool IsPumpingMessages() { return pumping; }

void SetIdleHandler(std::function<void(int count)> onIdle) { idleHandler = std::move(onIdle); }

LongOperationScope::LongOperationScope() { ++longOperationDepth; }

LongOperationScope::~LongOperationScope() {
  if (--longOperationDepth > 0 || deferred.empty()) return;
  std::vector<std::function<void()>> actions;
  actions.swap(deferred);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  for (auto& action : actions) QMetaObject::invokeMethod(app, std::move(action), Qt::QueuedConnection);
}

bool LongOperationRunning() { return longOperationDepth > 0; }

void RunWhenNoLongOperation(std::function<void()> action) {
  if (!action) return;
  if (longOperationDepth == 0) {
    action();
    return;
  }
  deferred.push_back(std::move(action));
}

}  // namespace platform
