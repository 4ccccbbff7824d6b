// The pieces of a TIFF file that the writer, the readers, the private-tag update and the libtiff decoder
// share: tag and type numbers, the 8-byte file head, reading a whole IFD in one request, typed entry
// values and the summary of the tags that decide how a file is read.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/tiff.h"
#include "platform/file.h"

namespace tiff_ifd {

enum Tag : uint16_t {
  kTagNewSubfileType = 254,
  kTagImageWidth = 256,
  kTagImageLength = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagStripOffsets = 273,
  kTagSamplesPerPixel = 277,
  kTagRowsPerStrip = 278,
  kTagStripByteCounts = 279,
  kTagXResolution = 282,
  kTagYResolution = 283,
  kTagPlanarConfiguration = 284,
  kTagResolutionUnit = 296,
  kTagColorMap = 320,
  kTagTileWidth = 322,
  kTagSampleFormat = 339,
  kTagExifIfd = 0x8769,
  kTagUserComment = 0x9286,
  kTagRowOffset = 0xF001,
  kTagColumnOffset = 0xF002,
  kTagF003 = 0xF003,
  kTagRowFraction = 0xF010,
  kTagColumnFraction = 0xF011,
  kTagF012 = 0xF012,
  kTagF013 = 0xF013,
  kTagExtraRowShift = 0xF014,
  kTagExtraColumnShift = 0xF015,
  kTagF016 = 0xF016,
  kTagMakerLow = 0xFF00,
  kTagMakerHigh = 0xFF01,
};

enum Type : uint16_t {
  kTypeByte = 1,
  kTypeAscii = 2,
  kTypeShort = 3,
  kTypeLong = 4,
  kTypeRational = 5,
  kTypeSByte = 6,
  kTypeUndefined = 7,
  kTypeSShort = 8,
  kTypeSLong = 9,
  kTypeSRational = 10,
  kTypeFloat = 11,
  kTypeDouble = 12,
};

inline constexpr uint16_t kPhotometricWhiteIsZero = 0;
inline constexpr uint16_t kPhotometricBlackIsZero = 1;
inline constexpr uint16_t kPhotometricPalette = 3;
inline constexpr uint16_t kSampleFormatFloat = 3;

// The first 8 bytes: byte order and where the first IFD lies.
struct Head {
  bool bigEndian = false;
  uint32_t ifdOffset = 0;
};
// False unless the bytes start with "II" 42 or "MM" 42.
bool ParseHead(const uint8_t bytes[8], Head& head) noexcept;
// Reads and parses the head of the file; throws -4 when it is no TIFF.
Head ReadHead(platform::File& file);

uint16_t Load16(const uint8_t* p, bool bigEndian) noexcept;
uint32_t Load32(const uint8_t* p, bool bigEndian) noexcept;

// The entries of one IFD in host order, with the file position of the first one (entry i lies 12 i bytes
// further). Throws -4 when the file ends before the last entry.
struct Ifd {
  std::vector<TiffIfdEntry> entries;
  int64_t firstEntryAt = 0;
};
Ifd ReadIfd(platform::File& file, const Head& head);

// The value field as a 32-bit number, whatever the type (a host-order SHORT stands in the low half).
uint32_t RawValue(const TiffIfdEntry& entry) noexcept;
// The first value of a one-value entry by its type: BYTE, SHORT and LONG unsigned, SBYTE, SSHORT and
// SLONG sign-extended; any other type gives the raw field.
int64_t TypedValue(const TiffIfdEntry& entry) noexcept;
float FloatValue(const TiffIfdEntry& entry) noexcept;

// An entry in host order holding one 4-byte value.
TiffIfdEntry MakeEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) noexcept;
TiffIfdEntry MakeFloatEntry(uint16_t tag, float value) noexcept;
// The bytes of a host-order entry as a file of the given byte order stores them (SwapIfdEntry reversed).
TiffIfdEntry ToFileOrder(const TiffIfdEntry& entry, bool bigEndian) noexcept;

// The private tags as a file stores them, before any reader's rules are applied.
struct PrivateValues {
  bool hasRowOffset = false, hasColumnOffset = false;
  int32_t rowOffset = 0, columnOffset = 0;
  bool hasRowFraction = false, hasColumnFraction = false;  // FLOAT entries only, as for the four below
  float rowFraction = 0, columnFraction = 0;
  bool hasF012 = false, hasF013 = false;
  float valueF012 = 0, valueF013 = 0;
  bool hasExtraRowShift = false, hasExtraColumnShift = false;
  float extraRowShift = 0, extraColumnShift = 0;
  bool hasF016 = false, f016IsFloat = false;
  float valueF016 = 0;  // its 4 bytes, whatever the type
  bool hasF003 = false;
  uint16_t valueF003 = 0;
  int32_t offsetEntries = 0;  // entries 0xF001, 0xF002 and 0xF010..0xF015 of any type
  bool hasMakerRange = false;
  int32_t makerLow = 0, makerHigh = 0;  // raw 4 bytes
  bool makerRangeIsFloat = false;
};

// What the readers need of the standard tags, with the defaults of a file that lacks them.
struct Directory {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerSample = 0;
  uint32_t compression = 1;
  uint32_t photometric = kPhotometricBlackIsZero;
  uint32_t samplesPerPixel = 1;
  uint32_t sampleFormat = 1;
  uint32_t rowsPerStrip = UINT32_MAX;
  uint32_t resolutionUnit = 2;
  bool tiled = false;
  bool hasStripOffsets = false;
  TiffIfdEntry stripOffsets;
  bool hasXResolution = false, hasYResolution = false;
  uint32_t xResolutionAt = 0, yResolutionAt = 0;
  bool hasColorMap = false;
  TiffIfdEntry colorMap;
  PrivateValues priv;
};
Directory Summarise(const Ifd& ifd) noexcept;

// True for the files the program's own reader decodes: uncompressed strips of one sample of 8, 16, 24
// or 32 bits, black-is-zero or palette. Everything else goes to the picture codec.
bool ReadsNatively(const Directory& dir) noexcept;

// Where the rows that a whole ReadTiff of the open file (no translation, palette or mirroring) fills lie
// in it as they stand, top row first: the file is read natively, in host byte order, exactly `width`
// pixels of 8 x bytesPerPixel bits wide and at least `height` rows high, with contiguous strips that the
// file holds. Returns the offset of the first row, or -1 when the reader would convert, pad or decode the
// rows, or refuse the file. The extra shift and the 0xF016 value are reported as ReadTiff reports them.
int64_t PlainTiffRows(platform::File& file, int32_t bytesPerPixel, int32_t width, int32_t height,
                      TiffExtraShift* extraShift, float* tagF016Value);

}  // namespace tiff_ifd
