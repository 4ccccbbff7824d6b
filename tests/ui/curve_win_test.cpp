/*
 * Drives CCurveWin, a Qt widget that plots a CurveSet. grab() paints it, and the pixels are
 * checked at points mapped through rcPlot, fOriginX/fOriginY and fScaleX/fScaleY. Synthesized
 * mouse events drag range markers (nLowPct, nHighPct) and gate levels (fLevels), and a
 * MessageRecorder collects the messages posted to hNotifyWnd or, when none is set, to shown
 * windows. HitTest and the tooltip read out points, and SaveAsBitmap output is checked with
 * ImageMagick identify and Pillow. Each plot is resized, given curves, marked bChanged and painted
 * once before any mouse input, because the paint sets the scales the mouse is mapped with.
 */
#include "ui/curve_win.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "message_recorder.h"
#include "platform/qt/qt_conversions.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;

// Builds n points on a straight line, with no labels.
CCurve Line(int32_t n, float x0, float dx, float y0, float dy) {
  CCurve curve(n, nullptr, nullptr);
  for (int32_t i = 0; i < n; ++i) {
    curve.pX[i] = x0 + dx * i;
    curve.pY[i] = y0 + dy * i;
  }
  return curve;
}

// Converts a platform colour value to a QColor for comparing pixels.
QColor Colour(platform::ColorRef c) { return platform::ToQColor(c); }

// A mouse move delivered at once, with the buttons held.
void MoveTo(QWidget* widget, QPoint at, Qt::MouseButtons held = Qt::NoButton) {
  // sendEvent delivers the move at once, so the widget's hot state can be checked on the next
  // line. The changed button is NoButton, since a move changes no button; held gives the buttons
  // down.
  QMouseEvent move(QEvent::MouseMove, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::NoButton, held, {});
  QCoreApplication::sendEvent(widget, &move);
}

// A plot whose plot area is 200 x 202 pixels at (50, 10) with a y axis 0..100 of 2 pixels per unit, and
// whose marker percentages are (x - 50) / 2.
struct Plot {
  Plot() {
    win.resize(260, 232);
    win.set.aCurves.push_back(Line(11, 0, 1, 0, 10));
    win.set.bChanged = 1;
    win.show();
    win.grab();  // a paint fixes the scales the mouse works with
  }
  // Converts a marker percentage to its column: 0% is x = 50 and 100% is x = 250.
  int32_t X(int32_t percent) const { return 50 + 2 * percent; }
  // The row of a y level at two pixels per unit, counted up from the last row: level 20 sits 40
  // rows above bottom − 1.
  int32_t LevelRow(float level) const { return win.rcPlot.bottom - 1 - static_cast<int32_t>(level * 2); }
  CCurveWin win;
};

TEST(CurveWin, DrawsPlotFrameAndCurvesInTheirSlotsPens) {
  CCurveWin win;
  win.resize(320, 240);
  win.set.aCurves.push_back(Line(5, 0, 10, 0, 2));
  win.set.aCurves.push_back(Line(5, 0, 10, 10, -1));
  win.set.aCurves.push_back(Line(5, 5, 8, 3, 1.5f));
  win.set.bChanged = 1;
  const QImage picture = win.grab().toImage();
  const IRect plot = win.rcPlot;
  // The frame is checked on the top edge and on the last column inside the right edge.
  EXPECT_EQ(picture.pixelColor(plot.left + 100, plot.top), Colour(0x808080)) << "frame";
  EXPECT_EQ(picture.pixelColor(plot.right - 1, plot.top + 100), Colour(0x808080));
  EXPECT_EQ(picture.pixelColor(plot.left + 2, plot.top + 2), QColor(Qt::white));
  // Mirrors the widget's mapping: x is rounded from the plot's left, and y is rounded and counted
  // upward from the last row.
  const auto mapped = [&](float x, float y) {
    return QPoint(static_cast<int>((x - win.fOriginX) * win.fScaleX + plot.left + 0.5),
                  plot.bottom - 1 - static_cast<int>((y - win.fOriginY) * win.fScaleY + 0.5));
  };
  for (int32_t i = 0; i < 5; ++i) {
    // Slots 1 and 2 each have their own pen colour; slot 0 is not checked.
    EXPECT_EQ(picture.pixelColor(mapped(10.0f * i, 10.0f - i)), Colour(0x00FF00)) << "slot 1, point " << i;
    EXPECT_EQ(picture.pixelColor(mapped(5.0f + 8 * i, 3 + 1.5f * i)), Colour(0xFF0000)) << "slot 2, point " << i;
  }
}

