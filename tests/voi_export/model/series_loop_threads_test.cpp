/*
 * Checks that RunSeries writes a numbered series on one or several threads yet keeps only an
 * unbroken run from image 0. After a failed image or a stop, images written past that point are
 * removed through discard. FakeSeries keeps one atomic flag per image: the body sets it, discard
 * clears it, and Kept reads which flags remain. Poll gets the count written so far and stops the
 * run by returning true.
 */
#include "voi_export/model/series_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace {

// Stands for the files of a series: body k "writes" file k unless k is the failing one; discard
// removes it again.
struct FakeSeries {
  // The flags are atomic because bodies and discards may run on several threads at once;
  // discarding an image that was never written fails the test.
  explicit FakeSeries(int32_t count, int32_t failing = -1) : files(new std::atomic<bool>[size_t(count)]), failing(failing) {
    for (int32_t k = 0; k < count; ++k) files[k].store(false);
    loop.count = count;
    // The callbacks capture this, so a FakeSeries stays where it was built.
    loop.body = [this](int32_t k) {
      if (k == this->failing) return false;
      files[k].store(true);
      return true;
    };
    loop.discard = [this](int32_t k) {
      EXPECT_TRUE(files[k].exchange(false)) << "discarded a file never written: " << k;
    };
  }
  std::set<int32_t> Kept() const {
    std::set<int32_t> kept;
    for (int32_t k = 0; k < loop.count; ++k)
      if (files[k].load()) kept.insert(k);
    return kept;
  }
  static std::set<int32_t> FirstN(int32_t n) {
    std::set<int32_t> first;
    for (int32_t k = 0; k < n; ++k) first.insert(k);
    return first;
  }
  std::unique_ptr<std::atomic<bool>[]> files;
  int32_t failing;
  SeriesLoop loop;
};

}  // namespace

TEST(SeriesLoop, WritesEveryImageOnAnyNumberOfThreads) {
  for (const int threads : {1, 2, 4}) {
    FakeSeries series(37);
    series.loop.threads = threads;
    int32_t lastPolled = -1;
    // The count poll sees must never go down, whatever the threads finish first.
    series.loop.poll = [&](int32_t written) {
      EXPECT_GE(written, lastPolled) << "progress went back";
      lastPolled = written;
      return false;
    };
    const SeriesOutcome outcome = RunSeries(series.loop);
    EXPECT_EQ(outcome.written, 37) << threads;
    EXPECT_EQ(outcome.failed, -1);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(series.Kept(), FakeSeries::FirstN(37));
  }
}

// Whatever the threads had finished, the files kept are exactly those before the failed image.
TEST(SeriesLoop, NothingIsKeptPastAFailedImage) {
  for (const int threads : {1, 3, 4}) {
    FakeSeries series(60, 7);
    series.loop.threads = threads;
    const SeriesOutcome outcome = RunSeries(series.loop);
    EXPECT_EQ(outcome.failed, 7) << threads;
    EXPECT_EQ(outcome.written, 7);
    EXPECT_EQ(series.Kept(), FakeSeries::FirstN(7));
  }
}

TEST(SeriesLoop, AStopKeepsTheImagesWrittenInOrder) {
  for (const int threads : {1, 4}) {
    FakeSeries series(200);
    series.loop.threads = threads;
    // On one thread exactly 5 are written; more threads may finish more, even all 200, yet only a
    // prefix is kept.
    series.loop.poll = [](int32_t written) { return written >= 5; };
    const SeriesOutcome outcome = RunSeries(series.loop);
    EXPECT_TRUE(outcome.stopped || outcome.written == 200) << threads;
    EXPECT_GE(outcome.written, 5);
    EXPECT_EQ(outcome.failed, -1);
    EXPECT_EQ(series.Kept(), FakeSeries::FirstN(outcome.written));
    if (threads == 1) {
      EXPECT_EQ(outcome.written, 5);
    }
  }
  // A stop asked after the last image changes nothing.
  FakeSeries one(3);
  // A stop after the first of three leaves 1 written and stopped; a single image has nothing after
  // it, so it does not count as stopped.
  one.loop.poll = [](int32_t) { return true; };
  const SeriesOutcome outcome = RunSeries(one.loop);
  EXPECT_EQ(outcome.written, 1);
  EXPECT_TRUE(outcome.stopped);
  FakeSeries single(1);
  single.loop.poll = [](int32_t) { return true; };
  EXPECT_FALSE(RunSeries(single.loop).stopped);
}
