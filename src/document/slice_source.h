// Where the three displayed slices are cut from, and the sizes of their buffers. The volume in memory
// is used when it is the volume in use and holds rows; otherwise the pages of the bin (memSecond for
// the VOI of viewing mode 3, else memMain, or the bin's own pages).
#pragma once

#include <cstdint>

class CPallaskopDoc;
class MemManager;
class VolumeBuffer;

struct SliceSource {
  const VolumeBuffer* volume = nullptr;  // the 8-bit volume in memory
  MemManager* pages = nullptr;           // or the paged volume
  int32_t rowLength = 0;       // memory: channels x width bytes; pages: pixels per row
  int32_t rows = 0;
  int32_t depth = 0;
  int32_t bytesPerSample = 0;  // memory: 1; pages: 1 or 2
  int32_t channels = 1;        // 3 for a colour volume

  bool IsRam() const { return volume != nullptr; }
  bool IsValid() const { return volume != nullptr || pages != nullptr; }
  int64_t TraBytes() const { return int64_t{rowLength} * rows * bytesPerSample; }
  int64_t CorBytes() const { return int64_t{rowLength} * bytesPerSample * depth; }
  int64_t SagBytes() const { return int64_t{rows} * depth * (channels == 3 ? 3 : bytesPerSample); }
};

// The volume in memory when it is in use and holds rows; an invalid source otherwise.
SliceSource RamSliceSource(const CPallaskopDoc& doc);
// The source of bin `bin`: memory, else its pages (invalid when they are missing).
SliceSource ViewSliceSource(CPallaskopDoc& doc, int32_t bin);
// The rows the COR and SAG images have: the slices loaded (of the VOI in viewing mode 3), at most the
// source's depth.
int32_t LoadedRows(const CPallaskopDoc& doc, const SliceSource& source);
