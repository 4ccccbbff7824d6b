// Single-image TIFF files: the writer that lays out the program's own files byte for byte (little-endian,
// uncompressed, contiguous strips, the "TarVolt" maker tag in the header and the private tags), the
// header reader, the reading and in-place rewriting of the private tags, and the pixel reader with its
// window, translation by the private offsets, edge filling and mirroring. Files the own reader does not
// decode (compressed, colour, white-is-zero, tiled or scattered strips) are read by the picture codec
// (jpeg_png.h), which decodes TIFF through libtiff.
//
// Every function follows the error convention of io_errors.h: it returns 1 on success and 0 on failure,
// clears the optional `err` on entry and stores the code of a failure there. There are no codes of the
// TIFF readers' own: IoErrorText(err) is the text to show (-4 for a file that is no TIFF or whose
// directory, strips or sizes do not add up, -10 for a float file asked for in a form it is not read in,
// -1 for a request the caller got wrong, 1..13 for the file layer's causes).
#pragma once

#include <cstdint>

#include "formats/bitmap_info.h"
#include "formats/bmp.h"
#include "platform/rect_types.h"

// The private offset tags: the translation of an image's content (whole rows and columns plus sub-pixel
// fractions) and two further values.
struct TiffPrivateTags {
  int32_t rowOffset = 0;     // 0xF001, SLONG
  int32_t columnOffset = 0;  // 0xF002, SLONG
  float rowFraction = 0;     // 0xF010, FLOAT; readers discard values beyond -1 and 1
  float columnFraction = 0;  // 0xF011, FLOAT
  float valueF012 = 0;       // 0xF012, FLOAT, carried unchanged
  float valueF013 = 0;       // 0xF013, FLOAT; below 1 it becomes 100 wherever the record is normalised
};
static_assert(sizeof(TiffPrivateTags) == 24);

// The caller's record of three 8-byte words; only the two floats of the middle one travel in a TIFF.
// Readers clear the whole record before filling it.
struct TiffExtraShift {
  uint64_t leadingWord = 0;
  float extraRowShift = 0;     // 0xF014, FLOAT
  float extraColumnShift = 0;  // 0xF015, FLOAT
  uint64_t trailingWord = 0;
};
static_assert(sizeof(TiffExtraShift) == 24);

// One 12-byte IFD entry as it stands in a file.
struct TiffIfdEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t value[4] = {};
};
static_assert(sizeof(TiffIfdEntry) == 12);

// What the readers report for 0xF016 when a file has no such tag. The writer writes any value above
// kTagF016Threshold, so the absent value handed back to it is written.
inline constexpr float kTagF016Absent = -999999.0f;
inline constexpr float kTagF016Threshold = -999999.1f;

// Which private offset tags a file carries or the writer writes: 0 none, 1 the two offsets, 2 also the
// two fractions, 3 also 0xF012 and 0xF013.
inline constexpr int32_t kMaxPrivateTagLevel = 3;

// Re-splits each axis into the whole number nearest to offset + fraction (halves away from zero) and the
// remaining fraction, single precision; an axis whose nearest whole number is its offset stays as it is.
// valueF013 below 1 becomes 100.
void NormaliseOffset(TiffPrivateTags& tags) noexcept;

// Converts an entry read from a big-endian file to host order (a SHORT value ends up in the low 16 bits).
// destination may be source.
TiffIfdEntry* SwapIfdEntry(TiffIfdEntry* destination, const TiffIfdEntry* source) noexcept;

