// Where the annotation goes: which image pane carries the bar and its band, and how the information
// pane shares its bottom between the colour bar (or the two-dimensional legend), the scale bar and
// the text.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dataset/annotation_block.h"
#include "display/model/annotation_layout.h"
#include "display/model/image_layer.h"

AnnotationBarPlan PlanAnnotationBar(const AnnotationBlock& block, int32_t paneType, int32_t annotationBar) {
  AnnotationBarPlan plan;
  // The 2D bar goes only on the XY pane when annotationBar is 0, at the top when position2D is
  // nonzero. The views' bar goes on the pane whose type equals whichView % 3, at the top when
  // whichView is over 2.
  if (block.on2D && paneType == kPaneXY && !annotationBar) {
    plan = {true, block.position2D != 0, block.level2D};
  } else if (annotationBar && block.onViews && block.whichView % 3 == paneType) {
    plan = {true, block.whichView > 2, block.viewsLevel};
  }
  return plan;
}

AnnotationBarGeometry PlaceAnnotationBar(const AnnotationBlock& block, const IRect& image, bool top,
                                         bool colourBar) {
  const int32_t L = AnnotationLineStep(block);
  const int32_t extra = colourBar ? L + 5 : 0;
  AnnotationBarGeometry g;
  if (top) {
    // The band is L + 5 tall, 5 pixels from the image edge. The fill reaches that edge and, with a
    // colour bar, L + 5 further inward: with L = 16 at top 0, the band is 5 to 26 and the fill 0
    // to 47.
    g.band = {image.left, image.top + 5, image.right, image.top + L + 10};
    g.fill = {image.left, image.top, image.right, g.band.bottom + extra};
  } else {
    g.band = {image.left, image.bottom - L - 10, image.right, image.bottom - 5};
    g.fill = {image.left, g.band.top - extra, image.right, image.bottom};
  }
  if (colourBar) {
    const int32_t x = g.band.left + 5;
    g.colourBar = {x, g.band.top + 1, x + 100, g.band.top + 1 + L};
    // The labels take the extra line on the side away from the pane's edge.
    g.labelLine = top ? IRect{x, g.band.bottom, x + 100, g.band.bottom + extra}
                      : IRect{x, g.band.top - extra, x + 100, g.band.top};
  }
  // With a colour bar, the text starts 10 pixels past its 100-pixel width.
  g.textX = g.band.left + (colourBar ? 110 : 5);
  g.scaleTarget = AnnotationFontHeight(block) < 22 ? 100 : 200;
  return g;
}

InfoPaneBars PlanInfoPaneBars(const AnnotationBlock& block, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              bool colourBarUsable) {
  InfoPaneBars bars;
  const int32_t L = AnnotationLineStep(block);
  const int32_t T = AnnotationFontHeight(block) < 22 ? 100 : 200;
  // W counts both edges, because right is the last column.
  const int32_t W = right - left + 1;
  bars.legend = AnnotationShowsLegend(block);
  // The scale bar needs both of its values above 1e-6 and is never drawn while the views carry the
  // annotation.
  bars.scaleBar = block.scaleBarOn && !block.onViews && block.scaleBar[0] > 1e-6f && block.scaleBar[1] > 1e-6f;
  bars.colourBar = block.colorBarOn && colourBarUsable && (bars.legend || !block.onViews);
  bars.textBottom = bottom - 5;
  if (!bars.scaleBar && !bars.colourBar) return bars;

  // The scale target is the smaller of T and 80% of W: W 100 and T 100 give 80.
  bars.scaleTarget = std::min<double>(T, std::trunc(0.8 * W));
  bars.y = bottom - 21;
  if (bars.colourBar) {
    // The colour bar gets what the scale bar and a 15-pixel margin leave. Under 100 pixels it
    // moves up a line: with edges 0 and 199 and T 100, 84 becomes min(190, 200) = 190 and the
    // scale target becomes 152.
    bars.colourWidth = bars.scaleBar ? right - left - int32_t(bars.scaleTarget) - 15 : W - 10;
    if (bars.colourWidth < 100) {
      bars.colourMovedUp = true;
      bars.y = bottom - 21 - L - 5;
      bars.colourWidth = std::min(W - 10, 200);
      bars.scaleTarget = std::trunc(0.8 * bars.colourWidth);
    } else {
      bars.colourWidth = std::min(bars.colourWidth, 200);
    }
  }
  const bool sharesRow = bars.colourBar && !bars.colourMovedUp;
  // Sharing the row, the scale bar starts after the colour bar, or 1.5 T from the right edge if
  // that is further right.
  bars.scaleX0 = sharesRow ? std::max(left + 11 + bars.colourWidth, int32_t(right - 11 - 1.5 * T)) : left + 5;
  bars.textBottom = bars.y - 5;
  if (bars.colourBar && bars.legend) {
    const int32_t c = bars.colourWidth;
    // The legend square's side is a third of the pane's height less L, never wider than the colour
    // width; with no room the square is left out.
    const int32_t s = std::min(std::abs((bottom - top) / 3) - L, c);
    if (s > 0) {
      const int32_t x = left + std::min(4 * L, c / 4) + 10;
      const int32_t y = bottom - s - L - 5 - (bars.colourMovedUp ? L : 0);
      bars.legendSquare = {x, y, x + s, y + s};
      // The text stays clear of the legend and its labels.
      bars.textBottom = std::min(bars.textBottom, y - 5);
    }
  }
  return bars;
}
