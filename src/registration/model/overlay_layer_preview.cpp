// Showing one layer of the overlay dialog (see overlay_layer_preview.h).
#include "registration/model/overlay_layer_preview.h"

#include <cstdlib>

#include "dataset/file_names.h"
#include "formats/io_errors.h"
#include "platform/numbers.h"

namespace {

// Turns pixels per metre into micrometres per pixel, never below 1. For example, 10000 per metre
// gives 100; 0 (unknown) gives 1; 2e6 per metre gives 0.5, raised to 1.
float MicronsOrOne(int32_t pixelsPerMetre) {
  const float size = pixelsPerMetre != 0 ? 1e6f / float(pixelsPerMetre) : 0.0f;
  return size < 1.0f ? 1.0f : size;
}

// The layer's window as the histogram and the pane show it: an empty one becomes the full range.
void FullRangeWhenEmpty(OverlayDialogModel& model, int32_t row) {
  // A window with low below high is kept. Equal or reversed bounds are replaced in both the
  // working window and Setup, so the composition uses the same window.
  if (model.RangeLow[row] < model.RangeHigh[row]) return;
  model.RangeLow[row] = model.Setup.RangeLow[row] = 0;
  model.RangeHigh[row] = model.Setup.RangeHigh[row] = 65535;
}

}  // namespace

std::string OverlayLayerFile(const OverlayDialogModel& model, int32_t row) {
  const std::string& file = row == 0 ? model.primaryFile : model.secondaryFiles[size_t(row - 1)];
  // A negative current slice means no slice chosen, so the row's name is used unchanged.
  if (model.currentSlice < 0) return file;
  // The primary follows the secondary slice through PrimarySliceFor, so both rows show the same
  // position.
  return row == 0 ? RenumberFileName(file, model.PrimarySliceFor(model.currentSlice), model.primaryDigits)
                  : RenumberFileName(file, model.currentSlice, model.secondaryDigits);
}

bool ShowOverlayLayer(OverlayDialogModel& model, int32_t row, OverlayLayerPane& pane,
                      OverlayLayerHistogram& histogram, std::string& reason) {
  // Cleared first so that every false return leaves no histogram shown.
  histogram = OverlayLayerHistogram{};
  // Rows past SecondaryCount, including the Combined row, are rejected.
  if (row < 0 || row > model.SecondaryCount() || !pane.Ready()) return false;
  pane.Clear();
  const std::string& given = row == 0 ? model.primaryFile : model.secondaryFiles[size_t(row - 1)];
  // A name shorter than 5 characters counts as no file. The pane is only redrawn, and the call
  // reports success.
  if (given.size() < 5) {
    pane.Finish();
    return true;
  }
  const std::string file = OverlayLayerFile(model, row);
  BitmapInfoHeader header{};
  // A negative biHeight is accepted; its absolute value is used as the height.
  if (!pane.ReadHeader(file, header) || header.biWidth < 1 || header.biHeight == 0) {
    reason += platform::FormatC("\nFailed to obtain info from: \n %s. ", file.c_str());
    pane.Finish();
    return false;
  }
  const int32_t width = header.biWidth, height = std::abs(header.biHeight);
  const bool wide = header.biBitCount == 16;
  size_t stride = 0;
  uint8_t* bitmap = pane.PrepareGreyPane(width, height, MicronsOrOne(header.biXPelsPerMeter),
                                         MicronsOrOne(header.biYPelsPerMeter), stride);
  uint16_t* source = wide && bitmap ? pane.PrepareSource16(width, height) : nullptr;
  if (!bitmap || (wide && !source)) {
    reason += "\nThe pane's bitmap could not be made. ";
    pane.Finish();
    return false;
  }
  // The primary is shown as it is; a secondary as the composition places it over the primary.
  const OverlaySetup* setup = row == 0 ? nullptr : &model.Setup;
  // 16-bit data goes into the packed source with rows of width x 2 bytes. 8-bit data goes straight
  // into the pane's bitmap with its own stride.
  const int32_t error = wide ? pane.ReadLayer(file, 2, reinterpret_cast<uint8_t*>(source), width, height,
                                              size_t(width) * 2, setup)
                             : pane.ReadLayer(file, 1, bitmap, width, height, stride, setup);
  if (error != 0) {
    reason += platform::FormatC("\nFailed to read %s. \nPossible reason: %s", file.c_str(), IoErrorText(error));
    pane.Clear();
    pane.Finish();
    return false;
  }
  if (wide) {
    const size_t count = size_t(width) * size_t(height);
    // Bins by the high byte; for example, 0x1234 lands in bin 0x12 (18).
    for (size_t i = 0; i < count; ++i) ++histogram.counts[source[i] >> 8];
    FullRangeWhenEmpty(model, row);
    histogram.shown = true;
    histogram.low = model.RangeLow[row];
    histogram.high = model.RangeHigh[row];
    // Applied after the possible widening, so the pane and the histogram markers show the same
    // window.
    pane.ApplyWindow(histogram.low, histogram.high);
  }
  pane.Finish();
  return true;
}
