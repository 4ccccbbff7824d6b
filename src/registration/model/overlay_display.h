// Showing one composed overlay slice in the main image pane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "registration/model/overlay_compose.h"

// One legend line of the pane: a secondary's text in its colour.
struct OverlayLegendLine {
  std::string text;
  uint32_t colour = 0;  // blue, green, red, 0
};

// The main image pane and the document state a shown slice changes (user-interface thread).
class OverlayView {
 public:
  virtual ~OverlayView() = default;
  // False when the main window has no view to show the slice in.
  virtual bool Ready() const = 0;
  // Empties the pane (neither settings nor the profile line kept), marks it as showing colour, writes the
  // legend and makes its bitmap 24-bit of width x height with the pixel size in millimetres. The
  // bitmap's pixels and row bytes; null when it could not be made.
  virtual uint8_t* PrepareColourPane(int32_t width, int32_t height, float pixelSizeMmX, float pixelSizeMmY,
                                     const std::vector<OverlayLegendLine>& legend, size_t& stride) = 0;
  // The document's current slice, and showing a slice: its number, the displayed size and the pixel
  // sizes in micrometres.
  virtual int32_t CurrentSlice() const = 0;
  virtual void SetShownSlice(int32_t slice, int32_t width, int32_t height, float pixelSizeX, float pixelSizeY) = 0;
  // Secondary i's legend text.
  virtual std::string LegendText(int32_t i) const = 0;
};

// Composes primary slice `slice` (negative: the document's current slice) with the document's set-up into
// the pane's bitmap. Non-zero when shown; the reasons are appended to `reason` otherwise.
int32_t ShowOverlaySlice(OverlaySource& doc, OverlayView& view, const OverlaySetup& setup, int32_t slice,
                         std::string& reason);
