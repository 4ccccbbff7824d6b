// Raw volumes: consecutive uncompressed slices after a data offset, described by the 256-byte f4f header
// at the start of the file or by an Interfile header beside it (interfile_info.h). Only reading lives
// here; raw volumes are written with an Interfile header.
//
// Both functions follow the error convention of io_errors.h: 1 on success, 0 on failure, the code of a
// failure stored through the optional `err` (cleared on entry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/bitmap_info.h"
#include "formats/interfile_info.h"
#include "platform/rect_types.h"

// 64 little-endian floats. Sizes and offsets are floats too; see F4fDimension for how they become
// integers.
struct F4fHeader {
  uint8_t unused0[4] = {};
  float formatMarker = 0;       // 1331 in headers derived from an Interfile header
  float imageCount = 0;         // slices in the file
  float width = 0;              // pixels
  float height = 0;             // pixels
  float bitsPerPixel = 0;       // 8, 16 or 32
  float numberFormat = 0;       // 0 unsigned integer, 1 signed integer, 2 long float, 3 short float
  float dataOffset = 0;         // bytes before slice 0
  float pixelSizeX = 0;         // millimetres
  float pixelSizeY = 0;         // millimetres
  float sliceThickness = 0;     // millimetres
  float dataScalingFactor = 0;  // value scaling of the stored numbers
  float dataOffsetFactor = 0;
  float minimum = 0;            // smallest and largest data value
  float maximum = 0;
  float dataKind = 0;           // 2 reconstructed, 1 anything else
  float blockOffset[3] = {};    // file offsets of the optional blocks, 0 when absent
  uint8_t unused76[180] = {};
};
static_assert(sizeof(F4fHeader) == 256);

// Sizes of the three optional blocks an f4f header may point to.
inline constexpr size_t kF4fBlockBytes[3] = {784, 172, 224};

// How a width, a height or a bit count stored as a float becomes an integer: rounded to nearest (halves
// up), so that the header reader and the slice reader always agree. NaN and negative values give -1,
// values beyond int64 saturate. Offsets are truncated instead.
int64_t F4fDimension(float value) noexcept;

// Pixels per metre of a pixel size in millimetres: 1000 / size rounded, and 1000000 for a size of
// 0.000001 mm or less (also NaN), so that no header divides by zero.
int32_t F4fPelsPerMetre(float pixelSizeMm) noexcept;

// Reads the header and the optional blocks (784, 172 and 224 bytes; a block at offset 0 stays zero).
// `bitmapHeader` gets the rounded width, height and bit count, the truncated image count as planes,
// width x height as image size and pels per metre from the pixel sizes. A header or block that the file
// cuts short gives -4.
int ReadF4fHeader(const char* fileName, F4fHeader* header, uint8_t* block1, uint8_t* block2, uint8_t* block3,
                  int32_t* err, BitmapInfoHeader* bitmapHeader);

// 1 when the file holds slices firstSlice .. firstSlice + sliceCount - 1 whole by the geometry that
// ReadRawSlice would use; -4 when it is too short for them (or the geometry is none). Callers ask before
// they allocate room for the slices, so that a header that states a huge slice costs nothing.
int RawSlicesInFile(const char* fileName, int32_t firstSlice, int32_t sliceCount, int32_t* err,
                    const F4fHeader* header, const InterfileInfo* interfile);

// Why RawSlicesInFile refused slices 0 .. sliceCount - 1 of a file cut short: ShortDataText (io_errors.h)
// with the bytes the file holds past the data offset (0 when the offset lies past its end) and the bytes
// the slices take by the geometry ReadRawSlice would use. Empty when the file holds them, cannot be
// opened or has no such geometry: tells a file cut short from a header that describes no volume.
std::string RawShortDataText(const char* fileName, int32_t sliceCount, const F4fHeader* header,
                             const InterfileInfo* interfile);

// Reads `sliceCount` slices from `firstSlice` on, each as the window `size` at `origin` (both or neither;
// the whole slice without them), into packed rows of size.cx pixels: sliceCount x size.cy rows in file
// order, slice after slice. `destinationBytes` is the room at `destination`. The geometry comes from
// `header`, else from `interfile`, else from the file's own f4f header; it must give a width and height
// of at least 1, 1, 2 or 4 bytes per pixel and a data offset of at least 0 (else -4), and the window's
// rows and first column must lie inside the slice (else -1); columns past its right edge come back zero.
// A slice the file cuts short gives -4 and leaves it and the slices after it zero. The mirror flags turn
// every slice read.
int ReadRawSlice(const char* fileName, void* destination, size_t destinationBytes, int32_t firstSlice,
                 int32_t sliceCount, const IPoint* origin, const ISize* size, int32_t* err, const F4fHeader* header,
                 const InterfileInfo* interfile, bool mirrorColumns, bool mirrorRows);
