/*
 * Runs one job at a time on a fixed set of helper threads plus the caller, coordinated through one
 * atomic word, state_. Run publishes body_ and a new round number, runs body(0) itself, closes the
 * round and waits for the helpers inside. Each helper waits in Loop for a new number, joins
 * through Enter only while the round is open and wants its index, and the last one to leave a
 * closed round wakes the caller.
 */
#include "platform/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace platform {

namespace {

// About 50 microseconds of polling before a thread sleeps.
constexpr int kSpins = 2000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

}  // namespace

int32_t UsableProcessors() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed affinity call falls back to hardware_concurrency, which may return 0; the max then
  // gives at least 1.
  const int32_t inMask = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  return std::max<int32_t>(1, inMask > 0 ? inMask : static_cast<int32_t>(std::thread::hardware_concurrency()));
}

WorkerPool::WorkerPool(int32_t helpers) {
  // Sized for every requested helper before any thread starts, since Loop writes its cell by
  // index.
  errors_.resize(static_cast<size_t>(std::max(helpers, 0)) + 1);
  for (int32_t i = 1; i <= helpers; ++i) {
    try {
      threads_.emplace_back([this, i] { Loop(i); });
    } catch (const std::system_error&) {
      break;  // a smaller pool still works
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so a helper between its wait check and its sleep cannot miss it.
    stopping_.store(true);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::Run(int32_t workers, const std::function<void(int32_t)>& body) {
  workers = std::clamp(workers, 1, Size());  // Size() stays far below 2^16
  for (auto& e : errors_) e = nullptr;
  if (workers > 1) {
    {
      std::lock_guard lock(mutex_);
      body_ = &body;
      // Example: round 5 with 3 workers stores 5<<33 | 3<<17 | kOpen with no helper inside, so
      // helpers 1 and 2 may enter and helper 3 may not.
      const uint64_t number = NumberOf(state_.load()) + 1;
      state_.store(number << kNumberShift | static_cast<uint64_t>(workers) << kWorkersShift | kOpen);
    }
    wake_.notify_all();
  }
  try {
    body(0);
  } catch (...) {
    errors_[0] = std::current_exception();
  }
  if (workers > 1) {
    state_.fetch_and(~kOpen);  // latecomers skip the round from here on
    AwaitHelpers();
  }
  // Cells are checked in index order, so the caller's own exception wins.
  for (const std::exception_ptr& e : errors_)
    if (e) std::rethrow_exception(e);
}

void WorkerPool::AwaitHelpers() {
  for (int i = 0; i < kSpins && (state_.load() & kActiveMask) != 0; ++i) Pause();
  if ((state_.load() & kActiveMask) == 0) return;
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return (state_.load() & kActiveMask) == 0; });
}

uint64_t WorkerPool::AwaitRound(uint64_t seenNumber) {
  for (int i = 0; i < kSpins; ++i) {
    const uint64_t now = NumberOf(state_.load());
    if (now != seenNumber || stopping_.load()) return now;
    Pause();
  }
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return NumberOf(state_.load()) != seenNumber || stopping_.load(); });
  return NumberOf(state_.load());
}

// Joins round `number` when it is still open and counts this helper; false when the round is over or
// does not need this helper.
bool WorkerPool::Enter(uint64_t number, int32_t index) {
  uint64_t state = state_.load();
  do {
    if (NumberOf(state) != number || !(state & kOpen) || index >= WorkersOf(state)) return false;
  } while (!state_.compare_exchange_weak(state, state + 1));
  return true;
}

void WorkerPool::Leave() {
  // Only the last helper out of an already closed round notifies; one leaving an open round does
  // not, since the caller has not begun waiting yet.
  const uint64_t state = state_.fetch_sub(1) - 1;
  if ((state & kActiveMask) == 0 && !(state & kOpen)) {
    std::lock_guard lock(mutex_);
    done_.notify_all();
  }
}

void WorkerPool::Loop(int32_t index) {
  // The first round is number 1, so a fresh helper never takes number 0 for a round.
  uint64_t seen = 0;
  for (;;) {
    seen = AwaitRound(seen);
    if (stopping_.load()) return;
    // A refused helper keeps the new number as seen and waits for the next round.
    if (!Enter(seen, index)) continue;
    try {
      (*body_)(index);
    } catch (...) {
      errors_[static_cast<size_t>(index)] = std::current_exception();
    }
    Leave();
  }
}

}  // namespace platform
