// Threads kept for a fixed set of worker indices. Worker k's jobs always run on thread k, one after the
// other, so that work cut into short rounds with fixed roles (the displayed slices, cut again on every
// move of the point: worker 0 also cuts the TRA slice, worker k a fixed share of the rows) pays for
// starting its threads once. A thread is started when a job first needs it, through the caller's start
// function; one that cannot start leaves its index free for a later try. Idle threads sleep on their
// own condition variable. The owner waits for its jobs itself (they signal it as they end).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class IndexedWorkers {
 public:
  using StartThread = std::function<std::thread(std::function<void()>)>;

  explicit IndexedWorkers(int32_t count);
  ~IndexedWorkers();  // lets the jobs posted finish, then ends and joins the threads
  IndexedWorkers(const IndexedWorkers&) = delete;
  IndexedWorkers& operator=(const IndexedWorkers&) = delete;

  int32_t Count() const { return static_cast<int32_t>(slots_.size()); }
  // Hands `job` to worker `index` (0 .. Count() - 1), behind the jobs it has not run yet. A worker without
  // a thread gets one from `start` first; what `start` throws passes through and nothing is queued.
  void Post(int32_t index, std::function<void()> job, const StartThread& start);
  // Whether worker `index` has a thread.
  bool Started(int32_t index) const;

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable wake;  // a job or the end
    std::deque<std::function<void()>> jobs;
    bool ending = false;
    std::thread thread;
  };
  static void Loop(Slot& slot);

  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace platform
