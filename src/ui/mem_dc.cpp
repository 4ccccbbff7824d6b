/*
 * Double-buffers window painting. CMyMemDC sends drawing to an offscreen image the size of the
 * window and copies that image to the target painter when it is destroyed. When printing, or when
 * no window is given, it draws straight to the target instead. The offscreen image can also be
 * taken as a 24-bit DIB or saved as a bitmap file, and both work only in offscreen mode.
 */
#include "ui/mem_dc.h"

#include <QPaintDevice>
#include <QPainter>
#include <QWidget>
#include <cmath>

#include "ui/bitmap_file.h"
#include "ui/contrast_color.h"

namespace {

bool IsPrinting(const QPainter* painter) {
  const QPaintDevice* device = painter->device();
  return device && device->devType() == QInternal::Printer;
}

}  // namespace

CMyMemDC::CMyMemDC(QPainter* target, QWidget* window) {
  // An absent or inactive painter leaves the object with no target and no offscreen mode.
  if (!target || !target->isActive()) return;
  pTargetDC = target;
  if (IsPrinting(target) || !window) {
    painter_ = target;
    return;
  }
  bOffscreen = true;
  const QTransform transform = target->worldTransform();
  xOrigin = -static_cast<int32_t>(std::lround(transform.dx()));
  yOrigin = -static_cast<int32_t>(std::lround(transform.dy()));
  cxArea = window->width();
  cyArea = window->height();
  const qreal ratio = target->device()->devicePixelRatioF();
  // Scaled by the device pixel ratio so the copy stays sharp: a 400×300 window at ratio 2 gets an
  // 800×600 image that is still addressed as 400×300.
  bmpOffscreen = QImage(std::max(1, static_cast<int>(std::lround(cxArea * ratio))),
                        std::max(1, static_cast<int>(std::lround(cyArea * ratio))), QImage::Format_RGB32);
  bmpOffscreen.setDevicePixelRatio(ratio);
  // Drawing starts from what the window shows before its paint handler draws: its erased background.
  bmpOffscreen.fill(window->palette().color(window->backgroundRole()));
  memory_ = std::make_unique<QPainter>(&bmpOffscreen);
  memory_->setFont(target->font());
  memory_->setPen(target->pen());
  memory_->setBrush(target->brush());
  // The same origin offset as the target, so that coordinates mean the same window pixels.
  memory_->setWorldTransform(transform);
  painter_ = memory_.get();
}

CMyMemDC::~CMyMemDC() {
  if (!bOffscreen) return;
  // The memory painter must end before its image is drawn onto the target.
  memory_->end();
  pTargetDC->save();
  // The transform is reset so the image lands at window pixel (0, 0) whatever origin the target
  // uses, and save/restore returns the target's state unchanged.
  pTargetDC->resetTransform();
  pTargetDC->drawImage(QPoint(0, 0), bmpOffscreen);
  pTargetDC->restore();
}

std::unique_ptr<uint8_t[]> CMyMemDC::CopyToDib(BitmapInfoHeader* out) {
  BitmapInfoHeader header;
  if (!bOffscreen || !MakeDib24Header(bmpOffscreen.width(), bmpOffscreen.height(), header)) return nullptr;
  auto bits = std::make_unique<uint8_t[]>(header.biSizeImage);
  ConvertToDib24(bmpOffscreen.constBits(), bmpOffscreen.width(), bmpOffscreen.height(),
                 static_cast<size_t>(bmpOffscreen.bytesPerLine()), bits.get());
  if (out) *out = header;
  return bits;
}

bool CMyMemDC::SaveBitmapFile(const std::string& fileName) {
  if (!bOffscreen) return false;
  return WriteDib24File(fileName, bmpOffscreen.constBits(), bmpOffscreen.width(), bmpOffscreen.height(),
                        static_cast<size_t>(bmpOffscreen.bytesPerLine()));
}

platform::ColorRef CMyMemDC::ContrastColor(platform::ColorRef color, bool greyOnly) {
  return ::ContrastColor(color, greyOnly);
}
