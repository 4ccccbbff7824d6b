// The one way the program shows a modal QDialog of its own: through the prompt service, so that a run
// that nobody watches (a batch run that closes itself) shows none and goes on with the dialog's outcome
// by default. A bare exec() of a dialog elsewhere would wait there for nobody; scripts/check_modal_dialogs.py
// fails the tests on one.
#pragma once

#include <QDialog>

namespace platform {

enum class UnattendedOutcome { kRejected, kAccepted };

// dialog.exec() with a user there; otherwise the dialog is not shown, one line names it and its outcome
// on the unattended report, and `byDefault` is returned as QDialog::Rejected or QDialog::Accepted. The
// dialog's own accept() or reject() does not run then: the caller takes the outcome as Cancel or OK
// with the dialog's state as it was built. The dialog's name is its title, else its class.
int ExecDialog(QDialog& dialog, UnattendedOutcome byDefault = UnattendedOutcome::kRejected);

}  // namespace platform
