// The display window and the point of interest as far as loading needs them: the window is stored,
// the point kept. The viewing engine (extraction of the three slices, the panes' palettes and labels)
// replaces this file.
#include <algorithm>

#include "document/pallaskop_doc.h"

void CPallaskopDoc::SetIntensityWindow(float low, float high, int32_t /*apply*/) {
  if (!(high - low > 0.5f)) return;
  fWindowLow = std::max(low, 0.0f);
  fWindowHigh = std::min(high, 65535.0f);
}

int32_t CPallaskopDoc::SetPointOfInterest(int32_t x, int32_t y, int32_t z, int32_t /*redraw*/, int32_t /*bin*/,
                                          int32_t /*broadcast*/) {
  if (x >= 0) iPoiX = x;
  if (y >= 0) iPoiY = y;
  if (z >= 0) iPoiZ = z;
  return 0;
}
