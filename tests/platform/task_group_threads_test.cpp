/*
 * Checks that a task group runs every queued task before Wait returns, and that a task's exception
 * reaches Wait only after the other tasks end, and only once.
 */
#include "platform/task_group.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using platform::TaskGroup;

TEST(TaskGroup, RunsEveryTaskAndWaits) {
  std::vector<int> slots(8, 0);
  std::atomic<int> total{0};
  TaskGroup group;
  for (int i = 0; i < 8; ++i)
    group.Run([&, i] {
      slots[i] = i + 1;
      total += i + 1;
    });
  group.Wait();
  // 1 + 2 + ... + 8 = 36: with the slot checks, each task ran once.
  EXPECT_EQ(total.load(), 36);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(slots[i], i + 1);
}

TEST(TaskGroup, WaitRethrowsAfterAllTasksEnded) {
  std::atomic<int> finished{0};
  TaskGroup group;
  group.Run([] { throw std::runtime_error("band failed"); });
  for (int i = 0; i < 4; ++i) group.Run([&] { ++finished; });
  EXPECT_THROW(group.Wait(), std::runtime_error);
  // The throw did not stop the four counting tasks.
  EXPECT_EQ(finished.load(), 4);
  group.Wait();  // the error was reported once
}
