// WorkerJobs: the cells through which the document's worker threads and the user-interface thread
// cooperate, and the one runner of their jobs. A job is one to kMaxWorkers workers (slots) that each
// run the job's body once; the user-interface thread starts them, keeps the program alive while they
// run (the job's pump: messages, a progress dialog and its Stop button), raises the interrupt cell when
// one of them fails or the user stops them, and returns once every worker has left its body. Reading a
// volume, cutting the displayed slices, and any later job of the document run through RunJob.
//
// Each worker reports through its progress word (state in the high 16 bits, a count in the low 16):
// running while it works, then done, stopped or a failure code as its last write, and checks the
// interrupt cell between its steps. The runner counts the workers still inside their body under a mutex
// and waits on a condition variable that each one signals as it leaves, so a wait ends as soon as the
// last one is done.
//
// Threads: RunJob, StopJob and the job's callbacks run on the user-interface thread; the body runs on a
// worker's thread. A job either starts a thread per slot and joins them at its end, or runs slot k on
// the kept thread k (threads kept for the owner's life: jobs with fixed roles cut into short rounds).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "document/value_mapping.h"
#include "platform/indexed_workers.h"

inline constexpr int kMaxWorkers = 4;

// Progress words: state in the high 16 bits, slices done in the low 16 bits. A word of state 0 is a
// worker that has not begun.
inline constexpr int32_t kWorkerRunning = 100;
inline constexpr int32_t kWorkerDone = 92;
inline constexpr int32_t kWorkerStopped = 91;
inline constexpr int32_t ProgressWord(int32_t state, int32_t done) {
  return int32_t((uint32_t(state) << 16) | (uint32_t(done) & 0xFFFFu));
}
inline constexpr int32_t ProgressState(int32_t word) { return int32_t(uint32_t(word) >> 16); }
// The word of a worker whose thread could not be started (status -3).
inline constexpr int32_t kStartFailedWord = ProgressWord(100 - 3, 0);

class PlaneHistogram;
class VolumePrefault;

// One job for RunJob.
struct JobOrder {
  int32_t workers = 1;  // slots 0 .. workers - 1, held to 1 .. kMaxWorkers
  // False: a thread per slot, started through startWorker and joined at the end of the job. True: slot k
  // runs on the kept thread k.
  bool keptThreads = false;
  // The worker's body. Its last write to the cells is its final progress word.
  std::function<void(int32_t slot)> work;
  // Every round past the quiet time (below) on the user-interface thread, before the words are read:
  // pumps messages, shows progress. What it throws ends the wait as a failure.
  std::function<void()> pump;
  // Called after the runner raised the interrupt for a failure (a worker's failure word, seen once per
  // worker, or what the pump threw).
  std::function<void()> afterFailureStop;
  // Non-zero: WorkerBusy holds this mark from before the first start to after the join, then its value
  // from before the job.
  int32_t busyMark = 0;
  // The longest sleep between rounds; a worker that leaves its body ends it early.
  std::chrono::milliseconds pollInterval{200};
  // For this long from the start the rounds wait awake (yielding) instead of asleep: a short job ends
  // within it and the user-interface thread saves the wake-up of a sleeping thread.
  std::chrono::milliseconds awakeFor{0};
  // For this long from the start the rounds do not pump. A job whose result the panes show at once
  // (a cut) would otherwise have them repaint what they showed before, and then again with the result.
  std::chrono::milliseconds quietFor{0};
};

// How a job ended, from its workers' final words.
struct JobOutcome {
  bool allDone = false;  // every worker's word says done, and the wait did not fail
  bool failed = false;   // a worker failed (not done, not stopped), or the wait failed
};

class WorkerJobs {
 public:
  WorkerJobs() = default;
  WorkerJobs(const WorkerJobs&) = delete;
  WorkerJobs& operator=(const WorkerJobs&) = delete;

