// The view's layout: the worked cases, the geometry rules for every arrangement and set of panes, the
// zoom steps, and fitting into a client too small to hold anything.
#include "display/model/view_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a three-view input: a 512 x 512 x 300 volume with TRA, COR and SAG all shown, arrangement
// 1, on a 1000 x 800 client. The pixel sizes keep the defaults of ViewLayoutInput, and callers
// change only the fields they test.
ViewLayoutInput Volume512(bool fit, int zoom) {
  ViewLayoutInput in;
  in.kind = LayoutKind::kThreeView;
  in.tra = in.cor = in.sag = true;
  in.width = in.height = 512;
  in.slices = 300;
  in.arrangement = 1;
  in.fit = fit;
  in.zoomPercent = zoom;
  in.client = ISize{1000, 800};
  return in;
}

// Checks each edge on its own, so a failure names the edge that differs.
void ExpectRect(const IRect& r, int l, int t, int rr, int b) {
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.right, rr);
  EXPECT_EQ(r.bottom, b);
}

// Uses strict comparisons, so two rectangles that only share an edge (a.right 10, b.left 10) do
// not overlap.
bool Overlap(const IRect& a, const IRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The gap between two rectangles that do not overlap: along the axis where they are apart.
int Gap(const IRect& a, const IRect& b) {
  // For a = {0, 0, 10, 10} and b = {15, 0, 25, 10}: dx = max(15 - 10, 0 - 25) = 5 and dy = max(0 -
  // 10, 0 - 10) = -10. The axis where the two overlap goes negative, so max picks the separated
  // axis and gives 5.
  const int dx = std::max(b.left - a.right, a.left - b.right), dy = std::max(b.top - a.bottom, a.top - b.bottom);
  return std::max(dx, dy);
}

}  // namespace

// Fitting gives zoom 97. The panes keep the 5-pixel gap: TRA ends at x 499 and SAG starts at 504;
// TRA ends at y 495 and COR starts at 500.
TEST(ViewLayout, FitsAVolumeIntoTheClient) {
  const ViewLayout l = ComputeViewLayout(Volume512(true, 100));
  ASSERT_TRUE(l.valid);
  EXPECT_EQ(l.zoomPercent, 97);
  EXPECT_EQ(l.size.cx, 1000);
  EXPECT_EQ(l.size.cy, 800);
  ExpectRect(l.tra, 5, 1, 499, 495);
  ExpectRect(l.sag, 504, 1, 794, 495);
  ExpectRect(l.cor, 5, 500, 499, 790);
}

// Without fit, the requested 200% is kept and the layout grows past the 1000 x 800 client.
TEST(ViewLayout, ZoomedLayoutIsLargerThanTheClient) {
  const ViewLayout l = ComputeViewLayout(Volume512(false, 200));
  ASSERT_TRUE(l.valid);
  EXPECT_EQ(l.size.cx, 1639);
  EXPECT_EQ(l.size.cy, 1639);
  EXPECT_EQ(l.zoomPercent, 200);
  // Scrolled, every pane moves by the scroll position.
  ViewLayoutInput in = Volume512(false, 200);
  // Scrolling shifts every pane up and left by the scroll offset; the pane sizes do not change.
  in.scroll = IPoint{100, 50};
  const ViewLayout s = ComputeViewLayout(in);
  EXPECT_EQ(s.tra.left, l.tra.left - 100);
  EXPECT_EQ(s.cor.bottom, l.cor.bottom - 50);
}

// pixelY is twice pixelX, so the 50-pixel height is drawn as 100 and the TRA pane comes out square
// at zoom 100.
TEST(ViewLayout, UnequalPixelSizesStretchTheLongerSide) {
  ViewLayoutInput in = Volume512(false, 100);
  in.width = 100;
  in.height = 50;
  in.slices = 30;
  in.pixelX = 10;
  in.pixelY = 20;
  in.pixelZ = 10;
  in.cor = in.sag = false;
  const ViewLayout l = ComputeViewLayout(in);
  EXPECT_EQ(l.tra.right - l.tra.left, 100);
  EXPECT_EQ(l.tra.bottom - l.tra.top, 100);  // H' = 2H
  in.sag = true;
  // 30 slices of 20 um against the 10 um reference: 30 * 20 / 10 = 60 screen pixels wide.
  in.pixelZ = 20;                             // the depth is measured against the 10 um reference
  const ViewLayout d = ComputeViewLayout(in);
  EXPECT_EQ(d.sag.right - d.sag.left, 60);
}

