// A registration run on the user-interface thread: the search thread of engine/search_run.h polled
// behind the progress dialog, whose Stop button cancels the search; without a dialog the program's
// messages keep flowing. The run counts as a long operation while it polls.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "registration/engine/search_run.h"

class CSimProgDlg;

// `progress` may be null. Returns the outcome and appends its text to `messages`.
RegRunOutcome RunRegistrationSearch(RegistrationRun run, CSimProgDlg* progress, std::string& messages);

// How the runs of this process start their search threads; empty: a plain thread, as RegistrationRun
// starts it. Tests hold a search at its start with it, so that a Stop pressed at the run's first poll
// always finds the search running. Returns the starter it replaces; user-interface thread only.
using SearchThreadStarter = std::function<std::thread(std::function<void()>)>;
SearchThreadStarter SetSearchThreadStarter(SearchThreadStarter starter);
