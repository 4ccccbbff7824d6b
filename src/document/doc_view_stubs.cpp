// The display window and the point of interest as far as loading needs them: the window is stored,
// the point kept. The viewing engine (extraction of the three slices, the panes' palettes and labels)
// replaces this file.
#include <algorithm>
#include <cstdlib>

#include "dataset/file_names.h"
#include "platform/numbers.h"
#include "platform/paths.h"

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

// Until the viewing engine loads 2D images, the current image only gives the 2D geometry.
int32_t CPallaskopDoc::LoadSliceImage(int32_t /*seq*/, std::string& messages, int32_t /*step*/, int32_t /*stepBins*/,
                                      int32_t /*bin*/, int32_t /*setPixelSize*/) {
  if (!platform::IsFile(sFileName)) {
    messages += platform::FormatC("\nFile not found: %s", sFileName.c_str());
    return 0;
  }
  iWidth2D = imgInfo.biWidth;
  iHeight2D = std::abs(imgInfo.biHeight);
  iCurSeq = std::max(GetSequenceNumber(sFileName, static_cast<int8_t>(nSeqDigits)), 0);
  return 1;
}

int32_t CPallaskopDoc::SetNavigatorVolume(int32_t, int32_t, int32_t, float, float, float) { return 1; }

int32_t CPallaskopDoc::UpdateTitle(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }

void CPallaskopDoc::LoadSprImage(int32_t) {}
