/*
 * Builds a run for the 2D, 2D-with-scale or 3D search by loading the engine's input block and
 * pointing the run at its running cell, then executes the run on its own thread while the caller
 * polls. RunSearchThread sets running to 1, starts the thread and polls: each pass pumps, calls
 * onPoll and waits on the thread's end signal until running is 0. The thread is always joined
 * before the outcome is chosen, and cancellation wins over the exit code. The run keeps a
 * reference to the engine, so the engine must outlive it.
 */
#include "registration/engine/search_run.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "registration/engine/rigid_reg.h"
#include "registration/engine/rigid_reg3d.h"
#include "registration/engine/search_threads.h"

namespace {

constexpr int32_t kCancelledPollMs = 10;

// The thread's end as the polling side sees it: the exit code, and a wake-up once `running` is 0.
struct ThreadEnd {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  // Stays 1, a failure, unless the procedure returns a code.
  int32_t exitCode = 1;

  void Finish(int32_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    exitCode = code;
    done = true;
    ended.notify_all();
  }
  void WaitAtMost(int32_t ms) {
    std::unique_lock<std::mutex> lock(mutex);
    // Returns early as soon as the thread has finished.
    ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done; });
  }
};

void Poll(const RegistrationRun& run, ThreadEnd& end) {
  while (run.running->load() != 0) {
    // A pump that returns true marks the run cancelled with 2.
    if (run.pump && run.pump() && run.cancel != nullptr) run.cancel->exchange(2);
    if (run.onPoll) run.onPoll();
    if (run.running->load() == 0) break;
    const bool cancelled = run.cancel != nullptr && run.cancel->load() != 0;
    // After a cancel the loop checks every 10 ms so the stop is noticed quickly.
    end.WaitAtMost(cancelled ? kCancelledPollMs : run.pollIntervalMs);
  }
}

}  // namespace

RegistrationRun Reg2DSearch(cRigidReg& engine, const Reg2DSearchInputs& in, std::atomic<int32_t>* cancel) {
  cRigidReg::XYTBlock& b = engine.xyt;
  b.shiftX = in.shiftX;
  b.shiftY = in.shiftY;
  b.rotation = in.rotation;
  b.rotationRange = in.rotationRange;
  b.shiftRangeX = in.shiftRangeX;
  b.shiftRangeY = in.shiftRangeY;
  b.cost = 0;
  b.cancelCell = cancel;
  RegistrationRun run;
  // The engine is captured by reference, so it must outlive the run.
  run.procedure = [&engine] { return Reg2DSearchThread(&engine); };
  run.running = &b.running;
  run.cancel = cancel;
  return run;
}

RegistrationRun Reg2DSearchScale(cRigidReg& engine, const Reg2DSearchInputs& in, std::atomic<int32_t>* cancel) {
  cRigidReg::XYTSBlock& b = engine.xyts;
  b.shiftX = in.shiftX;
  b.shiftY = in.shiftY;
  b.rotation = in.rotation;
  b.scale = in.scale;
  b.rotationRange = in.rotationRange;
  b.scaleRange = in.scaleRange;
  b.shiftRangeX = in.shiftRangeX;
  b.shiftRangeY = in.shiftRangeY;
  b.cost = 0;
  b.cancelCell = cancel;
  RegistrationRun run;
  run.procedure = [&engine] { return Reg2DSearchScaleThread(&engine); };
  run.running = &b.running;
  run.cancel = cancel;
  return run;
}

RegistrationRun Reg3DSearch(cRigidReg3D& engine, std::atomic<int32_t>* cancel) {
  // The 3D search starts from zero and clears the progress cells.
  engine.shiftX = engine.shiftY = engine.shiftZ = engine.alpha = engine.beta = engine.gamma = 0;
  engine.cost = 0;
  engine.cancelCell = cancel;
  engine.iterationCell.exchange(0);
  engine.percentCell.exchange(0);
  engine.costCell.exchange(0);
  RegistrationRun run;
  run.procedure = [&engine] { return Reg3DSearchThread(&engine); };
  run.running = &engine.running;
  run.cancel = cancel;
  run.trueThreeD = true;
  return run;
}

RegRunOutcome RunSearchThread(const RegistrationRun& run, std::string& messages) {
  ThreadEnd end;
  // Set before the thread starts so Poll does not end at once.
  run.running->exchange(1);
  std::thread thread;
  try {
    thread = run.startThread([&run, &end] {
      int32_t code = 1;
      try {
        code = run.procedure();
      } catch (...) {  // a search that could not run (out of memory) is a failed one
        // The procedure is expected to clear running itself; a throwing one cannot, so it is
        // cleared here to end the poll.
        run.running->exchange(0);
      }
      end.Finish(code);
    });
  } catch (const std::system_error&) {
    run.running->exchange(0);
    messages += "Failed in RegXYT(): exception caught";
    return RegRunOutcome::kFailed;
  }
  try {
    Poll(run, end);
  } catch (...) {
    // The search must not outlive the run that owns its block: ask it to stop at its next check and
    // wait for it, then report the failure.
    if (run.cancel != nullptr) run.cancel->exchange(1);
    thread.join();
    messages += "Failed in RegXYT(): exception caught";
    return RegRunOutcome::kFailed;
  }
  thread.join();
  // Any nonzero cancel, including one set by the pump, is reported as a user cancel.
  const bool cancelled = run.cancel != nullptr && run.cancel->load() != 0;
  if (cancelled) {
    messages += "User cancel. ";
    return RegRunOutcome::kUserCancel;
  }
  if (end.exitCode != 0) {
    messages += run.trueThreeD ? "True-3D registration has failed. " : "The registration has failed. ";
    return RegRunOutcome::kFailed;
  }
  return RegRunOutcome::kSuccess;
}
