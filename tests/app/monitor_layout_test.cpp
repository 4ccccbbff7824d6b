/*
 * Tests CMonitorLayout, built from monitor rectangles, the primary monitor's work area and the
 * primary's index. The primary entry is replaced by the work area, and entries are looked up and
 * fitted against it. FitRectToMonitor returns true when the rectangle already lies inside and
 * false when it moved it. MonitorIndexFromPoint picks the monitor holding a point, or the nearest
 * one. The last test builds the layout from the real screens and moves a window back onto its
 * monitor.
 */
#include "app/monitor_layout.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// One 1920 x 1080 monitor with a 40-pixel taskbar at the bottom.
const IRect kMonitor{0, 0, 1920, 1080};
const IRect kWorkArea{0, 0, 1920, 1040};

// Compares the four edges one by one, labelled with what, so a failure names the case and the
// edge.
void ExpectRect(const IRect& actual, const IRect& expected, const char* what) {
  EXPECT_EQ(actual.left, expected.left) << what;
  EXPECT_EQ(actual.top, expected.top) << what;
  EXPECT_EQ(actual.right, expected.right) << what;
  EXPECT_EQ(actual.bottom, expected.bottom) << what;
}

TEST(MonitorLayout, FitRectToMonitorKeepsOrMovesRectsByTheirCorners) {
  struct Case {
    const char* what;
    IRect rect;
    bool inside;
    IRect expected;
  };
  // m is the frame margin that moved rectangles are kept inside.
  const int m = CMonitorLayout::kFixedFrameWidth;
  // In the first case the 200-pixel-tall rectangle is moved up to end at 1040 - m. A rectangle
  // touching an edge counts as inside, but once moved it is pulled inside the margins on both
  // sides.
  const Case cases[] = {
      {"below the taskbar: moved up to end one frame height above the work area's bottom",
       {100, 900, 500, 1100}, false, {100, 1040 - m - 200, 500, 1040 - m}},
      {"larger than the monitor: right and bottom inside the margins, left and top outside",
       {-10, -10, 2000, 1100}, false, {-10 + 13 - 96, -10 + 13 - 76, 1920 - m, 1040 - m}},
      {"wholly inside, touching the margins", {m, m, 1920 - m, 1040 - m}, true, {m, m, 1920 - m, 1040 - m}},
      {"top-left on the monitor, beyond the right edge only: moves left only",
       {1800, 200, 2100, 600}, false, {1920 - m - 300, 200, 1920 - m, 600}},
      {"exactly the work area (a frame stored maximised): inside, not moved", kWorkArea, true, kWorkArea},
      {"ending exactly on the bottom-right corner", {1000, 500, 1920, 1040}, true, {1000, 500, 1920, 1040}},
      {"one pixel past the right edge, on the bottom edge: back inside both margins",
       {1000, 500, 1921, 1040}, false, {1000 - 1 - m, 500 - m, 1920 - m, 1040 - m}},
      {"top-left above the monitor", {100, -50, 500, 300}, false, {100, m, 500, 300 + 50 + m}},
  };
  // Primary index 0, so entry 0 is the work area, and -1 below fits into it.
  const CMonitorLayout layout({kMonitor}, kWorkArea, 0);
  for (const Case& c : cases) {
    IRect r = c.rect;
    EXPECT_EQ(layout.FitRectToMonitor(r, -1), c.inside) << c.what;
    ExpectRect(r, c.expected, c.what);
  }
}

