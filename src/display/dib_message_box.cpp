#include "display/dib_message_box.h"

#include <QPointer>
#include <QWidget>

#include "platform/qt/prompt_service.h"
#include "platform/version_constants.h"

DibMessageSink MessageBoxSink(QWidget* owner) {
  // The box goes without an owner when the owner is gone by the time a message comes.
  return [owner = QPointer<QWidget>(owner)](const std::string& text) {
    platform::MessageBox(text, platform::kProductName, platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1,
                         owner.data());
  };
}