TEST(ViewLayout, NothingChangesWithoutAnImageOrRoomToFit) {
  struct Case {
    const char* name;
    int width;
    double pixel;
    bool fit;
    ISize client;
    LayoutKind kind;
  };
  // Each case breaks one condition. "no pixel size" uses 1e-7, which is tiny but not zero.
  const std::vector<Case> cases = {
      {"no image", 0, 1, false, {1000, 800}, LayoutKind::kThreeView},
      {"no pixel size", 512, 1e-7, false, {1000, 800}, LayoutKind::kThreeView},
      {"three views, client of the padding", 512, 1, true, {15, 800}, LayoutKind::kThreeView},
      {"three views, client below the padding", 512, 1, true, {1000, 3}, LayoutKind::kThreeView},
      {"single pane, client of the padding", 512, 1, true, {10, 500}, LayoutKind::kSingle},
      {"single pane, no client", 512, 1, true, {0, 0}, LayoutKind::kSingle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the three-view volume and replaces only kind, width, pixelX and client.
    ViewLayoutInput in = Volume512(c.fit, 100);
    in.kind = c.kind;
    in.width = c.width;
    in.pixelX = c.pixel;
    in.client = c.client;
    const ViewLayout l = ComputeViewLayout(in);
    EXPECT_FALSE(l.valid);
    EXPECT_EQ(l.zoomPercent, 100);
  }
}

TEST(ViewLayout, EmptyLayoutFitsAndTakesTheClient) {
  // The empty kind is given fit false and zoom 250, yet it still reports fit and takes the whole
  // client.
  ViewLayoutInput in = Volume512(false, 250);
  in.kind = LayoutKind::kEmpty;
  const ViewLayout l = ComputeViewLayout(in);
  ASSERT_TRUE(l.valid);
  EXPECT_TRUE(l.fit);
  EXPECT_EQ(l.size.cx, 1000);
  EXPECT_EQ(l.size.cy, 800);
}

TEST(ViewLayout, SinglePaneIsCentredVerticallyAndPadded) {
  ViewLayoutInput in;
  in.kind = LayoutKind::kSingle;
  in.width = 200;
  in.height = 100;
  in.client = ISize{400, 300};
  const ViewLayout l = ComputeViewLayout(in);
  // A 200 x 100 pane in a 400 x 300 client at 100%: bottom = 300 - 95 - 5 = 200 and top = 100. It
  // is padded 5 on the left, so right = 205.
  ExpectRect(l.single, 5, 300 - 95 - 5 - 100, 205, 300 - 95 - 5);
  in.fit = true;
  const ViewLayout f = ComputeViewLayout(in);
  // With fit, 390 / 200 = 1.95 and 290 / 100 = 2.9; the smaller wins, so 195% and 390 pixels wide.
  EXPECT_EQ(f.zoomPercent, 195);  // min(390 / 200, 290 / 100)
  EXPECT_EQ(f.single.right - f.single.left, 390);
}

// Every arrangement with every set of COR, SAG and information pane, zoomed and fitted: no shown
// panes overlap, each lies 5 pixels from a neighbour, and all lie inside the layout.
TEST(ViewLayout, PanesNeverOverlapAndKeepTheirGap) {
  // Arrangements 1, 2 and 0, eight pane sets and both fit states make 48 layouts of a 300 x 200 x
  // 120 volume at 60%.
  for (const int arrangement : {1, 2, 0})
    for (int set = 0; set < 8; ++set)
      for (const bool fit : {false, true}) {
        ViewLayoutInput in = Volume512(fit, 60);
        in.width = 300;
        in.height = 200;
        in.slices = 120;
        in.arrangement = arrangement;
        // Bit 1 shows COR, bit 2 SAG and bit 4 the information pane; TRA is always shown.
        in.cor = set & 1;
        in.sag = set & 2;
        in.info = set & 4;
        SCOPED_TRACE("arrangement " + std::to_string(arrangement) + " set " + std::to_string(set) + " fit " +
                     std::to_string(fit));
        const ViewLayout l = ComputeViewLayout(in);
        ASSERT_TRUE(l.valid);
        std::vector<IRect> shown = {l.tra};
        if (in.cor) shown.push_back(l.cor);
        if (in.sag) shown.push_back(l.sag);
        if (in.info) shown.push_back(l.info);
        for (size_t i = 0; i < shown.size(); ++i) {
          const IRect& r = shown[i];
          EXPECT_GT(r.right, r.left);
          EXPECT_GT(r.bottom, r.top);
          EXPECT_GE(r.left, 0);
          EXPECT_GE(r.top, 0);
          EXPECT_LE(r.right, l.size.cx);
          EXPECT_LE(r.bottom, l.size.cy);
          // Starts far above any real gap so the first neighbour replaces it. The gap is checked
          // only when TRA has a neighbour.
          int nearest = 1 << 30;
          for (size_t j = 0; j < shown.size(); ++j) {
            if (i == j) continue;
            EXPECT_FALSE(Overlap(r, shown[j])) << i << " and " << j;
            nearest = std::min(nearest, Gap(r, shown[j]));
          }
          if (shown.size() > 1) EXPECT_EQ(nearest, 5) << "pane " << i;
        }
      }
}

TEST(ViewZoom, StepsThroughTheSequences) {
  struct Case {
    int from, in, out;
  };
  // Above 10 the steps are 10, below 10 they are 1. From 10, zooming in goes to 20 but zooming out
  // to 9; from 19, in goes to 20 and out to 10; 1 does not go lower.
  for (const Case c : {Case{100, 110, 90}, Case{15, 20, 10}, Case{10, 20, 9}, Case{7, 8, 6}, Case{1, 2, 1},
                       Case{19, 20, 10}, Case{20, 30, 10}, Case{5000, 5010, 4990}}) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(ZoomInPercent(c.from, 10), c.in);
    EXPECT_EQ(ZoomOutPercent(c.from, 10), c.out);
  }
  std::vector<int> down, up;
  // The loop stops once z reaches 1, so 1 is not in the list; the upward loop stops after passing
  // 110.
  for (int z = 100; z > 1; z = ZoomOutPercent(z, 10)) down.push_back(z);
  EXPECT_EQ(down, (std::vector<int>{100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
  for (int z = 1; z <= 110; z = ZoomInPercent(z, 10)) up.push_back(z);
  EXPECT_EQ(up, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}));
}
