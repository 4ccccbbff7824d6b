#include "ui/progress_rules.h"

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<IPoint> ProgressDialogPosition(const IRect* parent, const IRect& screen, ISize dialog, int corner) {
  const int32_t w = dialog.cx;
  const int32_t h = dialog.cy;
  if (!parent) {
    if (corner != 0) return std::nullopt;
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
  const size_t n = CountCharacters(caption);
  return n >= 2 && n <= 15;
}

bool FlashAtEndOfRun(int cancelled, int barPosition) { return cancelled == 0 && barPosition > 10; }

size_t CountCharacters(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if (!IsContinuationByte(c)) ++n;
  return n;
}

std::string_view CutToCharacters(std::string_view text, size_t limit) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    if (n == limit) return text.substr(0, i);
    ++n;
  }
  return text;
}
