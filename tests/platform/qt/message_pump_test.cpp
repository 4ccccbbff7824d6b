/*
 * Tests the Qt message pump, which ties together posted window messages, an idle handler, refusal
 * of nested pumps, discard filters that last for one pump, and actions deferred during long
 * operations. Each test posts messages with PostWindowMessage, drives delivery through
 * PumpPendingMessages, and records what the handlers and the idle callback saw. The fixture clears
 * the idle handler after every test.
 */
#include "platform/qt/message_pump.h"

#include <QObject>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qt/window_messages.h"

namespace {

using platform::LParam;
using platform::WParam;

class MessagePump : public ::testing::Test {
 protected:
  // Resetting to an empty handler matters because each test's idle lambda captures locals by
  // reference, and those locals are gone once the test returns.
  void TearDown() override { platform::SetIdleHandler({}); }
};

// The single idle pass after dispatch receives count 0. A second pump with nothing queued still
// runs one idle pass, so the vector grows from 2 to 3 entries.
TEST_F(MessagePump, RunsOneIdlePassWithCountZeroAfterTheEvents) {
  const uint32_t message = platform::RegisterWindowMessage("test_pump_order");
  QObject receiver;
  std::vector<std::string> order;
  platform::ConnectWindowMessage(&receiver, message, [&](WParam, LParam) {
    order.push_back("message");
    return platform::LResult{0};
  });
  platform::SetIdleHandler([&](int count) { order.push_back("idle " + std::to_string(count)); });
  platform::PostWindowMessage(&receiver, message, 0, 0);

  EXPECT_TRUE(platform::PumpPendingMessages());
  EXPECT_EQ(order, (std::vector<std::string>{"message", "idle 0"}));
  EXPECT_TRUE(platform::PumpPendingMessages());
  EXPECT_EQ(order.size(), 3u) << "every pump runs one idle pass";
}

TEST_F(MessagePump, APumpFromAHandlerThatAPumpRunsDoesNothing) {
  const uint32_t message = platform::RegisterWindowMessage("test_pump_nested");
  QObject receiver;
  int idlePasses = 0;
  int handled = 0;
  bool nestedResult = true;
  platform::SetIdleHandler([&](int) { ++idlePasses; });
  platform::ConnectWindowMessage(&receiver, message, [&](WParam, LParam) {
    ++handled;
    EXPECT_TRUE(platform::IsPumpingMessages());
    // Re-posting itself and pumping again would recurse without end if nested pumps ran.
    platform::PostWindowMessage(&receiver, message, 0, 0);
    // The nested call returns false and neither dispatches the re-posted message nor runs an idle
    // pass, so handled and idlePasses both stay at 1.
    nestedResult = platform::PumpPendingMessages();
    return platform::LResult{0};
  });
  platform::PostWindowMessage(&receiver, message, 0, 0);
  EXPECT_TRUE(platform::PumpPendingMessages());
  EXPECT_FALSE(nestedResult);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(idlePasses, 1);
  EXPECT_FALSE(platform::IsPumpingMessages());
  // Disconnecting first lets the last pump drain the re-posted message without calling the
  // handler, whose captured locals are about to go out of scope.
  platform::DisconnectWindowMessage(&receiver, message);
  platform::PumpPendingMessages();  // drains the re-posted message
}

TEST_F(MessagePump, DiscardsChosenMessagesAndDispatchesTheRest) {
  const uint32_t view = platform::RegisterWindowMessage("Update_Image_View");
  const uint32_t highlight = platform::RegisterWindowMessage("Update_Highlight_Status");
  QObject receiver;
  std::vector<uint32_t> handled;
  for (uint32_t m : {view, highlight})
    platform::ConnectWindowMessage(&receiver, m, [&handled, m](WParam, LParam) {
      handled.push_back(m);
      return platform::LResult{0};
    });
  platform::PostWindowMessage(&receiver, view, 0, 0);
  platform::PostWindowMessage(&receiver, highlight, 0, 0);
  // The filter returns true for messages to discard, so view is dropped and only highlight reaches
  // its handler.
  platform::PumpPendingMessages([&](uint32_t message) { return message == view; });
  EXPECT_EQ(handled, std::vector<uint32_t>{highlight});

  platform::PostWindowMessage(&receiver, view, 0, 0);
  platform::PumpPendingMessages();
  EXPECT_EQ(handled, (std::vector<uint32_t>{highlight, view})) << "the filter ends with its pump";
}

// Actions queued while any LongOperationScope is alive wait until the outermost scope ends, then
// run on the next pump in queueing order: 1 from the inner scope, then 2 from the outer one.
TEST_F(MessagePump, ActionsDeferredDuringALongOperationRunAfterItInOrder) {
  std::vector<int> ran;
  platform::RunWhenNoLongOperation([&] { ran.push_back(0); });
  EXPECT_EQ(ran, std::vector<int>{0}) << "nothing running: at once";
  {
    platform::LongOperationScope outer;
    {
      platform::LongOperationScope inner;
      EXPECT_TRUE(platform::LongOperationRunning());
      platform::RunWhenNoLongOperation([&] { ran.push_back(1); });
    }
    platform::RunWhenNoLongOperation([&] { ran.push_back(2); });
    // This pump runs while the outer scope is still alive, so both queued actions keep waiting.
    platform::PumpPendingMessages();
    EXPECT_EQ(ran, std::vector<int>{0}) << "still inside the outer operation";
  }
  EXPECT_FALSE(platform::LongOperationRunning());
  platform::PumpPendingMessages();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

}  // namespace
