// Where the profile pane's controls go when the pane changes size: the "Global scale" box at the bottom
// left, "Save" at the bottom right level with it, the information line across the top and the plot
// between them. Rectangles are window coordinates with exclusive right and bottom edges.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/rect_types.h"

struct ProfileControls {
  IRect check, save, info, plot;
};

// The controls moved for a dialog area `dialog`; nothing when cx or cy is negative as a 16-bit value (the
// size message of a minimised window).
std::optional<ProfileControls> LayoutProfileControls(int32_t cx, int32_t cy, const IRect& dialog,
                                                     const ProfileControls& now);
