/*
 * Stateless helpers that each run once over a caller's pixel buffer and keep no state between
 * calls. The 16-bit windowing, float scaling and float extremes read or rewrite samples one by
 * one. The re-striding and flipping helpers move whole rows or pixels in place. RgbToGray reduces
 * a single pixel.
 */
#include "formats/pixel_buffers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/float_convert.h"

void WindowImage(CImgS16& image, uint16_t top, int16_t low, int16_t high) {
  if (image.IsEmpty()) return;
  // Bounds are widened to 32 bits so that hi - lo cannot overflow int16_t.
  int32_t lo = low, hi = high;
  if (low == high) {
    lo = std::numeric_limits<int16_t>::min();
    hi = std::numeric_limits<int16_t>::max();
  }
  // The products below use 64 bits, so (v - lo) x N cannot overflow. Example: low 100, high 300,
  // top 1000 and v 200 give (200 - 100) x 1000 / 200 = 500.
  const int64_t n = static_cast<int16_t>(top);
  for (int32_t y = 0; y < image.m_height; ++y) {
    int16_t* row = image.m_rows[y];
    for (int32_t x = 0; x < image.m_width; ++x) {
      const int32_t v = row[x];
      int64_t out;
      if (v <= lo) out = 0;
      else if (v >= hi) out = n;
      else out = (int64_t{v} - lo) * n / (int64_t{hi} - lo);
      row[x] = static_cast<int16_t>(out);
    }
  }
}

void WindowImage(CImgU16& image, uint16_t top, uint16_t low, uint16_t high) {
  if (image.IsEmpty()) return;
  uint32_t lo = low, hi = high;
  if (low == high) {
    lo = 0;
    hi = 65535;
  }
  // Same mapping as the signed twin, but N keeps its unsigned value, so top 65535 reaches 65535.
  const uint64_t n = top;
  for (int32_t y = 0; y < image.m_height; ++y) {
    uint16_t* row = image.m_rows[y];
    for (int32_t x = 0; x < image.m_width; ++x) {
      const uint32_t v = row[x];
      uint64_t out;
      if (v <= lo) out = 0;
      else if (v >= hi) out = n;
      else out = (uint64_t{v} - lo) * n / (uint64_t{hi} - lo);
      row[x] = static_cast<uint16_t>(out);
    }
  }
}

int RepackRows(uint8_t* buffer, size_t rowCount, size_t wideStride, size_t narrowStride, bool widen) {
  if (buffer == nullptr || rowCount == 0 || narrowStride > wideStride) return 0;
  // The buffer's extent rowCount x wideStride must fit in size_t; otherwise nothing is moved and 0
  // comes back.
  if (wideStride != 0 && rowCount > SIZE_MAX / wideStride) return 0;
  if (widen) {
    // From the last row up: a row moves only to where no earlier row still lies.
    for (size_t i = rowCount; i-- > 0;) {
      // Row i's narrow source starts at or before its wide destination and after every lower row's
      // destination, so moving from the top index down never overwrites an unmoved row. Example:
      // narrow 5, wide 8 moves row 2 from 10 to 16 and row 1 from 5 to 8, and row 0 stays.
      std::memmove(buffer + i * wideStride, buffer + i * narrowStride, narrowStride);
      std::memset(buffer + i * wideStride + narrowStride, 0, wideStride - narrowStride);
    }
    return 1;
  }
  // Narrowing walks forward: row 0 is already in place, and each row's narrow destination lies at
  // or before its wide source.
  for (size_t i = 1; i < rowCount; ++i) std::memmove(buffer + i * narrowStride, buffer + i * wideStride, narrowStride);
  std::memset(buffer + rowCount * narrowStride, 0, rowCount * (wideStride - narrowStride));
  return 1;
}