// The statistics legend of a 16-bit profile is as wide as its line: nothing of it runs past the plot into
// the window's right margin, where it would be cut off at the window's edge.
TEST(CurveWin, TheStatisticsLegendFitsItsLongestLine) {
  CCurveWin win;
  win.resize(340, 170);  // the profile pane's plot
  win.set.aCurves.push_back(Line(256, 0, 1, 0.25f, 257.0f));  // 0.25 .. 65535.25
  win.set.bChanged = 1;
  win.ShowCurveStatistics(true, false);
  ASSERT_GE(win.sLegend[0].size(), 36u) << win.sLegend[0];
  const QImage picture = win.grab().toImage();
  const IRect plot = win.rcPlot;
  // The right margin below the legend holds nothing.
  const QColor background = picture.pixelColor(win.width() - 1, plot.top + 2 + 4 * 14);
  // Every pixel right of the plot along the legend's first two lines must be background.
  for (int y = plot.top; y < plot.top + 2 + 2 * 14; ++y)
    for (int x = plot.right; x < win.width(); ++x)
      ASSERT_EQ(picture.pixelColor(x, y), background) << "legend text at (" << x << ", " << y << ")";
  const QRect legend = win.LegendRect();
  EXPECT_GE(legend.left(), plot.left);
  EXPECT_LE(legend.right(), plot.right - 1);
}

TEST(CurveWin, LogModePutsTheMinimumOnTheLastRow) {
  CCurveWin win;
  win.resize(300, 200);
  win.bLogY = 1;
  // y runs 2..92, so in log mode the first point must land on the plot's last row and the last
  // point on its top row.
  win.set.aCurves.push_back(Line(4, 0, 1, 2, 30));
  win.set.bChanged = 1;
  const QImage picture = win.grab().toImage();
  EXPECT_EQ(picture.pixelColor(win.rcPlot.left + 1, win.rcPlot.bottom - 1), QColor(Qt::black)) << "y min";
  EXPECT_EQ(picture.pixelColor(win.rcPlot.right - 1, win.rcPlot.top), QColor(Qt::black)) << "y max";
}

TEST(CurveWin, RangeMarkersAtTheWrongEndAreNotDrawn) {
  Plot plot;
  // bRangeMarkers turns on drawing of, and dragging for, the low and high markers.
  plot.win.bRangeMarkers = 1;
  // Hot markers are drawn green: a green line would be the one that must not be drawn.
  struct Case {
    int32_t low, high;
    bool lowHot;
  } const cases[] = {{100, 100, true}, {0, 0, false}};
  for (const Case& c : cases) {
    plot.win.nLowPct = c.low;
    plot.win.nHighPct = c.high;
    plot.win.bLowHot = c.lowHot;
    plot.win.bHighHot = !c.lowHot;
    const QImage picture = plot.win.grab().toImage();
    // The plot is 200 pixels wide, so the column is the left edge plus 2 pixels per percent.
    const int32_t x = plot.win.rcPlot.left + 200 * c.low / 100;
    EXPECT_EQ(picture.pixelColor(x, plot.win.rcPlot.top + 50), Colour(0x000080)) << c.low << " " << c.high;
  }
}

TEST(CurveWin, WithoutPointsOnlyTheMessageIsShown) {
  CCurveWin win;
  win.resize(300, 200);
  QPalette palette = win.palette();
  // The Base colour is set to an unusual value so that every pixel of any other colour counts as
  // drawn.
  palette.setColor(QPalette::Base, QColor(250, 240, 200));
  win.setPalette(palette);
  win.set.aCurves.push_back(CCurve());
  const QImage picture = win.grab().toImage();
  int messagePixels = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      if (picture.pixelColor(x, y) == QColor(250, 240, 200)) continue;
      ++messagePixels;
      EXPECT_TRUE(y >= win.rcPlot.top && y < win.rcPlot.top + 20) << "only the message's line: " << x << "," << y;
      // After the first pixel below the message line the scan stops, so one stray drawing gives
      // one failure.
      if (y >= win.rcPlot.top + 20) return;
    }
  EXPECT_GT(messagePixels, 0);
}

