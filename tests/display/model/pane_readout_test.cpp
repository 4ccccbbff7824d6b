// What a pane reads off under the cursor and packs into its messages: values with and without the
// value mapping, the volume coordinates of each pane type with offsets on and off, the encodings.
#include <gtest/gtest.h>

#include <string>

#include "display/model/image_pane_model.h"
#include "display/model/pane_message_codes.h"
#include "pane_fixtures.h"

namespace {

// A 50 x 40 grey pane shown 1:1, 16-bit source 100 everywhere, display byte 128.
std::unique_ptr<ImagePaneModel> Pane(int type) {
  // The bitmap height is 40, so window row y shows pixel row 39 - y.
  auto pane = pane_fixtures::MakePane(50, 40, 8);
  pane->SetClientSize(ISize{50, 40});
  pane->iPaneType = type;
  std::memset(pane->dib.Pixels(), 128, pane->dib.GetImageBytes());
  // AllocSourceImage(2) gives the 16-bit source that pSource16 points to, filled with 100 so
  // readouts can tell it from the display byte 128.
  pane->AllocSourceImage(2);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) pane->pSource16->Row(y)[x] = 100;
  return pane;
}

}  // namespace

TEST(PaneReadout, ValueTextWithAndWithoutMapping) {
  auto pane = Pane(kPaneXY);
  std::string text;
  IPoint pixel;
  // Window point (10, 19) maps to pixel (10, 20), because 39 - 19 = 20. The readout shows the
  // pixel, the slice (0) and the source value.
  ASSERT_TRUE(pane->FormatCursorReadout(text, IPoint{10, 39 - 20}, &pixel));
  EXPECT_EQ(pixel.x, 10);
  EXPECT_EQ(pixel.y, 20);
  EXPECT_EQ(text, "(10, 20, 0)=100 (50%)");
  pane->SetValueMapping(1, 0.05f, -1.0f);
  pane->FormatCursorReadout(text, IPoint{10, 19}, nullptr);
  // The mapped value is 100 * 0.05 - 1 = 4, printed with six decimals.
  EXPECT_EQ(text, "(10, 20, 0)=4.000000 (50%)");
  pane->bValueMapping = 1;
  pane->fValueSlope = 1;
  pane->fValueOffset = 0;
  pane->FormatCursorReadout(text, IPoint{10, 19}, nullptr);
  // Setting the fields directly bypasses SetValueMapping, and the identity mapping then prints
  // 100.0.
  EXPECT_EQ(text, "(10, 20, 0)=100.0 (50%)");
  // A point outside the 50-pixel width gives false and clears the text.
  EXPECT_FALSE(pane->FormatCursorReadout(text, IPoint{60, 19}, nullptr));
  EXPECT_TRUE(text.empty());
}

// A source image asked for but never filled (empty), or smaller than the picture, is not read: the pane
// reads off the display byte there, as it does without a source.
TEST(PaneReadout, ASourceThatDoesNotHoldThePixelGivesTheDisplayByte) {
  struct Case {
    const char* name;
    int width, height;
    bool sixteen;
  };
  for (const Case c : {Case{"empty 16-bit", 0, 0, true}, Case{"empty 8-bit", 0, 0, false},
                       Case{"narrow 16-bit", 5, 40, true}, Case{"short 8-bit", 50, 3, false}}) {
    SCOPED_TRACE(c.name);
    auto pane = Pane(kPaneXY);
    pane->pSource16.reset();
    if (c.sixteen) pane->pSource16 = std::make_unique<CImg16>(c.width, c.height, 4);
    else pane->pSource8 = std::make_unique<CImg8>(c.width, c.height, 4);
    std::string text;
    ASSERT_TRUE(pane->FormatCursorReadout(text, IPoint{10, 19}, nullptr));
    // Each of these sources misses pixel (10, 20), so the display byte 128 is read instead.
    EXPECT_EQ(text, "(10, 20, 0)=128 (50%)");
  }
}

TEST(PaneReadout, NearIdentityMappingCountsAsNone) {
  auto pane = Pane(kPaneXY);
  pane->SetValueMapping(1, 1.0005f, 0.0002f);
  // A slope within 0.0005 of 1 and an offset within 0.0002 of 0 count as no mapping, so the mode
  // drops to 0.
  EXPECT_EQ(pane->bValueMapping, 0);
  pane->SetValueMapping(2, 2.0f, 0.0f);
  // A real mapping keeps the mode it was given.
  EXPECT_EQ(pane->bValueMapping, 2);
}

