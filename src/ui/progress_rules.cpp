/*
 * Rules of the progress dialog computed from rectangles, text and numbers alone.
 */
#include "ui/progress_rules.h"

#include "platform/utf8_text.h"

std::optional<IPoint> ProgressDialogPosition(const IRect* parent, const IRect& screen, ISize dialog, int corner) {
  const int32_t w = dialog.cx;
  const int32_t h = dialog.cy;
  if (!parent) {
    if (corner != 0) return std::nullopt;
    // Centring uses integer halves: a screen from 0 to 1920 and a dialog 301 wide give x = 960 -
    // 150 = 810.
    return IPoint{(screen.left + screen.right) / 2 - w / 2, (screen.top + screen.bottom) / 2 - h / 2};
  }
  const IRect& p = *parent;
  switch (corner) {
    case 1: return IPoint{p.left, p.bottom - h};
    case 2: return IPoint{p.right - w, p.bottom - h};
    case 3: return IPoint{p.right - w, p.top};
    case 4: return IPoint{p.left, p.top};
    default: return IPoint{(p.left + p.right) / 2 - w / 2, (p.top + p.bottom) / 2 - h / 2};
  }
}

bool StopCaptionUsable(std::string_view caption) {
  // The length is counted by platform::CountCharacters, not as the string's byte size.
  const size_t n = platform::CountCharacters(caption);
  return n >= 2 && n <= 15;
}

// A bar that stops at exactly 10 does not flash.
bool FlashAtEndOfRun(int cancelled, int barPosition) { return cancelled == 0 && barPosition > 10; }
