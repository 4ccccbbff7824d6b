#include "display/pane_profile.h"

#include <vector>

#include "ui/curve.h"

namespace {

template <class Image>
bool Sample(const Image& image, IPoint p0, IPoint p1, const ImagePaneModel& pane, int32_t valuesPerPixel,
            std::vector<float>& out) {
  const float aspect = pane.fPixelSizeX > 1e-6f ? pane.fPixelSizeY / pane.fPixelSizeX : 1.0f;
  int32_t n = 0;
  if (!image.GetLineProfile(p0, p1, nullptr, pane.iProfileHalfWidth, pane.bBilinear, aspect, &n, valuesPerPixel, -1,
                            nullptr) ||
      n < 1)
    return false;
  out.assign(size_t(n), 0.0f);  // a colour sample is the mean of its three bytes
  return image.GetLineProfile(p0, p1, out.data(), pane.iProfileHalfWidth, pane.bBilinear, aspect, &n, valuesPerPixel,
                              -1, nullptr) != 0;
}

}  // namespace

bool UpdatePaneProfile(ImagePaneModel& pane, IPoint p0, IPoint p1, CCurve* curve) {
  CCurve* target = curve ? curve : pane.pProfileCurve;
  if (!target) return false;
  target->FreePoints();
  if (pane.pCompareCurve) pane.pCompareCurve->FreePoints();
  for (CCurve* c : pane.pChannelCurves)
    if (c) c->FreePoints();
  if (!pane.GetImageSize(nullptr)) return false;
  std::vector<float> values;
  const bool fromDisplay = pane.bLayerMode ? SelectedLayer(pane.iLayerSelection) != 2
                                           : (pane.bCompareMode || (!pane.pSource16 && !pane.pSource8));
  bool ok = false;
  bool held = false;
  if (fromDisplay || pane.bLayerMode) {
    const int32_t bpp = pane.BitmapBytesPerPixel();
    const CImg8 rows = pane.BitmapRows(bpp);
    ok = Sample(rows, p0, p1, pane, bpp, values);
  } else if (pane.pSource16) {
    ok = Sample(*pane.pSource16, p0, p1, pane, 1, values);
    held = true;
  } else {
    ok = Sample(*pane.pSource8, p0, p1, pane, 1, values);
    held = true;
  }
  if (!ok || values.empty()) return false;
  if (held && pane.bValueMapping)
    for (float& v : values) v = v * pane.fValueSlope + pane.fValueOffset;
  const int32_t n = int32_t(values.size());
  if (target->AllocatePoints(n, false) != 0 || !target->HasPoints()) return false;
  for (int32_t i = 0; i < n; ++i) {
    target->pX[i] = float(i);
    target->pY[i] = values[size_t(i)];
  }
  return true;
}
