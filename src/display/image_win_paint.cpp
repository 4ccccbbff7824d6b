// Painting of an image pane: everything goes into one off-screen picture of the exposed rectangle,
// which reaches the screen in one copy; the kept and rubber-band profile lines and the ROI drag
// outline are drawn last.
#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "dataset/annotation_block.h"
#include "display/click_timing.h"
#include "display/image_win_ex.h"
#include "display/model/dib_stretch.h"
#include "display/pane_lines.h"
#include "display/pane_profile.h"
#include "display/qt_pane_canvas.h"
#include "display/view_messages.h"
#include "platform/qt/window_messages.h"
#include "ui/curve.h"

namespace {

// The value holds red in its low byte and blue in bits 16 to 23, so kBlue 0xFF0000 gives
// QColor(0,0,255).
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

struct CrossHairColours {
  uint32_t horizontal, vertical, frame;
};

// Horizontal line, vertical line and frame colour for each pane type; types other than those named
// get the first pane's set.
CrossHairColours ColoursOf(int32_t paneType) {
  if (paneType == kPaneXZ || paneType == kPaneSide) return {kRed, kBlue, kGreen};
  if (paneType == kPaneZY) return {kGreen, kRed, kBlue};
  return {kGreen, kBlue, kRed};
}

// Sized in pixels, so text keeps its pixel size whatever the screen's dpi.
QFont PixelFont(int pixels) {
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(pixels);
  return font;
}

}  // namespace

void CImageWinEx::paintEvent(QPaintEvent* event) {
  const QRect area = event->rect();
  if (area.isEmpty()) return;
  // A pending capture is rendered before the paint, from the same Render path but without
  // overlays.
  if (model_.bCaptureRequested) CaptureDisplay();
  QImage picture(area.size(), QImage::Format_RGB32);
  // The whole exposed rectangle is drawn off screen and reaches the widget in one drawImage, so
  // the screen never shows a half-drawn pane.
  Render(picture, area);
  QPainter(this).drawImage(area.topLeft(), picture);
  ClickTiming::Instance().Painted(model_.iPaneType);
  // Runs after every paint, so a kept line's profile follows any change to the image.
  ResampleKeptLine();
}

void CImageWinEx::ResampleKeptLine() {
  if (!model_.pKeptLine || !model_.pProfileCurve) return;
  // Nothing is posted when there is no kept line or curve, or when the profile cannot be updated.
  if (!UpdatePaneProfile(model_, model_.pKeptLine->start, model_.pKeptLine->end, nullptr)) return;
  model_.pProfileCurve->iId = 0;
  // Queued: the receiver shows and hides a dock widget, which must not happen inside a paint.
  platform::PostWindowMessage(owner_, view_messages::UpdateCurveWindow(), platform::WParam(model_.iPaneType + 20), 0);
}

void CImageWinEx::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  model_.SetClientSize(ISize{width(), height()});
}

void CImageWinEx::Render(QImage& target, const QRect& area, bool withOverlays) {
  model_.SetClientSize(ISize{width(), height()});  // a hidden widget gets its resize event only when shown
  // The background fill shows wherever the image rectangle does not cover the area.
  target.fill(palette().color(QPalette::Base));
  const bool infoPane = model_.iPaneType == kPaneInfo && model_.pAnnotation && model_.pAnnotation->paneOn == 1;
  IRect r{};
  if (!infoPane && HasImage() && model_.GetImageRect(&r)) {
    const IRect exposed{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    // StretchBitmap writes straight into the picture's pixels; the row stride passed is in 32-bit
    // pixels, bytesPerLine / 4.
    StretchBitmap(model_.dib, r, exposed, reinterpret_cast<uint32_t*>(target.bits()),
                  int32_t(target.bytesPerLine() / 4));
  }
  QPainter p(&target);
  // The translation lets all drawing use pane coordinates while the picture only covers the
  // exposed area.
  p.translate(-area.topLeft());
  p.setClipRect(area);
  if (infoPane)
    PaintInfoPane(p);
  else if (HasImage())
    PaintImagePane(p);
  if (withOverlays) PaintOverlays(p);
}

void CImageWinEx::PaintImagePane(QPainter& p) {
  IRect r{};
  model_.GetImageRect(&r);
  int32_t size[2] = {0, 0};
  model_.GetImageSize(size);
  if (model_.roi.state == 1 && size[0] > 0 && size[1] > 0) {
    // The ROI scale follows the rectangle's longer side: a 600 by 300 rectangle over a 400-wide
    // image gives 1.5.
    const double scale = (r.right - r.left) > (r.bottom - r.top) ? double(r.right - r.left) / size[0]
                                                                  : double(r.bottom - r.top) / size[1];
    QtPaneCanvas canvas(p, r);
    model_.roi.DrawAtPoint(canvas, IPoint{r.left, r.top}, scale, model_.roi.editable != 0);
  }
  PaintMarker(p, r);
  PaintCrossHair(p, r);
  PaintViewLabel(p, r);
  PaintAnnotationBar(p, r);
  PaintOverlayText(p, r);
}

void CImageWinEx::PaintMarker(QPainter& p, const IRect& r) {
  if (!model_.pMarkerRect) return;
  const IRect m = *model_.pMarkerRect;
  const ISize size = model_.dib.GetDimensions();
  IPoint a, b;
  // Kind 0 shades the marker rectangle itself. Other kinds shade the rows above and below the
  // marker's band across the image width; right - 1 turns the exclusive right edge into the last
  // column.
  const bool kind0 = model_.iMarkerKind == 0;
  const IPoint first = kind0 ? IPoint{m.left, m.bottom} : IPoint{0, m.bottom};
  const IPoint second = kind0 ? IPoint{m.right - 1, m.top} : IPoint{size.cx - 1, m.top};
  // Both corners must map into the pane (the call returns 1), or nothing is drawn.
  if (model_.ImageToPane(first, &a) != 1 || model_.ImageToPane(second, &b) != 1) return;
  p.save();
  // The source AND destination raster operation with pure green keeps only each pixel's green
  // channel in the marked area.
  p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  const QColor green(0, 255, 0);
  if (kind0) {
    p.fillRect(QRect(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)), QPoint(std::max(a.x, b.x), std::max(a.y, b.y))),
               green);
  } else {
    // Rows a.y (the band's bottom row) up to b.y (its top row) stay as they are.
    if (a.y > r.top) p.fillRect(r.left, r.top, r.right - r.left, a.y - r.top, green);
    if (r.bottom > b.y + 1) p.fillRect(r.left, b.y + 1, r.right - r.left, r.bottom - b.y - 1, green);
  }
  p.restore();
}

