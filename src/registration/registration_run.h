// A registration run on the user-interface thread: the search thread of engine/search_run.h polled
// behind the progress dialog, whose Stop button cancels the search; without a dialog the program's
// messages keep flowing. The run counts as a long operation while it polls.
#pragma once

#include <string>

#include "registration/engine/search_run.h"

class CSimProgDlg;

// `progress` may be null. Returns the outcome and appends its text to `messages`.
RegRunOutcome RunRegistrationSearch(RegistrationRun run, CSimProgDlg* progress, std::string& messages);
