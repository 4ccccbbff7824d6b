/*
 * Compacts the value prompt's rectangles to the rows and boxes that are shown. Shown check boxes
 * stack downward from the last shown value row, OK and Cancel follow them, and the client height
 * is derived from OK's bottom.
 */
#include "ui/ask_value_layout.h"

namespace {

void MoveToTop(IRect& r, int32_t top) {
  r.bottom = top + (r.bottom - r.top);
  r.top = top;
}

// Index + 1 of the last true entry, 0 when none.
int LastShown(const std::array<bool, 4>& shown) {
  for (int i = 4; i > 0; --i)
    if (shown[static_cast<size_t>(i - 1)]) return i;
  return 0;
}

}  // namespace

bool CompactAskValueLayout(AskValueGeometry& g, const AskValueShown& shown) {
  const int lastRow = LastShown(shown.rows);
  bool all = true;
  for (size_t i = 0; i < 4; ++i) all = all && shown.rows[i] && shown.checks[i];
  if (all) return false;

  int32_t y = lastRow > 0 ? g.valueEdit[static_cast<size_t>(lastRow - 1)].bottom : g.message.bottom;
  for (size_t i = 0; i < 4; ++i) {
    if (!shown.checks[i]) continue;
    // With row 4 shown the boxes keep their places, but y still follows each shown box, so OK
    // lands below the last one.
    if (lastRow < 4) MoveToTop(g.checkBox[i], y + 8);
    y = g.checkBox[i].bottom;
  }

  g.ok.top = y + 8;
  g.ok.bottom = y + 32;
  if (!shown.hideCancel) {
    g.cancel.top = g.ok.top;
    g.cancel.bottom = g.ok.bottom;
  }
  g.clientHeight = g.ok.bottom + 40 - kAskValueFrameHeight;
  return true;
}
