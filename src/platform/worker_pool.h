// A fixed set of threads that run one job at a time. Work that is cut into many short rounds (a cost
// evaluated a thousand times a second) pays for starting threads only once: between rounds the threads
// wait, first spinning briefly (the next round usually follows within microseconds), then asleep. A
// round never waits for a helper that has not started on it, so on a busy machine a helper the system
// does not run in time costs nothing but its share of the speed-up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The processors this process may run on: its affinity mask (a process kept to a few processors by
// `taskset` or a container gains nothing from threads beyond them), else the machine's; at least 1.
int32_t UsableProcessors() noexcept;

class WorkerPool {
 public:
  // `helpers` threads besides the caller's; fewer when the system starts fewer (Size() tells).
  explicit WorkerPool(int32_t helpers);
  ~WorkerPool();  // ends and joins the threads
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Workers one round can have: the caller and the helpers.
  int32_t Size() const { return static_cast<int32_t>(threads_.size()) + 1; }

  // Calls body(0) on the caller's thread and lets helpers join the round with body(1) .. body(workers - 1)
  // (workers is clamped to 1 .. Size()) until the caller's own call has returned; a helper that comes
  // later (asleep, or not given a processor in time) skips the round. So `body` takes its work from a
  // shared counter, never from its index alone: whatever the helpers have not taken, the caller does.
  // Returns when every call made has returned, and rethrows the first exception one raised. Not
  // re-entrant: one round at a time.
  void Run(int32_t workers, const std::function<void(int32_t)>& body);

 private:
  void Loop(int32_t index);
  uint64_t AwaitRound(uint64_t seenNumber);
  bool Enter(uint64_t number, int32_t index);
  void Leave();
  void AwaitHelpers();

  // The state of the rounds in one word, so that a helper reads and joins one round consistently:
  // bits 0-15 the helpers inside the round, bit 16 whether it is open, 17-32 its worker count, 33-63
  // its number.
  static constexpr uint64_t kActiveMask = 0xFFFF;
  static constexpr uint64_t kOpen = uint64_t{1} << 16;
  static constexpr int kWorkersShift = 17, kNumberShift = 33;
  static uint64_t NumberOf(uint64_t state) { return state >> kNumberShift; }
  static int32_t WorkersOf(uint64_t state) { return static_cast<int32_t>((state >> kWorkersShift) & 0xFFFF); }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a new round or the end
  std::condition_variable done_;  // the last helper inside a closed round has left
  std::atomic<uint64_t> state_{0};
  std::atomic<bool> stopping_{false};
  const std::function<void(int32_t)>* body_ = nullptr;  // written before a round opens, read inside it
  std::vector<std::exception_ptr> errors_;               // one cell per worker
};

}  // namespace platform
