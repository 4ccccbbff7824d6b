// Threads that map a memory volume, or the pages of a page file in its whole mapping, in ahead of its
// readers, on processors the readers leave idle.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// The system clears a fresh page when it first maps it in, and a reader that writes to it first waits
// for that: a fifth of a gigabyte read's time. The threads take the volume a chunk at a time from its
// start, where the readers begin too, until its end, the interrupt or the end of the job (the
// destructor, which joins them). They only ask the system to map memory in: nothing of the volume's
// contents is read or written. Readers ask Populated before they map a plane in themselves: asking the
// system to map in pages that are there already still walks them and marks each one used (moving it on
// the system's page lists, under a lock that the prefault threads' new pages need too).
class VolumePrefault {
 public:
  static constexpr size_t kChunk = size_t{4} << 20;

  VolumePrefault(uint8_t* data, size_t bytes, int32_t threads, const std::atomic<int32_t>& interrupt);
  ~VolumePrefault();
  VolumePrefault(const VolumePrefault&) = delete;
  VolumePrefault& operator=(const VolumePrefault&) = delete;

  // True when every chunk that holds a byte of [start, start + bytes) has been mapped in (false for
  // memory outside the volume).
  bool Populated(const void* start, size_t bytes) const noexcept;

 private:
  void Run();

  uint8_t* const data_;
  const size_t bytes_;
  const std::atomic<int32_t>& interrupt_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::unique_ptr<std::atomic<uint8_t>[]> done_;  // one mark per chunk
  std::vector<std::thread> threads_;
};
