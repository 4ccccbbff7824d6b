/*
 * Reads and writes uncompressed bottom-up BMP files. OpenBmp checks the file and information
 * headers and leaves the file at the colour table. ReadBmpPixels then picks a crop, reads the rows
 * about a megabyte at a time, converts each row as its RowConversion says, and mirrors or flips
 * the result in place. WriteBmpBytes builds the headers, colour table and maker block in one
 * zeroed buffer before it writes the pixels. Internal helpers report errors by throwing an int
 * code, and the public functions catch it, store it through SetError and return 0.
 */
#include "formats/bmp.h"

#include <algorithm>
#include <cstring>

#include "formats/io_errors.h"
#include "formats/output_file.h"
#include "formats/pixel_buffers.h"
#include "platform/file.h"
#include "platform/float_convert.h"

namespace {

// The file header is 14 bytes, so the colour table starts at kHeadersBytes, byte 54.
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kHeadersBytes = kFileHeaderBytes + kInfoHeaderBytes;
constexpr uint32_t kMaxColours = 256;
// Pixel rows are read and written in pieces of about this size.
constexpr size_t kPieceBytes = size_t{1} << 20;

struct FileHeader {
  uint16_t type = 0;
  uint32_t size = 0;
  uint32_t offBits = 0;
};

uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Bytes 0–1 hold the type, 2–5 the file size and 10–13 the pixel offset; reserved bytes 6–9 are
// skipped.
FileHeader ParseFileHeader(const uint8_t (&bytes)[kFileHeaderBytes]) {
  return {uint16_t(bytes[0] | bytes[1] << 8), LoadU32(bytes + 2), LoadU32(bytes + 10)};
}

bool IsBmpSignature(const FileHeader& h) { return h.type == ('B' | 'M' << 8); }

bool IsSupportedBitCount(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Colour-table entries in use: biClrUsed, or the full table of a paletted depth.
uint32_t ColourCount(const BitmapInfoHeader& info) {
  // A non-zero biClrUsed is taken as given at any depth, and OpenBmp bounds it later. Otherwise
  // 8-bit gives 256, and 16, 24 or 32-bit gives 0, meaning no table.
  if (info.biClrUsed != 0) return info.biClrUsed;
  switch (info.biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// An open BMP file whose headers passed every check the readers rely on; the file stands at the
// colour table.
struct OpenedBmp {
  platform::File file;
  BitmapInfoHeader info;
  uint32_t offBits = 0;
  uint32_t colours = 0;
  int64_t length = 0;
};

// Throws the error code: the file-layer cause when it cannot be opened, -4 for a file the readers do
// not handle (other header sizes, compression, top-down rows, impossible colour counts or offsets).
void OpenBmp(const char* fileName, OpenedBmp& bmp) {
  bmp.file.OpenOrThrow(fileName, platform::OpenMode::kRead);
  bmp.length = bmp.file.Length();
  uint8_t raw[kFileHeaderBytes];
  if (!bmp.file.ReadExact(raw, sizeof raw)) throw int{kErrInvalidFile};
  const FileHeader fh = ParseFileHeader(raw);
  if (!IsBmpSignature(fh)) throw int{kErrInvalidFile};
  BitmapInfoHeader& info = bmp.info;
  // The 40 bytes go straight into the struct, which has the on-disk layout.
  if (!bmp.file.ReadExact(&info, sizeof info)) throw int{kErrInvalidFile};
  // Sizes whose pixel array no 64-bit count holds are refused before anything multiplies them.
  if (info.biSize != kInfoHeaderBytes || info.biCompression != 0 || !IsSupportedBitCount(info.biBitCount) ||
      PaddedImageBytes(info.biWidth, info.biHeight, info.biBitCount) < 0)
    throw int{kErrInvalidFile};
  bmp.colours = ColourCount(info);
  // For example, a 4-bit file declaring 20 colours is refused (20 > 16), as is any count above
  // 256.
  if (bmp.colours > kMaxColours || (info.biBitCount <= 8 && bmp.colours > (1u << info.biBitCount)))
    throw int{kErrInvalidFile};
  bmp.offBits = fh.offBits;
  // The offset must leave room for both headers and the table and must lie inside the file. An
  // 8-bit file with 256 colours needs at least 54 + 1024 = 1078.
  if (int64_t{bmp.offBits} < int64_t{kHeadersBytes} + 4 * int64_t{bmp.colours} || bmp.offBits > bmp.length)
    throw int{kErrInvalidFile};
}

// The count is at most 256, so i fits the byte cast and entry i is grey i.
void FillGreyRamp(RgbQuad* table, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint8_t>(i);
    table[i] = RgbQuad{v, v, v, 0};
  }
}

// How ReadBmp turns a file row into an output row.
enum class RowKind { kBits1, kBits4, kToGrey, kCopy };

struct RowConversion {
  RowKind kind = RowKind::kCopy;
  int32_t x0 = 0;
  int32_t width = 0;
  int32_t bytesPerPixel = 1;  // of the file for kCopy and kToGrey
  int16_t greyMode = 0;
};

void ConvertRow(const RowConversion& c, const uint8_t* in, uint8_t* out) {
  switch (c.kind) {
    case RowKind::kBits1:
      for (int32_t x = 0; x < c.width; ++x) {
        // Pixels are most significant bit first. Pixel 10 sits in byte 1 at shift 7 − 2 = 5, and a
        // set bit becomes 255, which indexes the 256-entry grey ramp.
        const int64_t bit = int64_t{c.x0} + x;
        out[x] = (in[bit >> 3] >> (7 - (bit & 7))) & 1 ? 255 : 0;
      }
      break;
    case RowKind::kBits4:
      for (int32_t x = 0; x < c.width; ++x) {
        // Even pixels take the high nibble. Pixel 3 reads the low nibble of byte 1.
        const int64_t nibble = int64_t{c.x0} + x;
        const uint8_t byte = in[nibble >> 1];
        out[x] = nibble & 1 ? byte & 0x0F : byte >> 4;
      }
      break;
    case RowKind::kToGrey:
      for (int32_t x = 0; x < c.width; ++x) out[x] = RgbToGray(in + (int64_t{c.x0} + x) * 3, c.greyMode);
      break;
    case RowKind::kCopy:
      // x0 is the first file column of the crop after mirroring.
      std::memcpy(out, in + int64_t{c.x0} * c.bytesPerPixel, size_t(c.width) * size_t(c.bytesPerPixel));
      break;
  }
}

int ReadBmpPixels(const char* fileName, uint8_t* pixels, size_t bufferBytes, ColourTable* colours,
                  const IPoint* origin, const ISize* size, bool alignRows, int32_t flags, int16_t greyMode) {
  OpenedBmp bmp;
  OpenBmp(fileName, bmp);
  const BitmapInfoHeader& info = bmp.info;
  const int32_t bits = info.biBitCount;

  // A crop needs both origin and size; one without the other is refused.
  if ((origin == nullptr) != (size == nullptr)) throw int{kErrInvalidFile};
  int64_t x0 = 0, y0 = 0, w = info.biWidth, h = info.biHeight;
  if (origin) {
    if (origin->x < 0 || origin->y < 0 || size->cx <= 0 || size->cy <= 0) throw int{kErrBadArguments};
    x0 = origin->x, y0 = origin->y, w = size->cx, h = size->cy;
    // The sums are in int64, so large crop values cannot wrap before they are compared.
    if (x0 + w > info.biWidth || y0 + h > info.biHeight) throw int{kErrInvalidFile};
  }
  // The crop is given in output orientation, so it is mapped to file columns first. Width 100 with
  // x0 10 and w 20 reads file columns 70..89, which FlipImage then reverses.
  if (flags & kReadMirror) x0 = info.biWidth - x0 - w;
  if (flags & kReadFlip) y0 = info.biHeight - y0 - h;

  const bool toGrey = bits == 24 && greyMode != 0;
  // 1-bit output (0/255) and grey output index a full 256-entry grey ramp. Other depths read the
  // file's own table from the current position, just after the headers.
  if (colours) {
    uint32_t n = bmp.colours;
    if (bits == 1 || toGrey) n = kMaxColours;
    if (bits == 1 || toGrey) {
      FillGreyRamp(colours->data(), n);
    } else if (n != 0 && !bmp.file.ReadExact(colours->data(), size_t{n} * sizeof(RgbQuad))) {
      throw int{kErrInvalidFile};
    }
  }

  // bits / 8 is 0 for 1 and 4-bit files, but those kinds do not use bytesPerPixel.
  RowConversion conversion{RowKind::kCopy, int32_t(x0), int32_t(w), bits / 8, greyMode};
  if (bits == 1) conversion.kind = RowKind::kBits1;
  else if (bits == 4) conversion.kind = RowKind::kBits4;
  else if (toGrey) conversion.kind = RowKind::kToGrey, conversion.bytesPerPixel = 3;
  // Converted kinds give one byte per pixel; kCopy keeps the file's pixel size, for example 3 for
  // 24-bit.
  const int32_t outPixelBytes = conversion.kind == RowKind::kCopy ? bits / 8 : 1;
  const int64_t stride = BmpOutputStride(bits, int32_t(w), alignRows, greyMode);
  if (bufferBytes < uint64_t(stride * h)) throw int{kErrInvalidFile};

  // A file row always spans the full width. Width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16
  // bytes.
  const int64_t fileRow = PaddedRowBytes(info.biWidth, bits);
  const int64_t first = int64_t{bmp.offBits} + y0 * fileRow;
  // OpenBmp only checked the offset, so the requested rows are checked against the file length
  // here. The seek is absolute, so skipping the colour table read does no harm.
  if (first + h * fileRow > bmp.length) throw int{kErrInvalidFile};
  bmp.file.Seek(first, SEEK_SET);

  const int64_t rowBytes = w * outPixelBytes;
  // A full-width copy whose output stride equals the file row is read straight into the buffer in
  // one call.
  if (conversion.kind == RowKind::kCopy && w == info.biWidth && stride == fileRow) {
    if (!bmp.file.ReadExact(pixels, size_t(h * fileRow))) throw int{kErrInvalidFile};
  } else {
    // Each piece holds about 1 MiB of rows, at least one row and at most h. With 16-byte rows that
    // is 65536 rows.
    const int64_t rowsPerPiece = std::clamp<int64_t>(int64_t(kPieceBytes) / fileRow, 1, h);
    std::vector<uint8_t> piece(size_t(rowsPerPiece * fileRow));
    for (int64_t y = 0; y < h; y += rowsPerPiece) {
      const int64_t rows = std::min(rowsPerPiece, h - y);
      if (!bmp.file.ReadExact(piece.data(), size_t(rows * fileRow))) throw int{kErrInvalidFile};
      for (int64_t i = 0; i < rows; ++i) {
        uint8_t* out = pixels + (y + i) * stride;
        ConvertRow(conversion, piece.data() + i * fileRow, out);
        // The bytes between a row's pixels and the output stride are zeroed.
        std::memset(out + rowBytes, 0, size_t(stride - rowBytes));
      }
    }
  }

  if (flags & (kReadMirror | kReadFlip))
    FlipImage(pixels, flags & kReadMirror, flags & kReadFlip, outPixelBytes, int32_t(w), int32_t(h), size_t(stride));
  return 1;
}

void ReadBmpHeaderOf(const char* fileName, BitmapInfoHeader* header, MakerBlock* maker, ColourTable* colours) {
  OpenedBmp bmp;
  OpenBmp(fileName, bmp);
  *header = bmp.info;
  // biClrUsed is replaced by the count in use, so an 8-bit file that declares 0 reports 256.
  header->biClrUsed = bmp.colours;
  const int64_t tableBytes = 4 * int64_t{bmp.colours};
  if (colours && bmp.colours >= 1 && !bmp.file.ReadExact(colours->data(), size_t(tableBytes)))
    throw int{kErrInvalidFile};
  if (!maker) return;
  // A block counts only where it fills the whole gap between the colour table and the pixels.
  const int64_t blockAt = int64_t{kHeadersBytes} + tableBytes;
  // A block counts only if it fills the gap exactly. With 256 colours it is at 1078, so the offset
  // must be 1134.
  if (int64_t{bmp.offBits} - blockAt == int64_t{sizeof(MakerBlock)}) {
    if (bmp.file.ReadAt(maker, sizeof *maker, blockAt) != sizeof *maker) throw int{kErrInvalidFile};
    // A block with the wrong tag is reported as low = high = 0, which carries nothing.
    if (!HasMakerTag(*maker)) maker->low = maker->high = 0;
  } else {
    maker->low = maker->high = 0;
  }
}

void WriteBmpBytes(const char* fileName, const uint8_t* pixels, const BitmapInfoHeader* given,
                   const RgbQuad* colourTable, MakerBlock* maker) {
  BitmapInfoHeader header = *given;
  // An unsupported depth, or a size that PaddedImageBytes refuses, makes imageBytes −1.
  const int64_t imageBytes = IsSupportedBitCount(header.biBitCount)
                                 ? PaddedImageBytes(header.biWidth, header.biHeight, header.biBitCount)
                                 : -1;
  if (imageBytes < 0 || header.biClrUsed > kMaxColours) throw int{kErrBadArguments};

  ColourTable ramp;
  // An 8-bit header without colours gets a 256-entry grey ramp, and only then biSizeImage is set.
  if (header.biBitCount == 8 && header.biClrUsed == 0) {
    FillGreyRamp(ramp.data(), kMaxColours);
    colourTable = ramp.data();
    header.biClrUsed = header.biClrImportant = kMaxColours;
    header.biSizeImage = uint32_t(imageBytes);
  }
  const uint32_t n = header.biClrUsed;
  if (n != 0 && colourTable == nullptr) throw int{kErrBadArguments};

  // A block is written only when low differs from high. Its tag and zero tail are written into the
  // caller's block itself.
  const bool withMaker = maker != nullptr && maker->low != maker->high;
  // For example, 256 colours give 54 + 1024 = 1078, or 1134 with a maker block.
  int64_t offBits = int64_t{kHeadersBytes} + 4 * int64_t{n};
  if (withMaker) {
    std::memcpy(maker->tag, kMakerTag, sizeof kMakerTag);
    std::memset(maker->zero, 0, sizeof maker->zero);
    offBits += int64_t{sizeof(MakerBlock)};
  }
  // bfSize is a 32-bit field: a picture it cannot describe is not written.
  if (offBits + imageBytes > int64_t{UINT32_MAX}) throw int{kErrBadArguments};

  // The buffer starts zeroed, so the reserved bytes 6–9 and any unfilled gaps are written as 0.
  std::vector<uint8_t> head(size_t(offBits), 0);
  head[0] = 'B', head[1] = 'M';
  StoreU32(&head[2], uint32_t(offBits + imageBytes));
  StoreU32(&head[10], uint32_t(offBits));
  std::memcpy(&head[kFileHeaderBytes], &header, sizeof header);
  if (n != 0) std::memcpy(&head[kHeadersBytes], colourTable, size_t{n} * sizeof(RgbQuad));
  if (withMaker) std::memcpy(&head[kHeadersBytes + 4 * n], maker, sizeof *maker);

  OutputFile out(fileName);
  if (const int cause = out.Create()) throw int{cause};
  out.Write(head.data(), head.size());
  // The caller's buffer must hold imageBytes of padded rows. They are written in pieces of at most
  // 1 MiB.
  for (int64_t done = 0; done < imageBytes;) {
    const int64_t piece = std::min<int64_t>(imageBytes - done, int64_t(kPieceBytes));
    out.Write(pixels + done, size_t(piece));
    done += piece;
  }
  out.Commit();
}

}  // namespace

bool HasMakerTag(const MakerBlock& block) noexcept {
  return std::memcmp(block.tag, kMakerTag, sizeof kMakerTag) == 0;
}

MakerBlock MakeMakerBlock(int32_t low, int32_t high, int32_t pixelsPerMeter) noexcept {
  MakerBlock block;
  std::memcpy(block.tag, kMakerTag, sizeof kMakerTag);
  block.low = low;
  block.high = high;
  block.pixelsPerMeter = pixelsPerMeter;
  return block;
}

int32_t PixelsPerMeterOf(float pixelSizeMicrometres) noexcept {
  const double size = pixelSizeMicrometres;
  // The negated test also sends NaN to 1. A size of 6.5 µm gives 153846.15 + 0.5, which becomes
  // 153846.
  if (!(size >= 1e-6)) return 1;
  return platform::FloatToInt<int32_t>(1000000.0 / size + 0.5);
}

// A 1-bit crop 10 pixels wide gives 12 aligned or 10 packed. A 24-bit crop 10 wide without grey
// gives 32 aligned or 30 packed.
int64_t BmpOutputStride(int32_t bitCount, int32_t width, bool alignRows, int16_t greyMode) noexcept {
  const bool onePerPixel = bitCount == 1 || bitCount == 4 || (bitCount == 24 && greyMode != 0);
  if (onePerPixel) return alignRows ? PaddedRowBytes(width, 8) : width;
  return alignRows ? PaddedRowBytes(width, bitCount) : int64_t{width} * (bitCount / 8);
}

int ReadBmpHeader(const char* fileName, BitmapInfoHeader* header, MakerBlock* maker, ColourTable* colours,
                  int32_t* err) {
  if (fileName == nullptr || header == nullptr) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    ReadBmpHeaderOf(fileName, header, maker, colours);
    return 1;
  } catch (...) {
    // Any throw, including a file-layer cause, ends here as an error code, with kErrMemory passed
    // to CurrentExceptionCode.
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}

int ReadBmp(const char* fileName, uint8_t* pixels, size_t bufferBytes, ColourTable* colours, const IPoint* origin,
            const ISize* size, bool alignRows, int32_t* err, int32_t flags, int16_t greyMode) {
  if (fileName == nullptr || pixels == nullptr) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    return ReadBmpPixels(fileName, pixels, bufferBytes, colours, origin, size, alignRows, flags, greyMode);
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrRunTime));
    return 0;
  }
}

