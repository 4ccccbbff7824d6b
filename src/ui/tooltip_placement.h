// Where the cursor-following tooltip goes: below the cursor, kept inside the screen.
#pragma once

#include <optional>

#include "platform/rect_types.h"

struct TooltipMetrics {
  ISize screen;                   // cxScreen, cyScreen: width and height of the virtual screen
  ISize cursor;                   // cxCursor, cyCursor: the system cursor's size
  std::optional<int32_t> hotSpotY;  // the current cursor's hot spot; none when no cursor is shown
};

// The popup's rectangle for a text of `text` pixels with the cursor at `cursorPos`: the popup is the
// text plus 8 x 4 pixels, placed under the cursor's image, moved left to end at the screen's right
// edge and above the cursor when it would cross the bottom.
IRect TooltipRect(IPoint cursorPos, ISize text, const TooltipMetrics& metrics);
