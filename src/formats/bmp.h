// BMP files as the program writes them (40-byte information header, colour table, optional maker block,
// uncompressed rows padded to 4 bytes, stored in the order of the caller's buffer) and the 56-byte
// maker block that carries the grey range of a picture in BMP and JPEG files.
//
// Every function follows the error convention of io_errors.h: it returns 1 on success and 0 on failure
// and stores the code through the optional `err`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/bitmap_info.h"
#include "platform/rect_types.h"

// Calibration of a grey picture: the physical values that grey 0 and 255 stand for (low, high) and the
// pixels per metre. A block whose low equals its high carries nothing.
struct MakerBlock {
  char tag[8] = {};  // "Tarvolt" and a zero byte
  int32_t low = 0;
  int32_t high = 0;
  int32_t pixelsPerMeter = 0;
  uint8_t zero[36] = {};
};
static_assert(sizeof(MakerBlock) == 56);

inline constexpr char kMakerTag[8] = {'T', 'a', 'r', 'v', 'o', 'l', 't', '\0'};

// True when the first 8 bytes are the tag with its zero byte.
bool HasMakerTag(const MakerBlock& block) noexcept;
// A tagged block with zeros after the pixels per metre.
MakerBlock MakeMakerBlock(int32_t low, int32_t high, int32_t pixelsPerMeter) noexcept;

// Pixels per metre for a pixel size in micrometres: 1 for sizes below 1e-6, else 1e6 / size rounded.
int32_t PixelsPerMeterOf(float pixelSizeMicrometres) noexcept;

// Reads the information header (biClrUsed replaced by the colour count in use), and optionally the
// colour table and the maker block (low = high = 0 when the file has no valid block).
int ReadBmpHeader(const char* fileName, BitmapInfoHeader* header, MakerBlock* maker, ColourTable* colours,
                  int32_t* err);

// Row stride of ReadBmp's output for a crop `width` pixels wide of a file of `bitCount` bits.
int64_t BmpOutputStride(int32_t bitCount, int32_t width, bool alignRows, int16_t greyMode) noexcept;

// Reads the pixels (all of them, or the crop `size` at `origin`, given in output orientation) into
// `pixels`, which holds `bufferBytes`: rows in file order (bottom row first), BmpOutputStride apart.
// 1-bit files give bytes 0 and 255 with a grey ramp; 4-bit files give their colour indices; 24-bit files
// with greyMode 1..5 give one grey byte per pixel (RgbToGray). flags: kReadMirror, kReadFlip.
int ReadBmp(const char* fileName, uint8_t* pixels, size_t bufferBytes, ColourTable* colours, const IPoint* origin,
            const ISize* size, bool alignRows, int32_t* err, int32_t flags, int16_t greyMode);

// 1 when the file is long enough for the pixel rows its header declares (-4 when it is not, or when it
// is no BMP the reader takes). Callers that make room for an image by its header ask this first.
int BmpPixelsInFile(const char* fileName, int32_t* err = nullptr);

// Everything between the 14-byte file header and the pixel data (information header, colour table and
// any maker block); empty when the file cannot be read or is no BMP.
std::vector<uint8_t> ReadBmpInfoBlock(const char* fileName);

// Writes packed rows of width x bytesPerPixel (1 to 4) with `colours` table entries (the caller's, or a
// grey ramp 0..colours-1 when colourTable is null). A maker block with low != high is written and gets
// its tag and zero tail set in place.
int WriteBmp(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height, float pixelSizeX,
             float pixelSizeY, int32_t colours, const RgbQuad* colourTable, MakerBlock* maker, int32_t* err,
             int32_t bytesPerPixel);

// Writes rows already padded to 4 bytes under the given header and its biClrUsed colour-table entries
// (an 8-bit header without colours gets a 256-entry grey ramp).
int WriteBmpFile(const char* fileName, const uint8_t* pixels, const BitmapInfoHeader* header,
                 const RgbQuad* colourTable, MakerBlock* maker, int32_t* err);
