// Memory that AddressSanitizer can watch. Blocks from mmap and read-only mappings of files lie outside
// its heap, so a read or write past their end goes unseen (or lands in the next page without a fault).
// Sanitizer builds therefore take both from the heap, with everything around the requested bytes
// poisoned; a reader that runs past a pixel block or past the end of a mapped file is reported where
// it does so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

#if defined(__SANITIZE_ADDRESS__)
#define PALLASKOP_CHECKED_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PALLASKOP_CHECKED_MEMORY 1
#endif
#endif
#ifndef PALLASKOP_CHECKED_MEMORY
#define PALLASKOP_CHECKED_MEMORY 0
#endif

inline constexpr bool kCheckedMemory = PALLASKOP_CHECKED_MEMORY != 0;

// A zero-filled, page-aligned heap block of exactly `bytes` usable bytes, or nullptr.
void* AllocateCheckedBlock(size_t bytes) noexcept;
void ReleaseCheckedBlock(void* block) noexcept;

// A malloc'ed copy of `bytes` of the file at `offset`; bytes past the file's end are poisoned, as a
// mapping would fault there. Returns 0 or the errno. Release with std::free.
int ReadCheckedCopy(int fd, int64_t offset, size_t bytes, void*& copy) noexcept;

}  // namespace platform