// Writes the rows (bottom row first in the buffer, `rowStride` bytes apart; 0 or less means packed) of
// 1, 2 or 4 bytes per pixel. Pixel sizes are micrometres. `palette` (paletteCount entries) becomes a
// 256-entry colour map of an 8-bit file, missing entries black. The maker block's low and high become
// 0xFF00 and 0xFF01 (FLOAT when makerRangeIsFloat) unless they are equal. `level` picks the private
// offset tags written from `privateTags`; the extra shift becomes 0xF014 and 0xF015, the 0xF016 value
// its tag when above kTagF016Threshold. Images wider or higher than 65535 pixels, and files that would
// reach 4 GiB, are refused with -1. The file replaces an existing one only when written completely.
int WriteTiff(const char* fileName, const uint8_t* pixels, int32_t bytesPerPixel, int32_t width, int32_t height,
              float pixelSizeX, float pixelSizeY, int32_t paletteCount, const RgbQuad* palette,
              const MakerBlock* maker, const TiffPrivateTags* privateTags, int32_t* err,
              const uint16_t* tagF003Value = nullptr, bool makerRangeIsFloat = false, int64_t rowStride = 0,
              int32_t level = 0, const TiffExtraShift* extraShift = nullptr, const float* tagF016Value = nullptr);

// Writes what ReadTiff of `fromFile` (whole, without translation, palette or mirroring) into `scratch`
// followed by WriteTiff of those rows writes, with the given pixel sizes, the file's extra shift when
// carryExtraShift and the 0xF016 value when given. Rows the reader would take as they stand go from file
// to file in the kernel without passing through `scratch`; any other file is read into it (width x height
// x bytesPerPixel bytes). readFailed tells a source that could not be read from a target not written.
int RewriteTiff(const char* fromFile, const char* toFile, uint8_t* scratch, int32_t bytesPerPixel, int32_t width,
                int32_t height, float pixelSizeX, float pixelSizeY, bool carryExtraShift, const float* tagF016Value,
                int32_t* err, bool* readFailed = nullptr);

// The private tags of one TIFF as they stand in its file, kept to be written again into a file made
// from its pixels (WriteTiff with these values writes the same tags).
struct TiffTagRecord {
  int32_t level = 0;  // offset tags present: 0 none .. kMaxPrivateTagLevel
  TiffPrivateTags offsets;
  bool hasExtraShift = false;
  TiffExtraShift extraShift;
  bool hasF016 = false;
  float tagF016 = kTagF016Absent;
  uint16_t tagF003 = 0;  // 0: no such tag (its readers take 0 as absent)

  bool Empty() const { return level == 0 && !hasExtraShift && !hasF016 && tagF003 == 0; }
};

// Reads the private tags of a TIFF into `record` (an empty record for a file without any). 1 or 0 with
// the code in `err`, the record then empty.
int ReadTiffTagRecord(const char* fileName, TiffTagRecord& record, int32_t* err);

// Reads the first IFD of a TIFF of either byte order. Pixel sizes are micrometres: 25400 (inch), 10000
// (centimetre) or 1 (any other unit) over the resolution, -1 on both axes when either resolution is 0 or
// absent. `header` is bottom-up with the file's bits per sample and the pels per metre of those pixel
// sizes (0 when unknown), by the same rule whether the pixels are compressed or not. The
// maker block receives 0xFF00 and 0xFF01 as its low and high (makerRangeIsFloat tells whether they were
// FLOAT); the private tags come back normalised; a file with 0xF016 reports a cleared extra shift. Files
// the own reader does not decode take their header from the picture codec.
int ReadTiffHeader(const char* fileName, uint32_t* width, int32_t* height, float* pixelSizeX, float* pixelSizeY,
                   BitmapInfoHeader* header, MakerBlock* maker, TiffPrivateTags* privateTags, int32_t* err,
                   uint16_t* tagF003Value = nullptr, bool* makerRangeIsFloat = nullptr,
                   TiffExtraShift* extraShift = nullptr, float* tagF016Value = nullptr);

// read: fills the given records from the file's private tags (the three flags as well). Otherwise
// rewrites, in place and in the file's byte order, the values of the tags the file already has: the
// offsets of `level` from `privateTags` (normalised for level 2 and 3), 0xF014 and 0xF015 from
// `extraShift`, 0xF016 from `tagF016Value`. Returns 1 only when every given record found all its entries
// and they were rewritten; otherwise nothing is written and the code is -4. levelFound: 0..3 as for
// WriteTiff; extraShiftPresent: 0xF014 or 0xF015 without a FLOAT 0xF016; tagF016Present: a FLOAT 0xF016.
int UpdateTiffPrivateTags(const char* fileName, TiffPrivateTags* privateTags, int32_t* err, bool read,
                          int32_t level, int32_t* levelFound = nullptr, int32_t* extraShiftPresent = nullptr,
                          TiffExtraShift* extraShift = nullptr, int32_t* tagF016Present = nullptr,
                          float* tagF016Value = nullptr);

