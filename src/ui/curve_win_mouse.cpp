// Mouse handling of the curve plot window: range markers, gate levels and the point read-out.
#include <QMouseEvent>
#include <cstdlib>

#include "ui/curve_win.h"
#include "ui/notify_messages.h"

namespace {

IPoint PointOf(const QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  return {p.x(), p.y()};
}

// Half-open: a point on the right or bottom edge is outside.
bool Inside(const IRect& r, IPoint p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The cursor position of the last read-out shown, shared by every plot window.
QPoint& LastTipPosition() {
  static QPoint last(-1, -1);
  return last;
}

}  // namespace

// Uses the current size, whereas rcPlot is the last paint's rectangle.
IRect CCurveWin::PlotAreaNow() const {
  return {nMarginLeft, nMarginTop, width() - nMarginRight, height() - nMarginBottom};
}

// E.g. width 460 and margins 50 and 10 give a 400-pixel plot, so x = 250 yields 200 * 100 / 400 =
// 50.
int32_t CCurveWin::PercentAt(int32_t x) const { return MarkerPercent(x, 0, width(), nMarginLeft, nMarginRight); }

// Range markers take every move while they are on; levels are edited only when the markers are
// off.
void CCurveWin::mouseMoveEvent(QMouseEvent* event) {
  if (bTrackTooltip)
    tooltip.bShow = 1;
  else
    tooltip.HideTip();
  const bool left = event->buttons() & Qt::LeftButton;
  if (bRangeMarkers)
    MarkerMove(PointOf(event), left);
  else if (bLevelLines && bLevelEdit)
    LevelMove(PointOf(event), left, event->globalPosition().toPoint());
}

void CCurveWin::MarkerMove(IPoint point, bool leftDown) {
  const int32_t p = PercentAt(point.x);
  if (!leftDown) {
    // Within 3 percent a marker is hot, the low one first: low 40, high 42 and p = 41 make only
    // the low marker hot.
    bLowHot = std::abs(p - nLowPct) < 3 ? 1 : 0;
    bHighHot = !bLowHot && std::abs(p - nHighPct) < 3 ? 1 : 0;
  } else if (bMarkerDragging) {
    MarkerPair markers{nLowPct, nHighPct};
    if (bHighHot)
      DragHighMarker(p, markers);
    else if (bLowHot)
      DragLowMarker(p, markers);
    nLowPct = markers.low;
    nHighPct = markers.high;
  }
  update();
}

void CCurveWin::LevelMove(IPoint point, bool leftDown, QPoint cursor) {
  if (leftDown) {
    if (nDragLevel > 0) DragLevelTo(point.y);
    return;
  }
  nHotLevel = 0;
  const PlotHit hit = HitTest(point, true, true);
  if (hit.result != 0 && hit.level > 0) nHotLevel = hit.level;
  if (bTrackTooltip) {
    // Refreshed only when the screen position differs from the last tip of any plot window. An
    // empty text is passed when no point was found.
    if (cursor != LastTipPosition()) {
      LastTipPosition() = cursor;
      tooltip.ShowTip(hit.result > 0 ? hit.text : std::string());
    }
  }
  update();
}

void CCurveWin::DragLevelTo(int32_t y) {
  // nDragY advances only on an accepted move, so rejected moves are measured from the last
  // accepted row.
  if (std::abs(y - nDragY) < 2) return;
  const int32_t level = nDragLevel;
  if (level <= 0 || level >= nLevels) return;
  // Screen y grows downward: with fScaleY 4, moving from y = 200 to 180 raises the level by 5.
  const float w = fLevels[level] + (nDragY - y) / fScaleY;
  const float ceiling = level + 1 < nLevels ? fLevels[level + 1] : 100.0f;
  // The level must stay strictly between its neighbours, with 100 as the ceiling above the top
  // level.
  if (!(fLevels[level - 1] < w && w < ceiling)) return;
  fLevels[level] = w;
  nDragY = y;
  // The mean format follows the band below; both bands bordering the level are relabelled.
  const bool withMean = BandLabelHasMean(sLevelLabels[level - 1]);
  for (int32_t band = level - 1; band <= level; ++band) {
    const double upper = band + 1 < nLevels ? fLevels[band + 1] : 100.0;
    sLevelLabels[band] = BandLabel(withMean, fLevels[band], upper);
  }
  update();
}

// The plot keeps its clicks: what no marker or level takes is its owner's, never the pane's around it.
void CCurveWin::mousePressEvent(QMouseEvent* event) {
  tooltip.HideTip();
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  if (bRangeMarkers && (bLowHot || bHighHot)) {
    // Kept so the release can tell whether the dragged marker moved.
    nPressValue = bHighHot ? nHighPct : nLowPct;
    nOtherPressValue = bHighHot ? nLowPct : nHighPct;
    bMarkerDragging = 1;
    return;
  }
  if (!bRangeMarkers && bLevelLines && bLevelEdit && nHotLevel >= 1 && nHotLevel < nLevels) {
    nDragLevel = nHotLevel;
    nDragY = PointOf(event).y;
    return;
  }
  emit PlotClicked();
}

void CCurveWin::mouseReleaseEvent(QMouseEvent* event) {
  tooltip.HideTip();
  const IPoint point = PointOf(event);
  if (event->button() == Qt::RightButton) {
    const bool editable = bLevelLines && bLevelEdit;
    const bool plain = !(event->buttons() & Qt::LeftButton) && !(event->modifiers() & Qt::ControlModifier);
    // A plain right click (no left button, no Ctrl) on a hot editable level asks for that level,
    // then refreshes the hover.
    if (editable && plain && nHotLevel >= 1 && nHotLevel < nLevels) {
      PostToNotifyWindow(hNotifyWnd, MsgAskHorzRule(), nHotLevel, 0);
      LevelMove(point, false, event->globalPosition().toPoint());
    }
    return QWidget::mouseReleaseEvent(event);
  }
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (bRangeMarkers) {
    if (bMarkerDragging) {
      bMarkerDragging = 0;
      const MarkerPair now{nLowPct, nHighPct};
      const MarkerPair atPress = bHighHot ? MarkerPair{nOtherPressValue, nPressValue}
                                          : MarkerPair{nPressValue, nOtherPressValue};
      if (const auto message = MarkerReleaseMessage(bHighHot != 0, now, atPress))
        PostOrBroadcast(hNotifyWnd, MsgUpdateMinMax(), message->wParam, message->lParam);
    }
    // Leaving the plot clears the hot flags so no marker stays highlighted.
    if (!Inside(PlotAreaNow(), point)) {
      bLowHot = bHighHot = 0;
      update();
    }
    return;
  }
  if (nDragLevel > 0) {
    // Posts the dragged level's index, then re-runs the hover to refresh the hot level and the
    // tip.
    PostOrBroadcast(hNotifyWnd, MsgUpdateHorzRule(), nDragLevel, 0);
    nDragLevel = 0;
    LevelMove(point, false, event->globalPosition().toPoint());
  }
}

void CCurveWin::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  // Not a second click: the owner's double-click action, and nothing for the pane around the plot.
  const auto notTaken = [&] { emit PlotDoubleClicked(); };
  if (!bRangeMarkers) return notTaken();
  // E.g. a hot low marker at 20 with high 80 becomes 0 to 80, posted as 0 and -80,000,000.
  const auto markers = MarkerDoubleClick(bLowHot != 0, bHighHot != 0, {nLowPct, nHighPct});
  if (!markers) return notTaken();
  nLowPct = markers->low;
  nHighPct = markers->high;
  const MinMaxMessage message = MarkerResetMessage(*markers);
  PostOrBroadcast(hNotifyWnd, MsgUpdateMinMax(), message.wParam, message.lParam);
  update();
}
