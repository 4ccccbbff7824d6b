// Memory from the operating system: big pixel blocks by mmap, the physical-memory status, mapped views
// of files at 64-bit offsets, temporary files and preallocation.
//
// Linux over-commits: an allocation that "succeeds" can still kill the process when it is touched.
// AllocateBlock therefore compares large requests with MemAvailable first, so that the callers'
// "not enough memory" paths really run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Requests of at least this size are checked against MemAvailable before they are mapped.
inline constexpr size_t kCheckedAllocationBytes = size_t{64} << 20;

// A zero-filled, page-aligned read/write block, or nullptr (also for 0 bytes). Release with the same size.
void* AllocateBlock(size_t bytes) noexcept;
void ReleaseBlock(void* block, size_t bytes) noexcept;

// Large blocks kept for reuse. A caller that writes every byte of a block, and needs blocks of one size
// again and again (an image operation that builds its result beside the image and then swaps the two),
// takes back a block it kept instead of fresh pages: fresh pages cost a fault and a clearing each, and a
// virtual machine whose host takes freed memory back (free page reporting) supplies them slowly.
// At most kMaxKeptBlocks blocks of kMinKeptBlockBytes .. kMaxKeptBytes, kMaxKeptBytes together, are
// kept (the oldest go first); AllocateBlock releases them all before it refuses a request.
inline constexpr size_t kMinKeptBlockBytes = size_t{1} << 20;
inline constexpr size_t kMaxKeptBytes = size_t{256} << 20;
inline constexpr int kMaxKeptBlocks = 2;

// A page-aligned block of `bytes` whose contents are unspecified: the most recently kept block of
// exactly this size, or else a fresh AllocateBlock block. nullptr when refused. Release it with
// ReleaseBlock or KeepForReuse.
void* TakeReusableBlock(size_t bytes) noexcept;
// Keeps an AllocateBlock or TakeReusableBlock block for TakeReusableBlock, or releases it when it is
// outside the sizes kept.
void KeepForReuse(void* block, size_t bytes) noexcept;
// Releases every kept block; returns the bytes released.
size_t ReleaseKeptBlocks() noexcept;

// An AllocateBlock block that releases itself; empty (Data() null, Size() 0) when refused or moved from.
class OwnedBlock {
 public:
  OwnedBlock() = default;
  explicit OwnedBlock(size_t bytes) noexcept;
  ~OwnedBlock() { ReleaseBlock(data_, bytes_); }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  OwnedBlock(OwnedBlock&& other) noexcept;
  OwnedBlock& operator=(OwnedBlock&& other) noexcept;

  uint8_t* Data() const noexcept { return data_; }
  size_t Size() const noexcept { return bytes_; }
  explicit operator bool() const noexcept { return data_ != nullptr; }

 private:
  uint8_t* data_ = nullptr;
  size_t bytes_ = 0;
};

// Asks the system to back `bytes` from `start` (a block or a shared file mapping) with huge pages where
// it can. Cuts across a volume touch a few bytes in each of very many pages; on huge pages those touches
// cost far fewer address translations, and a page's first touch maps 2 MiB at once. Only a hint: where
// the system keeps to small pages nothing changes.
void PreferHugePages(void* start, size_t bytes) noexcept;
// Asks the system to keep `bytes` from `start` on small pages (undoing PreferHugePages). Huge pages come
// only from free 2 MiB blocks, and in a virtual machine whose host takes such blocks back (free page
// reporting) the first touch of each waits for the host to supply it again: seconds for half a
// gigabyte on a busy host, where small pages mostly come from memory the system still holds.
void PreferSmallPages(void* start, size_t bytes) noexcept;

// Maps the pages under `bytes` from `start` (inside a block or a writable mapping) in for writing, in
// one call: the first write to each page would otherwise stop for a fault of its own, and the system
// clears a fresh page when it maps it in. Only a hint: kernels without the call leave the pages to
// their faults.
void PrefaultForWriting(void* start, size_t bytes) noexcept;

struct PhysicalMemory {
  uint64_t total = 0;      // MemTotal
  uint64_t available = 0;  // MemAvailable
};
// Reads /proc/meminfo; zeros when it cannot be read.
PhysicalMemory QueryPhysicalMemory() noexcept;

// The granularity of mapped-view offsets (the system page size).
size_t AllocationGranularity() noexcept;

// A mapped view of part of a file. The offset need not be aligned: the view maps from the aligned
// offset below it and Data() points at the requested byte.
class MappedView {
 public:
  MappedView() = default;
  ~MappedView();
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  MappedView(MappedView&& other) noexcept;
  MappedView& operator=(MappedView&& other) noexcept;

  // Maps `bytes` bytes at `offset` of the open descriptor `fd`; returns 0 or the errno.
  int Map(int fd, int64_t offset, size_t bytes, bool writable);
  void Unmap() noexcept;
  bool IsMapped() const noexcept { return base_ != nullptr; }
  void* Data() const noexcept { return data_; }
  size_t Size() const noexcept { return bytes_; }
  // Writes dirty pages of a writable view back to the file; returns 0 or the errno.
  int Flush() noexcept;

 private:
  void* base_ = nullptr;
  size_t mappedBytes_ = 0;
  void* data_ = nullptr;
  size_t bytes_ = 0;
};

// Creates and opens a new file "<folder>/<prefix>XXXXXX" (mkstemp). Returns the descriptor or -1 with
// `error` set; `path` receives the name.
int CreateTempFile(const std::string& folder, const std::string& prefix, std::string& path, int& error);

// Reserves `bytes` of disk space for `fd` so that later writes through a mapping cannot fail with SIGBUS;
// returns 0 or the errno (ENOSPC on a full disk).
int Preallocate(int fd, int64_t bytes) noexcept;

}  // namespace platform
