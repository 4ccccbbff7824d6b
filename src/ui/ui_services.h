// Hands the toolkit-free layers the program's own windows: the platform services' Qt side
// (platform::InstallQtServices), the progress dialog CSimProgDlg as every platform::ProgressWindow, and
// CAskValueDlg as the value prompt of platform::AskValues(request). Called by the program at start-up (and
// by benchmarks that measure what the program shows); calling it again changes nothing.
#pragma once

#include <memory>

#include "platform/progress_window.h"

class CSimProgDlg;

void InstallUiServices();

// The progress window the program makes: a CSimProgDlg with its window created (hidden) over the
// request's owner.
std::unique_ptr<platform::ProgressWindow> MakeDialogProgressWindow(const platform::ProgressRequest& request);