int BmpPixelsInFile(const char* fileName, int32_t* err) {
  // err is cleared first, so a success leaves kErrNone behind.
  SetError(err, kErrNone);
  if (fileName == nullptr) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    OpenedBmp bmp;
    OpenBmp(fileName, bmp);
    const int64_t pixelBytes = PaddedImageBytes(bmp.info.biWidth, bmp.info.biHeight, bmp.info.biBitCount);
    // The pixel rows the header declares must fit between the offset and the end of the file.
    if (pixelBytes > bmp.length - int64_t{bmp.offBits}) throw int{kErrInvalidFile};
    return 1;
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrRunTime));
    return 0;
  }
}

std::vector<uint8_t> ReadBmpInfoBlock(const char* fileName) {
  if (fileName == nullptr) return {};
  try {
    platform::File file;
    // Open reports failure by its cause rather than by throwing, so each failure returns an empty
    // block.
    if (file.Open(fileName, platform::OpenMode::kRead) != platform::kCauseNone) return {};
    uint8_t raw[kFileHeaderBytes];
    if (!file.ReadExact(raw, sizeof raw)) return {};
    const FileHeader fh = ParseFileHeader(raw);
    // Only the signature and the offset are checked, not the information header. An offset of 1078
    // returns 1064 bytes.
    if (!IsBmpSignature(fh) || fh.offBits < kHeadersBytes || fh.offBits > file.Length()) return {};
    std::vector<uint8_t> block(fh.offBits - kFileHeaderBytes);
    if (!file.ReadExact(block.data(), block.size())) return {};
    return block;
  } catch (...) {
    return {};
  }
}