TEST(CurveWin, DraggingTheHighMarkerPastTheLowOneMovesBoth) {
  Plot plot;
  MessageRecorder notify({CCurveWin::MsgUpdateMinMax()});
  plot.win.hNotifyWnd = &notify;
  plot.win.bRangeMarkers = 1;
  plot.win.nLowPct = 30;
  plot.win.nHighPct = 70;
  const int y = 100;
  // Hovering over the high marker makes it hot, and the press then grabs the hot marker.
  MoveTo(&plot.win, QPoint(plot.X(70), y));
  EXPECT_EQ(plot.win.bHighHot, 1);
  QTest::mousePress(&plot.win, Qt::LeftButton, {}, QPoint(plot.X(70), y));
  MoveTo(&plot.win, QPoint(plot.X(20), y), Qt::LeftButton);
  // Dragging the high marker below the low one pushes the low marker to one percent under it.
  EXPECT_EQ(plot.win.nHighPct, 20);
  EXPECT_EQ(plot.win.nLowPct, 19);
  MoveTo(&plot.win, QPoint(plot.X(0), y), Qt::LeftButton);
  // At the floor both end at 0, so the one-percent gap gives way there.
  EXPECT_EQ(plot.win.nLowPct, 0) << "never below 0";
  EXPECT_EQ(plot.win.nHighPct, 0);
  QTest::mouseRelease(&plot.win, Qt::LeftButton, {}, QPoint(plot.X(0), y));
  // One message is posted on release, to the notify window, with both values 0.
  EXPECT_EQ(notify.Take(), (std::vector<RecordedMessage>{{CCurveWin::MsgUpdateMinMax(), 0, 0}}));
}

TEST(CurveWin, ReleasePostsOnceAndOnlyForAChange) {
  Plot plot;
  MessageRecorder everyone({CCurveWin::MsgUpdateMinMax()});
  // Without hNotifyWnd the message reaches a shown recorder. Its values are percentages times a
  // million, with −1 for a marker left in place.
  everyone.show();
  plot.win.bRangeMarkers = 1;
  const int y = 100;
  struct Case {
    int32_t from, to;
    std::vector<RecordedMessage> posted;
  } const cases[] = {
      {30, 40, {{CCurveWin::MsgUpdateMinMax(), 40000000, -1}}},     // low dragged
      {70, 90, {{CCurveWin::MsgUpdateMinMax(), -1, 90000000}}},     // high dragged
      {70, 70, {}},                                                 // away and back: nothing
      {30, 75, {{CCurveWin::MsgUpdateMinMax(), 75000000, 76000000}}}, // low pushes high
  };
  for (const Case& c : cases) {
    plot.win.nLowPct = 30;
    plot.win.nHighPct = 70;
    MoveTo(&plot.win, QPoint(plot.X(c.from), y));
    QTest::mousePress(&plot.win, Qt::LeftButton, {}, QPoint(plot.X(c.from), y));
    // Each drag passes 5 percent beyond its start before reaching its target, so the 70 → 70 case
    // moves away and comes back.
    for (int32_t p : {c.from + 5, c.to}) MoveTo(&plot.win, QPoint(plot.X(p), y), Qt::LeftButton);
    QTest::mouseRelease(&plot.win, Qt::LeftButton, {}, QPoint(plot.X(c.to), y));
    EXPECT_EQ(everyone.Take(), c.posted) << c.from << " -> " << c.to;
  }
}

