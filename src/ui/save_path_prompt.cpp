/*
 * Runs the platform file chooser again until it is cancelled or returns a non-empty first path.
 */
#include "ui/save_path_prompt.h"

std::optional<std::string> AskSavePath(const platform::FileDialogRequest& request, QWidget* owner) {
  for (;;) {
    const platform::FileDialogResult chosen = platform::ChooseFile(request, owner);
    if (chosen.answer != platform::kIdOk) return std::nullopt;
    if (chosen.paths.empty() || chosen.paths.front().empty()) continue;
    // A 4-character path such as "a.bm" ends the prompt as no choice, not as a retry.
    if (chosen.paths.front().size() < 5) return std::nullopt;
    return chosen.paths.front();
  }
}
