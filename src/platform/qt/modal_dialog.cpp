/*
 * Runs QDialog::exec through the prompt service; the dialog is named by its trimmed title or its
 * class, and when RunModalDialog returns no result, byDefault becomes QDialog::Accepted or
 * Rejected.
 */
#include "platform/qt/modal_dialog.h"

#include "platform/prompts.h"

namespace platform {

int ExecDialog(QDialog& dialog, UnattendedOutcome byDefault) {
  const QString title = dialog.windowTitle().trimmed();
  const DialogRequest request{title.isEmpty() ? std::string(dialog.metaObject()->className()) : title.toStdString()};
  const bool accepted = byDefault == UnattendedOutcome::kAccepted;
  const std::optional<int> shown =
      RunModalDialog(request, accepted ? kIdOk : kIdCancel, [&dialog] { return dialog.exec(); });
  if (shown) return *shown;
  return accepted ? QDialog::Accepted : QDialog::Rejected;
}

}  // namespace platform