TEST(CurveWin, DoubleClickResetsAHotMarkerToItsEnd) {
  Plot plot;
  MessageRecorder notify({CCurveWin::MsgUpdateMinMax()});
  plot.win.hNotifyWnd = &notify;
  plot.win.bRangeMarkers = 1;
  const int y = 100;
  struct Case {
    int32_t low, high, at;
    std::vector<RecordedMessage> posted;
    int32_t lowAfter, highAfter;
  } const cases[] = {
      {30, 70, 70, {{CCurveWin::MsgUpdateMinMax(), 30000000, -100000000}}, 30, 100},
      {30, 70, 30, {{CCurveWin::MsgUpdateMinMax(), 0, -70000000}}, 0, 70},
      {30, 100, 100, {}, 30, 100},  // the high marker is at its end already
      {0, 70, 0, {}, 0, 70},        // as is the low one: default processing
  };
  for (const Case& c : cases) {
    plot.win.nLowPct = c.low;
    plot.win.nHighPct = c.high;
    MoveTo(&plot.win, QPoint(plot.X(c.at), y));
    QTest::mouseDClick(&plot.win, Qt::LeftButton, {}, QPoint(plot.X(c.at), y));
    EXPECT_EQ(notify.Take(), c.posted) << c.low << " " << c.high << " at " << c.at;
    EXPECT_EQ(plot.win.nLowPct, c.lowAfter);
    EXPECT_EQ(plot.win.nHighPct, c.highAfter);
  }
}

TEST(CurveWin, SetRangeMarkersPlacesMarkersAndWidensAFixedRange) {
  CCurveWin win;
  win.set.aCurves.push_back(Line(256, 0, 1, 0, 1));
  win.set.bChanged = 1;
  win.SetRangeMarkers(true, 10, 20, false, false);
  // x spans 0..255, so 10 and 20 are 3.9% and 7.8%, which round to 4 and 8.
  EXPECT_EQ(win.nLowPct, 4);
  EXPECT_EQ(win.nHighPct, 8);
  EXPECT_EQ(win.set.bFixedRange, 0);

  const float lo = -100, hi = 400, ylo = 0, yhi = 255;
  win.set.SetCurveRange(false, &lo, &hi, &ylo, &yhi);
  win.SetRangeMarkers(true, 10, 20, false, false);
  EXPECT_EQ(win.set.bFixedRange, 1);
  // The fixed range becomes −25.5..280.5, the 0..255 data with 0.1 × 255 on each side. Then 10
  // sits at 35.5 / 306 = 11.6%, which gives 12, and 20 at 45.5 / 306 = 14.9%, which gives 15.
  EXPECT_FLOAT_EQ(win.set.fFixedRange[0], -25.5f);
  EXPECT_FLOAT_EQ(win.set.fFixedRange[1], 280.5f);
  EXPECT_EQ(win.nLowPct, 12);
  EXPECT_EQ(win.nHighPct, 15);

  // With notify the owner hears of it as (-1, -1).
  MessageRecorder notify({CCurveWin::MsgUpdateMinMax()});
  win.hNotifyWnd = &notify;
  win.SetRangeMarkers(true, 10, 20, true, true);
  EXPECT_EQ(notify.Take(), (std::vector<RecordedMessage>{{CCurveWin::MsgUpdateMinMax(), -1, -1}}));
}

TEST(CurveWin, GateLevelCountIsClampedToTheArray) {
  CCurveWin win;
  // Forty levels are clamped to the 32 the array holds. Indices 0..31 are accepted and 32 is
  // refused.
  EXPECT_EQ(win.SetGateLevels(true, 40, true, true, false), 32);
  EXPECT_EQ(win.nLevels, 32);
  EXPECT_TRUE(win.SetGateLevel(5, false, 31, "top"));
  EXPECT_FALSE(win.SetGateLevel(5, false, 32, nullptr));
  // A negative count shows no levels.
  EXPECT_EQ(win.SetGateLevels(true, -3, true, true, false), 0);
  EXPECT_EQ(win.SetGateLevels(false, 4, true, true, false), 0);
  EXPECT_EQ(win.nLevels, 0) << "hiding changes nothing else";
  // Drawing and hit tests stay inside the levels even when a caller writes the count directly.
  win.set.aCurves.push_back(Line(5, 0, 1, 0, 1));
  win.SetGateLevels(true, 32, true, true, false);
  win.resize(200, 150);
  // A paint with all 32 levels must finish within the array; nothing is compared.
  win.grab();
}

