// Steps shared by ReadImageFile and ReadImageData: each reader call checks first that what the reader
// will write fits the caller's rows, and widens packed rows to the caller's stride afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/bitmap_info.h"
#include "platform/rect_types.h"

namespace image_reading {

// The caller's buffer: `rows` rows of `stride` bytes.
struct OutputRows {
  uint8_t* data;
  int64_t stride;
  int64_t rows;
  size_t Bytes() const { return size_t(stride) * size_t(rows); }
};

// True when rows of `rowBytes` fit the buffer's stride; otherwise stores -1.
bool FitsStride(int64_t rowBytes, const OutputRows& out, int32_t* err);
// Moves packed rows of `rowBytes` apart to the buffer's stride (zero padding) when they are narrower.
void WidenRows(const OutputRows& out, int64_t rowBytes);

// A JPEG or PNG; grey pictures stored as colour (they carry the calibration) give their red channel.
// `forData` reads 32-bit pictures as 3 bytes per pixel, as the loaders expect.
int ReadPicture(const char* fileName, const OutputRows& out, const IPoint* origin, const ISize* size,
                int32_t greyMode, int32_t flipFlags, int32_t* err);
// A BMP, rows padded to 4 bytes when `alignRows`.
int ReadBitmap(const char* fileName, const OutputRows& out, ColourTable* palette, const IPoint* origin,
               const ISize* size, bool alignRows, int32_t flipFlags, int32_t greyMode, int32_t* err);
// A TIFF of width x height (or its window) of bytesPerPixel; the offset tags translate the content when
// `applyShift`.
int ReadTiffRows(const char* fileName, const OutputRows& out, int32_t bytesPerPixel, int32_t width,
                 int32_t height, ColourTable* palette, const IPoint* origin, const ISize* size, bool applyShift,
                 int32_t flipFlags, int32_t greyMode, int32_t* err);
// Frame `frame` of a DICOM file delivered as `header` describes; rows aligned when the stride is the
// row length in whole 32-bit words.
int ReadDicomRows(const char* fileName, const OutputRows& out, const BitmapInfoHeader& header, int32_t frame,
                  ColourTable* palette, const IPoint* origin, int32_t greyMode, int32_t* err);

}  // namespace image_reading
