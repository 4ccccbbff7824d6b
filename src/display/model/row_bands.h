// Splitting the rows of a large blend or window look-up into bands that run in parallel. Both compute
// every row on its own, so the bytes do not depend on the number of bands; small images stay on the
// calling thread.
#pragma once

#include <cstdint>
#include <functional>

namespace row_bands {

// Images below this many pixels per band are not split.
inline constexpr int64_t kMinPixelsPerBand = int64_t{1} << 19;
inline constexpr int32_t kMaxBands = 4;

// The number of bands for rows x pixelsPerRow pixels: 1 .. kMaxBands, never more than the rows or the
// processors.
int32_t BandCount(int32_t rows, int64_t pixelsPerRow);

// Runs work(band, first, end) over blocks of rows that bands 0 .. bands - 1 take in turn, band 0 on the
// calling thread, and returns when every band has ended; a band's calls never overlap, so per-band
// buffers need no locks. Rethrows the first exception a band raised.
void ForRowBands(int32_t rows, int32_t bands, const std::function<void(int32_t, int32_t, int32_t)>& work);

}  // namespace row_bands
