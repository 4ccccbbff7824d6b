// The image-control dialog's template (rectangles in dialog units) and how its controls follow a new
// pane size, as plain functions over pixel rectangles.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "platform/rect_types.h"

struct NavTemplateItem {
  int32_t id;
  int32_t x, y, width, height;  // dialog units
};
// Every control of the dialog (106 x 328 dialog units), in creation order.
extern const NavTemplateItem kNavTemplate[];
extern const int32_t kNavTemplateCount;
inline constexpr int32_t kNavDialogWidth = 106, kNavDialogHeight = 328;

// The position columns T, X, Y, Z: label, button and slider ids.
struct NavColumn {
  int32_t label, button, slider;
};
inline constexpr NavColumn kNavColumns[4] = {{1036, 1214, 1012}, {1039, 1213, 1007}, {1038, 1212, 1008},
                                             {1037, 1211, 1009}};

// The rectangles (pixels, right and bottom exclusive) of the controls after a resize to cx x cy, from
// their current ones; nothing when cx or cy is negative as a 16-bit value. Only the controls that move
// are in the result.
std::optional<std::map<int32_t, IRect>> LayoutNavControls(int32_t cx, int32_t cy,
                                                          const std::map<int32_t, IRect>& current);
