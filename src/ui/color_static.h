// A sample box: the text "Font + Color" in a chosen font, text colour and background, or (bSwatch) a
// plain swatch of the text colour. bSwatch is set by the owner before the first paint.
#pragma once

#include <QWidget>
#include <cstdint>

#include "platform/colorref.h"
#include "platform/qt/prompt_service.h"

class CColorStatic : public QWidget {
  Q_OBJECT

 public:
  explicit CColorStatic(QWidget* parent = nullptr);

  // The text colour, with the background that stands out against it.
  void SetFontColor(platform::ColorRef colour);
  void SetBackColor(platform::ColorRef colour);
  void SetAutoBkColor();
  platform::ColorRef GetAutoBkColor() const;

  int32_t bSwatch = 0;
  platform::FontSpec lfFont;
  platform::ColorRef crText = 0;
  platform::ColorRef crBack;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
