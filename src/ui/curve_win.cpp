/*
 * A plot widget over a CurveSet. The registered message ids are created on first use and reused
 * afterwards. The setters store display flags and gate levels and request repaints.
 * SetRangeMarkers places the markers through PlaceRangeMarkers, which may store a new fixed x
 * range in the set. The statistics legend comes from each curve's GetYStatistics, and HitTest
 * bundles the current scales and gate levels for HitTestPlot.
 */
#include "ui/curve_win.h"

#include <QImage>
#include <algorithm>

#include "platform/numbers.h"
#include "ui/bitmap_file.h"
#include "ui/notify_messages.h"

uint32_t CCurveWin::MsgUpdateMinMax() {
  // The function-local static registers the name on the first call only; later calls return the
  // same id.
  static const uint32_t id = platform::RegisterWindowMessage("cw_update_minmax");
  return id;
}

uint32_t CCurveWin::MsgUpdateHorzRule() {
  static const uint32_t id = platform::RegisterWindowMessage("cw_update_horzrule");
  return id;
}

uint32_t CCurveWin::MsgAskHorzRule() {
  static const uint32_t id = platform::RegisterWindowMessage("cw_ask_horzrule");
  return id;
}

CCurveWin::CCurveWin(QWidget* parent) : QWidget(parent) {
  // With mouse tracking, move events arrive even when no button is held.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CCurveWin::~CCurveWin() = default;

bool CCurveWin::EnableTrackTooltip() {
  bTrackTooltip = 1;
  tooltip.Create(this);
  tooltip.SetBackColor(0x00FF00);
  return true;
}

int CCurveWin::SetGateLevels(bool show, int32_t count, bool edit, bool labels, bool keepFlags) {
  bLevelLines = show ? 1 : 0;
  // Hiding the lines keeps the count, levels and labels as they were.
  if (!show) return 0;
  // Every drawing and mouse path indexes fLevels by the count: it can never exceed the array.
  nLevels = std::clamp(count, 0, kMaxLevels);
  // Showing them always zeroes every level and clears every label, even with keepFlags.
  fLevels.fill(0.0f);
  for (auto& label : sLevelLabels) label.clear();
  if (!keepFlags) {
    bLevelLabels = labels ? 1 : 0;
    bLevelEdit = edit ? 1 : 0;
  }
  // Returns the clamped count, e.g. a count above kMaxLevels gives kMaxLevels.
  return nLevels;
}

bool CCurveWin::SetGateLevel(float value, bool redraw, int32_t index, const char* label) {
  // The index is checked against the current count, not the array size.
  if (index < 0 || index >= nLevels) return false;
  fLevels[index] = value;
  // A null label keeps the old one.
  if (label) sLevelLabels[index] = label;
  if (redraw) update();
  return true;
}

void CCurveWin::SetGateLevelDisplay(bool lines, bool edit, bool labels, bool redraw) {
  bLevelLines = lines ? 1 : 0;
  bLevelEdit = edit ? 1 : 0;
  bLevelLabels = labels ? 1 : 0;
  if (redraw) update();
}

void CCurveWin::SetRangeMarkers(bool show, float low, float high, bool notify, bool redraw) {
  bRangeMarkers = show ? 1 : 0;
  // The flag is still set when nothing is placed, and nLowPct and nHighPct keep their old values.
  if (!show || high < low || set.aCurves.empty()) return;
  float range[4];
  if (set.GetCurveRange(&range[0], &range[1], &range[2], &range[3]) != 0) return;
  if (!(static_cast<double>(range[1]) - range[0] > 0.000001)) return;
  float firstX = 0.0f, lastX = 0.0f;
  // Only the first curve's x ends are used.
  const bool extent = set.aCurves[0].GetExtremes(nullptr, nullptr, nullptr, nullptr, &firstX, &lastX) == 0;
  const MarkerPlacement place = PlaceRangeMarkers(low, high, range[0], range[1], extent, firstX, lastX);
  // The new x range is stored with the current y range, which also puts the set into fixed mode.
  if (place.rangeChanged) set.SetCurveRange(false, &place.xMin, &place.xMax, &range[2], &range[3]);
  nLowPct = place.lowPct;
  nHighPct = place.highPct;
  // Without redraw there is no notification either.
  if (!redraw) return;
  update();
  if (notify) PostOrBroadcast(hNotifyWnd, MsgUpdateMinMax(), -1, -1);
}

void CCurveWin::ShowCurveStatistics(bool show, bool redraw) {
  for (auto& line : sLegend) line.clear();
  bStatistics = show ? 1 : 0;
  bShowLegend = show ? 1 : 0;
  bStatLayout = show ? 1 : 0;
  // The legend is 160 wide with statistics and 80 without.
  nLegendWidth = show ? 160 : 80;
  if (show) {
    sLegendTitle = "Mean, Std. Dev; [Min, Max]";
    for (size_t slot = 0; slot < set.aCurves.size() && slot < sLegend.size(); ++slot) {
      float max, min, mean, sd;
      // end 0 covers every point; the first curve without points stops the loop, leaving the later
      // lines empty.
      if (set.aCurves[slot].GetYStatistics(&max, &min, 0, 0, &mean, &sd) != 0) break;
      sLegend[slot] = platform::FormatC("%.3f, %.3f; [%.3f, %.3f]", mean, sd, min, max);
    }
  }
  // repaint draws at once, where the other setters only schedule an update.
  if (redraw) repaint();
}

bool CCurveWin::SaveAsBitmap(const std::string& path) {
  if (set.aCurves.empty()) return false;
  // The widget's own picture, never a copy of the screen that could show other windows over it.
  const QImage picture = grab().toImage().convertToFormat(QImage::Format_RGB32);
  return WriteDib24File(path, picture.constBits(), picture.width(), picture.height(),
                        static_cast<size_t>(picture.bytesPerLine()));
}

PlotHit CCurveWin::HitTest(IPoint point, bool findPoint, bool levels) const {
  const PlotScales scales{rcPlot, fScaleX, fScaleY, fOriginX, fOriginY};
  // Gates can be edited only while their lines are shown and editing is on.
  const GateLevels gates{fLevels.data(), nLevels, bLevelLines && bLevelEdit};
  // Points are searched only when both findPoint and levels are true.
  return HitTestPlot(set, scales, point, findPoint && levels, levels, gates);
}
