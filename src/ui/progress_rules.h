// The rules of the progress dialog that do not need a window: where it goes, which Stop caption it
// takes, when the end of a run draws attention.
#pragma once

#include <optional>
#include <string_view>

#include "platform/rect_types.h"

// The dialog's new top-left corner for a placement code over the parent's screen rectangle: 1
// bottom-left, 2 bottom-right, 3 top-right, 4 top-left, anything else centred. Without a parent only
// code 0 places (centred on `screen`); other codes leave the dialog where it is (nullopt).
std::optional<IPoint> ProgressDialogPosition(const IRect* parent, const IRect& screen, ISize dialog, int corner);

// A Stop caption is used only when it has 2 to 15 characters.
bool StopCaptionUsable(std::string_view caption);

// A run that was not cancelled and whose bar ended above 10 percent flashes the owner window.
bool FlashAtEndOfRun(int cancelled, int barPosition);