// Reads the pixels into `destination`: `height` rows of `width` x bytesPerPixel bytes, bottom row first;
// or, with both `origin` and `size`, the window (origin counted from the bottom) into packed rows of
// size.cx pixels. The file must be at most `width` pixels wide and at least `height` rows high, with
// BitsPerSample 8 x bytesPerPixel; float files (plain, compressed or tiled, the latter two through
// libtiff) are read only whole at 4 bytes per pixel, one sample, little-endian and without offset tags
// (else -10). With `privateTags` the file's offsets (plus the extra shift when
// applyExtraShift and it exceeds 0.001, plus the rounded callerShift {column, row}) translate the
// content: destination (c, r) takes file pixel (c + columnOffset, r + rowOffset); uncovered pixels are
// filled from the edge. mirrorFlags: kReadMirror, kReadFlip. `palette` receives the colour map or a grey
// ramp. Other files go to the picture codec with greyMode.
int ReadTiff(const char* fileName, uint8_t* destination, int32_t bytesPerPixel, int32_t width, int32_t height,
             ColourTable* palette, const IPoint* origin, const ISize* size, TiffPrivateTags* privateTags,
             int32_t* err, int32_t mirrorFlags = 0, int16_t greyMode = 0, const float* callerShift = nullptr,
             int32_t applyExtraShift = 0, TiffExtraShift* extraShift = nullptr, float* tagF016Value = nullptr);

// ReadTiff into rows `stride` bytes apart (at least the delivered row: the window's, else width x
// bytesPerPixel); `destination` holds that many rows. Each row's bytes past its pixels are zero. Plain
// files are read straight into the rows, others packed and then spread.
int ReadTiffIntoRows(const char* fileName, uint8_t* destination, int64_t stride, int32_t bytesPerPixel,
                     int32_t width, int32_t height, ColourTable* palette, const IPoint* origin, const ISize* size,
                     TiffPrivateTags* privateTags, int32_t* err, int32_t mirrorFlags = 0, int16_t greyMode = 0);

// ReadTiff without translation, palette or mirroring, for the images of a series that must each have the
// first one's size and depth: one open and one directory read. A file that is not exactly width x height
// pixels of `fileBits` (samples x bits per sample) fails with -4 and `sizeDiffers` set.
int ReadTiffOfSize(const char* fileName, uint8_t* destination, int32_t bytesPerPixel, int32_t width, int32_t height,
                   int32_t fileBits, const IPoint* origin, const ISize* size, int32_t* err,
                   bool* sizeDiffers = nullptr);

// 1 when the file is long enough for the pixels its first IFD declares: plain pixels must lie in the file,
// compressed strips or tiles must be able to decode to them (CheckTiffStripsHoldTheImage). Callers that
// make room for an image by its header ask this first, so that a header of a few bytes declaring
// gigabytes costs nothing (-4 when the file is too short).
int TiffPixelsInFile(const char* fileName, int32_t* err = nullptr);
// Room for an image of up to this many bytes costs less than decoding it for the check: callers that
// read it anyway may skip TiffPixelsInFile for it, and JPEG strips of such an image are not decoded for it.
inline constexpr int64_t kTiffUncheckedImageBytes = int64_t{64} << 20;

// Reads a float TIFF of width x height into `floatBuffer` (or a buffer of its own). Modes 0 and 1 report
// the range of the samples that are numbers; mode 0 with an output also rounds and clamps every sample to
// 0..255 (outputBytesPerPixel 1) or 0..65535 (otherwise), NaN becoming 0.
int ReadFloatTiffScaled(const char* fileName, uint8_t* output, int32_t outputBytesPerPixel, int32_t width,
                        int32_t height, float* minimum, float* maximum, int32_t mode, float* floatBuffer,
                        int32_t mirrorFlags, int32_t* err = nullptr);
