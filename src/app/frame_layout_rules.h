// The main frame's layout rules without a window: status-pane widths, the stored window rectangle and
// the check of a stored bar layout.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rect_types.h"

namespace frame_layout {

inline constexpr int kStatusPaneCount = 7;
// Pane 0 stretches; panes 1 to 6 have these widths until the user changes them.
inline constexpr int32_t kDefaultPaneWidths[kStatusPaneCount] = {0, 160, 200, 140, 140, 100, 120};
// The widths a stored value may take, at start-up and through ResizeStatusPane alike.
inline constexpr int32_t kMinStoredWidth = 11;
inline constexpr int32_t kMaxPaneWidth = 399;
inline constexpr int32_t kSizingFrame = 4;

// The width pane `pane` starts with: a stored width in 11..399 for panes 1 to 5, else the default.
int32_t StartWidth(int pane, std::optional<int32_t> stored);
// The widest a pane may grow on a frame `frameWidth` pixels wide: half of it, within 16..399.
int32_t ResizeLimit(int32_t frameWidth);
// The new width of pane `pane` after `delta`, or nothing when the pane or the width is refused.
std::optional<int32_t> ResizedWidth(int pane, int32_t current, int32_t delta, int32_t frameWidth);

// A stored rectangle applies only when it is a rectangle and lies within the virtual screen grown by
// the sizing frame on the right and at the bottom.
bool StoredRectApplies(const IRect& stored, const IRect& virtualScreen);
// The rectangle written at close: a maximised frame shrunk by the sizing frame on every side, a
// minimised one's normal rectangle, else the frame's own.
IRect RectToStore(const IRect& frame, const IRect& normal, bool maximised, bool minimised);

// True when every stored id names one of `existing` (0 separates rows and is skipped; ids above 0xFFFF
// count by their low 16 bits) and the list is not empty.
bool StoredBarsExist(const std::vector<int64_t>& stored, const std::vector<int32_t>& existing);

}  // namespace frame_layout
