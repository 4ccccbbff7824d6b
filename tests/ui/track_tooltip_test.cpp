/*
 * Checks where a tracking tooltip is placed on the screen and how CTrackTooltip shows, cuts, hides
 * and tears down its popup. Placement is a pure function of the cursor position, the text size,
 * and the screen and cursor metrics. The widget tests need a shown owner, a Create call and bShow
 * set before ShowTip has any effect. A shared leave watch hides a tip when the mouse leaves its
 * owner, and it exists only while some tip has a popup.
 */
#include "ui/track_tooltip.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/tooltip_placement.h"

namespace {

// The rectangle is 8 wider and 4 taller than the text and starts below the cursor by the cursor
// height less the hot spot. At (100, 100) with a 32-high cursor and hot spot 0, that gives top 132
// and bottom 150; with no hot spot the offset is the first metric, 24. Past the right edge the
// rectangle moves left to end at 1920, and past the bottom it sits above the cursor, ending at the
// cursor's y.
TEST(TooltipPlacement, BelowTheCursorAndInsideTheScreen) {
  const TooltipMetrics arrow{{1920, 1080}, {32, 32}, 0};
  struct Case {
    IPoint cursor;
    ISize text;
    TooltipMetrics metrics;
    IRect expected;
  };
  const Case cases[] = {
      {{100, 100}, {60, 14}, arrow, {100, 132, 168, 150}},                 // under the cursor image
      {{100, 100}, {60, 14}, {{1920, 1080}, {32, 32}, 11}, {100, 121, 168, 139}},  // hot spot 11 down
      {{100, 100}, {60, 14}, {{1920, 1080}, {24, 32}, std::nullopt}, {100, 124, 168, 142}},  // no cursor: its width
      {{1900, 100}, {60, 14}, arrow, {1852, 132, 1920, 150}},              // right edge: ends at cxScreen
      {{100, 1060}, {60, 14}, arrow, {100, 1060 + 32 - 32 - 18, 168, 1060 + 32 - 32}},  // bottom: above
      {{1900, 1060}, {60, 14}, arrow, {1852, 1042, 1920, 1060}},
  };
  for (const Case& c : cases) {
    const IRect r = TooltipRect(c.cursor, c.text, c.metrics);
    EXPECT_EQ(r.left, c.expected.left) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(r.top, c.expected.top) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(r.right, c.expected.right) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.cursor.x << "," << c.cursor.y;
  }
}

class TrackTooltipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.resize(300, 200);
    owner.show();
    ASSERT_TRUE(tip.Create(&owner));
    tip.bShow = 1;
  }
  QWidget owner;
  CTrackTooltip tip;
};

TEST_F(TrackTooltipTest, ALongTextIsShownCutTo511Characters) {
  tip.ShowTip(std::string(600, 'x'));
  EXPECT_EQ(tip.szText, std::string(511, 'x'));
  ASSERT_NE(tip.Popup(), nullptr);
  EXPECT_TRUE(tip.Popup()->isVisible());
  EXPECT_GT(tip.Popup()->width(), 8);
}

// An empty text only hides the popup. HideTip also clears bShow, and after that ShowTip shows
// nothing until the owner sets bShow again.
TEST_F(TrackTooltipTest, EmptyTextHidesUntilTheNextReadOutWhileShowIsSet) {
  tip.ShowTip("x = 12, y = 0.5");
  EXPECT_TRUE(tip.Popup()->isVisible());
  tip.ShowTip("");
  EXPECT_FALSE(tip.Popup()->isVisible());
  EXPECT_EQ(tip.bShow, 1);
  tip.ShowTip("x = 13, y = 0.6");
  EXPECT_TRUE(tip.Popup()->isVisible());
  EXPECT_EQ(tip.szText, "x = 13, y = 0.6");

  tip.HideTip();
  EXPECT_FALSE(tip.Popup()->isVisible());
  EXPECT_EQ(tip.bShow, 0);
  tip.ShowTip("ignored");
  EXPECT_FALSE(tip.Popup()->isVisible()) << "the owner has not set bShow again";
}

TEST_F(TrackTooltipTest, LeavingTheOwnerHidesItsTip) {
  QWidget other;
  CTrackTooltip otherTip;
  ASSERT_TRUE(otherTip.Create(&other));
  otherTip.bShow = 1;
  tip.ShowTip("read-out");
  otherTip.ShowTip("other read-out");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&owner, &leave);
  EXPECT_FALSE(tip.Popup()->isVisible());
  EXPECT_TRUE(otherTip.Popup()->isVisible()) << "only the tip of the window the mouse left";
  EXPECT_EQ(tip.bShow, 1) << "a leave hides the popup only";
}

// Creating a popup installs the leave watch, and destroying the last tip that has one removes it;
// re-creating an existing tip's popup leaves the watch in place.
TEST(TrackTooltip, TheLeaveWatchLivesExactlyWhileATipHasAPopup) {
  QWidget owner;
  EXPECT_FALSE(CTrackTooltip::LeaveWatchInstalled());
  auto first = std::make_unique<CTrackTooltip>();
  auto second = std::make_unique<CTrackTooltip>();
  EXPECT_FALSE(CTrackTooltip::LeaveWatchInstalled()) << "constructing creates no popup";
  ASSERT_TRUE(first->Create(&owner));
  ASSERT_TRUE(second->Create(&owner));
  EXPECT_TRUE(CTrackTooltip::LeaveWatchInstalled());
  ASSERT_TRUE(first->Create(&owner));  // re-creating keeps it
  EXPECT_TRUE(CTrackTooltip::LeaveWatchInstalled());
  first.reset();
  EXPECT_TRUE(CTrackTooltip::LeaveWatchInstalled()) << "one of two destroyed";
  second.reset();
  EXPECT_FALSE(CTrackTooltip::LeaveWatchInstalled()) << "the last one destroyed";
  EXPECT_FALSE(CTrackTooltip().Create(nullptr));
}

// Destroying the owner takes the popup with it, clears hwndOwner and, since no other tip has a
// popup, removes the leave watch. The later ShowTip and HideTip calls then run with no popup.
TEST(TrackTooltip, AnOwnerDestroyedFirstTakesThePopupWithIt) {
  CTrackTooltip tip;
  {
    QWidget owner;
    ASSERT_TRUE(tip.Create(&owner));
  }
  EXPECT_EQ(tip.Popup(), nullptr);
  EXPECT_EQ(tip.hwndOwner, nullptr);
  EXPECT_FALSE(CTrackTooltip::LeaveWatchInstalled());
  tip.bShow = 1;
  tip.ShowTip("nothing to show it in");
  tip.HideTip();
}

}  // namespace
