// The plot widget of the program: draws its CurveSet as line plots with axis ticks, legend, highlighted
// sections, marker strokes, event marks, two draggable range markers and up to 32 draggable gate levels,
// and reads out the curve point under the cursor in a tooltip. Owners write the public members, add
// curves to `set` and call update().
//
// Posted messages (registered by name): "cw_update_minmax" and "cw_update_horzrule" go to hNotifyWnd,
// or to every top-level window when it is unset; "cw_ask_horzrule" goes to hNotifyWnd only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "ui/curve_set.h"
#include "ui/curve_win_rules.h"
#include "ui/track_tooltip.h"

class QPainter;
struct PlotMapping;

class CCurveWin : public QWidget {
  Q_OBJECT

 public:
  static constexpr int32_t kMaxLevels = 32;

  explicit CCurveWin(QWidget* parent = nullptr);
  ~CCurveWin() override;

  // Switches the point read-out tooltip on (green background). True.
  bool EnableTrackTooltip();
  // Sets the gate-level flags and count (clamped to 0..32), clearing every level and label. Returns the
  // count in use; with show false only the line flag changes and 0 is returned.
  int SetGateLevels(bool show, int32_t count, bool edit, bool labels, bool keepFlags);
  // Stores level `index` and, when given, its band label. False for an index outside the levels in use.
  bool SetGateLevel(float value, bool redraw, int32_t index, const char* label);
  void SetGateLevelDisplay(bool lines, bool edit, bool labels, bool redraw);
  // Places the range markers at the x values low and high (see PlaceRangeMarkers).
  void SetRangeMarkers(bool show, float low, float high, bool notify, bool redraw);
  // Shows or hides the statistics legend (mean, deviation, extremes of each curve).
  void ShowCurveStatistics(bool show, bool redraw);
  // Writes the plot as shown as a 24-bit BMP file. False without curves or when the file could not be
  // written completely (nothing is left behind then).
  bool SaveAsBitmap(const std::string& path);
  // What lies under the point in the last paint's coordinates (see HitTestPlot).
  PlotHit HitTest(IPoint point, bool findPoint, bool levels) const;
  // Where the legend's lines are drawn (in the last paint's plot): nLegendWidth wide, a quarter of a wider
  // plot, or as wide as its widest line, ending 2 pixels inside the plot's right edge.
  QRect LegendRect() const;

  CurveSet set;
  QPointer<QObject> hNotifyWnd;
  int32_t nMarginLeft = 50, nMarginRight = 10, nMarginTop = 10, nMarginBottom = 20;
  int32_t bXTicks = 1, bYTicks = 1;
  int32_t bXTicksUp = 1, bYTicksRight = 1;
  int32_t bXAxisBottom = 1, bYAxisLeft = 1;
  int32_t nXSubdiv = 5, nYSubdiv = 5;
  int32_t nXTickMajor = 10, nXTickMinor = 3, nXTickMedium = 6;
  int32_t nYTickMajor = 10, nYTickMinor = 3, nYTickMedium = 6;
  uint8_t bStatistics = 0;
  std::string sFontName = "Arial";
  int32_t nFontSize = 80;  // tenths of a point
  int32_t nLabelHeight = 14;
  std::string sMessage = "No curve\n";
  std::string sLegendTitle;
  std::array<std::string, 8> sLegend;
  int32_t bStatLayout = 0;
  int32_t nLegendWidth = 80;
  int32_t bShowEvents = 1;
  CCurve cvEvents;  // its y values are the x positions of the event marks
  int32_t nEventStyle = 0;  // 0 none, 1 full-height line, 2 tick at the top, 3 at the bottom, 4 both
  float fEventOffset = 0.0f;
  int32_t bTrackTooltip = 0;
  int32_t bShowLegend = 0;
  int32_t bRangeMarkers = 0;
  int32_t nLowPct = 0, nHighPct = 0;
  int32_t bLowHot = 0, bHighHot = 0, bMarkerDragging = 0, nPressValue = 0, nOtherPressValue = 0;
  int32_t nHotLevel = 0, nDragLevel = 0, nDragY = 0;
  uint8_t bLevelLines = 0, bLevelEdit = 0, bLevelLabels = 0;
  std::array<float, kMaxLevels> fLevels{};
  std::array<std::string, kMaxLevels> sLevelLabels;
  int32_t nLevels = 0;
  uint8_t bExactX = 0;
  IRect rcPlot{};
  float fScaleX = 1.0f, fScaleY = 1.0f, fOriginX = 0.0f, fOriginY = 0.0f;
  CTrackTooltip tooltip;
  int32_t bLogY = 0;

  // The ids of the posted messages.
  static uint32_t MsgUpdateMinMax();
  static uint32_t MsgUpdateHorzRule();
  static uint32_t MsgAskHorzRule();

 signals:
  // A press of the left button that no range marker or gate level took (the owner's own click action).
  void PlotClicked();
  // A double click with the left button that no range marker took (the owner's own double-click action).
  void PlotDoubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  // Painting, by step (curve_win_paint.cpp).
  void Paint(QPainter& p);
  bool AnyCurveHasPoints() const;
  void DrawMessage(QPainter& p);
  void DrawXTicks(QPainter& p, PlotMapping& map);
  void DrawYTicks(QPainter& p, PlotMapping& map);
  void DrawLegend(QPainter& p);
  void DrawCurve(QPainter& p, const PlotMapping& map, size_t slot);
  void DrawSections(QPainter& p, const PlotMapping& map, const CCurve& curve);
  void DrawMarkerStroke(QPainter& p, const PlotMapping& map, const CCurve& curve);
  void DrawEvents(QPainter& p, const PlotMapping& map);
  void DrawRangeMarkers(QPainter& p);
  void DrawGateLevels(QPainter& p, const PlotMapping& map);
  QFont LabelFont() const;

  // Mouse, by interaction (curve_win_mouse.cpp).
  void MarkerMove(IPoint point, bool leftDown);
  // `cursor`: the pointer in screen coordinates, for the read-out tooltip.
  void LevelMove(IPoint point, bool leftDown, QPoint cursor);
  void DragLevelTo(int32_t y);
  IRect PlotAreaNow() const;
  int32_t PercentAt(int32_t x) const;
};
