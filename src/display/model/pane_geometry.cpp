// Sizes, the image rectangle, the pane/image mappings and the bitmap's rows as an image.
#include <algorithm>

#include "display/model/image_pane_model.h"
#include "platform/float_convert.h"

using platform::FloatToInt;

bool ImagePaneModel::GetImageSize(int32_t* size) const {
  ISize s = dib.GetDimensions();
  if (dib.Pixels() == nullptr && bLayerMode) {
    if (reference.IsLoaded())
      s = ISize{reference.iWidth, reference.iHeight};
    else if (target.IsLoaded())
      s = ISize{target.iWidth, target.iHeight};
    else
      s = ISize{};
  }
  if (size) {
    size[0] = s.cx;
    size[1] = s.cy;
  }
  return s.cx != 0 && s.cy != 0;
}

IRect ImagePaneModel::FitImageRect(ISize client) const {
  const ISize image = dib.GetDimensions();
  if (image.cx <= 0 || image.cy <= 0) return IRect{0, 0, client.cx, client.cy};
  const float aspect = fPixelSizeX > 1e-5f && fPixelSizeY > 1e-5f ? fPixelSizeX / fPixelSizeY : 1.0f;
  const float scale = std::min(float(client.cx) / (float(image.cx) * aspect), float(client.cy) / float(image.cy));
  const int32_t w = FloatToInt<int32_t>(float(image.cx) * aspect * scale);
  const int32_t h = FloatToInt<int32_t>(float(image.cy) * scale);
  const int32_t left = std::max(0, (client.cx - w) / 2), top = std::max(0, (client.cy - h) / 2);
  return IRect{left, top, left + w, top + h};
}

bool ImagePaneModel::GetImageRect(IRect* out) const {
  if (dib.Pixels() == nullptr || dib.Header() == nullptr) return false;
  if (out) *out = bFitImage ? FitImageRect(clientSize) : IRect{0, 0, clientSize.cx, clientSize.cy};
  return true;
}

// The image rectangle leaves its right and bottom edge out, and the painter (StretchBitmap) shows at pane
// offset d the pixel floor(d x W / w). Clicks map the same way, in integers, so that they land on the pixel
// shown under the cursor; image rows count from the bottom. The float coordinates put pixel centres on
// whole numbers.
int32_t ImagePaneModel::PaneToImage(IPoint* out, IPoint panePoint, float* outX, float* outY) const {
  IRect r;
  if (out == nullptr || !GetImageRect(&r)) return 0;
  const ISize size = dib.GetDimensions();
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  if (size.cx <= 0 || size.cy <= 0 || w <= 0 || h <= 0) return 0;
  const int64_t dx = int64_t(panePoint.x) - r.left, dy = int64_t(panePoint.y) - r.top;
  if (outX) *outX = float((double(dx) + 0.5) * size.cx / double(w) - 0.5);
  if (outY) *outY = float(size.cy - (double(dy) + 0.5) * size.cy / double(h) - 0.5);
  const bool inside = dx >= 0 && dx < w && dy >= 0 && dy < h;
  // Off the image the point is the nearest edge pixel, so that a line drawn past the edge ends there.
  const int64_t cx = std::clamp<int64_t>(dx, 0, w - 1), cy = std::clamp<int64_t>(dy, 0, h - 1);
  *out = IPoint{int32_t(cx * size.cx / w), int32_t(size.cy - 1 - cy * size.cy / h)};
  return inside ? 1 : 0;
}

// The pane point in the middle of the pixels that show the image pixel (the first one below 1:1, where a
// pixel may share its pane pixel with its neighbours).
int32_t ImagePaneModel::ImageToPane(IPoint imagePoint, IPoint* out) const {
  IRect r;
  if (out == nullptr || !GetImageRect(&r)) return 0;
  const ISize size = dib.GetDimensions();
  const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
  if (size.cx <= 0 || size.cy <= 0 || w <= 0 || h <= 0) return 0;
  if (imagePoint.x < 0 || imagePoint.x >= size.cx || imagePoint.y < 0 || imagePoint.y >= size.cy) return 0;
  auto middle = [](int64_t index, int64_t span, int64_t count) {
    const int64_t first = (index * span + count - 1) / count, end = ((index + 1) * span + count - 1) / count;
    return end > first ? (first + end - 1) / 2 : std::min(first, span - 1);
  };
  const int64_t fromTop = size.cy - 1 - imagePoint.y;
  *out = IPoint{int32_t(r.left + middle(imagePoint.x, w, size.cx)), int32_t(r.top + middle(fromTop, h, size.cy))};
  return 1;
}

int32_t ImagePaneModel::BitmapBytesPerPixel() const {
  const BitmapInfoHeader* h = dib.Header();
  return h && h->biBitCount == 24 ? 3 : 1;
}

CImg8 ImagePaneModel::BitmapRows(int32_t bytesPerPixel) {
  CImg8 rows;
  const ISize size = dib.GetDimensions();
  const uint32_t rowBytes = dib.GetRowBytes();
  if (dib.Pixels() == nullptr || size.cx <= 0 || size.cy <= 0 || rowBytes == 0) return rows;
  const IRect crop{0, 0, size.cx * bytesPerPixel, size.cy};
  rows.AttachBuffer(dib.Pixels(), ISize{int32_t(rowBytes), size.cy}, 1, &crop, 0);
  return rows;
}
