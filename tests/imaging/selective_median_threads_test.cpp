// The selective median's parallel bands: one result whatever the band count, stopping from another
// thread, and the reporting of a failed band. Also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "imaging/band_tasks.h"
#include "imaging/image.h"

namespace {

using image_fixtures::FirstDifference;
using image_fixtures::RandomImage;

PK_DEPTH_TEST_SUITE(SelectiveMedianBands);

TYPED_TEST(SelectiveMedianBands, EveryBandCountGivesTheSameImage) {
  using T = TypeParam;
  struct Setting {
    int32_t width, height;  // the low images give blocks of rows lower than the windows
    int32_t hx, hy;
    bool interior;
    float threshold;
  };
  const Setting settings[] = {{203, 37, 2, 2, false, 0.02f}, {203, 37, 2, 2, true, 0.0f},
                              {203, 37, 1, 3, false, 0.1f},  {203, 37, 4, 1, true, 0.05f},
                              {61, 6, 2, 3, false, 0.02f},   {61, 9, 1, 2, true, 0.0f}};
  for (const Setting& s : settings) {
    const CImg<T, float> input = RandomImage<T>(s.width, s.height, 17, sizeof(T) == 1 ? 255 : 3000);
    CImg<T, float> one = input;
    int32_t status = -1;
    one.SelectiveMedian(s.hx, s.hy, s.interior, 1, nullptr, &status, s.threshold, nullptr);
    ASSERT_EQ(status, 0);
    EXPECT_NE(FirstDifference(one, input), "");
    for (int32_t bands = 2; bands <= 8; ++bands) {
      CImg<T, float> image = input;
      image.SelectiveMedian(s.hx, s.hy, s.interior, bands, nullptr, &status, s.threshold, nullptr);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(FirstDifference(image, one), "")
          << bands << " bands, " << s.width << "x" << s.height << ", window " << s.hx << "x" << s.hy;
    }
  }
}

TEST(SelectiveMedianStop, AStopFromAnotherThreadLeavesEveryPixelFilteredOrUnchanged) {
  const CImg16 input = RandomImage<uint16_t>(700, 600, 4);
  CImg16 filtered = input;
  filtered.SelectiveMedian(4, 4, false, 8, nullptr, nullptr, 0.0f, nullptr);

  std::atomic<int32_t> stop{0};
  CImg16 image = input;
  int32_t status = -1;
  std::thread worker([&] { image.SelectiveMedian(4, 4, false, 8, &stop, &status, 0.0f, nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop.store(1);
  worker.join();
  EXPECT_EQ(status, 0);  // a caller's stop is not a failure
  for (int32_t y = 0; y < 600; ++y)
    for (int32_t x = 0; x < 700; ++x) {
      const uint16_t v = image.m_rows[y][x];
      ASSERT_TRUE(v == input.m_rows[y][x] || v == filtered.m_rows[y][x]) << x << "," << y;
    }

  CImg16 untouched = input;
  untouched.SelectiveMedian(2, 2, false, 8, &stop, &status, 0.02f, nullptr);  // already set: no row runs
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FirstDifference(untouched, input), "");
}

// Bands that wait for the stop cell, as real bands check it before every row.
bool WaitForStop(const std::atomic<int32_t>& stop) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (stop.load() == 0)
    if (std::chrono::steady_clock::now() > limit) return true;
  return false;
}

TEST(RunBandTasks, TheFirstFailingBandIsReportedAndStopsTheOthers) {
  for (bool callerCell : {false, true}) {
    std::atomic<int32_t> stop{0};
    std::atomic<int32_t> stopped{0};
    const int32_t status = RunBandTasks(8, callerCell ? &stop : nullptr, [&](int32_t band, const auto& cell) {
      if (band == 3) return false;  // could not run
      const bool finished = WaitForStop(cell);
      if (!finished) stopped.fetch_add(1);
      return finished;
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(stopped.load(), 7);  // without a caller's cell an internal one stops them
    EXPECT_EQ(stop.load(), callerCell ? 1 : 0);
  }
}

TEST(RunBandTasks, StopsByTheCallerAndExceptionsAreNotBandFailures) {
  std::atomic<int32_t> stop{5};
  EXPECT_EQ(RunBandTasks(8, &stop, [](int32_t, const auto& cell) { return cell.load() == 0; }), 0);
  EXPECT_EQ(stop.load(), 5);

  std::atomic<int32_t> ended{0};
  const int32_t status = RunBandTasks(6, nullptr, [&](int32_t band, const auto&) {
    ended.fetch_add(1);
    if (band == 2 || band == 6) throw std::runtime_error("out of memory");
    return true;
  });
  EXPECT_EQ(status, kMedianRunFailed);
  EXPECT_EQ(ended.load(), 6);  // every band ran and was joined

  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  EXPECT_EQ(RunBandTasks(1, nullptr, [&](int32_t, const auto&) {
              ranOn = std::this_thread::get_id();
              return true;
            }),
            0);
  EXPECT_EQ(ranOn, caller);  // the last band runs on the calling thread
}

}  // namespace
