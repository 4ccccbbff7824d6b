// Flicker-free painting: a paint handler draws into an off-screen picture that goes to the window in one
// copy when the object goes out of scope. The same picture can be handed out as a 24-bit bitmap or
// written as a BMP file.
//
//   void paintEvent(QPaintEvent*) override {
//     QPainter painter(this);
//     CMyMemDC dc(&painter, this);
//     dc->fillRect(...); dc->drawText(...);
//   }   // the picture reaches the window here
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/bitmap_info.h"
#include "platform/colorref.h"

class QPainter;
class QWidget;

class CMyMemDC {
 public:
  // `target` paints `window`. A printing target is drawn into directly; a null target leaves the object
  // empty (Painter() is null).
  CMyMemDC(QPainter* target, QWidget* window);
  ~CMyMemDC();
  CMyMemDC(const CMyMemDC&) = delete;
  CMyMemDC& operator=(const CMyMemDC&) = delete;

  // Where to draw: the off-screen picture, with the target's transformation, or the printing target.
  QPainter* Painter() const { return painter_; }
  QPainter* operator->() const { return painter_; }

  // The picture as a bottom-up 24-bit bitmap with its header in `out`; null when not painting off screen.
  std::unique_ptr<uint8_t[]> CopyToDib(BitmapInfoHeader* out);
  // Writes the picture as a 24-bit BMP file; false when not painting off screen or on any file error.
  bool SaveBitmapFile(const std::string& fileName);

  static platform::ColorRef ContrastColor(platform::ColorRef color, bool greyOnly);

  QImage bmpOffscreen;               // 32-bit, as large as the window's client area
  QPainter* pTargetDC = nullptr;
  int32_t xOrigin = 0, yOrigin = 0;  // the target's origin offset, negated
  int32_t cxArea = 0, cyArea = 0;    // the client area
  bool bOffscreen = false;

 private:
  std::unique_ptr<QPainter> memory_;
  QPainter* painter_ = nullptr;
};
