// Dialog templates give positions in dialog units: a quarter of the font's average character width
// across and an eighth of its height down. Laying a dialog out from its template with the dialog's own
// font keeps every proportion of the template at any font size.
#pragma once

#include <QFont>
#include <QRect>

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;

 private:
  int baseX_;
  int baseY_;
};
