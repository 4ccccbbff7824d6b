// The message pump on Qt (platform/message_pump.h): one pass of QCoreApplication::processEvents on the
// application's thread, window messages dropped by an application event filter, posting queued to the
// application object. The program and the Qt test programs install it once a QApplication exists
// (InstallQtServices, platform/qt/qt_services.h).
#pragma once

#include "platform/message_pump.h"

namespace platform {

// Makes the message pump run Qt's event loop.
void InstallQtMessageLoop();

}  // namespace platform
