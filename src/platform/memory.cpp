/*
 * Provides the Linux memory layer: anonymous mmap blocks, a mutex-guarded cache of at most
 * kMaxKeptBlocks kept blocks, madvise hints, /proc/meminfo parsing, mapped file views, mkostemp
 * temporary files and posix_fallocate. TakeReusableBlock searches the cache before it falls back
 * to AllocateBlock. KeepForReuse returns a block to the cache, evicting the oldest. AllocateBlock
 * empties the cache before it refuses a large request. When kCheckedMemory is set, blocks and
 * read-only views come from the checked_memory functions instead, and a MappedView marks such a
 * heap copy by mappedBytes_ == 0.
 */
#include "platform/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/checked_memory.h"
#include "platform/paths.h"

namespace platform {

namespace {

// Blocks kept for TakeReusableBlock, the most recent last.
struct KeptBlocks {
  struct Block {
    void* data = nullptr;
    size_t bytes = 0;
  };
  std::mutex mutex;
  // Entries 0 to count-1 are valid, oldest first, and bytes is the sum of their sizes.
  Block blocks[kMaxKeptBlocks];
  int count = 0;
  size_t bytes = 0;

  // Removes block i; the caller holds the mutex.
  Block Remove(int i) noexcept {
    const Block block = blocks[i];
    // Shifting keeps the age order, so Remove(0) always evicts the oldest block and the newest
    // stays at count-1.
    for (int k = i + 1; k < count; ++k) blocks[k - 1] = blocks[k];
    --count;
    bytes -= block.bytes;
    return block;
  }
};

// Never destroyed: an image freed during the program's exit may still keep its block.
KeptBlocks& Kept() noexcept {
  // The function-local static is set up once, on the first call, even when several threads make
  // it.
  static KeptBlocks& kept = *new KeptBlocks;
  return kept;
}

bool Fits(size_t bytes) noexcept {
  const PhysicalMemory mem = QueryPhysicalMemory();
  // A total of 0 means /proc/meminfo could not be read, and the request is then let through
  // unchecked.
  return mem.total == 0 || bytes <= mem.available;
}

}  // namespace

void* AllocateBlock(size_t bytes) noexcept {
  // Only requests of 64 MiB or more are checked. A 100 MiB request with 80 MiB available first
  // empties the cache, and is refused unless that released something and MemAvailable then shows
  // room.
  if (bytes == 0) return nullptr;
  // Kept blocks count as used memory; they go before a request is refused.
  if (bytes >= kCheckedAllocationBytes && !Fits(bytes) && (ReleaseKeptBlocks() == 0 || !Fits(bytes))) return nullptr;
  if constexpr (kCheckedMemory) return AllocateCheckedBlock(bytes);
  // Anonymous mappings come zero-filled and page-aligned, as AllocateBlock promises.
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void ReleaseBlock(void* block, size_t bytes) noexcept {
  // A null block or zero size is ignored, so an empty OwnedBlock's destructor does nothing. munmap
  // needs the size the block was allocated with.
  if (!block || !bytes) return;
  if constexpr (kCheckedMemory) ReleaseCheckedBlock(block);
  else ::munmap(block, bytes);
}

void* TakeReusableBlock(size_t bytes) noexcept {
  {
    KeptBlocks& kept = Kept();
    std::lock_guard lock(kept.mutex);
    // Searching from the newest end returns the most recent block of exactly this size; a 4 MiB
    // block never serves a 3 MiB request.
    for (int i = kept.count - 1; i >= 0; --i)
      if (kept.blocks[i].bytes == bytes) return kept.Remove(i).data;
  }
  // This runs after the lock is gone because AllocateBlock may call ReleaseKeptBlocks, which locks
  // the same non-recursive mutex.
  return AllocateBlock(bytes);
}

void KeepForReuse(void* block, size_t bytes) noexcept {
  if (!block || !bytes) return;
  // A 512 KiB block is unmapped at once rather than kept.
  if (bytes < kMinKeptBlockBytes || bytes > kMaxKeptBytes) {
    ReleaseBlock(block, bytes);
    return;
  }
  // The loop below evicts at most every kept entry: once the cache is empty, bytes is at most
  // kMaxKeptBytes. With 200 MiB and 40 MiB kept, keeping 100 MiB evicts the 200 MiB block (the
  // count is full), then stops at 140 MiB.
  KeptBlocks::Block evicted[kMaxKeptBlocks];
  int evictedCount = 0;
  {
    KeptBlocks& kept = Kept();
    std::lock_guard lock(kept.mutex);
    while (kept.count == kMaxKeptBlocks || kept.bytes + bytes > kMaxKeptBytes) evicted[evictedCount++] = kept.Remove(0);
    // The new block goes last, as the newest.
    kept.blocks[kept.count++] = {block, bytes};
    kept.bytes += bytes;
  }
  // Unmapping outside the lock: it flushes other processors' address translations.
  for (int i = 0; i < evictedCount; ++i) ReleaseBlock(evicted[i].data, evicted[i].bytes);
}

size_t ReleaseKeptBlocks() noexcept {
  KeptBlocks::Block released[kMaxKeptBlocks];
  int count = 0;
  {
    KeptBlocks& kept = Kept();
    std::lock_guard lock(kept.mutex);
    while (kept.count > 0) released[count++] = kept.Remove(0);
  }
  // Blocks are unmapped outside the lock, and the sum of their sizes is returned.
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    ReleaseBlock(released[i].data, released[i].bytes);
    bytes += released[i].bytes;
  }
  return bytes;
}

OwnedBlock::OwnedBlock(size_t bytes) noexcept : data_(static_cast<uint8_t*>(AllocateBlock(bytes))) {
  // bytes_ is set only on success, so a refused request leaves both Data() null and Size() 0.
  if (data_) bytes_ = bytes;
}

OwnedBlock::OwnedBlock(OwnedBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

OwnedBlock& OwnedBlock::operator=(OwnedBlock&& other) noexcept {
  // Without the self-check, ReleaseBlock would free the block and then take it back from itself.
  if (this != &other) {
    ReleaseBlock(data_, bytes_);
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

namespace {

// The page-size advice of the system, -1 where it has none.
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
constexpr int kHugePages = MADV_HUGEPAGE, kSmallPages = MADV_NOHUGEPAGE;
#else
// An advice of -1 makes AdvisePages do nothing.
constexpr int kHugePages = -1, kSmallPages = -1;
#endif

void AdvisePages(void* start, size_t bytes, int advice) noexcept {
  // The madvise result is ignored because the advice is only a hint.
  if (start && bytes && advice >= 0) ::madvise(start, bytes, advice);
}

}  // namespace

void PreferHugePages(void* start, size_t bytes) noexcept { AdvisePages(start, bytes, kHugePages); }

void PreferSmallPages(void* start, size_t bytes) noexcept { AdvisePages(start, bytes, kSmallPages); }

void PrefaultForWriting(void* start, size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  if (!start || !bytes) return;
  // The call takes whole pages: those holding the first and the last byte belong to the same mapping.
  const uintptr_t page = AllocationGranularity();
  // With 4096-byte pages, start 0x1010 and 0x2000 bytes give first 0x1000 and end 0x4000: three
  // pages.
  const uintptr_t first = reinterpret_cast<uintptr_t>(start) / page * page;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes + page - 1) / page * page;
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)bytes;
#endif
}

PhysicalMemory QueryPhysicalMemory() noexcept {
  PhysicalMemory mem;
  // The "e" mode flag opens the file close-on-exec (a glibc extension).
  FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return mem;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kb = 0;
    // Values are given in kB; lines of other fields match neither pattern, and a missing field
    // stays 0.
    if (std::sscanf(line, "MemTotal: %llu kB", &kb) == 1) mem.total = kb * 1024;
    else if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) mem.available = kb * 1024;
  }
  std::fclose(f);
  return mem;
}

