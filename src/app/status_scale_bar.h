// The scale bar of the status bar: a bracket of about 100 screen pixels whose length is a round number
// of micrometres (or of a larger or smaller unit) at the current zoom.
#pragma once

#include <cstdint>
#include <string>

struct StatusScaleBar {
  bool drawn = false;    // false: the pane stays empty
  int32_t exponent = 0;  // the power of ten of the bar's length in micrometres
  double micrometres = 0;
  int32_t pixels = 0;    // the bar's length on the screen
  std::string label;     // "1 mm", "80 um", "200 nm" ...
};

// zoom is the display scale (1 = one image pixel per screen pixel), pixelSize in micrometres. Nothing
// is drawn unless both are finite and above 0.
StatusScaleBar ComputeStatusScaleBar(double zoom, double pixelSize);