  // Sets the cells at rest for a new job: words, counts and error texts cleared, the job's slice range
  // and bin. The interrupt is the caller's to clear: a stop asked after the caller went busy (a cut
  // announced by its busy event) must still end the job.
  void PrepareJob(int32_t firstSlice, int32_t lastSlice, int32_t bin);
  // Starts the job's workers, runs its pump until every worker has ended, and returns when none of
  // them is inside its body any more (threads of the job joined). A worker that cannot be started ends
  // with kStartFailedWord and the error text "Unspecified error caught. ". The words stay as the
  // workers left them.
  JobOutcome RunJob(const JobOrder& order);
  // Asks the running job to stop; its workers end at their next check.
  void StopJob() { InterruptFlag.exchange(1); }
  // True while workers of a job are inside their body.
  bool JobRunning() const;
  // Ends the kept threads (idle: every job has returned). Later jobs on kept threads start them again.
  void EndKeptThreads();

  // Workers of the jobs: one per processor, at most kMaxWorkers.
  uint8_t nWorkers = 1;
  // Per worker: progress word, the full count of what it did (the word's low 16 bits wrap), its error.
  std::array<std::atomic<int32_t>, kMaxWorkers> WorkerProgress{};
  std::array<std::atomic<int32_t>, kMaxWorkers> WorkerCount{};
  std::array<std::string, kMaxWorkers> sWorkerError;
  // The job: slice range and time bin (255 none) of a reading job, the point of an extraction.
  std::atomic<int32_t> JobFirstSlice{0};
  std::atomic<int32_t> JobLastSlice{0};
  std::atomic<int32_t> JobBin{0};
  uint16_t JobX = 0, JobY = 0, JobZ = 0;
  // Non-zero asks the workers to stop.
  std::atomic<int32_t> InterruptFlag{0};
  // Non-zero while workers may read or write the volume, its pages or the slice buffers (a reading job
  // 8, an extraction its view mask, the point-of-interest update 1): nothing frees them meanwhile.
  std::atomic<int32_t> WorkerBusy{0};
  // One mark per slice of a reading job, set by the worker that read it (each worker writes only its
  // own slices; the user-interface thread reads them after the join).
  std::vector<uint8_t> JobSliceRead;
  // Worker 0's smallest and largest 16-bit value of a reading job, applied as the window after the join.
  std::atomic<int32_t> WorkerMinValue{65535};
  std::atomic<int32_t> WorkerMaxValue{0};
  // A reading job's mapping of 16-bit samples into an 8-bit memory volume, made before the start.
  std::unique_ptr<ByteTable> readerWindowTable;
  // The prefault threads of a reading job into a memory volume or its pages, for the job's length (else null).
  const VolumePrefault* volumePrefault = nullptr;
  // The threads that count worker 0's planes of a reading job with a histogram, for the job's length (else
  // null: worker 0 counts them itself).
  PlaneHistogram* planeHistogram = nullptr;
  // How long a cut of the displayed slices runs before its pump first runs (JobOrder::quietFor). Tests
  // that pump a message into a cut set 0.
  std::chrono::milliseconds cutQuietTime{100};
  // Starts one thread: a job's own, or a kept one. Tests replace it to make a start fail.
  std::function<std::thread(std::function<void()>)> startWorker = [](std::function<void()> body) {
    return std::thread(std::move(body));
  };

 private:
  // Slots whose words are final (neither 0 nor running).
  int32_t EndedWorkers(int32_t workers) const;
  void StartWorkers(const JobOrder& order, int32_t workers, std::vector<std::thread>& threads);
  bool WaitRound(const JobOrder& order, int32_t workers, int32_t seen,
                 std::chrono::steady_clock::time_point awakeUntil);

  mutable std::mutex runningMutex_;
  std::condition_variable workerLeft_;
  int32_t running_ = 0;  // workers inside their body
  std::unique_ptr<platform::IndexedWorkers> keptThreads_ = std::make_unique<platform::IndexedWorkers>(kMaxWorkers);
};
