// JPEG and PNG pictures: which pixels the program takes out of a decoded picture, how colour becomes
// grey, how the calibration travels in property 0x9286, and how 8-bit grey images are written.
//
// Decoded pixel layouts: grey JPEG, grey and palette PNG give 8 bits per pixel (palette PNGs their
// indices); colour gives 24-bit blue-green-red; RGBA PNG 32-bit blue-green-red-alpha; 16-bit grey PNG
// 16 bits; 16-bit colour PNG 8 bits per channel. Delivered rows are packed, bottom row first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/bitmap_info.h"
#include "formats/bmp.h"
#include "platform/rect_types.h"

// Bytes per output pixel of ReadGdiplusImage for a picture of `bitsPerPixel` (as ReadGdiplusImageHeader
// reports it, before any calibration) read with `greyMode`; `calibrated` when the picture carries the
// maker block.
int32_t GdiplusOutputPixelBytes(int32_t bitsPerPixel, bool calibrated, int16_t greyMode) noexcept;

// Reads the pixels, or the crop `size` at `origin` (both or neither), into `pixels`, which holds
// `bufferBytes`. Colour pictures that carry the maker block give their blue byte; greyMode 1..5 turns
// colour into grey as RgbToGray does; a negative greyMode keeps the alpha byte of 32-bit pictures, which
// otherwise give 24-bit rows. flags: kReadMirror, kReadFlip, applied after the crop.
// Codes: -1 bad arguments or a crop outside the picture, -4 corrupt file or a buffer too small,
// the file-layer cause when the file cannot be opened or read.
int ReadGdiplusImage(const char* fileName, uint8_t* pixels, size_t bufferBytes, const IPoint* origin,
                     const ISize* size, int32_t* err, int16_t greyMode, int32_t flags);

// Fills the information header (size, bits per pixel, pixels per metre). The maker output is cleared to
// low = high = -1; when the picture has property 0x9286 it receives the block or the "HU low high ppm"
// text found there and `hasCalibration` says whether low or high is not -1.
int ReadGdiplusImageHeader(const char* fileName, BitmapInfoHeader* header, MakerBlock* maker,
                           int32_t* hasCalibration, int32_t* err = nullptr);

// Writes 8-bit rows (bottom row first; 4-byte aligned rows when `rowsAligned`) as a palette PNG when the
// name ends in "png" (any case), else as a one-component JPEG of the palette's grey values. The palette
// is the ascending grey ramp or its inverse. Property 0x9286 holds the maker block (JPEG) or the text
// "HU low high ppm" (PNG).
int WriteGdiplusImage(const char* fileName, int32_t quality, bool ascendingPalette, const uint8_t* pixels,
                      int32_t width, int32_t height, float pixelSizeX, float pixelSizeY, const MakerBlock* maker,
                      bool rowsAligned, int32_t* err = nullptr);

// Writes 24-bit blue-green-red rows (bottom row first, `stride` bytes apart) as a three-component colour
// JPEG with the maker block of an uncalibrated picture in property 0x9286.
int WriteColourJpeg(const char* fileName, int32_t quality, const uint8_t* pixels, int32_t width, int32_t height,
                    int64_t stride, float pixelSizeX, float pixelSizeY, int32_t* err = nullptr);
