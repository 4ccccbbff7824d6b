/*
 * Tests that posts and broadcasts made on a std::thread worker are delivered on the receiver's own
 * UI thread, and that one worker's posts keep their order. Each test joins the worker before
 * processing events, so all messages are already queued when ProcessEventsUntil starts.
 */
#include <QObject>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/qt/window_messages.h"
#include "qt_wait.h"

namespace {

using platform::LParam;
using platform::WParam;

TEST(WindowMessagesThreads, AWorkersPostsReachTheUiThreadInOrder) {
  const uint32_t message = platform::RegisterWindowMessage("test_worker_progress");
  QObject receiver;
  std::vector<WParam> values;
  bool allOnUiThread = true;
  platform::ConnectWindowMessage(&receiver, message, [&](WParam w, LParam) {
    values.push_back(w);
    allOnUiThread = allOnUiThread && QThread::currentThread() == receiver.thread();
    return platform::LResult{0};
  });

  constexpr WParam kCount = 200;
  std::thread worker([&] {
    for (WParam i = 0; i < kCount; ++i) platform::PostWindowMessage(&receiver, message, i, 0);
  });
  worker.join();
  // Events run until all 200 values arrive, and then each index must hold its own value.
  ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return values.size() == kCount; }));
  EXPECT_TRUE(allOnUiThread);
  for (WParam i = 0; i < kCount; ++i) EXPECT_EQ(values[i], i);
}

TEST(WindowMessagesThreads, ABroadcastFromAWorkerIsDeliveredOnTheUiThread) {
  const uint32_t message = platform::RegisterWindowMessage("cw_update_minmax");
  QWidget window;
  int delivered = 0;
  bool onUiThread = false;
  platform::ConnectWindowMessage(&window, message, [&](WParam w, LParam l) {
    // A wrong wParam or lParam adds 100, so delivered is exactly 1 only after a single correct
    // delivery.
    delivered += (w == 1000000 && l == -1) ? 1 : 100;
    onUiThread = QThread::currentThread() == window.thread();
    return platform::LResult{0};
  });
  std::thread worker([&] { platform::BroadcastWindowMessage(message, 1000000, -1); });
  worker.join();
  ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return delivered > 0; }));
  EXPECT_EQ(delivered, 1);
  EXPECT_TRUE(onUiThread);
}

}  // namespace
