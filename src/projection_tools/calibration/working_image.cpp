/*
 * Makes the 8-bit image the ball search measures from the shown display. Ordinary scans are
 * inverted so that dark balls become nonzero. Micro-XRF displays are copied, smoothed and cut
 * below a fraction of their maximum.
 */
#include "projection_tools/calibration/working_image.h"

#include <algorithm>
#include <cstring>

bool BuildWorkingImage(const DisplayRows& d, bool microXrf, CImg8& out) {
  if (!d.pixels || d.width <= 0 || d.height <= 0 || d.stride < d.width) return false;
  // The output is reallocated only when the size changes.
  if (out.IsEmpty() || out.m_width != d.width || out.m_height != d.height) out = CImg8(d.width, d.height, 1);
  if (out.IsEmpty()) return false;
  for (int32_t y = 0; y < d.height; ++y) {
    const uint8_t* in = d.pixels + size_t(y) * size_t(d.stride);
    uint8_t* row = out.Row(y);
    if (microXrf)
      std::memcpy(row, in, size_t(d.width));
    else
      for (int32_t x = 0; x < d.width; ++x) row[x] = uint8_t(255 - in[x]);
  }
  if (!microXrf) return true;
  bool ok = true;
  out.BoxCarFilter(10, false, false, nullptr, &ok);
  if (!ok) return false;
  uint8_t most = 0;
  for (int32_t y = 0; y < d.height; ++y) {
    const uint8_t* row = out.Row(y);
    most = std::max(most, *std::max_element(row, row + d.width));
  }
  // Pixels at or below a twentieth of the smoothed maximum become 0; for example, a maximum of 200
  // cuts at 10.
  const double cut = most / 20.0;
  for (int32_t y = 0; y < d.height; ++y) {
    uint8_t* row = out.Row(y);
    for (int32_t x = 0; x < d.width; ++x)
      if (!(row[x] > cut)) row[x] = 0;
  }
  return true;
}