int ScaleFloatToUShort(const float* source, uint16_t* destination, int32_t width, int32_t height, float high,
                       float low, float* sum) {
  const float diff = high - low;
  // The negated test also rejects a NaN window, and it runs before *sum is touched.
  if (!(diff >= 1e-6f)) return 2;
  const float scale = 65535.0f / diff;
  if (sum) *sum = 0.0f;
  // Null buffers or an empty size still succeed, with the sum zeroed and nothing written.
  if (!source || !destination || width <= 0 || height <= 0) return 0;
  const size_t count = size_t(width) * size_t(height);
  for (size_t i = 0; i < count; ++i) {
    const float v = source[i];
    if (std::isnan(v)) {
      destination[i] = 0;
      continue;
    }
    if (sum) *sum += v;
    if (v <= low) destination[i] = 0;
    else if (v >= high) destination[i] = 65535;
    else destination[i] = platform::FloatToInt<uint16_t>((v - low) * scale + 0.5f);
  }
  return 0;
}

int FindFloatMinMax(const float* source, int32_t width, int32_t height, float* maximum, float* minimum,
                    int32_t* maxColumn, int32_t* maxRow) {
  if (!source || !maximum || !minimum || width <= 0 || height <= 0) return 2;
  bool found = false;
  float hi = 0.0f, lo = 0.0f;
  int32_t hiColumn = 0, hiRow = 0;
  for (int32_t y = 0; y < height; ++y) {
    const float* row = source + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) {
      const float v = row[x];
      if (std::isnan(v)) continue;
      // The first non-NaN sample seeds both extremes and the maximum's position.
      if (!found) {
        hi = lo = v;
        hiColumn = x;
        hiRow = y;
        found = true;
        continue;
      }
      // A strict comparison keeps the earliest maximum in row-major order.
      if (v > hi) {
        hi = v;
        hiColumn = x;
        hiRow = y;
      }
      if (v < lo) lo = v;
    }
  }
  if (!found) return 2;
  *maximum = hi;
  *minimum = lo;
  if (maxColumn) *maxColumn = hiColumn;
  if (maxRow) *maxRow = hiRow;
  return 0;
}

void FlipImage(uint8_t* buffer, bool mirror, bool flip, int32_t bytesPerPixel, int32_t width, int32_t height,
               size_t stride) {
  if (!buffer || width <= 0 || height <= 0 || bytesPerPixel <= 0 || stride == 0) return;
  std::vector<uint8_t> scratch;
  try {
    // Without room for one scratch row, the buffer is left untouched.
    scratch.resize(stride);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (flip) {
    // Swaps row i with row height - 1 - i; for an odd height the middle row stays.
    for (int32_t i = 0; i < height / 2; ++i) {
      uint8_t* a = buffer + size_t(i) * stride;
      uint8_t* b = buffer + size_t(height - 1 - i) * stride;
      std::memcpy(scratch.data(), a, stride);
      std::memcpy(a, b, stride);
      std::memcpy(b, scratch.data(), stride);
    }
  }
  if (mirror) {
    const size_t pixel = size_t(bytesPerPixel);
    // Rows too narrow for width pixels skip only the mirror; a flip already done stays.
    if (size_t(width) * pixel > stride) return;
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = buffer + size_t(y) * stride;
      // The whole row is copied first, because reversing pixels in place would read pixels already
      // overwritten. Bytes past width pixels keep their value.
      std::memcpy(scratch.data(), row, stride);
      for (int32_t j = 0; j < width; ++j)
        std::memcpy(row + size_t(j) * pixel, scratch.data() + size_t(width - 1 - j) * pixel, pixel);
    }
  }
}

uint8_t RgbToGray(const uint8_t* pixel, int16_t mode) {
  const unsigned b = pixel[0], g = pixel[1], r = pixel[2];
  switch (mode) {
    case 1: return static_cast<uint8_t>(r);
    case 2: return static_cast<uint8_t>(g);
    case 3: return static_cast<uint8_t>(b);
    // The weights sum to 10000, and in case 5 to 1000, so the result never exceeds 255. Example:
    // pure red 255 gives 2125 x 255 / 10000 = 54 in case 4 and 76 in case 5.
    case 4: return static_cast<uint8_t>((7154 * g + 2125 * r + 721 * b) / 10000);
    case 5: return static_cast<uint8_t>((587 * g + 299 * r + 114 * b) / 1000);
    default: return 0;
  }
}
