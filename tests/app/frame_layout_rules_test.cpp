/*
 * Checks the frame's pure layout rules through case tables: which stored status-pane widths a
 * start takes back, which resize steps are allowed, when a stored window rect fits the screen,
 * which rect is stored at close, and whether stored bar ids all exist. The resize test ties two of
 * these together, since a width a resize produces must survive the next start.
 */
#include "app/frame_layout_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace frame_layout;

// Compares all four edges, as the rect tests check rects by value.
bool Same(const IRect& a, const IRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(FrameLayoutRules, StoredPaneWidths) {
  const struct {
    int pane;
    std::optional<int32_t> stored;
    int32_t width;
  } cases[] = {{3, 5, 140},   {3, 450, 140}, {3, 11, 11},  {3, 399, 399}, {3, 10, 140},  {3, 400, 140},
               {1, std::nullopt, 160}, {5, 250, 250}, {6, 250, 120}, {0, 250, 0}, {7, 250, 0}};
  // For pane 3 only stored widths from 11 to 399 are kept, while 5, 10, 400 and 450 fall back to
  // 140; pane 1 with nothing stored gets 160, pane 6 gets 120 for a stored 250, and panes 0 and 7
  // get 0.
  for (const auto& c : cases) EXPECT_EQ(StartWidth(c.pane, c.stored), c.width) << c.pane << " " << c.stored.value_or(-1);
}

// A width that ResizeStatusPane stores must be one that creation takes back.
TEST(FrameLayoutRules, ResizingStaysWithinWhatCreationAccepts) {
  const struct {
    int pane;
    int32_t current, delta, frameWidth;
    std::optional<int32_t> width;
  } cases[] = {{0, 100, 5, 1000, std::nullopt}, {7, 100, 5, 1000, std::nullopt}, {1, 160, 5, 1000, 165},
               {2, 295, 5, 600, 300},           {2, 300, 5, 600, std::nullopt},  {6, 394, 5, 2000, 399},
               {6, 399, 5, 2000, std::nullopt}, {4, 5, -5, 1000, std::nullopt},  {4, 14, 5, 20, std::nullopt},
               {4, 11, 5, 20, 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(ResizedWidth(c.pane, c.current, c.delta, c.frameWidth), c.width)
        << c.pane << " " << c.current << " " << c.frameWidth;
    // Pane 6 is left out of the round trip, since StartWidth turns its stored 250 into 120 instead
    // of taking it back.
    if (c.width && c.pane < 6) {
      EXPECT_EQ(StartWidth(c.pane, *c.width), *c.width);
    }
  }
  // A wide frame caps a resize at 399 and a narrow one still allows 16; at frame width 20 pane 4
  // takes 11 + 5 = 16 but refuses 14 + 5 = 19.
  EXPECT_EQ(ResizeLimit(5000), 399);
  EXPECT_EQ(ResizeLimit(10), 16);
}

TEST(FrameLayoutRules, StoredWindowRects) {
  const IRect screen{0, 0, 1920, 1080};
  const struct {
    IRect rect;
    bool applies;
  } cases[] = {{{100, 100, 900, 700}, true},  {{0, 0, 1924, 1084}, true}, {{0, 0, 1925, 700}, false},
               {{0, 0, 900, 1085}, false},    {{-1, 0, 900, 700}, false}, {{0, -1, 900, 700}, false},
               {{500, 100, 500, 700}, false}, {{500, 700, 900, 300}, false}};
  // A rect may pass the screen by up to 4 pixels at right and bottom (1924 x 1084 applies, 1925 or
  // 1085 does not), and a negative origin, a zero width or an inverted height is refused.
  for (const auto& c : cases)
    EXPECT_EQ(StoredRectApplies(c.rect, screen), c.applies)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  // The bounds come from the given screen rect, so a monitor starting at -1920 accepts a negative
  // left edge.
  EXPECT_TRUE(StoredRectApplies({-1920, 0, -100, 500}, {-1920, 0, 1920, 1080})) << "a monitor left of the primary";
}

TEST(FrameLayoutRules, RectStoredAtClose) {
  const IRect frame{-4, -4, 1924, 1084};
  const IRect normal{100, 100, 900, 700};
  // With the third argument set, the frame rect inset by 4 is stored (-4 + 4 = 0, 1924 - 4 =
  // 1920); with the fourth, the second rect; with neither, the first.
  EXPECT_TRUE(Same(RectToStore(frame, normal, true, false), IRect{0, 0, 1920, 1080}));
  EXPECT_TRUE(Same(RectToStore(frame, normal, false, true), normal));
  EXPECT_TRUE(Same(RectToStore(normal, frame, false, false), normal));
}

TEST(FrameLayoutRules, StoredBarsMustAllExist) {
  const std::vector<int32_t> existing{59456, 59458, 59457};
  // Zero entries are skipped, while an empty stored list counts as not existing.
  EXPECT_TRUE(StoredBarsExist({59456, 0, 59458}, existing));
  EXPECT_TRUE(StoredBarsExist({0x10000 + 59457}, existing)) << "ids count by their low 16 bits";
  EXPECT_FALSE(StoredBarsExist({59456, 59999}, existing));
  EXPECT_FALSE(StoredBarsExist({}, existing));
}

}  // namespace
