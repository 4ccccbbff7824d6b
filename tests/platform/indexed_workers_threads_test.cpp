/*
 * Tests IndexedWorkers, where Post(index, job, start) queues a job for one index. The first Post
 * for an index starts that index's thread through the given start function, and later jobs reuse
 * that thread in the order they were posted. Started reports whether an index has a thread. A
 * start that throws leaves nothing queued, an index past the count throws std::out_of_range, and
 * destruction still runs every queued job.
 */
#include "platform/indexed_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <system_error>
#include <vector>

using platform::IndexedWorkers;

namespace {

// Matches the start signature Post takes: it receives the worker body and returns a thread running
// it.
std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

TEST(IndexedWorkers, EachIndexRunsItsJobsInOrderOnOneThreadStartedOnce) {
  int starts = 0;
  // Counts calls so the test can prove each index's thread is started only once across all rounds.
  const auto start = [&starts](std::function<void()> body) {
    ++starts;
    return StartThread(std::move(body));
  };
  std::map<int, std::vector<std::thread::id>> threadOf;  // per index, the thread of each round
  std::map<int, std::vector<int>> order;
  std::mutex mutex;
  {
    IndexedWorkers workers(4);
    for (int round = 0; round < 5; ++round) {
      std::vector<std::future<void>> ended;
      for (int k : {0, 2, 3}) {
        auto done = std::make_shared<std::promise<void>>();
        ended.push_back(done->get_future());
        workers.Post(
            k,
            [&, k, round, done] {
              {
                std::lock_guard lock(mutex);
                threadOf[k].push_back(std::this_thread::get_id());
                order[k].push_back(round);
              }
              done->set_value();
            },
            start);
      }
      // Waiting ends each round, so every later Post finds its index already started and must
      // reuse that thread.
      for (auto& e : ended) e.wait();
    }
    EXPECT_FALSE(workers.Started(1));
    EXPECT_TRUE(workers.Started(3));
  }
  // Three indices over five rounds give exactly 3 starts, one per index, and index 1 never gets
  // one.
  EXPECT_EQ(starts, 3);
  for (int k : {0, 2, 3}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(order[k], (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(threadOf[k].size(), 5u);
    for (const auto& id : threadOf[k]) EXPECT_EQ(id, threadOf[k][0]);
    EXPECT_NE(threadOf[k][0], std::this_thread::get_id());
  }
  // Different indices run on different threads.
  EXPECT_NE(threadOf[0][0], threadOf[2][0]);
}

TEST(IndexedWorkers, AThreadThatCannotStartQueuesNothingAndIsTriedAgain) {
  IndexedWorkers workers(2);
  std::atomic<int> ran{0};
  const auto refuse = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  // The throwing start makes Post rethrow, and index 1 stays unstarted with its job dropped.
  EXPECT_THROW(workers.Post(1, [&] { ++ran; }, refuse), std::system_error);
  EXPECT_FALSE(workers.Started(1));
  std::promise<void> done;
  workers.Post(1, [&] { ++ran, done.set_value(); }, StartThread);
  done.get_future().wait();
  EXPECT_EQ(ran.load(), 1);  // the refused job never ran
  // IndexedWorkers(2) has indices 0 and 1 only.
  EXPECT_THROW(workers.Post(2, [] {}, StartThread), std::out_of_range);
}

TEST(IndexedWorkers, EndingRunsTheJobsStillQueued) {
  std::atomic<int> ran{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    IndexedWorkers workers(1);
    // The first job blocks until release, so the next three are still queued when the destructor
    // runs, and ran must still reach 3.
    workers.Post(0, [released] { released.wait(); }, StartThread);
    for (int i = 0; i < 3; ++i) workers.Post(0, [&] { ++ran; }, StartThread);
    release.set_value();
  }
  EXPECT_EQ(ran.load(), 3);
}
