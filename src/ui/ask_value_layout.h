// How the value prompt shrinks to the rows and boxes that are shown. Rectangles are in the dialog's
// client coordinates; widths and left edges never change and the value rows never move.
#pragma once

#include <array>
#include <cstddef>

#include "platform/rect_types.h"

struct AskValueGeometry {
  IRect message;
  std::array<IRect, 4> valueEdit;
  std::array<IRect, 4> checkBox;
  IRect ok;
  IRect cancel;
  int32_t clientHeight = 0;
};

struct AskValueShown {
  std::array<bool, 4> rows{};
  std::array<bool, 4> checks{};
  bool hideCancel = false;
};

// Height of the frame (caption and borders) of the template the layout was drawn for: the window's
// height after compaction is the OK button's bottom + 40, so its client area ends this much less below.
inline constexpr int32_t kAskValueFrameHeight = 29;

// Places the shown check boxes 8 pixels apart under the last shown value row (or the message when no
// row is shown; they keep their places when row 4 is shown), OK 8 pixels under the last of them, 24
// pixels high, Cancel beside it, and ends the client area below OK. Every shown row and box counts,
// hidden ones in between included, so that nothing shown overlaps. Returns false, changing nothing,
// when every row and box is shown.
bool CompactAskValueLayout(AskValueGeometry& geometry, const AskValueShown& shown);
