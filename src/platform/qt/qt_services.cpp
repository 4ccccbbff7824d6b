/*
 * Gives the prompt service Qt dialogs and the message pump Qt's event loop.
 */
#include "platform/qt/qt_services.h"

#include "platform/qt/message_pump.h"
#include "platform/qt/prompt_service.h"

namespace platform {

void InstallQtServices() {
  InstallQtPromptDialogs();
  InstallQtMessageLoop();
}

}  // namespace platform
