/*
 * Checks the pure rules behind the progress dialog. They cover where ProgressDialogPosition puts a
 * dialog relative to its parent or the screen, how StopCaptionUsable counts characters rather than
 * UTF-8 bytes, and when FlashAtEndOfRun allows a flash at the end of a run.
 */
#include "ui/progress_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressRules, PlacementCornersOverTheParent) {
  // The rectangle is left, top, right, bottom.
  const IRect parent{100, 50, 900, 650};  // 800 x 600
  const IRect screen{0, 0, 1920, 1080};
  const ISize dialog{354, 111};
  struct Case {
    int corner;
    IPoint expected;
  };
  // Centring uses integer halves: the parent's centre (500, 350) minus 354 / 2 = 177 and 111 / 2 =
  // 55. Corners outside 1 to 4 also centre.
  const Case cases[] = {
      {1, {100, 650 - 111}},         // bottom-left
      {2, {900 - 354, 650 - 111}},   // bottom-right
      {3, {900 - 354, 50}},          // top-right
      {4, {100, 50}},                // top-left
      {0, {500 - 177, 350 - 55}},    // centred, integer halves
      {7, {500 - 177, 350 - 55}},
      {-1, {500 - 177, 350 - 55}},
  };
  for (const Case& c : cases) {
    const auto p = ProgressDialogPosition(&parent, screen, dialog, c.corner);
    ASSERT_TRUE(p.has_value()) << c.corner;
    EXPECT_EQ(p->x, c.expected.x) << "corner " << c.corner;
    EXPECT_EQ(p->y, c.expected.y) << "corner " << c.corner;
  }
}

TEST(ProgressRules, WithoutParentOnlyCornerZeroPlacesCentredOnTheScreen) {
  const IRect screen{0, 0, 1921, 1081};
  // The screen centre is 1921 / 2 = 960 and 1081 / 2 = 540; half the dialog is 177 by 55.
  const auto centred = ProgressDialogPosition(nullptr, screen, {355, 111}, 0);
  ASSERT_TRUE(centred.has_value());
  EXPECT_EQ(centred->x, 960 - 177);
  EXPECT_EQ(centred->y, 540 - 55);
  // Without a parent, a nonzero corner gives no position at all.
  for (int corner : {1, 2, 3, 4, 9}) EXPECT_FALSE(ProgressDialogPosition(nullptr, screen, {355, 111}, corner));
}

TEST(ProgressRules, StopCaptionNeedsTwoToFifteenCharacters) {
  struct Case {
    std::string caption;
    bool usable;
  };
  const Case cases[] = {
      {"", false},
      {"S", false},
      {"Sk", true},
      {"Skip this image", true},   // 15
      {"Skip these files", false},  // 16
      {"\xC3\x9C" "b", true},       // two characters in three bytes
      {"\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C", true},  // 8 characters, 16 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(StopCaptionUsable(c.caption), c.usable) << c.caption;
}

TEST(ProgressRules, OnlyAnUncancelledRunAboveTenPercentFlashes) {
  // The first argument set to nonzero marks a cancelled run. The second is the percent, which must
  // exceed 10.
  EXPECT_FALSE(FlashAtEndOfRun(0, 10));
  EXPECT_TRUE(FlashAtEndOfRun(0, 11));
  EXPECT_TRUE(FlashAtEndOfRun(0, 100));
  EXPECT_FALSE(FlashAtEndOfRun(1, 100));
}

}  // namespace
