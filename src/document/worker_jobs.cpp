/*
 * Runs a job on up to kMaxWorkers worker threads, either fresh ones or the kept pool, each
 * reporting through its WorkerProgress word. running_, guarded by runningMutex_ and signalled
 * through workerLeft_, counts the workers that have not yet left. PrepareJob sets the job's slices
 * and clears every slot's words before RunJob starts the workers. RunJob then watches their words
 * until none is running, stops the rest when one fails, and returns only after every worker has
 * left.
 */
#include "document/worker_jobs.h"

#include <algorithm>

void WorkerJobs::PrepareJob(int32_t firstSlice, int32_t lastSlice, int32_t bin) {
  JobFirstSlice.exchange(firstSlice);
  JobLastSlice.exchange(lastSlice);
  JobBin.store(bin);
  for (size_t i = 0; i < kMaxWorkers; ++i) {
    WorkerProgress[i].exchange(0);
    WorkerCount[i].store(0);
    sWorkerError[i].clear();
  }
}

bool WorkerJobs::JobRunning() const {
  std::lock_guard lock(runningMutex_);
  return running_ > 0;
}

// A fresh pool of kMaxWorkers kept threads replaces the old one.
void WorkerJobs::EndKeptThreads() { keptThreads_ = std::make_unique<platform::IndexedWorkers>(kMaxWorkers); }

int32_t WorkerJobs::EndedWorkers(int32_t workers) const {
  int32_t ended = 0;
  for (int32_t k = 0; k < workers; ++k) {
    const int32_t state = ProgressState(WorkerProgress[size_t(k)].load());
    // A word still 0 counts as running, so a worker that has not yet written its word is not
    // counted as ended.
    ended += state != 0 && state != kWorkerRunning;
  }
  return ended;
}

void WorkerJobs::StartWorkers(const JobOrder& order, int32_t workers, std::vector<std::thread>& threads) {
  {
    std::lock_guard lock(runningMutex_);
    // The count starts from 0 again, and each worker is added before it is handed over, so its own
    // decrement can never come first.
    running_ = 0;
  }
  threads.reserve(size_t(workers));  // a started thread is never dropped by a failed push_back
  const std::function<void(int32_t)>* work = &order.work;  // outlives the workers: RunJob waits for them
  for (int32_t slot = 0; slot < workers; ++slot) {
    auto body = [this, slot, work] {
      (*work)(slot);
      // The worker's last act: past this it touches nothing of the job.
      std::lock_guard lock(runningMutex_);
      --running_;
      workerLeft_.notify_all();
    };
    try {
      {
        std::lock_guard lock(runningMutex_);
        ++running_;
      }
      if (order.keptThreads) keptThreads_->Post(slot, std::move(body), startWorker);
      else threads.push_back(startWorker(std::move(body)));
    } catch (...) {
      {
        // A worker that could not be started is taken off the count and marked in its slot, so
        // RunJob sees it as failed and stops the job.
        std::lock_guard lock(runningMutex_);
        --running_;
      }
      sWorkerError[size_t(slot)] = "Unspecified error caught. ";
      WorkerProgress[size_t(slot)].exchange(kStartFailedWord);
    }
  }
}

bool WorkerJobs::WaitRound(const JobOrder& order, int32_t workers, int32_t seen,
                           std::chrono::steady_clock::time_point awakeUntil) {
  // Until awakeUntil the wait spins, yielding, until the number of ended workers changes; after
  // that it sleeps on workerLeft_ for at most pollInterval.
  if (std::chrono::steady_clock::now() < awakeUntil) {
    const int32_t ended = EndedWorkers(workers);
    while (EndedWorkers(workers) == ended && std::chrono::steady_clock::now() < awakeUntil) std::this_thread::yield();
    return true;
  }
  std::unique_lock lock(runningMutex_);
  // An empty count ends RunJob's loop.
  if (running_ == 0) return false;
  workerLeft_.wait_for(lock, order.pollInterval, [&] { return running_ != seen; });
  return true;
}

JobOutcome WorkerJobs::RunJob(const JobOrder& order) {
  // A worker count below 1 runs one worker.
  const int32_t workers = std::clamp<int32_t>(order.workers, 1, kMaxWorkers);
  const int32_t previousMark = order.busyMark != 0 ? WorkerBusy.exchange(order.busyMark) : 0;
  std::vector<std::thread> threads;
  StartWorkers(order, workers, threads);

  const auto startedAt = std::chrono::steady_clock::now();
  const auto awakeUntil = startedAt + order.awakeFor, quietUntil = startedAt + order.quietFor;
  std::array<bool, kMaxWorkers> reported{};
  bool waitFailed = false;
  for (;;) {
    // Taken before the words are read, so that a worker leaving in between cuts the wait short.
    int32_t seen = 0;
    {
      std::lock_guard lock(runningMutex_);
      seen = running_;
    }
    try {
      // The pump runs only once quietFor has passed since the start.
      if (order.pump && std::chrono::steady_clock::now() >= quietUntil) order.pump();
      bool running = false;
      for (int32_t k = 0; k < workers; ++k) {
        const int32_t state = ProgressState(WorkerProgress[size_t(k)].load());
        if (state == 0 || state == kWorkerRunning) {
          running = true;
        } else if (state != kWorkerDone && state != kWorkerStopped && !reported[size_t(k)]) {
          // One worker failed: the others stop too.
          reported[size_t(k)] = true;
          StopJob();
          if (order.afterFailureStop) order.afterFailureStop();
        }
      }
      // Every worker's last act is its final word, then it leaves the count.
      if (!running || !WaitRound(order, workers, seen, awakeUntil)) break;
    } catch (...) {
      // An exception from the pump or the wait still stops every worker and waits for them below,
      // and it marks the outcome failed.
      waitFailed = true;
      StopJob();
      if (order.afterFailureStop) order.afterFailureStop();
      break;
    }
  }
  {
    std::unique_lock lock(runningMutex_);
    // Kept threads are never joined, so this wait is what ensures no worker still touches the job.
    workerLeft_.wait(lock, [&] { return running_ == 0; });
  }
  for (auto& thread : threads) thread.join();
  if (order.busyMark != 0) WorkerBusy.exchange(previousMark);

  JobOutcome outcome;
  outcome.allDone = !waitFailed;
  outcome.failed = waitFailed;
  for (int32_t k = 0; k < workers; ++k) {
    const int32_t state = ProgressState(WorkerProgress[size_t(k)].load());
    // A stopped worker makes the job neither done nor failed.
    if (state != kWorkerDone) outcome.allDone = false;
    if (state != kWorkerDone && state != kWorkerStopped) outcome.failed = true;
  }
  return outcome;
}