TEST(MonitorLayout, PrimaryEntryIsItsWorkAreaAndPointsFindTheirMonitor) {
  // The primary monitor is enumerated second; the other one lies to its left.
  const IRect left{-1280, 0, 0, 1024};
  // With primary index 1, entry 1 is replaced by the work area and entry 0 is kept as given.
  const CMonitorLayout layout({left, kMonitor}, kWorkArea, 1);
  ASSERT_EQ(layout.Count(), 2);
  EXPECT_EQ(layout.PrimaryIndex(), 1);
  EXPECT_TRUE(layout.PrimaryEntryIsWorkArea());
  ExpectRect(layout.Entries()[1], kWorkArea, "primary entry");
  ExpectRect(layout.Entries()[0], left, "other entry");

  struct Case {
    IPoint point;
    int index;
  };
  const Case cases[] = {
      {{-640, 500}, 0},   // on the left monitor
      {{-1, 0}, 0},       // its last column
      {{0, 0}, 1},        // the primary's first pixel
      {{960, 1060}, 1},   // on the primary's taskbar (the monitor, not the work area, decides)
      {{-5000, 600}, 0},  // far left: the nearest monitor
      {{5000, 5000}, 1},  // far below right
  };
  // Right and bottom edges are exclusive, so (-1, 0) is on the left monitor and (0, 0) on the
  // primary. The monitor rectangle, not the work area, decides. A point outside every monitor goes
  // to the nearest.
  for (const Case& c : cases)
    EXPECT_EQ(layout.MonitorIndexFromPoint(c.point), c.index) << c.point.x << "," << c.point.y;

  // The rect is fitted into the entry asked for; an index past the count means the primary.
  IRect r{-200, 100, 200, 300};
  // Fitted into entry 0, the 400-wide rectangle is moved left to end m before that monitor's right
  // edge.
  EXPECT_FALSE(layout.FitRectToMonitor(r, 0));
  ExpectRect(r, {-400 - CMonitorLayout::kFixedFrameWidth, 100, -CMonitorLayout::kFixedFrameWidth, 300}, "into 0");
  r = {-200, 100, 200, 300};
  // Index 7 is past the count, so the primary is used and the rectangle starts m inside its left
  // edge.
  EXPECT_FALSE(layout.FitRectToMonitor(r, 7));
  ExpectRect(r, {CMonitorLayout::kFixedFrameWidth, 100, 400 + CMonitorLayout::kFixedFrameWidth, 300}, "into 7");
}

TEST(MonitorLayout, WithoutAPrimaryMonitorEntryZeroStandsForIt) {
  // Primary index -1: entry 0 acts as the primary and keeps its monitor rectangle.
  const CMonitorLayout layout({kMonitor}, kWorkArea, -1);
  EXPECT_EQ(layout.PrimaryIndex(), 0);
  EXPECT_FALSE(layout.PrimaryEntryIsWorkArea());
  ExpectRect(layout.Entries()[0], kMonitor, "unchanged entry");
}

TEST(MonitorLayout, InvalidIndexesThrow) {
  const CMonitorLayout layout({kMonitor}, kWorkArea, 0);
  IRect r{0, 0, 10, 10};
  // -2 is refused, and an empty layout refuses both -1 and 0, yet a point on it still gives index
  // 0.
  EXPECT_THROW(layout.FitRectToMonitor(r, -2), std::invalid_argument);
  const CMonitorLayout empty({}, IRect{}, -1);
  EXPECT_THROW(empty.FitRectToMonitor(r, -1), std::invalid_argument);
  EXPECT_THROW(empty.FitRectToMonitor(r, 0), std::invalid_argument);
  EXPECT_EQ(empty.MonitorIndexFromPoint({5, 5}), 0);
}

TEST(MonitorLayout, ReadsTheScreensAndMovesAWindowBackOntoItsMonitor) {
  // The default constructor reads the real screens.
  const CMonitorLayout layout;
  ASSERT_GE(layout.Count(), 1);
  EXPECT_TRUE(layout.PrimaryEntryIsWorkArea());
  // A null window has no monitor (-1), and moving it gives 0.
  EXPECT_EQ(layout.MonitorIndexOfWindow(nullptr), -1);
  EXPECT_EQ(layout.MoveIntoMonitor(nullptr), 0);

  const IRect area = layout.Entries()[layout.PrimaryIndex()];
  QWidget window;
  window.setGeometry(area.right - 50, area.top + 10, 200, 100);
  // The window straddles the right edge of the primary work area. It is moved left to end m inside
  // that edge, keeping its width and its top.
  EXPECT_EQ(layout.MoveIntoMonitor(&window), 0);
  const QRect frame = window.frameGeometry();
  EXPECT_EQ(frame.x() + frame.width(), area.right - CMonitorLayout::kFixedFrameWidth);
  EXPECT_EQ(frame.width(), 200);
  EXPECT_EQ(frame.y(), area.top + 10);
}

}  // namespace
