#include "registration/engine/search_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "gate.h"
#include "registration/engine/rigid_reg.h"
#include "registration/engine/rigid_reg3d.h"
#include "volume_fixtures.h"

namespace {

constexpr int32_t kPollMs = 10;

// A search thread procedure that does no search: it waits until the run has polled once (the gate
// `polled`, opened by the test's poll or pump), however late the user-interface thread gets to its loop
// on a loaded machine, sets the cancel cell when asked (as the main frame would meanwhile), stores
// running = 0 and ends with the given exit code.
RegistrationRun FakeRun(std::atomic<int32_t>& running, std::atomic<int32_t>& cancel, int32_t exitCode,
                        int32_t cancelDuringRun, testing_support::Gate& polled) {
  RegistrationRun run;
  run.running = &running;
  run.cancel = &cancel;
  run.pollIntervalMs = kPollMs;
  run.procedure = [&running, &cancel, exitCode, cancelDuringRun, &polled] {
    polled.Wait();
    if (cancelDuringRun != 0) cancel.exchange(cancelDuringRun);
    running.exchange(0);
    return exitCode;
  };
  return run;
}

TEST(SearchRunThreads, OutcomeFollowsExitCodeAndCancelCell) {
  struct Case {
    int32_t exitCode;
    int32_t cancel;
    bool trueThreeD;
    RegRunOutcome outcome;
    const char* text;
  };
  for (const Case c : {Case{0, 0, false, RegRunOutcome::kSuccess, ""},
                       Case{0, 0, true, RegRunOutcome::kSuccess, ""},
                       Case{0, 1, false, RegRunOutcome::kUserCancel, "User cancel. "},
                       Case{0, 2, true, RegRunOutcome::kUserCancel, "User cancel. "},
                       Case{1, 2, false, RegRunOutcome::kUserCancel, "User cancel. "},
                       Case{1, 1, true, RegRunOutcome::kUserCancel, "User cancel. "},
                       Case{1, 0, false, RegRunOutcome::kFailed, "The registration has failed. "},
                       Case{1, 0, true, RegRunOutcome::kFailed, "True-3D registration has failed. "}}) {
    std::atomic<int32_t> running{0}, cancel{0};
    testing_support::Gate polled;
    RegistrationRun run = FakeRun(running, cancel, c.exitCode, c.cancel, polled);
    run.trueThreeD = c.trueThreeD;
    int polls = 0;
    run.onPoll = [&] {
      ++polls;
      polled.Open();
    };
    std::string messages = "earlier. ";
    EXPECT_EQ(RunSearchThread(run, messages), c.outcome) << c.exitCode << " " << c.cancel;
    EXPECT_EQ(messages, std::string("earlier. ") + c.text);
    EXPECT_EQ(running.load(), 0);
    EXPECT_GE(polls, 1);
  }
}

TEST(SearchRunThreads, StopFromThePumpSetsTheCancelCellTo2) {
  std::atomic<int32_t> running{0}, cancel{0};
  testing_support::Gate polled;
  RegistrationRun run = FakeRun(running, cancel, 0, 0, polled);
  run.pump = [] { return true; };
  run.onPoll = [&polled] { polled.Open(); };
  std::string messages;
  EXPECT_EQ(RunSearchThread(run, messages), RegRunOutcome::kUserCancel);
  EXPECT_EQ(cancel.load(), 2);
  EXPECT_EQ(messages, "User cancel. ");
}

TEST(SearchRunThreads, FailedThreadStartEndsTheRunAsAFailure) {
  std::atomic<int32_t> running{0}, cancel{0};
  testing_support::Gate unused;
  RegistrationRun run = FakeRun(running, cancel, 0, 0, unused);
  bool started = false;
  run.procedure = [&] { return started = true, 0; };
  run.startThread = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  std::string messages;
  EXPECT_EQ(RunSearchThread(run, messages), RegRunOutcome::kFailed);
  EXPECT_EQ(messages, "Failed in RegXYT(): exception caught");
  EXPECT_EQ(running.load(), 0);
  EXPECT_FALSE(started);
}

TEST(SearchRunThreads, ExceptionWhilePollingStopsAndJoinsTheSearch) {
  std::atomic<int32_t> running{0}, cancel{0};
  RegistrationRun run;
  run.running = &running;
  run.cancel = &cancel;
  run.pollIntervalMs = kPollMs;
  run.procedure = [&] {
    while (cancel.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    running.exchange(0);
    return 0;
  };
  run.pump = []() -> bool { throw std::runtime_error("handler failed"); };
  std::string messages;
  EXPECT_EQ(RunSearchThread(run, messages), RegRunOutcome::kFailed);
  EXPECT_EQ(messages, "Failed in RegXYT(): exception caught");
  EXPECT_EQ(running.load(), 0) << "the search ended before the run returned";
}

// Holds the search back until a poll has seen the cancel cell set: a stop answered by the pump then
// reaches the search before it can end on its own, however the threads are scheduled.
void StartOnceCancelled(RegistrationRun& run, testing_support::Gate& cancelled) {
  run.procedure = [inner = run.procedure, &cancelled] {
    cancelled.Wait();
    return inner();
  };
  run.onPoll = [before = run.onPoll, cancel = run.cancel, &cancelled] {
    if (before) before();
    if (cancel->load() != 0) cancelled.Open();
  };
}

std::vector<uint8_t> Wave(int32_t w, int32_t h, double shift) {
  std::vector<uint8_t> img(size_t(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      img[size_t(y) * w + x] =
          static_cast<uint8_t>(128 + 90 * std::sin((x + shift) / 5.0) * std::cos((y - 0.5 * shift) / 7.0));
  return img;
}

// The 2D searches with a real engine: a cancel cell set before the start makes the search refuse
// (exit code 1, "User cancel. "); the scale search polls the XYTS block and answers Stop (the small
// search could end before the first poll: it waits for the stop).
TEST(SearchRunThreads, TwoDimensionalSearchesOnTheirBlocks) {
  const auto target = Wave(48, 40, 0), reference = Wave(48, 40, 1.5);
  cRigidReg engine;
  ASSERT_TRUE(engine.Initialize(target.data(), reference.data(), 1, 48, 40, 1, 48, 40, 1, false, false));
  ASSERT_TRUE(engine.Set4XYT(23.5f, 19.5f, 23.5f, 19.5f, 1, 1));
  ASSERT_TRUE(engine.InitSearch(1, nullptr, nullptr, nullptr));
  Reg2DSearchInputs inputs;
  inputs.shiftRangeX = inputs.shiftRangeY = 5;
  inputs.rotationRange = 5;

  std::atomic<int32_t> cancel{2};
  RegistrationRun refused = Reg2DSearch(engine, inputs, &cancel);
  refused.pollIntervalMs = kPollMs;
  EXPECT_EQ(refused.running, &engine.xyt.running);
  std::string messages;
  EXPECT_EQ(RunSearchThread(refused, messages), RegRunOutcome::kUserCancel);
  EXPECT_EQ(messages, "User cancel. ");

  cancel.exchange(0);
  RegistrationRun found = Reg2DSearch(engine, inputs, &cancel);
  found.pollIntervalMs = kPollMs;
  messages.clear();
  ASSERT_EQ(RunSearchThread(found, messages), RegRunOutcome::kSuccess) << messages;
  EXPECT_NEAR(engine.xyt.shiftX, -1.5, 0.1);

  RegistrationRun scaled = Reg2DSearchScale(engine, inputs, &cancel);
  scaled.pollIntervalMs = kPollMs;
  EXPECT_EQ(scaled.running, &engine.xyts.running);
  scaled.pump = [] { return true; };
  testing_support::Gate cancelled;
  StartOnceCancelled(scaled, cancelled);
  messages.clear();
  EXPECT_EQ(RunSearchThread(scaled, messages), RegRunOutcome::kUserCancel);
  EXPECT_EQ(cancel.load(), 2);
  EXPECT_EQ(engine.xyts.running.load(), 0);
}

int Smooth(int32_t x, int32_t y, int32_t z, double shift) {
  return static_cast<int>(128 + 100 * std::sin((x + shift) / 4.0) * std::cos(y / 5.0) * std::sin(z / 6.0 + 0.3));
}

// A real 3D search: once to its end, once stopped from the pump after a few polls (the search waits
// for the stop, which it could otherwise outrun on a busy machine). Both run under ThreadSanitizer with
// the progress cells polled while the search writes them.
TEST(SearchRunThreads, ThreeDimensionalSearchRunsAndStops) {
  struct Case {
    int32_t size;
    int32_t stopAfterPolls;  // 0: never
  };
  for (const Case c : {Case{20, 0}, Case{48, 3}}) {
    const auto target = MakeVolume<uint8_t>(c.size, c.size, c.size, [](int x, int y, int z) {
      return Smooth(x, y, z, 0);
    });
    const auto reference = MakeVolume<uint8_t>(c.size, c.size, c.size, [](int x, int y, int z) {
      return Smooth(x, y, z, 1.0);
    });
    cRigidReg3D engine;
    engine.SetCostThreads(2);  // the cost's own workers take part, without a thread start per core
    ASSERT_TRUE(engine.Initialize(target.get(), nullptr, reference.get(), nullptr, 80, 80, 80));
    const float bounds[12] = {-5, -5, -5, -360, -360, -360, 5, 5, 5, 360, 360, 360};
    ASSERT_TRUE(engine.InitSearch(1, nullptr, nullptr, bounds));
    std::atomic<int32_t> cancel{0};
    RegistrationRun run = Reg3DSearch(engine, &cancel);
    run.pollIntervalMs = kPollMs;
    int polls = 0;
    int32_t lastPercent = 0;
    run.onPoll = [&] {
      ++polls;
      lastPercent = engine.percentCell.load() + engine.iterationCell.load() + engine.costCell.load();
    };
    run.pump = [&] { return c.stopAfterPolls > 0 && polls >= c.stopAfterPolls; };
    testing_support::Gate cancelled;
    if (c.stopAfterPolls > 0) StartOnceCancelled(run, cancelled);
    std::string messages;
    const RegRunOutcome outcome = RunSearchThread(run, messages);
    EXPECT_EQ(engine.running.load(), 0);
    EXPECT_GE(lastPercent, 0);
    if (c.stopAfterPolls == 0) {
      EXPECT_EQ(outcome, RegRunOutcome::kSuccess) << messages;
      EXPECT_NEAR(engine.shiftX, -1.0, 0.1);
    } else {
      EXPECT_EQ(outcome, RegRunOutcome::kUserCancel);
      EXPECT_EQ(cancel.load(), 2);
      EXPECT_EQ(messages, "User cancel. ");
    }
  }
}

}  // namespace
