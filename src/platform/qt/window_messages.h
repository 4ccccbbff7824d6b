// Registered window messages (their names and ids: platform/message_names.h): the send, post and
// broadcast of such a message to a window (any QObject).
//
//   static const uint32_t kMsgUpdateImageView = platform::RegisterWindowMessage("Update_Image_View");
//   platform::SendWindowMessage(parent, kMsgUpdateImageView, z, reinterpret_cast<platform::LParam>(xy));
//   platform::ConnectWindowMessage(view, kMsgUpdateImageView, [](platform::WParam z, platform::LParam xy) {...});
//
// A send runs the receiver's handler before it returns, on the receiver's thread, which must be the
// caller's. A post queues the message; it is handled later from the receiver thread's event loop, from
// whatever thread it was posted. A broadcast posts to every top-level window of this process and hands
// the message to the peer forwarder (other running instances), when one is set.
#pragma once

#include <QEvent>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/message_names.h"

class QObject;

namespace platform {

// The one event type that carries every registered message.
class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(uint32_t message, WParam wParam, LParam lParam);
  static QEvent::Type EventType();

  uint32_t message;
  WParam wParam;
  LParam lParam;
  LResult result = 0;  // what the handler returns to a sender
};

// The event as a window message, or null when it is another kind of event.
WindowMessageEvent* AsWindowMessage(QEvent* event);

// Delivers the message at once and returns the handler's result (0 when nothing handles it or when the
// target is null or lives on another thread).
LResult SendWindowMessage(QObject* target, uint32_t message, WParam wParam, LParam lParam);

// Queues the message for the target; safe from any thread. The target must exist at the moment of the
// call; a message still queued when the target is destroyed is dropped. False for a null target or id.
bool PostWindowMessage(QObject* target, uint32_t message, WParam wParam, LParam lParam);

// Posts the message to every top-level widget of this process (from another thread the posting is
// handed to the user-interface thread first), then to the peer forwarder.
void BroadcastWindowMessage(uint32_t message, WParam wParam, LParam lParam);

// Receives broadcasts for other running instances: called on the user-interface thread with the
// message's name. An empty function removes the forwarder.
using PeerBroadcast = std::function<void(std::string_view name, WParam wParam, LParam lParam)>;
void SetPeerBroadcast(PeerBroadcast forward);

// Handler of one message for one receiver; its result goes back to a sender.
using MessageHandler = std::function<LResult(WParam wParam, LParam lParam)>;
// Routes the message to the handler whenever it reaches the receiver (replacing an earlier handler of
// the same message). The routing lives as long as the receiver.
void ConnectWindowMessage(QObject* receiver, uint32_t message, MessageHandler handler);
void DisconnectWindowMessage(QObject* receiver, uint32_t message);

}  // namespace platform
