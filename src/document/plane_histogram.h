// The histogram of a reading job: worker 0 counts the planes it reads (256 bins of the 8-bit value or of
// the high byte of the 16-bit value, black left out of 8-bit data) and keeps their 16-bit value range.
// Counting is dearer than reading a slice into its page, so on a processor that the readers leave idle
// it is done beside worker 0 instead (PlaneHistogram).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// A plane that a reader has filled: `rows` rows of `samples` samples of `sampleBytes` (1 or 2) bytes,
// `stride` bytes apart.
struct FilledPlane {
  const uint8_t* data = nullptr;
  int64_t stride = 0;
  int32_t samples = 0, rows = 0, sampleBytes = 1;
};

// Adds the plane's counts to `histogram` (256 bins) and narrows [smallest, largest] to its 16-bit values.
void CountPlane(const FilledPlane& plane, uint32_t* histogram, uint16_t& smallest, uint16_t& largest) noexcept;

// Threads that count the planes worker 0 posts, in any order, into a histogram and a value range of
// their own; the job adds them to its own after the join (sums and extremes do not depend on the order).
// The planes must stay mapped until the destructor, which counts what was posted and joins.
class PlaneHistogram {
 public:
  // At most `capacity` planes are taken: later posts are refused.
  PlaneHistogram(int32_t threads, size_t capacity);
  ~PlaneHistogram();
  PlaneHistogram(const PlaneHistogram&) = delete;
  PlaneHistogram& operator=(const PlaneHistogram&) = delete;

  // Hands a plane to the threads; false when none runs or it is full: the caller counts it itself.
  // One thread posts.
  bool Post(const FilledPlane& plane) noexcept;
  // Counts what is still posted, joins the threads and adds their counts to `histogram` and their range
  // to [smallest, largest].
  void Finish(uint32_t* histogram, uint16_t& smallest, uint16_t& largest);

 private:
  struct Counts {
    uint32_t bins[256] = {};
    uint16_t smallest = 65535, largest = 0;
  };
  void Run(Counts& counts);
  void Join();

  static constexpr uint64_t kClosed = uint64_t{1} << 63;
  std::vector<FilledPlane> planes_;
  std::atomic<uint64_t> state_{0};  // planes posted, kClosed once nothing more comes
  std::atomic<size_t> next_{0};     // the next plane a thread takes
  std::vector<Counts> counts_;      // one per thread
  std::vector<std::thread> threads_;
};