size_t AllocationGranularity() noexcept {
  static const size_t granularity = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    // The page size falls back to 4096 when sysconf fails.
    return page > 0 ? static_cast<size_t>(page) : size_t{4096};
  }();
  return granularity;
}

MappedView::~MappedView() { Unmap(); }

MappedView::MappedView(MappedView&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)) {}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
  if (this != &other) {
    Unmap();
    base_ = std::exchange(other.base_, nullptr);
    mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    data_ = std::exchange(other.data_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

int MappedView::Map(int fd, int64_t offset, size_t bytes, bool writable) {
  Unmap();
  if (fd < 0 || offset < 0 || bytes == 0) return EINVAL;
  const auto granularity = static_cast<int64_t>(AllocationGranularity());
  // With a granularity of 4096, offset 10000 maps from 8192 with lead 1808; for 100 bytes, 1908
  // are mapped and Data() is base + 1808.
  const int64_t aligned = offset - offset % granularity;
  const auto lead = static_cast<size_t>(offset - aligned);
  // This refuses sizes whose sum with the lead would overflow size_t.
  if (bytes > SIZE_MAX - lead) return EINVAL;
  const size_t total = bytes + lead;
  if (kCheckedMemory && !writable) {
    // A copy on the heap that ends where the view ends, so that a read past it is reported.
    void* copy = nullptr;
    if (const int error = ReadCheckedCopy(fd, offset, bytes, copy)) return error;
    base_ = data_ = copy;
    mappedBytes_ = 0;
    bytes_ = bytes;
    return 0;
  }
  const int prot = writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
  // MAP_SHARED makes writes through a writable view reach the file, where Flush can msync them.
  void* p = ::mmap(nullptr, total, prot, MAP_SHARED, fd, aligned);
  // On failure the view stays empty, since Unmap ran first.
  if (p == MAP_FAILED) return errno;
  base_ = p;
  mappedBytes_ = total;
  data_ = static_cast<char*>(p) + lead;
  bytes_ = bytes;
  return 0;
}

void MappedView::Unmap() noexcept {
  if (base_ && mappedBytes_ == 0) std::free(base_);  // a checked copy
  else if (base_) ::munmap(base_, mappedBytes_);
  base_ = data_ = nullptr;
  mappedBytes_ = bytes_ = 0;
}

int MappedView::Flush() noexcept {
  // A heap copy or an empty view has nothing to write back, so 0 is returned. Otherwise the whole
  // mapping, lead included, is synced.
  if (!base_ || mappedBytes_ == 0) return 0;
  return ::msync(base_, mappedBytes_, MS_SYNC) == 0 ? 0 : errno;
}

int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path, int& error) {
  // An empty folder means DefaultTempFolder. mkostemp rewrites the XXXXXX in place, so the name
  // goes into a mutable NUL-terminated buffer. O_CLOEXEC keeps the descriptor out of child
  // processes.
  std::string templ = JoinPath(folder.empty() ? DefaultTempFolder() : folder, prefix + "XXXXXX");
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    path.clear();
    return -1;
  }
  error = 0;
  path.assign(buffer.data());
  return fd;
}

int Preallocate(int fd, int64_t bytes) noexcept {
  if (fd < 0 || bytes < 0) return EINVAL;
  // posix_fallocate takes only lengths above zero, so 0 succeeds here without calling it.
  if (bytes == 0) return 0;
  // posix_fallocate returns the error instead of setting errno.
  return ::posix_fallocate(fd, 0, bytes);
}

}  // namespace platform
