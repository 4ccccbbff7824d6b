/*
 * Builds a colour bar, a histogram plot and a two-dimensional colour scale under one parent
 * widget, and turns their notifications into calls of the optional handler members. The bar and
 * plot post their registered messages to `owner` through hNotifyWnd, so the constructor hooks
 * those messages on `owner` and decodes each word pair into colourScaleChanged,
 * manualContrastAsked or markersMoved. The plot's click signals go to histogramClicked and
 * histogramDoubleClicked. ShowBar, ShowHistogram and ClearHistogram push data into the widgets and
 * repaint them, and CurveRange reads the plot's x range back. SetPaletteShown switches the bar and
 * the plot together; the 2D scale keeps whatever visibility the pane gave it.
 */
#include "registration/reg_colour_controls.h"

#include <QWidget>

#include "ui/color_scale.h"
#include "ui/color_scale_2d.h"
#include "ui/curve_win.h"
#include "ui/notify_messages.h"

RegistrationColourControls::RegistrationColourControls(QWidget* owner, QWidget* parent, int barId, int histogramId,
                                                       int scale2DId)
    : QObject(owner) {
  bar = new CColorScale(parent);
  bar->setObjectName(QString::number(barId));
  bar->setMinimumHeight(28);
  // Notifications go to `owner`, not to the layout parent. That is why the message hooks below are
  // registered on `owner`.
  bar->hNotifyWnd = owner;
  histogram = new CCurveWin(parent);
  histogram->setObjectName(QString::number(histogramId));
  histogram->setMinimumHeight(64);
  histogram->hNotifyWnd = owner;
  histogram->sMessage = "Histogram not available";
  histogram->nMarginLeft = histogram->nMarginRight = histogram->nMarginTop = histogram->nMarginBottom = 6;
  histogram->bXTicks = histogram->bYTicks = 0;
  scale2D = new CColorScale2D(parent);
  scale2D->setObjectName(QString::number(scale2DId));
  scale2D->setMinimumSize(96, 96);
  // The 2D scale starts hidden and no method here shows it.
  scale2D->hide();
  // Each handler is a std::function that may be empty, so it is tested before the call. The
  // message always returns 0.
  platform::ConnectWindowMessage(owner, CColorScale::MsgUpdateColorScale(),
                                 [this](platform::WParam w, platform::LParam l) {
                                   if (colourScaleChanged) colourScaleChanged(Int32Of(w), Int32Of(l));
                                   return platform::LResult(0);
                                 });
  platform::ConnectWindowMessage(owner, CColorScale::MsgChangeColorScale(), [this](platform::WParam w, platform::LParam) {
    if (manualContrastAsked) manualContrastAsked(Int32Of(w));
    return platform::LResult(0);
  });
  platform::ConnectWindowMessage(owner, CCurveWin::MsgUpdateMinMax(), [this](platform::WParam w, platform::LParam l) {
    if (markersMoved) markersMoved(Int32Of(w), Int32Of(l));
    return platform::LResult(0);
  });
  // With `this` as the context object, the connection ends when this object is destroyed.
  connect(histogram, &CCurveWin::PlotClicked, this, [this] {
    if (histogramClicked) histogramClicked();
  });
  connect(histogram, &CCurveWin::PlotDoubleClicked, this, [this] {
    if (histogramDoubleClicked) histogramDoubleClicked();
  });
}

void RegistrationColourControls::ShowBar(int32_t type, int32_t low, int32_t high, int32_t gamma) {
  bar->SetColorMap(type, low, high, false, gamma);
  bar->update();
}

void RegistrationColourControls::ShowHistogram(const std::vector<float>& x, const std::vector<float>& y, float maxX,
                                               int32_t low, int32_t high) {
  // Old curves are removed first, so the plot holds at most one curve afterwards.
  histogram->set.RemoveAllCurves();
  // `y` is read at the same indices as `x`, so it must have at least x.size() entries. When the
  // curve reports no points, nothing is added, but the range and the markers below are still set.
  CCurve curve(int32_t(x.size()), "", "");
  if (curve.HasPoints()) {
    for (size_t i = 0; i < x.size(); ++i) {
      curve.pX[i] = x[i];
      curve.pY[i] = y[i];
    }
    curve.bXGiven = 1;
    histogram->set.aCurves.push_back(std::move(curve));
    histogram->set.bChanged = 1;
  }
  // A positive maxX fixes the axes at x 0..maxX and y 0..65535; for example, maxX 4095 gives an x
  // axis of 0..4095. A zero or negative maxX lets the plot choose its own range.
  if (maxX > 0) {
    const float x0 = 0, y0 = 0, y1 = 65535;
    histogram->set.SetCurveRange(false, &x0, &maxX, &y0, &y1);
  } else {
    histogram->set.SetCurveRange(true, nullptr, nullptr, nullptr, nullptr);
  }
  histogram->setEnabled(true);
  histogram->SetRangeMarkers(true, float(low), float(high), false, true);
  histogram->update();
}

void RegistrationColourControls::ClearHistogram() {
  // Clearing always marks the set as changed. ShowHistogram marks it only when it adds a curve.
  histogram->set.RemoveAllCurves();
  histogram->set.bChanged = 1;
  histogram->SetRangeMarkers(false, 0, 0, false, false);
  histogram->update();
}

bool RegistrationColourControls::CurveRange(double& low, double& high) {
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  // The result is false when there is no curve or when GetCurveRange returns nonzero. In those
  // cases low and high stay as the caller passed them.
  if (histogram->set.aCurves.empty() || histogram->set.GetCurveRange(&x0, &x1, &y0, &y1) != 0) return false;
  low = x0;
  high = x1;
  // low and high are already written, but an empty or inverted span still gives false. For
  // example, x0 = x1 = 100 gives false.
  return high - low > 0;
}

void RegistrationColourControls::ToggleLogScale() {
  // Any nonzero flag becomes 0, and 0 becomes 1.
  histogram->bLogY = histogram->bLogY ? 0 : 1;
  histogram->update();
}

void RegistrationColourControls::SetPaletteShown(bool shown) {
  // Visibility and enablement both follow `shown`.
  for (QWidget* w : {static_cast<QWidget*>(bar), static_cast<QWidget*>(histogram)}) {
    w->setVisible(shown);
    w->setEnabled(shown);
  }
}