TEST(CurveWin, GateLevelsAreDraggedBetweenTheirNeighbours) {
  Plot plot;
  CCurveWin& win = plot.win;
  // Both rule messages are recorded, so any unwanted ask would show up in the list below.
  MessageRecorder notify({CCurveWin::MsgUpdateHorzRule(), CCurveWin::MsgAskHorzRule()});
  win.hNotifyWnd = &notify;
  win.SetGateLevels(true, 4, true, true, false);
  const float levels[] = {0, 20, 40, 60};
  // Level 1 gets its own label, which the drags below must overwrite.
  for (int i = 0; i < 4; ++i) win.SetGateLevel(levels[i], false, i, i == 1 ? "x Mean: 3" : nullptr);
  const int x = 150;
  // Hovering makes the level hot before the press. The move of dy pixels upward then shifts the
  // level by dy / 2 units.
  const auto drag = [&](int32_t level, int dy) {
    const int row = plot.LevelRow(win.fLevels[level]);
    MoveTo(&win, QPoint(x, row));
    EXPECT_EQ(win.nHotLevel, level);
    QTest::mousePress(&win, Qt::LeftButton, {}, QPoint(x, row));
    MoveTo(&win, QPoint(x, row - dy), Qt::LeftButton);
    QTest::mouseRelease(&win, Qt::LeftButton, {}, QPoint(x, row - dy));
  };
  // 40 pixels is 20 units, which would put level 2 on level 3 at 60, so the drag is refused.
  drag(2, 40);  // onto level 3: refused
  EXPECT_EQ(win.fLevels[2], 40.0f);
  drag(2, 38);
  EXPECT_EQ(win.fLevels[2], 59.0f);
  EXPECT_EQ(win.sLevelLabels[1], "20.0-59.0. Mean: ????frm, missing: ????%");
  EXPECT_EQ(win.sLevelLabels[2], "59.0-60.0. Mean: ????frm, missing: ????%");
  // 80 pixels would reach 100, the top of the axis; 78 pixels stops at 99.
  drag(3, 80);  // the top level stays below 100
  EXPECT_EQ(win.fLevels[3], 60.0f);
  drag(3, 78);
  EXPECT_EQ(win.fLevels[3], 99.0f);
  // Each drag posts one update carrying the level's index, refused drags included.
  EXPECT_EQ(notify.Take(), (std::vector<RecordedMessage>{{CCurveWin::MsgUpdateHorzRule(), 2, 0},
                                                         {CCurveWin::MsgUpdateHorzRule(), 2, 0},
                                                         {CCurveWin::MsgUpdateHorzRule(), 3, 0},
                                                         {CCurveWin::MsgUpdateHorzRule(), 3, 0}}));
}

// A curve that spans less than its gates (excluded values at -0.1, nothing above 70): every gate line and
// the last band with its label are drawn inside the plot, in a tall plot with room for the label above the
// top line, in a low one over it.
TEST(CurveWin, GateLevelsAndTheirLabelsStayInsideThePlot) {
  for (const int height : {240, 96}) {
    SCOPED_TRACE(height);
    CCurveWin win;
    win.resize(400, height);
    // y runs from −0.1 to −0.1 + 8 × 8.75 = 69.9, below the top gate at 75.
    win.set.aCurves.push_back(Line(9, 0, 1, -0.1f, 8.75f));
    win.set.bChanged = 1;
    win.SetGateLevels(true, 4, true, true, false);
    const float levels[] = {0, 25, 50, 75};
    for (int i = 0; i < 4; ++i)
      win.SetGateLevel(levels[i], false, i, i == 3 ? "75.0-100.0. Mean: 0.29frm . Excluded: 440" : "band");
    const QImage picture = win.grab().toImage();
    const IRect plot = win.rcPlot;
    const auto row = [&](float y) { return plot.bottom - 1 - static_cast<int>((y - win.fOriginY) * win.fScaleY + 0.5); };
    for (const float level : levels) {
      EXPECT_GT(row(level), plot.top) << level;
      EXPECT_LT(row(level), plot.bottom) << level;
    }
    if (height == 240) {
      // In the tall plot the top line leaves a full label height above it.
      EXPECT_GE(row(75.0f) - plot.top, win.nLabelHeight);  // room for the last band's label
    }
    // The label's coloured pixels near the plot's top (the curve stays below the last line).
    const QColor label = Colour(0xFF0000);
    int32_t inked = 0;
    // The scan counts pixels near the top of the plot whose colour lies within a summed channel
    // distance of 200 from the label colour.
    for (int y = plot.top; y < std::max(row(75.0f), plot.top + win.nLabelHeight); ++y)
      for (int x = plot.left; x < plot.right; ++x) {
        const QColor c = picture.pixelColor(x, y);
        inked += std::abs(c.red() - label.red()) + std::abs(c.green() - label.green()) +
                     std::abs(c.blue() - label.blue()) < 200;
      }
    EXPECT_GT(inked, 30) << "the last band's label";
  }
}

