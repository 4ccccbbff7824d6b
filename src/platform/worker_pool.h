// A fixed set of threads that run one job at a time. Work that is cut into many short rounds (a cost
// evaluated a thousand times a second) pays for starting threads only once: between rounds the threads
// wait, first spinning briefly (the next round usually follows within microseconds), then asleep.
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

class WorkerPool {
 public:
  // `helpers` threads besides the caller's; fewer when the system starts fewer (Size() tells).
  explicit WorkerPool(int32_t helpers);
  ~WorkerPool();  // ends and joins the threads
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Workers one round can have: the caller and the helpers.
  int32_t Size() const { return static_cast<int32_t>(threads_.size()) + 1; }

  // Calls body(0) on the caller's thread and body(1) .. body(workers - 1) on helpers (workers is clamped
  // to 1 .. Size()), and returns when all have returned. Rethrows the first exception a call raised, after
  // all have ended. Not re-entrant: one round at a time.
  void Run(int32_t workers, const std::function<void(int32_t)>& body);

 private:
  void Loop(int32_t index);
  uint64_t AwaitRound(uint64_t seen);
  void AwaitHelpers();

  // A round's number and its worker count in one word, so that a helper reads both of one round.
  static constexpr int kWorkerBits = 16;
  static int32_t WorkersOf(uint64_t round) { return static_cast<int32_t>(round & ((1u << kWorkerBits) - 1)); }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a new round or the end
  std::condition_variable done_;  // the last helper of a round has returned
  std::atomic<uint64_t> round_{0};   // number << kWorkerBits | workers
  std::atomic<int32_t> pending_{0};  // helpers of the round still working
  std::atomic<bool> stopping_{false};
  const std::function<void(int32_t)>* body_ = nullptr;  // written before round_ moves, read after
  std::vector<std::exception_ptr> errors_;               // one cell per worker
};

}  // namespace platform
