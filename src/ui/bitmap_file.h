// The off-screen picture as a 24-bit device-independent bitmap and as a BMP file. Sources are top-down
// 32-bit pixels in blue, green, red, unused byte order (the screen's layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/bitmap_info.h"

// Bytes per row of a 24-bit bitmap: three per pixel, padded to a multiple of 4.
uint32_t Dib24RowBytes(int32_t width);

// The header of a bottom-up 24-bit copy of a width x height picture: no colour table (colour count 0),
// 1 pixel per metre. False when the sizes are not positive or the pixels do not fit a bitmap.
bool MakeDib24Header(int32_t width, int32_t height, BitmapInfoHeader& header);

// Writes the rows bottom row first, three bytes per pixel, padding bytes zero. `out` holds
// header.biSizeImage bytes.
void ConvertToDib24(const uint8_t* bgrx, int32_t width, int32_t height, size_t stride, uint8_t* out);

// Writes the picture as a 24-bit BMP file through the BMP writer, which writes a temporary file in the
// target's folder and renames it over the target only when complete: a failure leaves an existing file
// as it was and a smaller picture leaves no tail of a larger old file. False on any failure.
bool WriteDib24File(const std::string& path, const uint8_t* bgrx, int32_t width, int32_t height, size_t stride);
