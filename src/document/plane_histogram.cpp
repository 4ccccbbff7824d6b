#include "document/plane_histogram.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

namespace {

// The counts go to eight tables in turn and are summed at the end: neighbouring samples of a scan are
// often equal, and with one table every increment would wait for the store of the previous one. Eight
// bytes of samples are loaded at once and their bins taken apart with shifts: a load per sample took a
// third longer.
class BinCounts {
 public:
  // The high bytes of 16-bit samples.
  void CountHighBytes(const uint16_t* samples, size_t n) noexcept {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, samples + i, 8);
        std::memcpy(&b, samples + i + 4, 8);
        ++tables_[0][(a >> 8) & 255];
        ++tables_[1][(a >> 24) & 255];
        ++tables_[2][(a >> 40) & 255];
        ++tables_[3][a >> 56];
        ++tables_[4][(b >> 8) & 255];
        ++tables_[5][(b >> 24) & 255];
        ++tables_[6][(b >> 40) & 255];
        ++tables_[7][b >> 56];
      }
    }
    for (; i < n; ++i) ++tables_[0][samples[i] >> 8];
  }
  void CountBytes(const uint8_t* samples, size_t n) noexcept {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t a;
      std::memcpy(&a, samples + i, 8);
      for (int k = 0; k < 8; ++k) ++tables_[k][(a >> (8 * k)) & 255];
    }
    for (; i < n; ++i) ++tables_[0][samples[i]];
  }
  // Adds the counts of bins first..255 to `histogram`.
  void AddTo(uint32_t* histogram, int first) const noexcept {
    for (int b = first; b < 256; ++b) {
      uint32_t sum = 0;
      for (const auto& table : tables_) sum += table[b];
      histogram[b] += sum;
    }
  }

 private:
  uint32_t tables_[8][256] = {};
};

}  // namespace

void CountPlane(const FilledPlane& plane, uint32_t* histogram, uint16_t& smallest, uint16_t& largest) noexcept {
  BinCounts counts;
  const size_t n = size_t(std::max(plane.samples, 0));
  uint16_t low = smallest, high = largest;
  for (int32_t y = 0; y < plane.rows; ++y) {
    const uint8_t* row = plane.data + y * plane.stride;
    if (plane.sampleBytes == 2) {
      const auto* samples = reinterpret_cast<const uint16_t*>(row);
      counts.CountHighBytes(samples, n);
      for (size_t x = 0; x < n; ++x) {
        low = std::min(low, samples[x]);
        high = std::max(high, samples[x]);
      }
    } else {
      counts.CountBytes(row, n);
    }
  }
  // Black is not counted in 8-bit data: it is mostly the outside of the reconstructed circle.
  counts.AddTo(histogram, plane.sampleBytes == 2 ? 0 : 1);
  smallest = low;
  largest = high;
}

PlaneHistogram::PlaneHistogram(int32_t threads, size_t capacity) : planes_(capacity) {
  counts_.reserve(size_t(std::max(threads, 0)));
  for (int32_t t = 0; t < threads && capacity > 0; ++t) {
    counts_.emplace_back();
    try {
      threads_.emplace_back([this, &counts = counts_.back()] { Run(counts); });
    } catch (const std::system_error&) {
      counts_.pop_back();
      break;  // worker 0 counts what the missing threads would have
    }
  }
}

PlaneHistogram::~PlaneHistogram() { Join(); }

bool PlaneHistogram::Post(const FilledPlane& plane) noexcept {
  const uint64_t posted = state_.load(std::memory_order_relaxed);
  if (threads_.empty() || (posted & kClosed) || posted >= planes_.size()) return false;
  planes_[size_t(posted)] = plane;
  state_.fetch_add(1, std::memory_order_release);
  state_.notify_all();
  return true;
}

void PlaneHistogram::Run(Counts& counts) {
  for (size_t i = next_.fetch_add(1);; i = next_.fetch_add(1)) {
    for (uint64_t state = state_.load(std::memory_order_acquire); (state & ~kClosed) <= i;
         state = state_.load(std::memory_order_acquire)) {
      if (state & kClosed) return;
      state_.wait(state, std::memory_order_acquire);
    }
    CountPlane(planes_[i], counts.bins, counts.smallest, counts.largest);
  }
}

void PlaneHistogram::Join() {
  state_.fetch_or(kClosed, std::memory_order_release);
  state_.notify_all();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

void PlaneHistogram::Finish(uint32_t* histogram, uint16_t& smallest, uint16_t& largest) {
  Join();
  for (const Counts& counts : counts_) {
    for (int b = 0; b < 256; ++b) histogram[b] += counts.bins[b];
    smallest = std::min(smallest, counts.smallest);
    largest = std::max(largest, counts.largest);
  }
  counts_.clear();
}
