// One positioned read into many pieces of memory (preadv), for rows that lie one after another in a file
// but not in memory: reversed into bottom-up buffers, or spread over wider rows.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <vector>

#include "platform/file.h"

// Reads the file from `offset` on into the pieces in turn; returns the bytes read, fewer than the pieces
// hold only at the end of the file. The pieces are used up: afterwards they describe what the file did
// not fill (length 0 for complete pieces). Throws platform::FileException when the read fails.
int64_t ReadScatteredAt(platform::File& file, std::vector<iovec>& pieces, int64_t offset);
