#include "platform/worker_pool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::WorkerPool;

// Many short rounds with varying worker counts, the work taken from a shared counter: every item is done
// exactly once per round, no index is called twice in a round nor at all above the round's count, and
// the round returns only after every call made (a helper that is late for one round must neither run
// it after it ended nor run the next one twice). Whether helpers join a round at all is up to the
// scheduler (the caller may finish alone); the next test makes them join.
TEST(WorkerPool, EveryRoundDoesAllItsWorkOnceAndWaitsForItsCalls) {
  WorkerPool pool(5);
  ASSERT_EQ(pool.Size(), 6);
  constexpr int kItems = 48;
  std::vector<std::atomic<int>> calls(8), items(kItems);
  for (int round = 0; round < 2000; ++round) {
    const int workers = 1 + round % 7;  // 7 asks for more than the pool has: clamped to 6
    for (auto& c : calls) c.store(0);
    for (auto& i : items) i.store(0);
    std::atomic<int> next{0};
    pool.Run(workers, [&](int32_t index) {
      calls[size_t(index)].fetch_add(1);
      for (int i = next.fetch_add(1); i < kItems; i = next.fetch_add(1)) items[size_t(i)].fetch_add(1);
    });
    ASSERT_EQ(calls[0].load(), 1) << "round " << round;
    for (int i = 1; i < 8; ++i)
      ASSERT_LE(calls[size_t(i)].load(), i < std::min(workers, 6) ? 1 : 0) << "round " << round << " index " << i;
    for (int i = 0; i < kItems; ++i) ASSERT_EQ(items[size_t(i)].load(), 1) << "round " << round << " item " << i;
  }
}

// Helpers may join as long as the caller's call runs: a caller that waits for all of them gets them all.
TEST(WorkerPool, RethrowsAfterAllWorkersEndedAndStaysUsable) {
  WorkerPool pool(3);
  std::atomic<int> entered{0};
  const auto meetAll = [&] {
    entered.fetch_add(1);
    while (entered.load() % 4 != 0) std::this_thread::yield();
  };
  for (const int thrower : {0, 2}) {  // the caller's share and a helper's
    std::atomic<int> finished{0};
    EXPECT_THROW(pool.Run(4,
                          [&](int32_t index) {
                            meetAll();
                            if (index == thrower) throw std::runtime_error("slice failed");
                            finished.fetch_add(1);
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 3);
  }
  std::atomic<int> total{0};
  pool.Run(4, [&](int32_t index) {
    meetAll();
    total.fetch_add(index + 1);
  });
  EXPECT_EQ(total.load(), 10);
}

TEST(WorkerPool, WithoutHelpersTheCallerDoesTheRound) {
  WorkerPool pool(0);
  EXPECT_EQ(pool.Size(), 1);
  int calls = 0;
  pool.Run(4, [&](int32_t index) { calls += index + 1; });
  EXPECT_EQ(calls, 1);
}
