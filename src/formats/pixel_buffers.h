// Small stateless operations on pixel buffers shared by the format readers and the loaders: windowing
// 16-bit images, re-striding rows, scaling float images to 16 bits, float extremes, mirroring and
// flipping, colour to grey. (Region copies between 16-bit and 8-bit images are CImg::CopyRegion.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/image.h"

using CImgS16 = CImg<int16_t, int>;
using CImgU16 = CImg<uint16_t, uint32_t>;
using CImgU8 = CImg<uint8_t, uint16_t>;

// Maps [low, high] onto 0..N in place (v <= low gives 0, v >= high gives N, truncating division in
// between); low == high means the pixel type's full range. N is taken as a signed number in this twin.
void WindowImage(CImgS16& image, uint16_t top, int16_t low, int16_t high);
void WindowImage(CImgU16& image, uint16_t top, uint16_t low, uint16_t high);

// Re-strides `rowCount` rows in place between a narrow and a wide stride (bytes); the buffer holds
// rowCount x wideStride bytes. Widening zero-fills the pad bytes; narrowing zero-fills the freed tail.
// Returns 1, or 0 when the strides are inconsistent.
int RepackRows(uint8_t* buffer, size_t rowCount, size_t wideStride, size_t narrowStride, bool widen);

// Scales packed floats into 0..65535 over [low, high]. Returns 0, or 2 (writing nothing) when the window
// is narrower than 1e-6 or not a number. NaN samples give 0 and are left out of the sum.
int ScaleFloatToUShort(const float* source, uint16_t* destination, int32_t width, int32_t height, float high,
                       float low, float* sum);

// Extremes of packed floats, skipping NaN; the first occurrence of the maximum wins. Returns 0, or 2
// when no sample is a number (the outputs are then left alone).
int FindFloatMinMax(const float* source, int32_t width, int32_t height, float* maximum, float* minimum,
                    int32_t* maxColumn, int32_t* maxRow);

// The flags of the readers that deliver a turned picture: bit 0 mirrors left to right, bit 1 flips top
// to bottom (both are done by FlipImage on the delivered rows).
inline constexpr int32_t kReadMirror = 1;
inline constexpr int32_t kReadFlip = 2;

// Flips top to bottom and/or mirrors left to right in place (flip first).
void FlipImage(uint8_t* buffer, bool mirror, bool flip, int32_t bytesPerPixel, int32_t width, int32_t height,
               size_t stride);

// Grey byte of a blue-green-red pixel: 1 red, 2 green, 3 blue, 4 and 5 weighted sums, else 0.
uint8_t RgbToGray(const uint8_t* pixel, int16_t mode);
