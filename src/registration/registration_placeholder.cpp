/*
 * Builds the pane widget and lets SayNotImplemented fill it.
 */
#include "registration/registration_placeholder.h"

#include "ui/pane_table.h"

RegistrationPlaceholder::RegistrationPlaceholder(QWidget* parent) : QWidget(parent) { SayNotImplemented(this); }
