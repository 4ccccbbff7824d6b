/*
 * Worker threads claim 4 MiB chunks of the volume in order through the shared counter next_, ask
 * the system to map each one in, and mark it in done_, so that readers can test a range with
 * Populated before touching it.
 */
#include "document/volume_prefault.h"

#include <algorithm>
#include <system_error>

#include "platform/memory.h"

VolumePrefault::VolumePrefault(uint8_t* data, size_t bytes, int32_t threads, const std::atomic<int32_t>& interrupt)
    : data_(data),
      bytes_(data ? bytes : 0),
      interrupt_(interrupt),
      done_(std::make_unique<std::atomic<uint8_t>[]>((bytes_ + kChunk - 1) / kChunk)) {
  for (int32_t t = 0; t < threads && bytes_ > 0; ++t) {
    try {
      threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      break;  // the readers take the faults the missing threads leave
    }
  }
}

VolumePrefault::~VolumePrefault() {
  // Set before the joins so that each thread leaves after its current chunk.
  stop_.store(true);
  for (auto& thread : threads_) thread.join();
}

void VolumePrefault::Run() {
  for (size_t at = next_.fetch_add(kChunk); at < bytes_ && !stop_.load() && interrupt_.load() == 0;
       at = next_.fetch_add(kChunk)) {
    platform::PrefaultForWriting(data_ + at, std::min(kChunk, bytes_ - at));
    // The release store pairs with the acquire load in Populated.
    done_[at / kChunk].store(1, std::memory_order_release);
  }
}

bool VolumePrefault::Populated(const void* start, size_t bytes) const noexcept {
  const auto* first = static_cast<const uint8_t*>(start);
  if (bytes == 0 || first < data_ || first >= data_ + bytes_ || bytes > size_t(data_ + bytes_ - first)) return false;
  // These are the chunks of the first and last byte: 2 bytes from offset 4 MiB - 1 span chunks 0
  // and 1.
  const size_t from = size_t(first - data_) / kChunk, to = (size_t(first - data_) + bytes - 1) / kChunk;
  for (size_t chunk = from; chunk <= to; ++chunk)
    if (done_[chunk].load(std::memory_order_acquire) == 0) return false;
  return true;
}
