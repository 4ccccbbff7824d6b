#include "registration/registration_run.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "gate.h"
#include "platform/qt/message_pump.h"
#include "qt_drive.h"
#include "registration/engine/rigid_reg3d.h"
#include "ui/sim_prog_dlg.h"
#include "../registration/engine/volume_fixtures.h"

namespace {

int Smooth(int32_t x, int32_t y, int32_t z, double shift) {
  return static_cast<int>(128 + 100 * std::sin((x + shift) / 4.0) * std::cos(y / 5.0) * std::sin(z / 6.0 + 0.3));
}

// A true-3D search on a 48^3 pair behind a real progress dialog, stopped by a click on its Stop button
// at the run's first poll: the cancel cell becomes 2, the run reports the cancellation and returns only
// after the search thread has ended. The search is held until then, so that Stop always finds the
// thread running.
TEST(RegistrationRun, StopButtonCancelsARunningSearch) {
  const auto target = MakeVolume<uint8_t>(48, 48, 48, [](int x, int y, int z) { return Smooth(x, y, z, 0); });
  const auto reference = MakeVolume<uint8_t>(48, 48, 48, [](int x, int y, int z) { return Smooth(x, y, z, 1.0); });
  cRigidReg3D engine;
  ASSERT_TRUE(engine.Initialize(target.get(), nullptr, reference.get(), nullptr, 80, 80, 80));
  const float bounds[12] = {-5, -5, -5, -360, -360, -360, 5, 5, 5, 360, 360, 360};
  ASSERT_TRUE(engine.InitSearch(1, nullptr, nullptr, bounds));

  CSimProgDlg dialog;
  ASSERT_TRUE(dialog.Create(CSimProgDlg::kTemplateId, nullptr));
  dialog.ShowWindow();
  std::atomic<int32_t> cancel{0};
  RegistrationRun run = Reg3DSearch(engine, &cancel);
  run.pollIntervalMs = 10;
  testing_support::Gate pressed;
  run.startThread = [&pressed](std::function<void()> body) {
    return std::thread([&pressed, body = std::move(body)] {
      pressed.Wait();
      body();
    });
  };
  testing_support::StopPresser stop([](const std::string&, int) { return true; });
  bool longOperation = false;
  run.onPoll = [&] {
    longOperation = longOperation || platform::LongOperationRunning();
    pressed.Open();
  };
  std::string messages = "Run: ";
  EXPECT_EQ(RunRegistrationSearch(run, &dialog, messages), RegRunOutcome::kUserCancel);
  EXPECT_TRUE(stop.Pressed());
  EXPECT_EQ(cancel.load(), 2);
  EXPECT_EQ(messages, "Run: User cancel. ");
  EXPECT_EQ(engine.running.load(), 0) << "the thread ended before the run returned";
  EXPECT_TRUE(longOperation);
}

// Without a dialog the run keeps the event loop going: a message posted before the run is dispatched
// during it, and only that message lets the search end.
TEST(RegistrationRun, WithoutADialogPendingMessagesAreDispatched) {
  std::atomic<int32_t> running{0}, cancel{0};
  testing_support::Gate released;
  RegistrationRun run;
  run.running = &running;
  run.cancel = &cancel;
  run.pollIntervalMs = 10;
  run.procedure = [&] {
    const bool ok = released.Wait();
    running.exchange(0);
    return ok ? 0 : 1;
  };
  QMetaObject::invokeMethod(qApp, [&released] { released.Open(); }, Qt::QueuedConnection);
  std::string messages;
  EXPECT_EQ(RunRegistrationSearch(run, nullptr, messages), RegRunOutcome::kSuccess);
  EXPECT_TRUE(messages.empty());
}

}  // namespace
