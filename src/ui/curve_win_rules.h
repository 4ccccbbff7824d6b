// The interaction rules of the curve plot window, toolkit-free: range-marker percentages and drags,
// the messages they post, marker placement at x values, gate-level band labels and the hit test that
// finds gate levels and curve points under the pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/rect_types.h"

class CurveSet;

// A pointer x as a marker percentage of the plot width (0..100, integer arithmetic).
int32_t MarkerPercent(int32_t x, int32_t clientLeft, int32_t clientRight, int32_t marginLeft, int32_t marginRight);

struct MarkerPair {
  int32_t low = 0;
  int32_t high = 0;
  friend bool operator==(const MarkerPair&, const MarkerPair&) = default;
};

// One drag step of the high or low marker to p; the other marker gives way, keeping one percent apart.
void DragHighMarker(int32_t p, MarkerPair& markers);
void DragLowMarker(int32_t p, MarkerPair& markers);

// The parameters of "cw_update_minmax": positions x 1,000,000, -1 for an unchanged marker; a reset to
// the axis ends sends the high as -(high x 1,000,000).
struct MinMaxMessage {
  int32_t wParam = -1;
  int32_t lParam = -1;
  friend bool operator==(const MinMaxMessage&, const MinMaxMessage&) = default;
};
// What a release after dragging reports; nothing when the dragged marker is back at its press value.
std::optional<MinMaxMessage> MarkerReleaseMessage(bool highDragged, MarkerPair now, MarkerPair atPress);
// A double click on a hot marker sends it to its end of the axis; nothing (default processing) when no
// hot marker can move or the markers would cross.
std::optional<MarkerPair> MarkerDoubleClick(bool lowHot, bool highHot, MarkerPair markers);
MinMaxMessage MarkerResetMessage(MarkerPair markers);

// Where range markers at the x values low and high go: the plot's x range widens, when needed, to show
// them with a margin of 10 % of curve 0's extent, and the markers' percentages of the final range.
struct MarkerPlacement {
  bool rangeChanged = false;
  float xMin = 0.0f;
  float xMax = 0.0f;
  int32_t lowPct = 0;
  int32_t highPct = 0;
};
// haveCurveExtent: curve 0's first and last x are given in firstX and lastX.
MarkerPlacement PlaceRangeMarkers(float low, float high, float xMin, float xMax, bool haveCurveExtent, float firstX,
                                  float lastX);

// The label of a gate band between lower and upper after a level was dragged.
std::string BandLabel(bool withMean, double lower, double upper);
// True when a band label carries the mean read-out (its "Mean:" after the first character).
bool BandLabelHasMean(const std::string& label);

// Scales of the last paint: a pointer maps to x = (px - plot.left) / sx + xOrigin and
// y = (plot.bottom - py + 1) / sy + yOrigin.
struct PlotScales {
  IRect plot;
  float sx = 1.0f;
  float sy = 1.0f;
  float xOrigin = 0.0f;
  float yOrigin = 0.0f;
};

struct GateLevels {
  const float* levels = nullptr;
  int32_t count = 0;
  bool editable = false;  // lines drawn and editing allowed
};

struct PlotHit {
  int32_t result = 0;  // 0 nothing; k+1 a point found at index k; -(k+1) none at the nearest index k
  int32_t level = 0;   // the gate level under the pointer, 0 for none (level 0 is never picked)
  double value = 0.0;  // the pointer's y value
  std::string text;    // "Point k: (x, y)" of a point found
};
PlotHit HitTestPlot(const CurveSet& set, const PlotScales& scales, IPoint point, bool findPoint, bool wantLevel,
                    const GateLevels& levels);
