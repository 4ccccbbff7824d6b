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

int32_t ImagePaneModel::PaneToImage(IPoint* out, IPoint panePoint, float* outX, float* outY) const {
  IRect r;
  if (!GetImageRect(&r)) return 0;
  const ISize size = dib.GetDimensions();
  return PaneToImagePixel(out, panePoint, &r, &size, outX, outY);
}

int32_t ImagePaneModel::ImageToPane(IPoint imagePoint, IPoint* out) const {
  IRect r;
  if (!GetImageRect(&r)) return 0;
  const ISize size = dib.GetDimensions();
  return ImageToPanePixel(imagePoint, out, &r, &size);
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
