// A top-level window that records the registered messages posted to it, decoded as the receivers of
// the colour-scale and curve widgets decode them (32-bit parameters).
#pragma once

#include <QCoreApplication>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "platform/qt/window_messages.h"
#include "ui/notify_messages.h"

struct RecordedMessage {
  uint32_t message;
  int32_t wParam;
  int32_t lParam;
  friend bool operator==(const RecordedMessage&, const RecordedMessage&) = default;
};

class MessageRecorder : public QWidget {
 public:
  explicit MessageRecorder(std::vector<uint32_t> messages) {
    for (uint32_t message : messages)
      platform::ConnectWindowMessage(this, message, [this, message](platform::WParam w, platform::LParam l) {
        received.push_back({message, Int32Of(w), Int32Of(l)});
        return platform::LResult{0};
      });
  }
  // Delivers what was posted and returns it, emptying the record. Input that arrives through the window
  // system is delivered first, so what its handlers post is delivered too.
  std::vector<RecordedMessage> Take() {
    for (int round = 0; round < 3; ++round) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents();
    }
    std::vector<RecordedMessage> out;
    out.swap(received);
    return out;
  }
  std::vector<RecordedMessage> received;
};
