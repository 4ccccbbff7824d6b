// Places a dialog's controls at their template's positions, given in dialog units of the dialog's font
// (Liberation Sans 8 pt, the metric twin of the font the templates were drawn with).
#pragma once

#include <QFont>
#include <QString>

#include "ui/dialog_units.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

QFont TemplateFont();

class TemplateLayout {
 public:
  // Sets the dialog's font and its client size (width x height dialog units).
  TemplateLayout(QDialog* dialog, int width, int height);

  const DialogUnits& Units() const { return units_; }
  // Puts an existing child at the template's rectangle.
  void Place(QWidget* widget, int x, int y, int width, int height) const;

  QGroupBox* Group(const char* text, int x, int y, int width, int height) const;
  QLabel* Label(const char* text, int x, int y, int width, int height) const;
  QCheckBox* Check(const char* text, int x, int y, int width, int height) const;
  QRadioButton* Radio(const char* text, int x, int y, int width, int height) const;
  // A drop-down list: `height` is the closed box's height.
  QComboBox* List(int x, int y, int width, int height) const;
  // A number box with its up-down control, limited to lo..hi.
  QSpinBox* Number(int lo, int hi, int x, int y, int width, int height) const;
  QLineEdit* Edit(int x, int y, int width, int height) const;
  QPushButton* Button(const char* text, int x, int y, int width, int height) const;
  // An etched horizontal line.
  QFrame* Line(int x, int y, int width) const;

 private:
  QDialog* dialog_;
  DialogUnits units_;
};
