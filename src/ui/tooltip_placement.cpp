#include "ui/tooltip_placement.h"

IRect TooltipRect(IPoint cursorPos, ISize text, const TooltipMetrics& m) {
  int32_t x = cursorPos.x;
  int32_t y = cursorPos.y;
  // Below the cursor's image: its height less the hot spot (the cursor width when none is shown).
  y += m.hotSpotY ? m.cursor.cy - *m.hotSpotY : m.cursor.cx;
  if (x + text.cx + 8 > m.screen.cx) x = m.screen.cx - text.cx - 8;
  if (y + text.cy + 4 > m.screen.cy) y -= m.cursor.cy + text.cy + 4;
  return IRect{x, y, x + text.cx + 8, y + text.cy + 4};
}
