// The save chooser of the curve panes: shown again after OK with an empty name, ended by Cancel; a path
// shorter than 5 characters counts as no choice.
#pragma once

#include <optional>
#include <string>

#include "platform/qt/prompt_service.h"

std::optional<std::string> AskSavePath(const platform::FileDialogRequest& request, QWidget* owner);
