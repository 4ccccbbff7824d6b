// The scale bar of the panes: a round length near a target number of screen pixels and its label, and
// where the information pane puts a bar that must fit beside the colour bar.
#pragma once

#include <cstdint>
#include <string>

struct ScaleBar {
  int32_t pixels = 0;        // length on the screen
  double micrometres = 0;    // the round length it stands for
  std::string label;         // "1 mm", "700 um", ...
};

// pixelSize in micrometres, zoom as a factor (1 = 100 %), target in screen pixels. Empty (0 pixels)
// when pixel size, zoom or target is not positive.
ScaleBar ComputeScaleBar(double pixelSize, double zoom, double target);

// The information pane's bar: from the target, shrunk by 0.8 until the bar fits between x0 and
// right - 5. `placed` is false when even a 1-pixel target does not fit (a pane too narrow for a bar).
struct PlacedScaleBar {
  bool placed = false;
  int32_t x0 = 0;
  ScaleBar bar;
};
PlacedScaleBar PlaceInfoScaleBar(double pixelSize, double zoom, double target, int32_t x0, int32_t right);
