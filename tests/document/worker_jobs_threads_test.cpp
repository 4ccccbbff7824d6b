// The job runner of the document's workers: starting, waiting, stopping and joining, on threads of the
// job or on kept threads. Workers that must see a stop wait for the interrupt cell (with a bound that
// ends them as done, so a runner that never raises it fails the test instead of hanging it); nothing
// here depends on how the threads are scheduled.
#include "document/worker_jobs.h"

#include <gtest/gtest.h>

#include <set>
#include <system_error>
#include <vector>

namespace {

constexpr int32_t kFailedWord = ProgressWord(100 + 1, 0);

// Waits for the interrupt, then ends stopped; after about ten seconds without one, ends done.
void EndWhenStopped(WorkerJobs& jobs, int32_t slot) {
  for (int wait = 0; wait < 10000 && jobs.InterruptFlag.load() == 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  jobs.WorkerProgress[size_t(slot)].exchange(
      ProgressWord(jobs.InterruptFlag.load() != 0 ? kWorkerStopped : kWorkerDone, 0));
}

struct ThreadKind {
  const char* name;
  bool kept;
};
const ThreadKind kThreadKinds[] = {{"threads of the job", false}, {"kept threads", true}};

TEST(WorkerJobs, EveryWorkerRunsOnceUnderTheBusyMarkAndTheJobEndsJoined) {
  for (const ThreadKind kind : kThreadKinds)
    for (int32_t workers = 1; workers <= kMaxWorkers; ++workers) {
      SCOPED_TRACE(std::string(kind.name) + ", workers " + std::to_string(workers));
      WorkerJobs jobs;
      jobs.WorkerBusy = 5;  // a mark of the caller's, back after the job
      jobs.PrepareJob(0, 0, 255);
      std::array<std::atomic<int32_t>, kMaxWorkers> runs{}, markSeen{};
      JobOrder job;
      job.workers = workers;
      job.keptThreads = kind.kept;
      job.busyMark = 8;
      job.work = [&](int32_t slot) {
        ++runs[size_t(slot)];
        markSeen[size_t(slot)] = jobs.WorkerBusy.load();
        EXPECT_TRUE(jobs.JobRunning());
        jobs.WorkerProgress[size_t(slot)].exchange(ProgressWord(kWorkerDone, 100));
      };
      int pumps = 0;
      job.pump = [&] { ++pumps; };
      const JobOutcome outcome = jobs.RunJob(job);
      EXPECT_TRUE(outcome.allDone);
      EXPECT_FALSE(outcome.failed);
      EXPECT_GE(pumps, 1);
      EXPECT_FALSE(jobs.JobRunning());
      EXPECT_EQ(jobs.WorkerBusy.load(), 5);
      for (int32_t k = 0; k < kMaxWorkers; ++k) {
        EXPECT_EQ(runs[size_t(k)].load(), k < workers ? 1 : 0) << k;
        EXPECT_EQ(markSeen[size_t(k)].load(), k < workers ? 8 : 0) << k;
      }
    }
}

TEST(WorkerJobs, KeptThreadsRunEachSlotOnItsOwnThreadUntilTheyAreEnded) {
  WorkerJobs jobs;
  std::array<std::thread::id, kMaxWorkers> seen{};
  JobOrder job;
  job.workers = kMaxWorkers;
  job.keptThreads = true;
  job.work = [&](int32_t slot) {
    seen[size_t(slot)] = std::this_thread::get_id();
    jobs.WorkerProgress[size_t(slot)].exchange(ProgressWord(kWorkerDone, 0));
  };
  int starts = 0;
  jobs.startWorker = [&starts](std::function<void()> body) {
    ++starts;
    return std::thread(std::move(body));
  };
  ASSERT_TRUE(jobs.RunJob(job).allDone);
  const auto first = seen;
  EXPECT_EQ(std::set<std::thread::id>(first.begin(), first.end()).size(), size_t(kMaxWorkers));
  EXPECT_EQ(std::count(first.begin(), first.end(), std::this_thread::get_id()), 0);
  jobs.PrepareJob(0, 0, 0);
  ASSERT_TRUE(jobs.RunJob(job).allDone);
  EXPECT_EQ(seen, first);
  EXPECT_EQ(starts, kMaxWorkers);
  // Ended threads are started again by the next job.
  jobs.EndKeptThreads();
  jobs.PrepareJob(0, 0, 0);
  ASSERT_TRUE(jobs.RunJob(job).allDone);
  EXPECT_EQ(starts, 2 * kMaxWorkers);
}

TEST(WorkerJobs, AFailedWorkerStopsTheOthersOnce) {
  for (const ThreadKind kind : kThreadKinds) {
    SCOPED_TRACE(kind.name);
    WorkerJobs jobs;
    jobs.PrepareJob(0, 0, 0);
    JobOrder job;
    job.workers = 4;
    job.keptThreads = kind.kept;
    job.work = [&](int32_t slot) {
      if (slot == 2) jobs.WorkerProgress[2].exchange(kFailedWord);
      else EndWhenStopped(jobs, slot);
    };
    int stops = 0;
    job.afterFailureStop = [&] {
      ++stops;
      EXPECT_EQ(jobs.InterruptFlag.load(), 1);  // raised before the caller is told
    };
    const JobOutcome outcome = jobs.RunJob(job);
    EXPECT_TRUE(outcome.failed);
    EXPECT_FALSE(outcome.allDone);
    EXPECT_EQ(stops, 1);
    for (int32_t k : {0, 1, 3}) EXPECT_EQ(jobs.WorkerProgress[size_t(k)].load(), ProgressWord(kWorkerStopped, 0));
  }
}

TEST(WorkerJobs, AStopFromThePumpEndsTheJobStoppedNotFailed) {
  WorkerJobs jobs;
  jobs.PrepareJob(0, 0, 0);
  JobOrder job;
  job.workers = 3;
  job.work = [&](int32_t slot) { EndWhenStopped(jobs, slot); };
  job.pump = [&] { jobs.StopJob(); };  // the Stop button, pressed at once
  bool toldFailure = false;
  job.afterFailureStop = [&] { toldFailure = true; };
  const JobOutcome outcome = jobs.RunJob(job);
  EXPECT_FALSE(outcome.failed);
  EXPECT_FALSE(outcome.allDone);
  EXPECT_FALSE(toldFailure);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(jobs.WorkerProgress[size_t(k)].load(), ProgressWord(kWorkerStopped, 0));
  // The interrupt is the caller's to clear: preparing the next job keeps a stop asked before it.
  jobs.PrepareJob(0, 0, 0);
  EXPECT_EQ(jobs.InterruptFlag.load(), 1);
}

TEST(WorkerJobs, AWorkerThatCannotStartFailsTheJobWithoutAHang) {
  for (const ThreadKind kind : kThreadKinds) {
    SCOPED_TRACE(kind.name);
    WorkerJobs jobs;
    jobs.PrepareJob(0, 0, 0);
    int starts = 0;
    jobs.startWorker = [&starts](std::function<void()> body) {
      if (starts++ == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
    JobOrder job;
    job.workers = 3;
    job.keptThreads = kind.kept;
    job.busyMark = 8;
    job.work = [&](int32_t slot) { EndWhenStopped(jobs, slot); };
    const JobOutcome outcome = jobs.RunJob(job);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(jobs.WorkerProgress[1].load(), kStartFailedWord);
    EXPECT_EQ(jobs.sWorkerError[1], "Unspecified error caught. ");
    // The workers that did start were stopped by the failure.
    EXPECT_EQ(jobs.WorkerProgress[0].load(), ProgressWord(kWorkerStopped, 0));
    EXPECT_EQ(jobs.WorkerProgress[2].load(), ProgressWord(kWorkerStopped, 0));
    EXPECT_EQ(jobs.WorkerBusy.load(), 0);
  }
}

TEST(WorkerJobs, AFailingPumpAndAWorkerWithoutAFinalWordEndTheJobFailed) {
  {
    SCOPED_TRACE("the pump throws");
    WorkerJobs jobs;
    jobs.PrepareJob(0, 0, 0);
    JobOrder job;
    job.workers = 2;
    job.work = [&](int32_t slot) { EndWhenStopped(jobs, slot); };
    job.pump = [] { throw std::runtime_error("pump"); };
    int stops = 0;
    job.afterFailureStop = [&] { ++stops; };
    const JobOutcome outcome = jobs.RunJob(job);
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(jobs.JobRunning());
    EXPECT_EQ(jobs.WorkerProgress[0].load(), ProgressWord(kWorkerStopped, 0));
  }
  {
    SCOPED_TRACE("a worker leaves its word at 0");
    WorkerJobs jobs;
    jobs.PrepareJob(0, 0, 0);
    JobOrder job;
    job.workers = 2;
    job.pollInterval = std::chrono::milliseconds(5);
    job.work = [&](int32_t slot) {
      if (slot == 0) jobs.WorkerProgress[0].exchange(ProgressWord(kWorkerDone, 0));
    };
    const JobOutcome outcome = jobs.RunJob(job);
    EXPECT_TRUE(outcome.failed);
    EXPECT_FALSE(outcome.allDone);
  }
}

TEST(WorkerJobs, TheQuietTimeIsNotPumped) {
  for (const ThreadKind kind : kThreadKinds) {
    SCOPED_TRACE(kind.name);
    WorkerJobs jobs;
    jobs.PrepareJob(0, 0, 0);
    JobOrder job;
    job.workers = 2;
    job.keptThreads = kind.kept;
    job.quietFor = std::chrono::milliseconds(30);
    // The workers end only on the stop the pump asks for, so the job outlasts its quiet time.
    job.work = [&](int32_t slot) { EndWhenStopped(jobs, slot); };
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::duration> pumpedAfter;
    const Clock::time_point start = Clock::now();
    job.pump = [&] {
      pumpedAfter.push_back(Clock::now() - start);
      jobs.StopJob();
    };
    const JobOutcome outcome = jobs.RunJob(job);
    EXPECT_FALSE(outcome.failed);
    ASSERT_FALSE(pumpedAfter.empty());
    for (const Clock::duration after : pumpedAfter) EXPECT_GE(after, job.quietFor);
    for (int32_t k = 0; k < 2; ++k) EXPECT_EQ(jobs.WorkerProgress[size_t(k)].load(), ProgressWord(kWorkerStopped, 0));
  }
}

}  // namespace
