// Where the document keeps the pages of a time bin, and the marks of its reading jobs.
#pragma once

#include <cstdint>

#include "document/worker_jobs.h"

class CPallaskopDoc;
class MemManager;

// The pages of `bin`: in viewing mode 3 memSecond for bin 0, else the entry bin - 1 of pMemBins2; in
// the other modes memMain for bin 0, else the entry bin - 1 of pMemBins. Without the array, the pages
// of bin 0; null when the array lacks the entry.
MemManager* BinPages(CPallaskopDoc& doc, int32_t bin);

// Marks the slice `offset` slices after the job's first as read (JobSliceRead, one mark per Z step).
void MarkSliceRead(CPallaskopDoc& doc, int64_t offset, int32_t zStep);

// The workers' progress words are those of worker_jobs.h.