void CImageWinEx::PaintCrossHair(QPainter& p, const IRect& r) {
  const int32_t kind = model_.iCrossHairKind;
  IPoint c;
  if (kind == 0 || model_.ImageToPane(model_.ptCrossHair, &c) != 1) return;
  const CrossHairColours colours = ColoursOf(model_.iPaneType);
  const QColor h = FromColorRef(colours.horizontal), v = FromColorRef(colours.vertical);
  // Kinds 1 and 3 draw full lines, kind 2 a 7-pixel cross and kind 20 10-pixel ticks at the edges.
  // Kinds 10 to 19 leave a gap around the centre of g = 10 * kind - 90, from 10 up to 100 pixels.
  if (kind == 1 || kind == 3) {
    HLine(p, r.left, r.right, c.y, h);
    VLine(p, c.x, r.top, r.bottom, v);
  } else if (kind == 2) {
    HLine(p, c.x - 3, c.x + 4, c.y, h);
    VLine(p, c.x, c.y - 3, c.y + 4, v);
  } else if (kind == 20) {
    HLine(p, r.left, r.left + 10, c.y, h);
    HLine(p, r.right - 10, r.right, c.y, h);
    VLine(p, c.x, r.top, r.top + 10, v);
    VLine(p, c.x, r.bottom - 10, r.bottom, v);
  } else if (kind >= 10 && kind <= 19) {
    const int32_t g = 10 * kind - 90;
    HLine(p, r.left, r.left + std::max(10, c.x - g), c.y, h);
    HLine(p, std::min(r.right - 10, c.x + g), r.right, c.y, h);
    VLine(p, c.x, r.top, r.top + std::max(10, c.y - g), v);
    VLine(p, c.x, std::min(r.bottom - 10, c.y + g), r.bottom, v);
  }
  // Kind 3 is never framed; other kinds are framed only on a highlighted or always-framed pane.
  if (kind == 3 || !(model_.bHighlighted || model_.bAlwaysFramed)) return;
  // The frame's sides lie on R's edges, the right and bottom one on its last column and row; a
  // highlighted pane's frame is 3 pixels wide, centred on them like a wide pen.
  const QColor f = FromColorRef(colours.frame);
  // A 3-pixel frame starts one pixel outside each edge (half = 1); a 1-pixel frame lies exactly on
  // the edges.
  const int32_t w = model_.bHighlighted ? 3 : 1, half = w / 2;
  const int32_t l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
  p.fillRect(l - half, t - half, rr - l + w, w, f);
  p.fillRect(l - half, b - half, rr - l + w, w, f);
  p.fillRect(l - half, t - half, w, b - t + w, f);
  p.fillRect(rr - half, t - half, w, b - t + w, f);
}

