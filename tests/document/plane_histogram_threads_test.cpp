#include "document/plane_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// A plane of `rows` rows of `samples` samples with `pad` spare bytes after each row (rows of 16-bit
// samples stay aligned, as pages and volumes keep them), and its histogram
// and 16-bit range counted one sample at a time.
struct TestPlane {
  std::vector<uint8_t> bytes;
  FilledPlane plane;
  std::array<uint32_t, 256> expected{};
  uint16_t smallest = 65535, largest = 0;

  TestPlane(int32_t samples, int32_t rows, int32_t sampleBytes, int32_t pad, uint32_t seed) {
    const int64_t stride = int64_t{samples} * sampleBytes + pad;
    bytes.assign(size_t(stride * rows), 0xEE);  // padding that would land in bin 238 if it were counted
    plane = {bytes.data(), stride, samples, rows, sampleBytes};
    uint32_t state = seed;
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < samples; ++x) {
        state = state * 1664525u + 1013904223u;
        // Runs of equal values, black, and every high byte.
        const uint16_t value = (x / 5) % 7 == 0 ? 0 : uint16_t((x / 3) % 11 == 0 ? 4000 : state >> 16);
        uint8_t* at = bytes.data() + y * stride + int64_t{x} * sampleBytes;
        if (sampleBytes == 2) {
          std::memcpy(at, &value, 2);
          ++expected[value >> 8];
          smallest = std::min(smallest, value);
          largest = std::max(largest, value);
        } else {
          *at = uint8_t(value);
          if (uint8_t(value) != 0) ++expected[uint8_t(value)];  // black is left out of 8-bit data
        }
      }
  }
};

TEST(PlaneHistogramThreads, CountsEveryPlaneOnceWhoeverCountsIt) {
  // Widths around the eight samples taken at once, 8 and 16 bits, with and without row padding.
  std::vector<TestPlane> planes;
  uint32_t seed = 1;
  for (int32_t samples : {1, 7, 8, 9, 15, 16, 17, 1023})
    for (int32_t sampleBytes : {1, 2}) planes.emplace_back(samples, 5, sampleBytes, samples % 3 * sampleBytes, seed++);
  std::array<uint32_t, 256> expected{};
  uint16_t smallest = 65535, largest = 0;
  for (const auto& p : planes) {
    for (int b = 0; b < 256; ++b) expected[size_t(b)] += p.expected[size_t(b)];
    smallest = std::min(smallest, p.smallest);
    largest = std::max(largest, p.largest);
  }

  // No thread: every post is refused and the caller counts. Threads with room for only some of the
  // planes: the rest are refused and counted by the caller.
  for (int32_t threads : {0, 1, 3}) {
    for (size_t capacity : {planes.size(), planes.size() / 2}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, room for " << capacity);
      std::array<uint32_t, 256> histogram{};
      histogram[3] = 5;  // what the job's histogram held before is added to
      uint16_t low = 65535, high = 0;
      size_t posted = 0;
      {
        PlaneHistogram counting(threads, capacity);
        for (const auto& p : planes) {
          if (counting.Post(p.plane)) {
            ++posted;
          } else {
            CountPlane(p.plane, histogram.data(), low, high);
          }
        }
        counting.Finish(histogram.data(), low, high);
      }
      EXPECT_EQ(posted, threads == 0 ? 0 : capacity);
      histogram[3] -= 5;
      EXPECT_EQ(histogram, expected);
      EXPECT_EQ(low, smallest);
      EXPECT_EQ(high, largest);
    }
  }
}

// Finish waits for every plane posted, however far behind the threads are, and a second Finish adds
// nothing again.
TEST(PlaneHistogramThreads, FinishCountsEveryPostedPlaneOnce) {
  const TestPlane p(1024, 64, 2, 0, 7);
  std::array<uint32_t, 256> histogram{};
  uint16_t low = 65535, high = 0;
  PlaneHistogram counting(2, 40);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(counting.Post(p.plane));
  EXPECT_FALSE(counting.Post(p.plane));  // full
  counting.Finish(histogram.data(), low, high);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(histogram[size_t(b)], 40 * p.expected[size_t(b)]) << b;
  EXPECT_EQ(low, p.smallest);
  EXPECT_EQ(high, p.largest);
  const auto counted = histogram;
  EXPECT_FALSE(counting.Post(p.plane));  // ended
  counting.Finish(histogram.data(), low, high);
  EXPECT_EQ(histogram, counted);
}

}  // namespace
