// IViewFrame: what the view asks of the main frame it sits in: status-bar panes, pane bars, the
// animation, the scale bar, the profile pane, quick navigation and the registration panes. The frame
// implements it (its document adapter); view tests log the calls. The document reaches the frame through
// its own, narrower IDocumentHost.
#pragma once

#include <cstdint>
#include <string>

#include "document/document_host.h"

class CurveSet;

class IViewFrame {
 public:
  virtual ~IViewFrame() = default;

  // Text of status-bar pane `index` (0: the message pane).
  virtual void SetStatusText(int index, const std::string& text) = 0;
  virtual bool IsPaneVisible(FramePane pane) const = 0;
  virtual void ShowPane(FramePane pane, bool show) = 0;
  // Stops the animation, waiting up to `waitMs` for its step to end (0: no wait).
  virtual void StopAnimation(int waitMs) = 0;

  // The frame's scale bar: shown for a zoom factor and pixel size (micrometres), or hidden; fitted onto
  // its status-bar pane before a layout.
  virtual void UpdateScaleBar(double zoomFactor, double pixelSize) = 0;
  virtual void HideScaleBar() = 0;
  virtual void FitScaleBarToStatusPane() = 0;

  // The profile pane's set of curves (curve 0 the profile); null without a profile pane.
  virtual CurveSet* ProfileCurves() = 0;
  virtual bool ProfileFixedRange() const = 0;
  virtual bool ProfileStatisticsOption() const = 0;
  // Gives the profile set its range (fixed or automatic) and redraws the plot at once.
  virtual void SetProfileRange(float xMin, float xMax, float yMin, float yMax, bool fixed) = 0;
  virtual void SetProfileLengthText(const std::string& text) = 0;
  virtual void SetProfileLegend(bool withStatistics) = 0;

  // The image-control pane's quick-navigation prompt; axis -1 preselects none.
  virtual void QuickNavigate(int axis) = 0;
  // The 3D registration pane shows its views at a volume point.
  virtual void ShowRegistrationPoint(int x, int y, int z) = 0;
  // The registration pane of `dimension` (2 or 3) moves its target by (dx, dy) image pixels in its view
  // of `paneType`, without rotation (the layer shift of the registration modes).
  virtual void NudgeRegistration(int32_t dimension, int32_t paneType, float dx, float dy) = 0;
};
