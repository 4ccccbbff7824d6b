#include "registration/registration_placeholder.h"

#include "document/document_host.h"
#include "ui/pane_table.h"

RegistrationPlaceholder::RegistrationPlaceholder(QWidget* parent) : QWidget(parent) { SayNotImplemented(this); }

void RegisterRegistrationPanes(PaneTable& table) {
  table.Add({BarId(FramePane::kRegistration2D), kPaneRegistration2D, {474, 604}, PaneDock::kFloating,
             MakeDialogBar<RegistrationPlaceholder>});
  table.Add({BarId(FramePane::kRegistration3D), kPaneRegistration3D, {474, 776}, PaneDock::kFloating,
             MakeDialogBar<RegistrationPlaceholder>});
}
