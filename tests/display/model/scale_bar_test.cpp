// The scale bar: round lengths and labels over every unit, and the information pane's bar that must
// fit beside its text (a pane too narrow for any bar gets none instead of shrinking for ever).
#include "display/model/scale_bar.h"

#include <gtest/gtest.h>

#include <string>

TEST(ScaleBar, RoundLengthsAndLabels) {
  struct Case {
    double pixelSize, zoom, target;
    int pixels;
    const char* label;
  };
  const Case cases[] = {
      {10, 1, 100, 100, "1 mm"},    {7, 1, 100, 100, "700 um"},  {0.013, 1, 100, 77, "1 um"},
      {10, 2, 100, 100, "500 um"},  {10, 1, 200, 200, "2 mm"},   {1e-9, 1, 100, 100, "0.100 pm"},
      {1e-7, 1, 100, 100, "10 pm"}, {1e-4, 1, 100, 100, "10 nm"}, {0.1, 1, 100, 100, "10 um"},
      {100, 1, 100, 100, "10 mm"},  {1e5, 1, 100, 100, "10 m"},  {1e8, 1, 100, 100, "10 km"},
      {3.3, 1, 100, 91, "300 um"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ScaleBar bar = ComputeScaleBar(c.pixelSize, c.zoom, c.target);
    EXPECT_EQ(bar.pixels, c.pixels);
    EXPECT_EQ(bar.label, c.label);
  }
  EXPECT_EQ(ComputeScaleBar(0, 1, 100).pixels, 0);
  EXPECT_EQ(ComputeScaleBar(10, 0, 100).pixels, 0);
}

TEST(ScaleBar, InformationPaneBarShrinksUntilItFits) {
  // Neither 100 nor 80 pixels fit between 5 and 80; a target of 64 gives a 60-pixel bar (600 um),
  // centred in the space left.
  const PlacedScaleBar placed = PlaceInfoScaleBar(10, 1, 100, 5, 80);
  ASSERT_TRUE(placed.placed);
  EXPECT_EQ(placed.bar.pixels, 60);
  EXPECT_EQ(placed.bar.label, "600 um");
  EXPECT_EQ(placed.x0, 5 + (80 - 5 - 60 - 5) / 2);
}

TEST(ScaleBar, NarrowInformationPaneGetsNoBar) {
  for (const int right : {10, 11, 6}) {
    SCOPED_TRACE(right);
    EXPECT_FALSE(PlaceInfoScaleBar(10, 1, 8, 5, right).placed);
  }
}
