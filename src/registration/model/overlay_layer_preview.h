// Showing one layer of the overlay dialog (the primary or a secondary) in the main image pane: the layer's
// image at the dialog's current slice in grey, and for 16-bit images the histogram of the high bytes with
// the layer's window as its markers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "registration/model/overlay_dialog_model.h"

// The main image pane and the document state a layer preview changes (user-interface thread).
class OverlayLayerPane {
 public:
  virtual ~OverlayLayerPane() = default;
  // False when the main window has no view to show the layer in.
  virtual bool Ready() const = 0;
  // Empties the pane (neither settings nor the profile line kept).
  virtual void Clear() = 0;
  virtual bool ReadHeader(const std::string& file, BitmapInfoHeader& header) = 0;
  // Makes the pane's bitmap 8-bit grey of width x height (range 0..255); the pixel sizes (micrometres) and
  // the image size go to the pane and the document. The bitmap's pixels (bottom row first) and row bytes;
  // null when it could not be made.
  virtual uint8_t* PrepareGreyPane(int32_t width, int32_t height, float pixelSizeX, float pixelSizeY,
                                   size_t& stride) = 0;
  // The pane's 16-bit source image made width x height, packed rows; null when it could not be made.
  virtual uint16_t* PrepareSource16(int32_t width, int32_t height) = 0;
  // Reads `file` through the document's reader into `out` (rows of `stride` bytes); with `setup` a
  // secondary of the primary's size is mapped into the primary grid. 0, or the reader's error code.
  virtual int32_t ReadLayer(const std::string& file, int32_t bytes, uint8_t* out, int32_t width, int32_t height,
                            size_t stride, const OverlaySetup* setup) = 0;
  // Shows the 16-bit source through the window [low, high] (gamma 50).
  virtual void ApplyWindow(int32_t low, int32_t high) = 0;
  // The view's panes are made anew and the pane redrawn.
  virtual void Finish() = 0;
};

inline constexpr int32_t kOverlayHistogramBins = 256;

// What the dialog's histogram shows after a preview: for a 16-bit layer the pixel count per high byte
// (bin k at x = 256 k) and the layer's window as the markers on 0..65535; otherwise nothing.
struct OverlayLayerHistogram {
  bool shown = false;
  std::array<uint32_t, kOverlayHistogramBins> counts{};
  int32_t low = 0, high = 0;
};

// The file a layer row shows at the model's current slice: the primary at the primary slice of that
// slice, a secondary at the slice itself; with a negative current slice the row's file as given.
std::string OverlayLayerFile(const OverlayDialogModel& model, int32_t row);

// Shows row `row` (0 the primary, 1..n a secondary) in the pane. A 16-bit layer whose window is empty
// gets [0, 65535] (kept in the model). True when shown, or when the row has no file (the pane is only
// redrawn); false with the reason appended when the image cannot be read (the pane stays empty).
bool ShowOverlayLayer(OverlayDialogModel& model, int32_t row, OverlayLayerPane& pane,
                      OverlayLayerHistogram& histogram, std::string& reason);
