// Hands the toolkit-free services of the platform layer their Qt side: the prompt service's dialogs
// (platform/qt/prompt_service.h) and the message pump's event loop (platform/qt/message_pump.h). Called
// by whatever makes the QApplication (the program, the Qt test and benchmark mains, the link's peer);
// calling it again changes nothing.
#pragma once

namespace platform {

void InstallQtServices();

}  // namespace platform
