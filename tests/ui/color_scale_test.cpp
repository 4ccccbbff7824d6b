/*
 * Tests `CColorScale`, the one-dimensional palette bar. It covers the mapping between list entries
 * and palette codes, how `SetColorMap` accepts codes and limits, the update messages it posts and
 * how they decode, and the bar's pixel geometry. It also drives the low, high and gamma markers
 * with the mouse. A `MessageRecorder`, set as `hNotifyWnd` or shown as a top-level window, catches
 * the messages; each `Take` returns only what arrived since the previous one.
 */
#include "ui/color_scale.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "message_recorder.h"

namespace {

// A mouse move delivered at once, with the buttons held.
void MoveTo(QWidget* widget, QPoint at, Qt::MouseButtons held = Qt::NoButton) {
  // Sent directly, so hover state is updated before the next line runs; held buttons turn the move
  // into a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, held, {});
  QCoreApplication::sendEvent(widget, &move);
}

// A right click delivered at once.
void RightClick(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
  const QPointF global = widget->mapToGlobal(QPointF(at));
  // Press and release at one point with the same modifiers make one right click.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::RightButton, Qt::RightButton, modifiers);
  QCoreApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::RightButton, Qt::NoButton, modifiers);
  QCoreApplication::sendEvent(widget, &release);
}

// Each list entry has a normal and an inverted code; list entries outside 0..6 give −10, and codes
// not in the lists give −1.
TEST(ColorScale, PaletteCodesAndListEntries) {
  const ColorScaleType normal[] = {-2, 0, 2, 4, 12, 6, 20};
  const ColorScaleType inverse[] = {-1, 1, 5, 3, 13, 11, 21};
  for (int index = 0; index < 7; ++index) {
    EXPECT_EQ(IndexToColorType(index, false), normal[index]);
    EXPECT_EQ(IndexToColorType(index, true), inverse[index]);
    EXPECT_EQ(ColorTypeToIndex(normal[index]), index);
    EXPECT_EQ(ColorTypeToIndex(inverse[index]), index);
    EXPECT_FALSE(IsInvertedColorType(normal[index])) << normal[index];
    EXPECT_TRUE(IsInvertedColorType(inverse[index])) << inverse[index];
  }
  EXPECT_EQ(IndexToColorType(7, false), -10);
  EXPECT_EQ(IndexToColorType(-1, true), -10);
  EXPECT_EQ(ColorTypeToIndex(7), -1);
  EXPECT_EQ(ColorTypeToIndex(-10), -1);
}

// Every case starts from code 4 with limits 50..60. Limits 200..100 are refused and nothing
// changes; equal limits or limits outside 0..255 take the code but keep 50..60; −10 keeps the
// previous code 4 but still resets the range unless it is kept.
TEST(ColorScale, SetColorMapCases) {
  struct Case {
    ColorScaleType type;
    int32_t low, high;
    int32_t keepRange;
    int result;
    ColorScaleType typeAfter;
    int32_t lowAfter, highAfter;
  } const cases[] = {
      {0, 10, 200, 0, 1, 0, 10, 200},
      {-2, 10, 200, 0, 1, -2, 0, 255},     // "Original" without kept range: full range
      {-2, 10, 200, 1, 1, -2, 10, 200},
      {-10, 10, 200, 0, 1, 4, 0, 255},     // keeps the code, still resets the range
      {-10, 10, 200, 1, 1, 4, 10, 200},
      {0, 200, 100, 0, 0, 4, 50, 60},      // refused: nothing changes
      {0, 100, 100, 0, 1, 0, 50, 60},      // the code is taken, the limits are not
      {12, -5, 300, 0, 1, 12, 50, 60},
  };
  for (const Case& c : cases) {
    CColorScale scale;
    scale.SetColorMap(4, 50, 60, false, -1);
    scale.bKeepRange = c.keepRange;
    EXPECT_EQ(scale.SetColorMap(c.type, c.low, c.high, false, -1), c.result) << c.type << " " << c.low;
    EXPECT_EQ(scale.CurrentType(), c.typeAfter) << c.type << " " << c.low;
    EXPECT_EQ(scale.nLow, c.lowAfter) << c.type << " " << c.low;
    EXPECT_EQ(scale.nHigh, c.highAfter) << c.type << " " << c.low;
  }
}