int WriteBmp(const char* fileName, const uint8_t* pixels, int32_t width, int32_t height, float pixelSizeX,
             float pixelSizeY, int32_t colours, const RgbQuad* colourTable, MakerBlock* maker, int32_t* err,
             int32_t bytesPerPixel) {
  if (fileName == nullptr || pixels == nullptr || width <= 0 || height <= 0 || bytesPerPixel < 1 ||
      bytesPerPixel > 4 || colours < 0 || colours > int32_t{kMaxColours} ||
      PaddedImageBytes(width, height, 8 * bytesPerPixel) < 0) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    // Width 5 at 3 bytes gives 15 packed and 16 padded bytes, so the rows are copied into a zeroed
    // padded buffer. When the two sizes match, the caller's pixels are written directly.
    const int64_t packed = int64_t{width} * bytesPerPixel;
    const int64_t padded = PaddedRowBytes(width, 8 * bytesPerPixel);
    std::vector<uint8_t> paddedRows;
    if (padded != packed) {
      paddedRows.assign(size_t(padded * height), 0);
      for (int64_t y = 0; y < height; ++y)
        std::memcpy(&paddedRows[size_t(y * padded)], pixels + y * packed, size_t(packed));
    }

    BitmapInfoHeader header;
    header.biSize = kInfoHeaderBytes;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = uint16_t(8 * bytesPerPixel);
    header.biSizeImage = uint32_t(padded * height);
    header.biXPelsPerMeter = PixelsPerMeterOf(pixelSizeX);
    header.biYPelsPerMeter = PixelsPerMeterOf(pixelSizeY);
    // With 8-bit pixels and colours 0, WriteBmpBytes then supplies the 256-entry ramp.
    header.biClrUsed = header.biClrImportant = uint32_t(colours);

    ColourTable ramp;
    if (colourTable == nullptr) {
      // When no table is given, the ramp covers entries 0..colours−1.
      FillGreyRamp(ramp.data(), uint32_t(colours));
      colourTable = ramp.data();
    }
    // Errors of the write are stored by WriteBmpFile.
    return WriteBmpFile(fileName, paddedRows.empty() ? pixels : paddedRows.data(), &header, colourTable, maker,
                        err);
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}

int WriteBmpFile(const char* fileName, const uint8_t* pixels, const BitmapInfoHeader* header,
                 const RgbQuad* colourTable, MakerBlock* maker, int32_t* err) {
  if (fileName == nullptr || pixels == nullptr || header == nullptr) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  // err is reset only after the arguments pass, so a failed argument check leaves
  // kErrBadArguments.
  SetError(err, kErrNone);
  try {
    WriteBmpBytes(fileName, pixels, header, colourTable, maker);
    return 1;
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}
