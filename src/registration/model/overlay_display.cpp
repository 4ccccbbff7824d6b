// Showing one composed overlay slice (see overlay_display.h).
#include "registration/model/overlay_display.h"

// Each failure (no view, no overlay mode, no bitmap) appends its reason and returns 0 before
// anything further happens. Only the composition's result is returned on success.
int32_t ShowOverlaySlice(OverlaySource& doc, OverlayView& view, const OverlaySetup& setup, int32_t slice,
                         std::string& reason) {
  if (!view.Ready()) {
    reason += "Display is not properly initialized.";
    return 0;
  }
  if (!doc.OverlayMode()) {
    reason += "Image overlapping is not properly initialized.";
    return 0;
  }
  std::vector<OverlayLegendLine> legend;
  // The legend has one line per secondary, capped at kMaxOverlaySecondaries even when NrSecondary
  // is larger.
  for (int32_t i = 0; i < setup.NrSecondary && i < kMaxOverlaySecondaries; ++i)
    legend.push_back({view.LegendText(i), doc.LayerColour(i)});
  // The slice is fixed before SetShownSlice so the view and the composition agree on it.
  if (slice < 0) slice = view.CurrentSlice();
  view.SetShownSlice(slice, setup.PrimaryWidth, setup.PrimaryHeight, setup.PixelSizeX, setup.PixelSizeY);
  size_t stride = 0;
  uint8_t* bits = view.PrepareColourPane(setup.PrimaryWidth, setup.PrimaryHeight, setup.PixelSizeX / 1000.0f,
                                         setup.PixelSizeY / 1000.0f, legend, stride);
  if (!bits) {
    reason += "\nThe pane's bitmap could not be made. ";
    return 0;
  }
  // The composition clears the reasons it is given; keep the caller's.
  std::string why;
  // The range [slice, slice + 1) composes exactly this slice straight into the pane's bitmap with
  // its row stride.
  const int32_t shown = ComposeOverlayImages(doc, why, setup, slice, slice + 1, OverlayTargets{bits, stride, {}, false, {}});
  reason += why;
  return shown;
}