void CImageWinEx::PaintViewLabel(QPainter& p, const IRect& r) {
  const int32_t type = model_.iPaneType;
  // Label kind 1 gives the anatomical name and any other positive kind the axes. The label is
  // drawn 38 pixels in from the image's right edge.
  if (model_.iViewLabelKind <= 0 || type < kPaneXY || type > kPaneZY) return;
  static const char* const kAnatomical[3] = {"TRA", "COR", "SAG"};
  static const char* const kAxes[3] = {"X-Y", "X-Z", "Z-Y"};
  static const uint32_t kColours[3] = {kRed, kGreen, kBlue};
  p.setFont(PixelFont(16));  // 12 points at 96 dpi
  p.setPen(FromColorRef(kColours[type]));
  const char* text = model_.iViewLabelKind == 1 ? kAnatomical[type] : kAxes[type];
  p.drawText(QRect(std::max(0, r.right - 38), r.top + 1, 200, 40), Qt::AlignLeft | Qt::AlignTop,
             QString::fromLatin1(text));
}

void CImageWinEx::PaintOverlayText(QPainter& p, const IRect& r) {
  // Overlay text is skipped in compare mode while the comparison is not shown.
  if (!model_.bOverlayOn || model_.nOverlayLines == 0) return;
  if (model_.bCompareMode && !model_.bCompareShown) return;
  p.setFont(PixelFont(8));  // 6 points
  // Lines start three quarters of the way across the image and 30 pixels below its top. Only
  // non-empty lines advance by 16 pixels.
  const int32_t x = r.left + (r.right - r.left) * 3 / 4;
  int32_t y = r.top + 30;
  bool first = true;
  for (int32_t i = 0; i < model_.nOverlayLines && i < int32_t(model_.sOverlayText.size()); ++i) {
    const std::string& line = model_.sOverlayText[size_t(i)];
    if (line.empty()) continue;
    if (!first) y += 16;
    first = false;
    // These colours hold red in the high byte, the reverse of FromColorRef; lines are white
    // without a colour table.
    const uint32_t c = model_.pOverlayColors ? model_.pOverlayColors[size_t(i)] : 0xFFFFFF;
    p.setPen(QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    p.drawText(QRect(x, y, 10000, 40), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(line));
  }
}

void CImageWinEx::PaintOverlays(QPainter& p) {
  IRect r{};
  if (!model_.GetImageRect(&r)) return;
  QtPaneCanvas canvas(p, r);
  // During an ROI drag, the outline is drawn at the would-be position from the current anchor.
  if (model_.iRoiDragHit > 0 && model_.roi.state == 1) {
    // The ROI where the drag would put it.
    const IRect offsets = model_.RoiDragRect(model_.ptRoiAnchor, model_.iRoiDragHit);
    model_.roi.Draw(canvas, offsets, RoiScale(), false);
  }
  if (model_.pRubberLine) model_.pRubberLine->Draw(canvas, model_.iProfileHalfWidth);
  if (model_.pKeptLine) model_.pKeptLine->Draw(canvas, model_.iProfileHalfWidth);
}

// Uses the width only, and 1 when the image has no width: a 768-pixel rectangle over a 512-pixel
// image gives 1.5.
double CImageWinEx::RoiScale() const {
  IRect r{};
  model_.GetImageRect(&r);
  const ISize size = model_.dib.GetDimensions();
  return size.cx > 0 ? double(r.right - r.left) / size.cx : 1.0;
}

bool CImageWinEx::CaptureDisplay() {
  // Empty widgets and widgets over kMaxCaptureSide on either side are not captured.
  if (width() <= 0 || height() <= 0 || width() > kMaxCaptureSide || height() > kMaxCaptureSide) return false;
  QImage picture(size(), QImage::Format_RGB32);
  Render(picture, rect(), false);
  StoreCapture(picture);
  return true;
}

void CImageWinEx::StoreCapture(const QImage& picture) {
  // A 24-bit bottom-up pixel buffer with its header, as the rest of the program stores bitmaps.
  const int32_t w = picture.width(), h = picture.height();
  // Rows are padded to 4 bytes: width 5 needs 15 bytes, padded to 16.
  const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
  model_.pCapturePixels = std::make_unique<uint8_t[]>(size_t(rowBytes) * size_t(h));
  std::memset(model_.pCapturePixels.get(), 0, size_t(rowBytes) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const QRgb* src = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    // Source row y goes to row h - 1 - y, with blue, green, red in each pixel.
    uint8_t* dst = model_.pCapturePixels.get() + size_t(h - 1 - y) * rowBytes;
    for (int32_t x = 0; x < w; ++x) {
      dst[3 * x] = uint8_t(qBlue(src[x]));
      dst[3 * x + 1] = uint8_t(qGreen(src[x]));
      dst[3 * x + 2] = uint8_t(qRed(src[x]));
    }
  }
  model_.captureHeader = BitmapInfoHeader{};
  model_.captureHeader.biSize = 40;
  model_.captureHeader.biWidth = w;
  model_.captureHeader.biHeight = h;
  model_.captureHeader.biPlanes = 1;
  model_.captureHeader.biBitCount = 24;
  model_.captureHeader.biSizeImage = rowBytes * uint32_t(h);
  // The request is cleared only once the capture is stored, so a refused capture stays pending for
  // the next paint.
  model_.bCaptureRequested = 0;
}
