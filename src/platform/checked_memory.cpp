/*
 * Takes sanitizer-watched memory from the heap. A page-aligned block is cut from a calloc
 * allocation one page larger and poisoned around. It is recorded in a locked map so that release
 * frees the real pointer. File reads go into a malloc'ed copy whose tail past the file's last page
 * is poisoned.
 */
#include "platform/checked_memory.h"

#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/memory.h"

namespace platform {

namespace {

// The heap allocation behind each aligned block.
struct CheckedBlocks {
  std::mutex mutex;
  std::map<void*, void*> raw;
};

CheckedBlocks& Blocks() {
  static CheckedBlocks blocks;
  return blocks;
}

}  // namespace

void* AllocateCheckedBlock(size_t bytes) noexcept {
  const size_t page = AllocationGranularity();
  if (bytes > SIZE_MAX - page) return nullptr;
  // calloc leaves fresh large allocations untouched (they are zero already), as mmap would.
  auto* raw = static_cast<uint8_t*>(std::calloc(1, bytes + page));
  if (!raw) return nullptr;
  const auto address = reinterpret_cast<uintptr_t>(raw);
  // This rounds up to a page boundary: with a 4096-byte page and an address 16 past one, the block
  // starts 4080 bytes in, leaving 16 bytes after it.
  uint8_t* block = raw + (page - address % page) % page;
  try {
    CheckedBlocks& blocks = Blocks();
    const std::lock_guard<std::mutex> lock(blocks.mutex);
    blocks.raw.emplace(block, raw);
  } catch (...) {
    std::free(raw);
    return nullptr;
  }
  ASAN_POISON_MEMORY_REGION(raw, static_cast<size_t>(block - raw));
  ASAN_POISON_MEMORY_REGION(block + bytes, static_cast<size_t>(raw + bytes + page - (block + bytes)));
  return block;
}

void ReleaseCheckedBlock(void* block) noexcept {
  void* raw = nullptr;
  {
    CheckedBlocks& blocks = Blocks();
    const std::lock_guard<std::mutex> lock(blocks.mutex);
    // Every registered block is non-null, so a null pointer aborts as well.
    const auto found = blocks.raw.find(block);
    if (found == blocks.raw.end()) std::abort();  // not a block of ours: as fatal as a bad munmap
    raw = found->second;
    blocks.raw.erase(found);
  }
  std::free(raw);
}

int ReadCheckedCopy(int fd, int64_t offset, size_t bytes, void*& copy) noexcept {
  copy = nullptr;
  auto* data = static_cast<uint8_t*>(std::malloc(bytes));
  if (!data) return ENOMEM;
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd, data + done, bytes - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      std::free(data);
      return error;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  std::memset(data + done, 0, bytes - done);
  // A mapping faults past the page that holds the file's end.
  const size_t page = AllocationGranularity();
  // The copy is readable to the end of the page holding the file's last byte: with a 4096 page,
  // offset 5000 (904 into its page) and 100 bytes read, 3192 bytes stay readable.
  const size_t readable = std::min(bytes, (static_cast<size_t>(offset) % page + done + page - 1) / page * page -
                                              static_cast<size_t>(offset) % page);
  ASAN_POISON_MEMORY_REGION(data + readable, bytes - readable);
  copy = data;
  return 0;
}

}  // namespace platform
