// The program's two DICOM entry points: what a file holds, and one frame of it delivered into a
// caller's bottom-up pixel buffer as 8-bit grey, 16-bit grey or blue-green-red colour, with the file's
// window, inversion, palette and bit shift applied. The orientation rule is applied twice (by the frame
// reader and to the delivered image) and so cancels out: a frame arrives in file order, its first row
// last in memory, whatever Image Orientation (Patient) says.
//
// Error codes (stored only on failure) follow the file convention, so that IoErrorText(code) is the
// text a caller shows: -1 bad arguments (also a buffer depth that does not fit the frame, a region
// outside it, or a buffer smaller than the delivered image), -2 memory, -3 an unexpected exception,
// -4 a file that is corrupt or whose frame cannot be read, -10 a file in a form these readers do not
// decode (transfer syntax, photometric interpretation, Bits Allocated, pixel encoding), 1..13 the cause
// of a file exception (2: the file does not exist). DicomFileError (dicom_parser.h) maps the parser's
// own outcomes to these codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/bitmap_info.h"
#include "platform/rect_types.h"

// Returns the number of frames (0 on failure). Fills `header` (zeroed first) with the size, the bit
// count (12 for packed 12-bit data, 8 for 16-bit MONOCHROME1, which is delivered windowed), the pixel
// densities (across from the second Pixel Spacing value, the spacing between columns; down from the
// first) and, for palette images, the palette size; `sliceRatio` is the slice spacing over the pixel
// size and `bitsStored` the file's Bits Stored. A file whose pixel data hold fewer frames than its
// Number of Frames claims gives -4: callers size volumes and series by the count.
int32_t ReadDicomHeader(const char* fileName, BitmapInfoHeader* header, float* sliceRatio, int32_t* bitsStored,
                        int32_t* err);

// The frames of a multi-frame file are numbered from 0 in steps of its slice spacing over its pixel size
// (`sliceRatio`, rounded, at least 1), so that the step carries the spacing. The step, or 0 when the
// number of the last of `frames` frames passes 32 bits: a spacing the file cannot mean (a 10 micron
// pixel 10^7 times over is 100 m between slices), by which no frame could be named.
int32_t DicomFrameStep(float sliceRatio, int32_t frames);
// Why a file's frames cannot be numbered (DicomFrameStep 0), naming the file.
std::string DicomFrameNumberingText(const char* fileName, float sliceRatio, int32_t frames);

// Why ReadDicomHeader refused a file, when its native pixel data are short: ShortDataText (io_errors.h)
// with the bytes they hold (the declared length, cut to the end of the file) and the bytes of the frames
// the count claims. Empty for any other file.
std::string DicomShortDataText(const char* fileName);

// Delivers frame `frameIndex` (from 0; every count of frames a file may claim) into `pixels` (`bufferBytes` long): biWidth x biHeight
// pixels of biBitCount (8, 16 or 24) bits, taken at `cropOrigin` (x, y; rows counted from the bottom) of
// the frame, the same rectangle of it that a whole-frame read delivers. Rows are
// 4-byte aligned when the region is the whole frame and `alignedRows` is not 0 (or the row length is
// aligned anyway), else packed. 8-bit palette images deliver their indices with `greyMode` 0 or below
// (the palette goes to `palette` when biClrUsed is 256) and grey values otherwise;
// colour images deliver colour with `greyMode` 0 and RgbToGray values with another mode. The value
// range of a 16-bit frame goes to `windowLow` and `windowHigh`. Returns 1, or 0 with a code.
int32_t ReadDicomImage(const char* fileName, void* pixels, size_t bufferBytes, const BitmapInfoHeader* header,
                       int32_t frameIndex, ColourTable* palette, int32_t alignedRows, int32_t greyMode, int32_t* err,
                       float* windowLow, float* windowHigh, const IPoint* cropOrigin);
