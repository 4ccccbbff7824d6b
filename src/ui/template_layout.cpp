/*
 * Builds a dialog's controls at template coordinates: the constructor gives the dialog the
 * template font and builds the DialogUnits from the font the dialog then reports, and every
 * factory makes a child of the dialog, sets it up and passes it to Place, which turns the template
 * rectangle into pixels with those units. A dialog is set up by constructing one TemplateLayout
 * and then calling the factories, which all return widgets owned by the dialog.
 */
#include "ui/template_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

QFont TemplateFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPointSize(8);
  return font;
}

namespace {

// Returns the dialog's font after setting it, so the units come from the font the dialog resolved;
// it runs in the initialiser list because units_ is built from it, after dialog_.
QFont Applied(QDialog* dialog) {
  dialog->setFont(TemplateFont());
  return dialog->font();
}

}  // namespace

TemplateLayout::TemplateLayout(QDialog* dialog, int width, int height) : dialog_(dialog), units_(Applied(dialog)) {
  // Fixed size: the dialog cannot be resized, so the template positions stay valid.
  dialog->setFixedSize(units_.X(width), units_.Y(height));
}

void TemplateLayout::Place(QWidget* widget, int x, int y, int width, int height) const {
  widget->setGeometry(units_.Rect(x, y, width, height));
}

QGroupBox* TemplateLayout::Group(const char* text, int x, int y, int width, int height) const {
  auto* group = new QGroupBox(QString::fromUtf8(text), dialog_);
  Place(group, x, y, width, height);
  group->lower();  // behind the controls it surrounds
  return group;
}

QLabel* TemplateLayout::Label(const char* text, int x, int y, int width, int height) const {
  auto* label = new QLabel(QString::fromUtf8(text), dialog_);
  Place(label, x, y, width, height);
  return label;
}

QCheckBox* TemplateLayout::Check(const char* text, int x, int y, int width, int height) const {
  auto* box = new QCheckBox(QString::fromUtf8(text), dialog_);
  Place(box, x, y, width, height);
  return box;
}

QRadioButton* TemplateLayout::Radio(const char* text, int x, int y, int width, int height) const {
  auto* radio = new QRadioButton(QString::fromUtf8(text), dialog_);
  Place(radio, x, y, width, height);
  return radio;
}

QComboBox* TemplateLayout::List(int x, int y, int width, int height) const {
  auto* list = new QComboBox(dialog_);
  Place(list, x, y, width, height);
  return list;
}

QSpinBox* TemplateLayout::Number(int lo, int hi, int x, int y, int width, int height) const {
  auto* box = new QSpinBox(dialog_);
  box->setRange(lo, hi);
  Place(box, x, y, width, height);
  return box;
}

QLineEdit* TemplateLayout::Edit(int x, int y, int width, int height) const {
  auto* edit = new QLineEdit(dialog_);
  Place(edit, x, y, width, height);
  return edit;
}

QPushButton* TemplateLayout::Button(const char* text, int x, int y, int width, int height) const {
  auto* button = new QPushButton(QString::fromUtf8(text), dialog_);
  // Without auto-default a button does not become the dialog's default button when it takes the
  // focus.
  button->setAutoDefault(false);
  Place(button, x, y, width, height);
  return button;
}

QFrame* TemplateLayout::Line(int x, int y, int width) const {
  auto* line = new QFrame(dialog_);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  // A height of 2 dialog units for the line.
  Place(line, x, y, width, 2);
  return line;
}
