/*
 * Runs a search through RunSearchThread inside a long-operation scope, with a poll function chosen
 * by whether a progress dialog exists. A process-wide starter, when set, replaces the run's own
 * way of starting its thread.
 */
#include "registration/registration_run.h"

#include <utility>

#include "platform/qt/message_pump.h"
#include "ui/sim_prog_dlg.h"

namespace {
SearchThreadStarter& Starter() {
  static SearchThreadStarter starter;
  return starter;
}
}  // namespace

SearchThreadStarter SetSearchThreadStarter(SearchThreadStarter starter) {
  return std::exchange(Starter(), std::move(starter));
}

RegRunOutcome RunRegistrationSearch(RegistrationRun run, CSimProgDlg* progress, std::string& messages) {
  platform::LongOperationScope busy;
  if (Starter()) run.startThread = Starter();
  if (progress != nullptr)
    run.pump = [progress] { return progress->PumpMessages() != 0; };
  else
    run.pump = [] {
      platform::PumpPendingMessages();
      return false;
    };
  return RunSearchThread(run, messages);
}
