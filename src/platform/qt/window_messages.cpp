/*
 * Carries numbered messages as one registered Qt event type. A send delivers an event on the stack
 * synchronously and reads the result that the handler wrote into it; posts and broadcasts queue
 * heap events instead. The first connect gives a receiver a hidden child MessageDispatcher,
 * installed as its event filter, which finds the handler by message id and consumes the event.
 * Broadcasts always run on the user-interface thread and then go, by name, to the peer function,
 * which sits behind a mutex.
 */
#include "platform/qt/window_messages.h"

#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QWidget>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {
namespace {

// The forwarder of broadcasts to other instances; any thread may broadcast.
struct PeerForwarder {
  // Guards `peer`, which SetPeerBroadcast may change from any thread while the UI thread reads it.
  std::mutex mutex;
  PeerBroadcast peer;
};

PeerForwarder& ThePeer() {
  static PeerForwarder forwarder;
  return forwarder;
}

// Holds one receiver's handlers; installed as the receiver's event filter so that any QObject can take
// messages without overriding event().
class MessageDispatcher : public QObject {
  Q_OBJECT

 public:
  // As a QObject child, the dispatcher and its handlers are deleted with the receiver; that is why
  // the routing lives exactly as long as the receiver.
  explicit MessageDispatcher(QObject* receiver) : QObject(receiver) { receiver->installEventFilter(this); }

  std::unordered_map<uint32_t, MessageHandler> handlers;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    WindowMessageEvent* message = AsWindowMessage(event);
    // Returning false lets the event go on to the receiver's own handling, both for foreign events
    // and for messages with no handler here.
    if (!message || watched != parent()) return false;
    const auto it = handlers.find(message->message);
    if (it == handlers.end()) return false;
    // Copy first: a handler may replace or remove its own routing.
    const MessageHandler handler = it->second;
    // Returning true stops the event; the result reaches SendWindowMessage through the event
    // object itself.
    message->result = handler(message->wParam, message->lParam);
    return true;
  }
};

MessageDispatcher* DispatcherOf(QObject* receiver, bool create) {
  // Only direct children are searched, so a dispatcher belonging to a child widget is never taken
  // for the receiver's own.
  auto* dispatcher = receiver->findChild<MessageDispatcher*>(QString(), Qt::FindDirectChildrenOnly);
  if (!dispatcher && create) dispatcher = new MessageDispatcher(receiver);
  return dispatcher;
}

void BroadcastOnUiThread(uint32_t message, WParam wParam, LParam lParam) {
  for (QWidget* window : QApplication::topLevelWidgets())
    QCoreApplication::postEvent(window, new WindowMessageEvent(message, wParam, lParam));
  // The forwarder is copied under the lock and called after the lock is released, so a forwarder
  // that calls SetPeerBroadcast cannot deadlock on the non-recursive mutex.
  PeerBroadcast peer;
  {
    std::lock_guard lock(ThePeer().mutex);
    peer = ThePeer().peer;
  }
  if (peer) peer(WindowMessageName(message), wParam, lParam);
}

}  // namespace

WindowMessageEvent::WindowMessageEvent(uint32_t message_, WParam wParam_, LParam lParam_)
    : QEvent(EventType()), message(message_), wParam(wParam_), lParam(lParam_) {}

QEvent::Type WindowMessageEvent::EventType() {
  // Registered once, on the first call, with a thread-safe static initialization; every message
  // shares this one type.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

WindowMessageEvent* AsWindowMessage(QEvent* event) {
  if (!event || event->type() != WindowMessageEvent::EventType()) return nullptr;
  return static_cast<WindowMessageEvent*>(event);
}

LResult SendWindowMessage(QObject* target, uint32_t message, WParam wParam, LParam lParam) {
  if (!target || message == 0) return 0;
  // sendEvent runs the filter on the calling thread, so a target on another thread is refused
  // instead of being touched from the wrong thread.
  if (target->thread() != QThread::currentThread()) {
    qWarning("SendWindowMessage: the target lives on another thread; message %u not sent", message);
    return 0;
  }
  // The event can live on the stack because sendEvent does not take ownership; the handler writes
  // `result` into it before the call returns.
  WindowMessageEvent event(message, wParam, lParam);
  QCoreApplication::sendEvent(target, &event);
  return event.result;
}

bool PostWindowMessage(QObject* target, uint32_t message, WParam wParam, LParam lParam) {
  if (!target || message == 0) return false;
  // postEvent takes ownership of the heap event and deletes it once it has been delivered or
  // dropped.
  QCoreApplication::postEvent(target, new WindowMessageEvent(message, wParam, lParam));
  return true;
}

void BroadcastWindowMessage(uint32_t message, WParam wParam, LParam lParam) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || message == 0) return;
  if (QThread::currentThread() == app->thread()) {
    BroadcastOnUiThread(message, wParam, lParam);
    return;
  }
  // The list of top-level widgets may only be read on the user-interface thread.
  QMetaObject::invokeMethod(
      app, [=] { BroadcastOnUiThread(message, wParam, lParam); }, Qt::QueuedConnection);
}

void SetPeerBroadcast(PeerBroadcast forward) {
  std::lock_guard lock(ThePeer().mutex);
  ThePeer().peer = std::move(forward);
}

void ConnectWindowMessage(QObject* receiver, uint32_t message, MessageHandler handler) {
  if (!receiver || message == 0) return;
  // An empty handler is treated as a disconnect, so the map never holds an empty function, which
  // would throw if called.
  if (!handler) {
    DisconnectWindowMessage(receiver, message);
    return;
  }
  DispatcherOf(receiver, true)->handlers[message] = std::move(handler);
}

void DisconnectWindowMessage(QObject* receiver, uint32_t message) {
  if (!receiver) return;
  // No dispatcher is created just to erase, and an id that is not present is ignored.
  if (MessageDispatcher* dispatcher = DispatcherOf(receiver, false)) dispatcher->handlers.erase(message);
}

}  // namespace platform

#include "window_messages.moc"
