// The colour controls of the registration panes for the image they show: the colour bar with its
// limits and palette, the histogram plot with its range markers, and the two-dimensional colour scale
// of a fusion. The widgets post their registered messages to the pane that owns them; the pane's
// handlers receive the decoded words.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

class CColorScale;
class CColorScale2D;
class CCurveWin;
class QWidget;

class RegistrationColourControls : public QObject {
 public:
  // The widgets are made as children of `parent` with the template ids as object names; their messages go
  // to `owner`, the pane's dialog.
  RegistrationColourControls(QWidget* owner, QWidget* parent, int barId, int histogramId, int scale2DId);

  // "update_colorscale" (w, l) and "change_colorscale" (w) from the colour bar, "cw_update_minmax" (w, l)
  // from the histogram, and a click and a double click on the histogram that its markers did not take.
  std::function<void(int32_t, int32_t)> colourScaleChanged;
  std::function<void(int32_t)> manualContrastAsked;
  std::function<void(int32_t, int32_t)> markersMoved;
  std::function<void()> histogramClicked;
  std::function<void()> histogramDoubleClicked;

  // Puts the colour bar to the palette, limits and gamma without a notification.
  void ShowBar(int32_t type, int32_t low, int32_t high, int32_t gamma);
  // Plots one histogram curve over x 0..maxX (fixed) or automatically (maxX <= 0), with the range
  // markers at low and high.
  void ShowHistogram(const std::vector<float>& x, const std::vector<float>& y, float maxX, int32_t low,
                     int32_t high);
  void ClearHistogram();
  // The plot's x range; false without a usable one.
  bool CurveRange(double& low, double& high);
  void ToggleLogScale();
  void SetPaletteShown(bool shown);

  CColorScale* bar = nullptr;
  CCurveWin* histogram = nullptr;
  CColorScale2D* scale2D = nullptr;
};
