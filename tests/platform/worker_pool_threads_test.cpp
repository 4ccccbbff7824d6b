#include "platform/worker_pool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

using platform::WorkerPool;

// Many short rounds with varying worker counts: each round calls every index below its count exactly
// once, none above it, and returns only after all of them (a helper that is late for one round must
// neither miss it nor run it twice in the next).
TEST(WorkerPool, EveryRoundRunsEachOfItsWorkersOnceAndWaitsForThem) {
  WorkerPool pool(5);
  ASSERT_EQ(pool.Size(), 6);
  std::vector<std::atomic<int>> calls(8);
  for (int round = 0; round < 2000; ++round) {
    const int workers = 1 + round % 7;  // 7 asks for more than the pool has: clamped to 6
    for (auto& c : calls) c.store(0);
    pool.Run(workers, [&](int32_t index) { calls[size_t(index)].fetch_add(1); });
    const int expected = std::min(workers, 6);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(calls[size_t(i)].load(), i < expected ? 1 : 0) << "round " << round;
  }
}

TEST(WorkerPool, RethrowsAfterAllWorkersEndedAndStaysUsable) {
  WorkerPool pool(3);
  for (const int thrower : {0, 2}) {  // the caller's share and a helper's
    std::atomic<int> finished{0};
    EXPECT_THROW(pool.Run(4,
                          [&](int32_t index) {
                            if (index == thrower) throw std::runtime_error("slice failed");
                            finished.fetch_add(1);
                          }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 3);
  }
  std::atomic<int> total{0};
  pool.Run(4, [&](int32_t index) { total.fetch_add(index + 1); });
  EXPECT_EQ(total.load(), 10);
}

TEST(WorkerPool, WithoutHelpersTheCallerDoesTheRound) {
  WorkerPool pool(0);
  EXPECT_EQ(pool.Size(), 1);
  int calls = 0;
  pool.Run(4, [&](int32_t index) { calls += index + 1; });
  EXPECT_EQ(calls, 1);
}
