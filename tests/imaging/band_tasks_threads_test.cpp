// The shared band workers: work taken from a counter is done once whoever takes it, the caller always
// takes part, failures are reported, and calls from several threads at once each finish their own work.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "imaging/band_tasks.h"

namespace {

// Pieces 0 .. count - 1 from one counter; each records which worker did it.
struct Pieces {
  explicit Pieces(size_t count) : doneBy(count) {
    for (auto& d : doneBy) d = -1;
  }
  std::atomic<size_t> next{0};
  std::vector<std::atomic<int32_t>> doneBy;
  std::atomic<int32_t> twice{0};
  std::atomic<int32_t> badIndex{0};

  void Take(int32_t worker, int32_t workers) {
    if (worker < 0 || worker >= workers) badIndex.fetch_add(1);
    for (size_t j = next.fetch_add(1); j < doneBy.size(); j = next.fetch_add(1)) {
      int32_t none = -1;
      if (!doneBy[j].compare_exchange_strong(none, worker)) twice.fetch_add(1);
    }
  }
  bool AllDoneOnce() const {
    for (const auto& d : doneBy)
      if (d.load() < 0) return false;
    return twice.load() == 0 && badIndex.load() == 0;
  }
};

TEST(RunSharedBands, EveryPieceIsDoneOnceAndTheCallerTakesPart) {
  for (const int32_t workers : {1, 2, 8, 64}) {
    for (int round = 0; round < 20; ++round) {
      Pieces pieces(97);
      const std::thread::id caller = std::this_thread::get_id();
      std::atomic<bool> callerRan{false};
      EXPECT_TRUE(RunSharedBands(workers, [&](int32_t worker) {
        if (worker == 0 && std::this_thread::get_id() == caller) callerRan = true;
        pieces.Take(worker, workers);
      }));
      EXPECT_TRUE(pieces.AllDoneOnce()) << workers << " workers, round " << round;
      EXPECT_TRUE(callerRan.load()) << workers << " workers";
    }
  }
}

TEST(RunSharedBands, AnExceptionFailsTheCallAndTheWorkersStayUsable) {
  EXPECT_FALSE(RunSharedBands(4, [](int32_t worker) {
    if (worker == 0) throw std::runtime_error("no memory");
  }));
  EXPECT_FALSE(RunSharedBands(1, [](int32_t) { throw std::runtime_error("no memory"); }));
  Pieces pieces(50);
  EXPECT_TRUE(RunSharedBands(8, [&](int32_t worker) { pieces.Take(worker, 8); }));
  EXPECT_TRUE(pieces.AllDoneOnce());
}

// One caller holds the shared workers; the others run on threads of their own, and every call ends with
// its own pieces done.
TEST(RunSharedBands, CallsFromSeveralThreadsAtOnceEachFinish) {
  constexpr int kCallers = 4;
  std::vector<std::thread> callers;
  std::atomic<int32_t> failed{0};
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 10; ++round) {
        Pieces pieces(200);
        if (!RunSharedBands(6, [&](int32_t worker) { pieces.Take(worker, 6); }) || !pieces.AllDoneOnce())
          failed.fetch_add(1);
      }
    });
  for (auto& t : callers) t.join();
  EXPECT_EQ(failed.load(), 0);
}

}  // namespace
