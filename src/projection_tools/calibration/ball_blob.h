// Measuring one ball in the 8-bit working image: ball pixels are non-zero, background 0.
#pragma once

#include <cstdint>

#include "imaging/image.h"
#include "platform/rect_types.h"

struct BallBlobOptions {
  int32_t minPixels = 0;
  int32_t maxPixels = 0;
  // A window to measure in (default: the whole image); the origin is clamped into the image and the
  // size so that the window fits.
  const IPoint* windowOrigin = nullptr;
  const ISize* windowSize = nullptr;
  // Between 1 and 100: the box's shorter side x 100 / its longer side must reach it.
  int32_t minAspect = 0;
  bool checkSize = false;
  // Centre weighted by the pixel values (else the plain mean, holes counted).
  bool weighted = false;
};

// The largest pixel count a ball may have: `maxPixels`, or 3 x `minPixels` when `maxPixels` is not above
// `minPixels`; held to 32 bits, which a minimum near their top would pass when tripled.
int32_t BallUpperPixelLimit(int32_t minPixels, int32_t maxPixels);

// The blob through `start`: its box is the run of non-zero row sums and the run of non-zero column
// sums of the window through the start. Returns its pixel count and centre (cx, cy), 0 when rejected
// (centre 0, 0; `pixelCount` still gets the count) or -1 when the start is outside the window or on a 0
// pixel. The blob's pixels are cleared, so that no later search finds the same ball again; a box one row
// high or one column wide clears only the start pixel.
int32_t MeasureBallBlob(CImg8& image, float& cx, float& cy, IPoint start, const BallBlobOptions& options,
                        int32_t* pixelCount = nullptr);