// The expected `wParam` and `lParam` are raw numbers; decoding them must give back the code and
// limits, and the gamma only for gamma codes.
TEST(ColorScale, UpdateMessagesCarryCodeLimitsAndGamma) {
  struct Case {
    ColorScaleType type;
    int32_t gamma;
    int32_t wParam, lParam;
  } const cases[] = {
      {0, 30, 2010, 200},
      {21, 30, 23010, 1966280},
      {20, 0, 22010, 200},
      {-2, 30, 0, 255},     // "Original": limits 0..255
      {-1, 30, 1000, 255},
  };
  for (const Case& c : cases) {
    CColorScale scale;
    MessageRecorder owner({CColorScale::MsgUpdateColorScale()});
    scale.hNotifyWnd = &owner;
    scale.nGamma = c.gamma;
    // With `true` as the fourth argument exactly one update message is posted.
    scale.SetColorMap(c.type, 10, 200, true, -1);
    const auto posted = owner.Take();
    ASSERT_EQ(posted.size(), 1u) << c.type;
    EXPECT_EQ(posted[0].wParam, c.wParam) << c.type;
    EXPECT_EQ(posted[0].lParam, c.lParam) << c.type;
    const ColorScaleUpdate decoded = DecodeColorScaleUpdate(posted[0].wParam, posted[0].lParam);
    EXPECT_EQ(decoded.code, c.type);
    EXPECT_EQ(decoded.low, scale.nLow);
    EXPECT_EQ(decoded.high, scale.nHigh);
    EXPECT_EQ(decoded.gamma, IsGammaColorType(c.type) ? c.gamma : 0);
  }
}

TEST(ColorScale, GeometryMapsValuesAndPointers) {
  // Width 272 with margin 8 leaves 256 pixels, so x = 8 + v·256/255 rounded: 127.5 lands at 136
  // and 100 at 108.
  const ColorScaleGeometry g{272, 30, 8};  // 256 pixels of bar
  struct Case {
    double value;
    int32_t x;
  } const toX[] = {{0, 8}, {127.5, 136}, {255, 264}, {100, 108}};
  for (const Case& c : toX) EXPECT_EQ(g.ValueToX(c.value), c.x) << c.value;
  struct Pointer {
    int32_t x, y;
    std::optional<int32_t> value;
  } const pointers[] = {
      {8, 15, 0},   {263, 15, 255}, {264, 15, 255}, {136, 15, 128}, {7, 15, std::nullopt},
      {265, 15, std::nullopt},      {100, 2, std::nullopt},         {100, 27, std::nullopt}, {100, 26, 92},
  };
  // Pointers map back only inside x 8..264 and rows 3..26; both 263 and 264 give 255.
  for (const Pointer& p : pointers) EXPECT_EQ(g.ValueAt(p.x, p.y), p.value) << p.x << "," << p.y;
  // A bar no wider than its margins plus one pixel maps no pointer to a value.
  for (int32_t width : {0, 16, 17}) {
    const ColorScaleGeometry narrow{width, 30, 8};
    EXPECT_EQ(narrow.ValueAt(8, 15), std::nullopt) << width;
    EXPECT_EQ(narrow.ValueAtX(8), std::nullopt) << width;
  }
  EXPECT_EQ((ColorScaleGeometry{18, 30, 8}.ValueAt(9, 15)), 255);
}

// A bar of 272 x 40 pixels: value v sits at x = 8 + v (to within a pixel), inside rows 3..36.
struct Bar {
  Bar() {
    scale.resize(272, 40);
    scale.hNotifyWnd = &owner;
    scale.show();
  }
  QPoint At(int32_t value) const { return QPoint(8 + value * 255 / 255, 15); }
  MessageRecorder owner{{CColorScale::MsgUpdateColorScale(), CColorScale::MsgChangeColorScale()}};
  CColorScale scale;
};

// The low marker follows to 70 and then stops at 99, one below the high limit; the moves to 100
// and 130 change nothing, so only two updates are posted.
TEST(ColorScale, DraggingTheLowMarkerOntoTheHighOneStopsOneShort) {
  Bar bar;
  bar.scale.SetColorMap(0, 50, 100, false, -1);
  MoveTo(&bar.scale, bar.At(50));
  EXPECT_EQ(bar.scale.bLowHot, 1);
  QTest::mousePress(&bar.scale, Qt::LeftButton, {}, bar.At(50));
  for (int32_t v : {70, 99, 100, 130}) MoveTo(&bar.scale, bar.At(v), Qt::LeftButton);
  QTest::mouseRelease(&bar.scale, Qt::LeftButton, {}, bar.At(130));
  EXPECT_EQ(bar.scale.nLow, 99);
  const auto posted = bar.owner.Take();
  ASSERT_EQ(posted.size(), 2u) << "one message per change";
  EXPECT_EQ(DecodeColorScaleUpdate(posted[0].wParam, posted[0].lParam).low, 70);
  EXPECT_EQ(DecodeColorScaleUpdate(posted[1].wParam, posted[1].lParam).low, 99);
  EXPECT_EQ(DecodeColorScaleUpdate(posted[1].wParam, posted[1].lParam).high, 100);
  EXPECT_EQ(bar.scale.dibBar.WindowLow(), 99) << "the bar is re-coloured at once";
}

