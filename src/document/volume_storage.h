// Where the document keeps the pages of a time bin, and the words of its reader and extraction
// workers.
#pragma once

#include <cstdint>

class CPallaskopDoc;
class MemManager;

// The pages of `bin`: in viewing mode 3 memSecond for bin 0, else the entry bin - 1 of pMemBins2; in
// the other modes memMain for bin 0, else the entry bin - 1 of pMemBins. Without the array, the pages
// of bin 0; null when the array lacks the entry.
MemManager* BinPages(CPallaskopDoc& doc, int32_t bin);

// Marks the slice `offset` slices after the job's first as read (JobSliceRead, one mark per Z step).
void MarkSliceRead(CPallaskopDoc& doc, int64_t offset, int32_t zStep);

// WorkerProgress words: state in the high 16 bits, slices done in the low 16 bits.
inline constexpr int32_t kWorkerRunning = 100;
inline constexpr int32_t kWorkerDone = 92;
inline constexpr int32_t kWorkerStopped = 91;
inline constexpr int32_t ProgressWord(int32_t state, int32_t done) {
  return int32_t((uint32_t(state) << 16) | (uint32_t(done) & 0xFFFFu));
}
inline constexpr int32_t ProgressState(int32_t word) { return int32_t(uint32_t(word) >> 16); }
