// The captioned docking bar from which every pane bar derives: its strip shows the bar's title in the
// colours of a window caption (the highlight colours while the keyboard focus is inside the bar) with
// the close box. A derived bar hosts its dialog with setWidget.
#pragma once

#include <QStringList>
#include <string>

#include "ui/sizing_control_bar_g.h"

class CSizingControlBarCF : public CSizingControlBarG {
  Q_OBJECT

 public:
  explicit CSizingControlBarCF(QWidget* parent = nullptr);
  ~CSizingControlBarCF() override;

  void PaintGripper(QPainter& painter, const QRect& strip) override;

  // "Tahoma" when that family is installed, else "Arial"; the first form takes the installed families
  // (names compare without case, as font names do), the second asks the font database.
  static std::string CaptionFontFamily(const QStringList& installed);
  static std::string CaptionFontFamily();

  int32_t bActive = 0;  // the widget with the keyboard focus is inside the bar
  std::string sCaptionFont;

 private:
  void FocusChanged(QWidget* now);
  QMetaObject::Connection focusWatch_;
};
