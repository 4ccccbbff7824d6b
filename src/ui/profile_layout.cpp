/*
 * Computes the profile pane's control rectangles from the dialog area. Every control keeps its
 * current height, the check box and Save keep their widths, and the information line keeps its
 * vertical position.
 */
#include "ui/profile_layout.h"

#include <algorithm>

namespace {

constexpr int32_t kEdge = 5;      // gap to the dialog's edges and above the check box
constexpr int32_t kBelowInfo = 8;  // gap between the information line and the plot

}  // namespace

std::optional<ProfileControls> LayoutProfileControls(int32_t cx, int32_t cy, const IRect& d,
                                                     const ProfileControls& now) {
  // The size is truncated to 16 bits first, so a cx of 65535 reads as -1 and the layout is
  // skipped.
  if (static_cast<int16_t>(cx) < 0 || static_cast<int16_t>(cy) < 0) return std::nullopt;
  ProfileControls out;
  const int32_t checkW = now.check.right - now.check.left, checkH = now.check.bottom - now.check.top;
  out.check = {d.left + kEdge, d.bottom - kEdge - checkH, d.left + kEdge + checkW, d.bottom - kEdge};
  const int32_t saveW = now.save.right - now.save.left, saveH = now.save.bottom - now.save.top;
  out.save = {d.right - kEdge - saveW, out.check.top, d.right - kEdge, out.check.top + saveH};
  out.info = {d.left + kEdge, now.info.top, d.right - kEdge, now.info.bottom};
  const int32_t plotTop = out.info.bottom + kBelowInfo;
  // The plot's bottom never rises above its top, so a short dialog gives a plot of zero height
  // rather than a negative one.
  out.plot = {d.left + kEdge, plotTop, d.right - kEdge, std::max(plotTop, out.check.top - kEdge)};
  return out;
}
