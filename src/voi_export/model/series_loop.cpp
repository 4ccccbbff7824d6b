/*
 * Runs a series body over image indices, either in order on the calling thread or on worker
 * threads that claim indices from a shared counter. Both paths give the same outcome: the in-order
 * prefix of written images, the first failure, and whether a poll stopped the series. Workers
 * record each image's state in a shared atomic array and wake the calling thread. That thread
 * advances the prefix, polls, and at the end discards images written beyond the prefix.
 */
#include "voi_export/model/series_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

enum : uint8_t { kPending = 0, kWritten = 1, kFailed = 2 };

SeriesOutcome RunInOrder(const SeriesLoop& loop) {
  SeriesOutcome outcome;
  for (int32_t k = 0; k < loop.count; ++k) {
    if (!loop.body(k)) {
      outcome.failed = k;
      return outcome;
    }
    outcome.written = k + 1;
    // A stop asked after the last image is ignored, so stopped means some image was left
    // unwritten.
    if (loop.poll && loop.poll(outcome.written) && k + 1 < loop.count) {
      outcome.stopped = true;
      return outcome;
    }
  }
  return outcome;
}

}  // namespace

SeriesOutcome RunSeries(const SeriesLoop& loop) {
  // There is at most one thread per image; a count of 0 or less gives one thread and the in-order
  // path, which writes nothing.
  const int threads = std::clamp(loop.threads, 1, std::max(loop.count, 1));
  if (threads == 1) return RunInOrder(loop);

  std::unique_ptr<std::atomic<uint8_t>[]> state(new std::atomic<uint8_t>[size_t(loop.count)]);
  for (int32_t k = 0; k < loop.count; ++k) state[k].store(kPending);
  std::atomic<int32_t> next{0};
  std::atomic<bool> halt{false};
  std::atomic<int> running{threads};
  std::mutex mutex;
  std::condition_variable changed;
  const auto signal = [&] {
    std::lock_guard lock(mutex);
    changed.notify_one();
  };
  std::vector<std::thread> workers;
  workers.reserve(size_t(threads));
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int32_t k; !halt.load() && (k = next.fetch_add(1)) < loop.count;) {
        const bool ok = loop.body(k);
        state[k].store(ok ? kWritten : kFailed);
        if (!ok) halt.store(true);
        signal();
      }
      running.fetch_sub(1);
      signal();
    });

  // The calling thread follows the images written in order and polls.
  SeriesOutcome outcome;
  const auto advance = [&] {
    while (outcome.written < loop.count && state[outcome.written].load() == kWritten) ++outcome.written;
    if (outcome.written < loop.count && state[outcome.written].load() == kFailed) outcome.failed = outcome.written;
  };
  for (;;) {
    advance();
    // After a stop the loop keeps waiting until the workers finish their claimed images, because
    // halt only prevents new claims.
    if (outcome.failed >= 0 || outcome.written == loop.count || running.load() == 0) break;
    if (!outcome.stopped && loop.poll && loop.poll(outcome.written)) {
      outcome.stopped = true;
      halt.store(true);
    }
    std::unique_lock lock(mutex);
    // The 20 ms timeout sets the poll interval and also catches a notify sent before this thread
    // starts waiting.
    changed.wait_for(lock, std::chrono::milliseconds(20));
  }
  halt.store(true);
  for (std::thread& worker : workers) worker.join();
  advance();
  // Images finished in flight can complete the series after a stop, and then the stop no longer
  // counts.
  if (outcome.written == loop.count) outcome.stopped = false;
  // Images a thread finished past the first failed one or the stop go again.
  for (int32_t k = outcome.written; k < loop.count; ++k)
    if (state[k].load() == kWritten && loop.discard) loop.discard(k);
  return outcome;
}
