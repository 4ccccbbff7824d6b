// What the registration panes' controls share: the images of the arrow, rotation and zoom buttons, drawn
// in code, and the template id a control carries as its object name.
#pragma once

#include <QIcon>
#include <QString>
#include <string>

// glyph: "^", "V", ">", "<" (a triangle), "R2L", "R2R" (an arc with its arrow head), "+" or "-".
QIcon RegistrationButtonIcon(const std::string& glyph);

template <class W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}