TEST(CurveWin, RightClickOnALevelAsksOnlyASetNotifyWindow) {
  Plot plot;
  CCurveWin& win = plot.win;
  MessageRecorder everyone({CCurveWin::MsgAskHorzRule()});
  everyone.show();
  win.SetGateLevels(true, 5, true, false, false);
  for (int i = 0; i < 5; ++i) win.SetGateLevel(15.0f * i, false, i, nullptr);
  const auto rightClick = [&](int32_t level) {
    const QPoint at(150, plot.LevelRow(win.fLevels[level]));
    MoveTo(&win, at);
    QTest::mouseClick(&win, Qt::RightButton, {}, at);
  };
  rightClick(3);
  // With no notify window the ask goes nowhere, not even to a shown recorder.
  EXPECT_TRUE(everyone.Take().empty()) << "never broadcast";
  MessageRecorder notify({CCurveWin::MsgAskHorzRule()});
  win.hNotifyWnd = &notify;
  rightClick(0);
  EXPECT_TRUE(notify.Take().empty()) << "level 0 is never asked for";
  rightClick(3);
  EXPECT_EQ(notify.Take(), (std::vector<RecordedMessage>{{CCurveWin::MsgAskHorzRule(), 3, 0}}));
}

TEST(CurveWin, PointReadOut) {
  CCurveWin win;
  win.resize(400, 300);
  // x runs from 0.5 in steps of 0.25, so point 12 sits at x = 3.5, the only one lifted to y =
  // 0.25.
  win.set.aCurves.push_back(Line(20, 0.5f, 0.25f, 0.0f, 0.0f));
  win.set.aCurves[0].pY[12] = 0.25f;
  win.set.bChanged = 1;
  win.SetGateLevels(true, 1, true, false, false);
  win.EnableTrackTooltip();
  win.show();
  win.grab();
  const IPoint at{static_cast<int32_t>((3.5f - win.fOriginX) * win.fScaleX + win.rcPlot.left + 0.5f),
                  win.rcPlot.bottom - 1 - static_cast<int32_t>((0.25f - win.fOriginY) * win.fScaleY + 0.5f)};
  const PlotHit hit = win.HitTest(at, true, true);
  // A hit returns the point's index plus one, with its read-out text.
  EXPECT_EQ(hit.result, 13);
  EXPECT_EQ(hit.text, "Point 12: (3.500000, 0.250000)");
  const PlotHit away = win.HitTest({at.x, win.rcPlot.bottom - 2}, true, true);
  // Away from the point in the same column, the index plus one comes back negated with no text;
  // outside the plot the result is 0.
  EXPECT_EQ(away.result, -13);
  EXPECT_TRUE(away.text.empty());
  EXPECT_EQ(win.HitTest({0, 0}, true, true).result, 0) << "outside the plot";
  // Moving over the point shows the read-out. The plots share the cursor position of the last read-out
  // shown (a move that ends where it was shows nothing new), so the cursor comes from elsewhere.
  MoveTo(&win, QPoint(at.x, win.rcPlot.bottom - 2));
  MoveTo(&win, QPoint(at.x, at.y));
  EXPECT_EQ(win.tooltip.szText, "Point 12: (3.500000, 0.250000)");
}

