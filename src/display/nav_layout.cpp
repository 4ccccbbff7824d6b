/*
 * Holds the dialog template and computes where the controls go after a resize. Fixed-width
 * controls end a set distance from the right edge, wide ones stretch to it, and the SPR pane also
 * stretches down. The four position columns are centred in equal quarters of the position box.
 */
#include "display/nav_layout.h"

#include "display/nav_controls.h"
#include "platform/float_convert.h"

const NavTemplateItem kNavTemplate[] = {
    {kNavGroupColour, 3, 6, 98, 73},    {kNavColourBar, 4, 20, 96, 20},     {kNavInverse, 8, 44, 37, 12},
    {kNavColourList, 47, 44, 50, 102},  {kNavSmooth, 8, 60, 39, 12},        {kNavRange, 47, 60, 50, 12},
    {kNavGroupPosition, 3, 80, 98, 129}, {kNavButtonT, 4, 103, 24, 12},     {kNavButtonX, 28, 103, 24, 12},
    {kNavButtonY, 52, 103, 24, 12},     {kNavButtonZ, 76, 103, 24, 12},     {kNavLabelT, 16, 92, 8, 8},
    {kNavLabelX, 38, 92, 8, 8},         {kNavLabelY, 60, 92, 8, 8},         {kNavLabelZ, 82, 92, 8, 8},
    {kNavSliderT, 12, 116, 13, 90},     {kNavSliderX, 34, 116, 13, 90},     {kNavSliderY, 56, 116, 13, 90},
    {kNavSliderZ, 78, 116, 13, 90},     {kNavSprPane, 3, 212, 95, 91},      {kNavCreateSpr, 3, 215, 98, 14},
};
const int32_t kNavTemplateCount = int32_t(sizeof kNavTemplate / sizeof kNavTemplate[0]);

namespace {

// The width is kept. For example, {47,44,97,56} ending at 200 becomes {150,44,200,56}.
IRect EndingAt(const IRect& r, int32_t right) { return {right - (r.right - r.left), r.top, right, r.bottom}; }
IRect StretchedTo(IRect r, int32_t right) {
  r.right = right;
  return r;
}

}  // namespace

std::optional<std::map<int32_t, IRect>> LayoutNavControls(int32_t cx, int32_t cy,
                                                          const std::map<int32_t, IRect>& current) {
  // A size negative as a 16-bit value, such as 40000, gives no layout, and the caller then leaves
  // every control in place.
  if (int16_t(cx) < 0 || int16_t(cy) < 0) return std::nullopt;
  const IRect R{0, 0, cx, cy};
  std::map<int32_t, IRect> moved;
  const auto at = [&](int32_t id) { return current.at(id); };
  moved[kNavColourList] = EndingAt(at(kNavColourList), R.right - 6);
  moved[kNavRange] = EndingAt(at(kNavRange), R.right - 8);
  moved[kNavGroupColour] = StretchedTo(at(kNavGroupColour), R.right - 4);
  moved[kNavGroupPosition] = StretchedTo(at(kNavGroupPosition), R.right - 4);
  moved[kNavColourBar] = StretchedTo(at(kNavColourBar), R.right - 6);
  moved[kNavCreateSpr] = StretchedTo(at(kNavCreateSpr), R.right - 8);
  IRect spr = StretchedTo(at(kNavSprPane), R.right - 6);
  // The SPR pane's bottom goes 4 pixels past the bottom of the area.
  spr.bottom = R.bottom + 4;
  moved[kNavSprPane] = spr;
  // The four columns share the position box's inner width equally.
  const IRect& G = moved[kNavGroupPosition];
  for (int i = 0; i < 4; ++i) {
    // For example, a box from 6 to 196 has an inner width of 186, so column 0 is centred at 6 + 2
    // + 0.5 * 46.5 = 31.25.
    const double centre = G.left + 2 + (i + 0.5) * (G.right - G.left - 4) / 4.0;
    for (int32_t id : {kNavColumns[i].label, kNavColumns[i].button, kNavColumns[i].slider}) {
      const IRect r = at(id);
      const int32_t width = r.right - r.left;
      // The left edge is the centre minus half the width, with 0.5 added before conversion. Width,
      // top and bottom are kept.
      const int32_t left = platform::FloatToInt<int32_t>(centre - width / 2.0 + 0.5);
      moved[id] = IRect{left, r.top, left + width, r.bottom};
    }
  }
  return moved;
}
