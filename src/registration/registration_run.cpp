#include "registration/registration_run.h"

#include "platform/qt/message_pump.h"
#include "ui/sim_prog_dlg.h"

RegRunOutcome RunRegistrationSearch(RegistrationRun run, CSimProgDlg* progress, std::string& messages) {
  platform::LongOperationScope busy;
  if (progress != nullptr)
    run.pump = [progress] { return progress->PumpMessages() != 0; };
  else
    run.pump = [] {
      platform::PumpPendingMessages();
      return false;
    };
  return RunSearchThread(run, messages);
}
