/*
 * Fills the pieces from a file offset with repeated preadv calls, trimming each piece as bytes
 * arrive, so a partial read resumes at the first unfilled byte.
 */
#include "formats/scattered_read.h"

#include <algorithm>
#include <cerrno>
#include <climits>

int64_t ReadScatteredAt(platform::File& file, std::vector<iovec>& pieces, int64_t offset) {
  int64_t total = 0;
  size_t first = 0;
  while (first < pieces.size()) {
    // preadv accepts at most IOV_MAX pieces per call, so longer lists are read in batches.
    const int count = int(std::min<size_t>(pieces.size() - first, IOV_MAX));
    const ssize_t n = ::preadv(file.Descriptor(), pieces.data() + first, count, offset + total);
    if (n < 0) {
      // An interrupted call is retried with the same pieces and offset.
      if (errno == EINTR) continue;
      throw platform::FileException{platform::CauseFromErrno(errno), errno, file.Path()};
    }
    // Zero bytes means end of file, and the remaining pieces keep their unfilled lengths.
    if (n == 0) break;
    total += n;
    for (size_t left = size_t(n); left > 0;) {  // step over what arrived; the last piece may be cut
      iovec& piece = pieces[first];
      const size_t used = std::min(left, piece.iov_len);
      piece.iov_base = static_cast<uint8_t*>(piece.iov_base) + used;
      piece.iov_len -= used;
      left -= used;
      if (piece.iov_len == 0) ++first;
    }
    while (first < pieces.size() && pieces[first].iov_len == 0) ++first;
  }
  return total;
}
