// The message pump over an event loop of the test's own: what a pump runs and when it refuses, and the
// actions deferred during a long operation. Qt's loop under it is tested in tests/platform/qt/.
#include "platform/message_pump.h"

#include "platform/progress_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the pump asks of it; "processing" runs the test's events.
class RecordingLoop : public platform::MessageLoop {
 public:
  // onUiThread lets a test make the pump believe it is called off the UI thread.
  bool OnUiThread() const override { return onUiThread; }
  // Each pending message is offered to discard in order, and only the kept ones are logged;
  // pending is then cleared, and whileProcessing runs last so a test can act from inside a pump.
  void ProcessPendingEvents(const std::function<bool(uint32_t)>& discard) override {
    log.push_back("process");
    for (uint32_t message : pending)
      if (!discard || !discard(message)) log.push_back("handle " + std::to_string(message));
    pending.clear();
    if (whileProcessing) whileProcessing();
  }
  // Posted actions are stored, not run, so a test can count them and run them itself in order.
  void Post(std::function<void()> action) override { posted.push_back(std::move(action)); }

  bool onUiThread = true;
  std::vector<uint32_t> pending;
  std::function<void()> whileProcessing;
  std::vector<std::string> log;
  std::vector<std::function<void()>> posted;
};

class MessagePump : public ::testing::Test {
 protected:
  // The loop is a fixture member, so TearDown uninstalls it and the idle handler before the
  // fixture, and the loop with it, is destroyed.
  void SetUp() override {
    platform::SetMessageLoop(&loop);
    platform::SetIdleHandler([this](int count) { loop.log.push_back("idle " + std::to_string(count)); });
  }
  void TearDown() override {
    platform::SetIdleHandler({});
    platform::SetMessageLoop(nullptr);
  }
  RecordingLoop loop;
};

TEST_F(MessagePump, APumpProcessesTheEventsLessTheDiscardedThenRunsOneIdlePass) {
  loop.pending = {1, 2, 3};
  // Messages 1, 2 and 3 with 2 discarded: 1 and 3 are handled, then one idle pass with count 0.
  EXPECT_TRUE(platform::PumpPendingMessages([](uint32_t message) { return message == 2; }));
  EXPECT_EQ(loop.log, (std::vector<std::string>{"process", "handle 1", "handle 3", "idle 0"}));
}

TEST_F(MessagePump, NestedPumpsOffThreadPumpsAndPumpsWithoutALoopDoNothing) {
  bool nested = true;
  // This runs inside the outer pump's processing, where IsPumpingMessages is true and the nested
  // pump must refuse.
  loop.whileProcessing = [&] {
    EXPECT_TRUE(platform::IsPumpingMessages());
    nested = platform::PumpPendingMessages();
  };
  EXPECT_TRUE(platform::PumpPendingMessages());
  EXPECT_FALSE(nested) << "a handler's pump would re-enter the handlers being run";
  EXPECT_FALSE(platform::IsPumpingMessages());
  // A single "process" entry shows that the nested call processed nothing.
  EXPECT_EQ(loop.log, (std::vector<std::string>{"process", "idle 0"}));

  loop.log.clear();
  loop.onUiThread = false;
  // Off the UI thread the pump returns false and logs nothing; the same holds with no loop
  // installed.
  EXPECT_FALSE(platform::PumpPendingMessages());
  platform::SetMessageLoop(nullptr);
  EXPECT_FALSE(platform::PumpPendingMessages());
  EXPECT_TRUE(loop.log.empty());
}

TEST_F(MessagePump, ActionsDeferredDuringALongOperationArePostedInOrderWhenItEnds) {
  std::vector<int> ran;
  // With no long operation running, the action runs at once and is not posted.
  platform::RunWhenNoLongOperation([&] { ran.push_back(0); });
  EXPECT_EQ(ran, std::vector<int>{0}) << "nothing running: at once";
  {
    platform::LongOperationScope outer;
    {
      // Action 1 is deferred inside the inner scope, but closing that scope posts nothing, because
      // the outer operation is still running.
      platform::LongOperationScope inner;
      platform::RunWhenNoLongOperation([&] { ran.push_back(1); });
    }
    EXPECT_TRUE(platform::LongOperationRunning());
    EXPECT_TRUE(loop.posted.empty()) << "still inside the outer operation";
    platform::RunWhenNoLongOperation([&] { ran.push_back(2); });
  }
  EXPECT_FALSE(platform::LongOperationRunning());
  // When the outer scope ends, actions 1 and 2 are both posted in the order they were deferred;
  // running them gives 0, 1, 2.
  ASSERT_EQ(loop.posted.size(), 2u);
  for (auto& action : loop.posted) action();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST_F(MessagePump, AProgressWindowWithoutAToolkitPumpsNeverStopsAndMarksALongOperation) {
  {
    // With no maker installed, the default window is used; while it exists, a long operation
    // counts as running.
    const auto progress = platform::MakeProgressWindow({nullptr, "Skip"});
    EXPECT_TRUE(platform::LongOperationRunning());
    progress->SetTitle("Loading");
    progress->Show();
    // PumpAndCancelled pumps once, which logs "process" and "idle 0", and reports no cancel.
    EXPECT_FALSE(progress->PumpAndCancelled());
    EXPECT_EQ(loop.log, (std::vector<std::string>{"process", "idle 0"}));
  }
  EXPECT_FALSE(platform::LongOperationRunning());
  // An installed maker makes the windows, and is handed back when replaced.
  struct Counted : platform::ProgressWindow {
    void SetTitle(const std::string&) override {}
    void Show() override {}
    void SetText(const std::string&) override {}
    void SetPercent(int) override {}
    bool PumpAndCancelled() override { return true; }
  };
  std::string caption = "none";
  platform::SetProgressWindowMaker([&](const platform::ProgressRequest& request) {
    caption = request.stopCaption;
    return std::make_unique<Counted>();
  });
  EXPECT_TRUE(platform::MakeProgressWindow({nullptr, "Stop it"})->PumpAndCancelled());
  EXPECT_EQ(caption, "Stop it");
  // Replacing the maker with an empty one hands back the previous maker, which is not empty.
  EXPECT_TRUE(platform::SetProgressWindowMaker({}));
  // With the maker cleared, the default window is made again and never cancels.
  EXPECT_FALSE(platform::MakeProgressWindow()->PumpAndCancelled());
}

}  // namespace