TEST(CurveWin, HostileValuesPaintAndHitTest) {
  CCurveWin win;
  win.resize(300, 200);
  CCurve wild = Line(6, 0, 1, 0, 1);
  wild.pY[1] = NAN;
  wild.pY[2] = INFINITY;
  wild.pY[3] = -3e38f;
  wild.pX[4] = NAN;
  // The section has a negative colour, a negative start and an end far past the points.
  wild.aSections.push_back({-7, -5, 1 << 30});
  wild.bShowMarker = 1;
  wild.fMarkerPos = 1e30f;
  win.set.aCurves.push_back(std::move(wild));
  // x runs downward 5, 3, 1 with y at 1e30.
  win.set.aCurves.push_back(Line(3, 5, -2, 1e30f, 1e30f));  // x out of order
  win.set.bChanged = 1;
  win.cvEvents = Line(2, 0, 1, NAN, 1);
  win.nEventStyle = 4;
  win.SetGateLevels(true, 3, true, true, false);
  win.SetGateLevel(NAN, false, 1, "band");
  const QImage picture = win.grab().toImage();
  // Only the picture's size is compared: painting and hit tests over NaN, infinite and
  // out-of-order values must complete.
  EXPECT_EQ(picture.size(), QSize(300, 200));
  for (int x = 0; x < 300; x += 7) win.HitTest({x, 100}, true, true);
  win.bLogY = 1;
  win.grab();
}

TEST(CurveWin, SaveAsBitmapWritesTheWidgetsPicture) {
  PK_REQUIRE_PYTHON("PIL");
  PK_REQUIRE_TOOL("identify");
  TempDir dir;
  CCurveWin win;
  win.resize(123, 90);
  // A plot without curves is not saved.
  EXPECT_FALSE(win.SaveAsBitmap(dir.File("none.bmp"))) << "no curves";
  win.set.aCurves.push_back(Line(6, 0, 1, 0, 3));
  win.set.aCurves.push_back(Line(6, 0, 1, 9, -1));
  win.set.bChanged = 1;
  const std::string path = dir.File("plot.bmp");
  ASSERT_TRUE(win.SaveAsBitmap(path));
  const auto identify = testing_support::RunTool({"identify", "-format", "%w %h %z", path});
  // identify must report the widget's size and 8 bits per channel.
  EXPECT_EQ(identify.out, "123 90 8");
  const QImage shown = win.grab().toImage();
  // Pillow prints every pixel as r,g,b in row order, to be compared with the grabbed widget.
  const auto pillow = testing_support::RunPython(
      "import sys\nfrom PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGB')\n"
      "print(' '.join('%d,%d,%d' % im.getpixel((x, y)) for y in range(im.height) for x in range(im.width)))\n",
      {path});
  ASSERT_EQ(pillow.exitCode, 0) << pillow.err;
  std::string expected;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor c = shown.pixelColor(x, y);
      expected += std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + " ";
    }
  // Python's print ends with a newline where the loop left a space.
  expected.back() = '\n';
  EXPECT_TRUE(pillow.out == expected) << "the file holds the widget's pixels";
}

TEST(CurveWin, SaveAsBitmapIntoAReadOnlyFolderFails) {
  TempDir dir;
  const std::string locked = dir.File("locked");
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  CCurveWin win;
  win.resize(50, 40);
  win.set.aCurves.push_back(Line(3, 0, 1, 0, 1));
  // access() reports the folder writable under root, so the refusal is only checked otherwise.
  if (::access(locked.c_str(), W_OK) != 0) {  // root may write anywhere
    EXPECT_FALSE(win.SaveAsBitmap(locked + "/plot.bmp"));
    EXPECT_TRUE(std::filesystem::is_empty(locked)) << "nothing left behind";
  }
  // A missing parent folder also makes the save fail.
  EXPECT_FALSE(win.SaveAsBitmap(dir.File("missing/plot.bmp")));
  ::chmod(locked.c_str(), 0755);
}

}  // namespace
