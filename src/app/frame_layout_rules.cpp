/*
 * Pure rules for the frame's layout. They give status-bar pane widths at start-up and during a
 * resize, decide whether a stored window rectangle fits the screen and which rectangle to store,
 * and check whether every stored toolbar id still exists.
 */
#include "app/frame_layout_rules.h"

#include <algorithm>

namespace frame_layout {

int32_t StartWidth(int pane, std::optional<int32_t> stored) {
  // Pane 0 and out-of-range panes get width 0. A stored width counts only within kMinStoredWidth
  // to kMaxPaneWidth; otherwise the default is used.
  if (pane < 1 || pane >= kStatusPaneCount) return 0;
  // The scale-bar pane always starts at its default.
  if (pane == 6 || !stored) return kDefaultPaneWidths[pane];
  return *stored >= kMinStoredWidth && *stored <= kMaxPaneWidth ? *stored : kDefaultPaneWidths[pane];
}

// Half the frame width, clamped to 16 up to kMaxPaneWidth: a 20-pixel frame gives 10, which is
// raised to 16.
int32_t ResizeLimit(int32_t frameWidth) { return std::clamp(frameWidth / 2, 16, kMaxPaneWidth); }

std::optional<int32_t> ResizedWidth(int pane, int32_t current, int32_t delta, int32_t frameWidth) {
  if (pane < 1 || pane >= kStatusPaneCount) return std::nullopt;
  const int32_t width = current + delta;
  // A resize that would reach zero or go past the limit is refused with nullopt, not clamped.
  if (width <= 0 || width > ResizeLimit(frameWidth)) return std::nullopt;
  return width;
}

bool StoredRectApplies(const IRect& stored, const IRect& screen) {
  // An empty or inverted rectangle never applies. Right and bottom may overhang the screen by
  // kSizingFrame, but left and top may not.
  if (stored.right <= stored.left || stored.bottom <= stored.top) return false;
  return stored.left >= screen.left && stored.top >= screen.top && stored.right <= screen.right + kSizingFrame &&
         stored.bottom <= screen.bottom + kSizingFrame;
}

IRect RectToStore(const IRect& frame, const IRect& normal, bool maximised, bool minimised) {
  // Minimised stores the normal rectangle; maximised stores the frame shrunk by kSizingFrame on
  // each side.
  if (minimised) return normal;
  if (!maximised) return frame;
  return {frame.left + kSizingFrame, frame.top + kSizingFrame, frame.right - kSizingFrame,
          frame.bottom - kSizingFrame};
}

bool StoredBarsExist(const std::vector<int64_t>& stored, const std::vector<int32_t>& existing) {
  if (stored.empty()) return false;
  return std::all_of(stored.begin(), stored.end(), [&](int64_t id) {
    // Id 0 entries pass. Only the low 16 bits of each stored id are compared with the existing
    // ids, and an empty stored list returns false.
    if (id == 0) return true;
    const int32_t low = static_cast<int32_t>(id & 0xFFFF);
    return std::find(existing.begin(), existing.end(), low) != existing.end();
  });
}

}  // namespace frame_layout