// Gamma code 20 over 100..200 puts the gamma marker at 150; dragging to 180 gives gamma 80, and
// the move onto the high limit is ignored.
TEST(ColorScale, DraggingTheGammaMarkerStaysBetweenTheLimits) {
  Bar bar;
  bar.scale.SetColorMap(20, 100, 200, false, -1);
  MoveTo(&bar.scale, bar.At(150));
  EXPECT_EQ(bar.scale.bGammaHot, 1);
  QTest::mousePress(&bar.scale, Qt::LeftButton, {}, bar.At(150));
  MoveTo(&bar.scale, bar.At(180), Qt::LeftButton);
  EXPECT_EQ(bar.scale.nGamma, 80);
  MoveTo(&bar.scale, bar.At(200), Qt::LeftButton);
  EXPECT_EQ(bar.scale.nGamma, 80) << "not onto the high limit";
  QTest::mouseRelease(&bar.scale, Qt::LeftButton, {}, bar.At(200));
  const auto posted = bar.owner.Take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(DecodeColorScaleUpdate(posted[0].wParam, posted[0].lParam).gamma, 80);
}

// A double-click on the hot high marker resets the high limit to 255 and leaves the low limit at
// 50.
TEST(ColorScale, DoubleClickOnAHotMarkerPostsItsReset) {
  Bar bar;
  bar.scale.SetColorMap(0, 50, 100, false, -1);
  MoveTo(&bar.scale, bar.At(100));
  EXPECT_EQ(bar.scale.bHighHot, 1);
  QTest::mouseDClick(&bar.scale, Qt::LeftButton, {}, bar.At(100));
  const auto posted = bar.owner.Take();
  ASSERT_EQ(posted.size(), 1u);
  const ColorScaleUpdate update = DecodeColorScaleUpdate(posted[0].wParam, posted[0].lParam);
  EXPECT_EQ(update.high, 255);
  EXPECT_EQ(update.low, 50);
}

// The "Original" palette without a kept range makes no marker hot anywhere on the bar.
TEST(ColorScale, OriginalPaletteWithoutKeptRangeHasNoHotMarkers) {
  Bar bar;
  bar.scale.SetColorMap(-2, 0, 255, false, -1);
  for (int32_t v : {0, 1, 128, 254, 255}) {
    MoveTo(&bar.scale, bar.At(v));
    EXPECT_EQ(bar.scale.bLowHot + bar.scale.bHighHot + bar.scale.bGammaHot, 0) << v;
  }
  bar.scale.bKeepRange = 1;
  MoveTo(&bar.scale, bar.At(255));
  EXPECT_EQ(bar.scale.bHighHot, 1) << "with a kept range the markers work";
}

// A plain right click away from the markers sends the change message to the owner. A Shift click
// or a click on the hot high marker sends nothing, and with no notify window nothing reaches other
// windows.
TEST(ColorScale, RightClickAsksOnlyASetNotifyWindow) {
  MessageRecorder everyone({CColorScale::MsgChangeColorScale()});
  everyone.show();
  Bar bar;
  bar.scale.SetColorMap(0, 50, 100, false, -1);
  MoveTo(&bar.scale, bar.At(150));
  RightClick(&bar.scale, bar.At(150));
  EXPECT_EQ(bar.owner.Take(), (std::vector<RecordedMessage>{{CColorScale::MsgChangeColorScale(), 1, 0}}));
  RightClick(&bar.scale, bar.At(150), Qt::ShiftModifier);
  MoveTo(&bar.scale, bar.At(100));
  RightClick(&bar.scale, bar.At(100));
  EXPECT_TRUE(bar.owner.Take().empty()) << "not with Shift, not on the hot high marker";
  bar.scale.hNotifyWnd = nullptr;
  MoveTo(&bar.scale, bar.At(150));
  RightClick(&bar.scale, bar.At(150));
  EXPECT_TRUE(everyone.Take().empty()) << "never broadcast";
}

// Without a notify window the update goes to the shown top-level recorder.
TEST(ColorScale, WithoutNotifyWindowEveryTopLevelWindowHearsTheUpdate) {
  MessageRecorder second({CColorScale::MsgUpdateColorScale()});
  second.show();
  CColorScale scale;
  scale.SetColorMap(2, 30, 90, true, -1);
  EXPECT_EQ(second.Take(), (std::vector<RecordedMessage>{{CColorScale::MsgUpdateColorScale(), 4030, 90}}));
}

}  // namespace
