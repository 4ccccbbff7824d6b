// The prompt service on Qt (platform/prompts.h): its dialogs are Qt's message box and file, folder,
// colour and font choosers, shown modal over the owner. The program and the Qt test programs install
// them once a QApplication exists (InstallQtServices, platform/qt/qt_services.h).
#pragma once

#include <string>
#include <vector>

#include "platform/prompts.h"

namespace platform {

// Makes the prompt service show Qt's dialogs.
void InstallQtPromptDialogs();

// The filter entries as Qt's file dialog takes them: "label (*.a *.b)", the label's own parenthesised
// group replaced by the patterns (Qt reads the patterns from the last group).
std::vector<std::string> QtFileDialogFilters(const std::string& filter);

}  // namespace platform
