// One registration run: the search runs on a thread of its own while the calling (user-interface)
// thread polls it, lets the program's messages flow, offers Stop and joins it. The caller prepares the
// engine and the pane before, and applies the results after a success. The window side
// (registration/registration_run.h) supplies the pump of the progress dialog.
//
//   RegistrationRun run = Reg3DSearch(engine, &cancelCell);
//   run.pump = [&] { return dialog.PumpMessages() != 0; };
//   run.onPoll = [&] { ... progress text ... };
//   RegRunOutcome outcome = RunSearchThread(run, messages);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class cRigidReg;
class cRigidReg3D;

enum class RegRunOutcome { kSuccess, kUserCancel, kFailed };

struct RegistrationRun {
  // The thread procedure bound to its filled parameter block; returns the exit code (0 or 1).
  std::function<int32_t()> procedure;
  std::atomic<int32_t>* running = nullptr;  // the block's own running cell
  std::atomic<int32_t>* cancel = nullptr;   // the pane's cancel cell
  // Dispatches pending messages; true when the user asked to stop (the cancel cell then becomes 2).
  std::function<bool()> pump;
  std::function<void()> onPoll;  // called on every poll, e.g. for the progress text
  int32_t pollIntervalMs = 2000;
  bool trueThreeD = false;  // chooses the failure text
  // Starts the thread; replaceable so that a start failure can be exercised.
  std::function<std::thread(std::function<void()>)> startThread = [](std::function<void()> body) {
    return std::thread(std::move(body));
  };
};

// The inputs of the 2D blocks; the ranges bound the random restarts.
struct Reg2DSearchInputs {
  float shiftX = 0, shiftY = 0, rotation = 0, scale = 1;
  int32_t shiftRangeX = 0, shiftRangeY = 0;
  float rotationRange = 0, scaleRange = 0;
};

// Fill the engine's parameter block and bind its procedure: the XYT block, the XYTS block, the 3D block
// (results and progress cells 0).
RegistrationRun Reg2DSearch(cRigidReg& engine, const Reg2DSearchInputs& inputs, std::atomic<int32_t>* cancel);
RegistrationRun Reg2DSearchScale(cRigidReg& engine, const Reg2DSearchInputs& inputs, std::atomic<int32_t>* cancel);
RegistrationRun Reg3DSearch(cRigidReg3D& engine, std::atomic<int32_t>* cancel);

// Runs the search and returns its outcome; appends "User cancel. ", "The registration has failed. " or
// "True-3D registration has failed. ", or "Failed in RegXYT(): exception caught" when the thread could
// not be started or the polling threw (the search is then asked to stop and joined first), to `messages`.
RegRunOutcome RunSearchThread(const RegistrationRun& run, std::string& messages);
