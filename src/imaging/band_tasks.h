// The fork-join runs of the band workers: the selective median's column bands on the platform's task
// group, and the row pieces of the smoothing filters and the rotation on the shared band workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// The columns [first, end) of band k (1 .. bands) of an image `width` wide: the processed columns (all,
// or hx .. width - hx - 1 when interior-only) cut into pieces of their count divided by the band count,
// rounded up. The last band that starts inside takes what is left; bands after it are empty.
struct BandColumns {
  int32_t first = 0;
  int32_t end = 0;
};
BandColumns ColumnsOfBand(int32_t width, int32_t hx, bool interiorOnly, int32_t bands, int32_t band);

// Runs band(1) .. band(bands): bands 1 .. bands - 1 on one task group, the last on the calling thread,
// and returns when all have ended. band(k, stop) returns false when it failed, or when it saw `stop`
// set before one of its rows. A band that fails while the stop cell still reads 0 sets the cell to 1
// (so the others stop at their next row) and is reported; without a caller's cell an internal one
// serves. Returns 0, the number of the band that failed first, or kMedianRunFailed when an exception
// ended the run.
int32_t RunBandTasks(int32_t bands, std::atomic<int32_t>* stop,
                     const std::function<bool(int32_t band, const std::atomic<int32_t>& stop)>& band);

// Runs body(0) on the calling thread and lets the band workers join with body(1) .. body(workers - 1)
// while that call runs; returns when every call made has returned, false when one threw. For work that
// the calls take from a shared counter: the band workers are threads started once per process
// (platform::WorkerPool, one per usable processor besides the caller), and a worker that the system
// does not run in time skips the call instead of holding it up. Starting a thread per band and joining
// it cost milliseconds per call on a virtual machine whose other processors were busy, more than the
// whole filter. A call made while another thread's call runs on the workers starts threads of its own.
bool RunSharedBands(int32_t workers, const std::function<void(int32_t worker)>& body);

// The band count for a whole-image operation on `pixels` pixels: one per processor, but only as many
// as keep at least kMinPixelsPerBand pixels each, since starting a worker costs about as much as
// filtering that many pixels.
inline constexpr int64_t kMinPixelsPerBand = int64_t{1} << 17;
int32_t BandsForPixels(int64_t pixels);
