#include "registration/registration_placeholder.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// Stands in the pane until its dialog is built.
void SayNotImplemented(QWidget* pane) {
  auto* layout = new QVBoxLayout(pane);
  layout->addWidget(new QLabel(QStringLiteral("Sorry! This function is not yet implemented!"), pane));
}
}  // namespace

RegistrationPlaceholder::RegistrationPlaceholder(QWidget* parent) : QWidget(parent) { SayNotImplemented(this); }