TEST(PaneReadout, CoordinatesPerPaneTypeWithOffsetsOnAndOff) {
  struct Case {
    int type;
    bool offsets;
    const char* expected;
  };
  // Pixel (10, 20), slice 7; offsets (1, 2, 3), factors (2, 3, 4), z added 5, z multiplied 6.
  const Case cases[] = {
      {kPaneXZ, true, "(11, 9, 143)"},  {kPaneXZ, false, "(20, 21, 485)"},
      {kPaneZY, true, "(8, 22, 83)"},   {kPaneZY, false, "(14, 60, 245)"},
      {kPaneXY, true, "(11, 22, 65)"},  {kPaneXY, false, "(20, 60, 173)"},
      {kPaneSide, true, "(11, 22, 65)"}, {kPaneSide, false, "(20, 60, 173)"},
  };
  // With offsets on, each coordinate gets its offset added, and with them off it is multiplied by
  // its factor. z is then always zAdd + zMult * value. For XY that gives (11, 22, 5 + 6 * (7 + 3))
  // = (11, 22, 65), or (20, 60, 5 + 6 * 7 * 4) = (20, 60, 173). XZ puts the slice in y and pixel y
  // in z, giving 5 + 6 * (20 + 3) = 143. ZY puts the slice in x and pixel x in z.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.offsets ? " offsets" : " factors"));
    auto pane = Pane(c.type);
    pane->iSliceIndex = 7;
    pane->bReadoutOffsets = c.offsets;
    pane->iOffsetX = 1, pane->iOffsetY = 2, pane->iOffsetZ = 3;
    pane->iFactorX = 2, pane->iFactorY = 3, pane->iFactorZ = 4;
    pane->iZAdd = 5, pane->iZMult = 6;
    std::string text;
    ASSERT_TRUE(pane->FormatCursorReadout(text, IPoint{10, 19}, nullptr));
    EXPECT_EQ(text.substr(0, text.find('=')), c.expected);
  }
}

TEST(PaneMessageCodes, VolumePointsAndEncodings) {
  // The arguments are the two pixel coordinates and the slice: XZ gives x = 10, z = 20 and y =
  // slice 40.
  const VolumePoint xz = PaneVolumePoint(kPaneXZ, 10, 20, 40);
  EXPECT_EQ(xz.z, 20);
  EXPECT_EQ(xz.x, 10);
  EXPECT_EQ(xz.y, 40);
  const VolumePoint side = PaneVolumePoint(kPaneSide, 10, 20, 0);
  EXPECT_EQ(side.z, 20);
  EXPECT_EQ(side.y, 0);
  // ZY gives z = 10, y = 20 and x = slice 40.
  const VolumePoint zy = PaneVolumePoint(kPaneZY, 10, 20, 40);
  EXPECT_EQ(zy.x, 40);
  EXPECT_EQ(zy.y, 20);
  EXPECT_EQ(zy.z, 10);

  EXPECT_EQ(EncodeThousandths(1.0f), 1000);
  EXPECT_EQ(EncodeThousandths(-1.0f), -999);  // -1000 + 0.5, truncated toward zero
  // The low two bits of the word carry the pane type, and the rest, shifted arithmetically, holds
  // dx in thousandths. So -19 has low bits 01 (type 1), and -19 >> 2 = -5, which is -0.005.
  const DecodedShift shift = DecodeShift(static_cast<uint64_t>(int64_t(-5 * 4 + 1)), 0);
  EXPECT_FLOAT_EQ(shift.dx, -0.005f);
  EXPECT_EQ(shift.paneType, 1);
  const DecodedShift back = DecodeShift(EncodeShiftWParam(2.5f, 2), EncodeThousandths(-0.25f));
  EXPECT_FLOAT_EQ(back.dx, 2.5f);
  // dy comes from the second word: -0.25 encodes as -249 (see 368), which decodes to -0.249.
  EXPECT_FLOAT_EQ(back.dy, -0.249f);
  EXPECT_EQ(back.paneType, 2);
}

TEST(PaneReadout, RoiDragMovesOnlyTheHitEdges) {
  auto pane = Pane(kPaneXY);
  const IPoint anchor{7, 9};
  // Hit code 1 moves the whole rectangle, code 7 moves only its right edge, and code 8 moves only
  // its top. Edges that are not hit stay at 0.
  const IRect move = pane->RoiDragRect(anchor, 1), right = pane->RoiDragRect(anchor, 7), top = pane->RoiDragRect(anchor, 8);
  EXPECT_EQ(move.left, 7);
  EXPECT_EQ(move.bottom, 9);
  EXPECT_EQ(right.right, 7);
  EXPECT_EQ(right.left, 0);
  EXPECT_EQ(right.top, 0);
  EXPECT_EQ(top.top, 9);
  EXPECT_EQ(top.bottom, 0);
}
