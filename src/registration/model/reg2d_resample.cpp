// The common pixel grid of a 2D registration and the resampling of both images onto it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "registration/model/reg2d_session.h"

namespace reg2d {

namespace {

// Rounds a sample into the pixel type: values a negative fraction extrapolated beyond the type's range
// are clamped before the conversion.
template <class P>
P ToPixel(double v) {
  // The type's maximum: 255 for uint8_t, 65535 for uint16_t.
  const double top = double(std::numeric_limits<P>::max());
  // Adding 0.5 and truncating rounds to nearest; e.g. 254.6 gives 255, -0.3 gives 0, and 70000 for
  // uint16_t is clamped to 65535.
  return P(std::clamp(v + 0.5, 0.0, top));
}

// Maps each destination pixel to a source position. Rows or columns that land outside the source
// are skipped, so the caller's zero fill shows there.
template <class P>
int Resample(const P* source, P* destination, const GridDescriptor& from, const GridDescriptor& to) {
  const int32_t channels = to.channels;
  // Strides are counted in elements of P; e.g. 1024 row bytes of uint16_t are 512 elements.
  const size_t srcStride = size_t(from.rowBytes) / sizeof(P);
  const size_t dstStride = size_t(to.rowBytes) / sizeof(P);
  // kx is source pixels per destination pixel; e.g. a 0.5 mm grid over a 1.0 mm source gives 0.5.
  const float kx = to.pixelSizeX / from.pixelSizeX;
  const float ky = to.pixelSizeY / from.pixelSizeY;
  // Destination column j maps through both centres to from.centreX + (j - to.centreX) * kx; e.g.
  // source centre 100, destination centre 200 and kx 0.5 give x0 = 0.
  const float x0 = from.centreX + (0 - to.centreX) * kx;
  float y = from.centreY + (0 - to.centreY) * ky;
  for (int32_t i = 0; i < to.height; ++i, y += ky) {
    const int32_t m = int32_t(y);  // toward zero: a row between -1 and 0 extrapolates from row 0
    if (m < 0 || m > from.height - 1) continue;
    const double fy = double(y) - m;
    P* out = destination + size_t(i) * dstStride;
    const P* row = source + size_t(m) * srcStride;
    float x = x0;
    // The last source row has no row below it to blend with, so it takes the nearest neighbour
    // along x.
    if (m == from.height - 1) {
      // The last row: nearest neighbour.
      for (int32_t j = 0; j < to.width; ++j, x += kx) {
        // Adding 0.5 and truncating rounds x to the nearest column for x >= -0.5.
        const int32_t t = int32_t(x + 0.5f);
        if (t < 0 || t > from.width - 1) continue;
        for (int32_t c = 0; c < channels; ++c) out[j * channels + c] = row[t * channels + c];
      }
      continue;
    }
    // The row below m exists because m is less than from.height - 1 on this path.
    const P* next = row + srcStride;
    for (int32_t j = 0; j < to.width; ++j, x += kx) {
      const int32_t t = int32_t(x);
      if (t < 0 || t > from.width - 1) continue;
      // The last column has no right neighbour, so it is copied from row without blending in y.
      if (t == from.width - 1) {
        for (int32_t c = 0; c < channels; ++c) out[j * channels + c] = row[t * channels + c];
        continue;
      }
      const double fx = double(x) - t;
      for (int32_t c = 0; c < channels; ++c) {
        // a and b index the same channel of pixels t and t + 1 in interleaved order; e.g. 3
        // channels, t 4 and c 1 give a 13 and b 16.
        const size_t a = size_t(t * channels + c), b = a + size_t(channels);
        // The four weights sum to 1; e.g. fx 0.25 and fy 0.5 weigh row[a] 0.375, row[b] 0.125,
        // next[a] 0.375 and next[b] 0.125.
        const double v = (1 - fx) * (1 - fy) * row[a] + fx * (1 - fy) * row[b] + (1 - fx) * fy * next[a] +
                         fx * fy * next[b];
        out[j * channels + c] = ToPixel<P>(v);
      }
    }
  }
  return 1;
}

// The tolerance is 0.1 % of the smaller magnitude; two zeros compare equal.
bool Near(float a, float b) { return std::fabs(a - b) <= 0.001f * std::min(std::fabs(a), std::fabs(b)); }

}  // namespace

int ResampleToCommonPixel(const uint8_t* source, uint8_t* destination, const GridDescriptor& from,
                          const GridDescriptor& to) {
  return Resample(source, destination, from, to);
}

int ResampleToCommonPixel(const uint16_t* source, uint16_t* destination, const GridDescriptor& from,
                          const GridDescriptor& to) {
  return Resample(source, destination, from, to);
}

// The other image's extent is measured in the resolution side's pixels; e.g. 400 px at 0.02 mm
// onto 0.01 mm gives 800. Each grid side is the larger of this and the resolution image's own
// size. The grid carries geometry only, with no pixels.
Reg2DImage CommonGrid(const Reg2DImage& resolution, const Reg2DImage& other) {
  Reg2DImage grid;
  const float wx = float(other.width) * other.pixelSizeX / resolution.pixelSizeX;
  const float hy = float(other.height) * other.pixelSizeY / resolution.pixelSizeY;
  grid.width = std::max(resolution.width, int32_t(std::trunc(double(wx) + 0.5)));
  grid.height = std::max(resolution.height, int32_t(std::trunc(double(hy) + 0.5)));
  grid.pixelSizeX = resolution.pixelSizeX;
  grid.pixelSizeY = resolution.pixelSizeY;
  grid.centreX = float(grid.width) * 0.5f;
  grid.centreY = float(grid.height) * 0.5f;
  return grid;
}

bool NeedsResampling(const Reg2DImage& side, const Reg2DImage& grid) {
  return side.width != grid.width || side.height != grid.height || !Near(side.pixelSizeX, grid.pixelSizeX) ||
         !Near(side.pixelSizeY, grid.pixelSizeY);
}

std::vector<float> ImageHistogram(const Reg2DImage& image) {
  // Returns an empty result for no pixels or an unexpected bytes-per-pixel value.
  // UpdateDisplayControls plots only a 256-bin histogram.
  if (image.bytesPerPixel < 1 || image.bytesPerPixel > 3 || image.pixels.empty()) return {};
  std::vector<float> bins(256, 0.0f);
  const size_t count = size_t(image.width) * size_t(image.height);
  const uint8_t* p = image.pixels.data();
  // Counts one per pixel over width times height; for RGB only the first byte of each pixel is
  // counted.
  for (size_t i = 0; i < count; ++i, p += image.bytesPerPixel) {
    // 16-bit pixels are little-endian: the high byte is the second.
    const uint8_t b = image.bytesPerPixel == 2 ? p[1] : p[0];
    bins[b] += 1.0f;
  }
  return bins;
}

}  // namespace reg2d
