#include "formats/raw_volume.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "formats/io_errors.h"
#include "formats/pixel_buffers.h"
#include "formats/scattered_read.h"
#include "platform/file.h"
#include "platform/float_convert.h"

static_assert(offsetof(F4fHeader, imageCount) == 8 && offsetof(F4fHeader, dataOffset) == 28 &&
              offsetof(F4fHeader, minimum) == 52 && offsetof(F4fHeader, blockOffset) == 64);

namespace {

// File offsets stored as floats are truncated; NaN and negative ones give -1.
int64_t F4fOffset(float value) {
  if (!(value >= 0)) return -1;
  return platform::FloatToInt<int64_t>(value);
}

int32_t ToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

BitmapInfoHeader BitmapHeaderOf(const F4fHeader& h) {
  BitmapInfoHeader b;
  b.biSize = sizeof b;
  b.biWidth = ToInt32(F4fDimension(h.width));
  b.biHeight = ToInt32(F4fDimension(h.height));
  b.biPlanes = platform::FloatToInt<uint16_t>(h.imageCount);
  b.biBitCount = uint16_t(std::clamp<int64_t>(F4fDimension(h.bitsPerPixel), 0, UINT16_MAX));
  b.biSizeImage = uint32_t(std::clamp<int64_t>(int64_t{b.biWidth} * b.biHeight, 0, UINT32_MAX));
  b.biXPelsPerMeter = F4fPelsPerMetre(h.pixelSizeX);
  b.biYPelsPerMeter = F4fPelsPerMetre(h.pixelSizeY);
  return b;
}

int ReadHeader(const char* fileName, F4fHeader& header, uint8_t* const blocks[3], BitmapInfoHeader* bitmapHeader) {
  platform::File file;
  file.OpenOrThrow(fileName, platform::OpenMode::kRead);
  if (file.ReadAt(&header, sizeof header, 0) < sizeof header) throw int{kErrInvalidFile};
  if (bitmapHeader) *bitmapHeader = BitmapHeaderOf(header);
  for (int i = 0; i < 3; ++i) {
    if (!blocks[i] || header.blockOffset[i] == 0) continue;
    const int64_t at = F4fOffset(header.blockOffset[i]);
    // An offset past the end (up to the saturated float maximum) is a file cut short, not a read error.
    if (at < 0 || at > file.Length() || file.ReadAt(blocks[i], kF4fBlockBytes[i], at) < kF4fBlockBytes[i])
      throw int{kErrInvalidFile};
  }
  return 1;
}

// Where the slices lie and how big they are.
struct Geometry {
  int64_t width = 0, height = 0, bytesPerPixel = 0, dataOffset = 0;
  int64_t SliceBytes() const { return width * height * bytesPerPixel; }
  int64_t RowBytes() const { return width * bytesPerPixel; }
};

Geometry GeometryOf(const F4fHeader& h) {
  const int64_t bits = F4fDimension(h.bitsPerPixel);
  return {F4fDimension(h.width), F4fDimension(h.height), bits % 8 == 0 ? bits / 8 : -1, F4fOffset(h.dataOffset)};
}

Geometry GeometryOf(const InterfileInfo& info) {
  return {info.matrixSize[0], info.matrixSize[1], info.bytesPerPixel, info.dataOffset};
}

Geometry ReadGeometry(platform::File& file, const F4fHeader* header, const InterfileInfo* interfile) {
  Geometry g;
  if (header) g = GeometryOf(*header);
  else if (interfile) g = GeometryOf(*interfile);
  else {
    F4fHeader own;
    if (file.ReadAt(&own, sizeof own, 0) < sizeof own) throw int{kErrInvalidFile};
    g = GeometryOf(own);
  }
  const bool validDepth = g.bytesPerPixel == 1 || g.bytesPerPixel == 2 || g.bytesPerPixel == 4;
  if (g.width < 1 || g.height < 1 || !validDepth || g.dataOffset < 0) throw int{kErrInvalidFile};
  // Sizes whose slices no 64-bit byte position can reach are no geometry either (slice numbers stay
  // below 2^32).
  if (g.width > INT32_MAX || g.height > INT32_MAX ||
      g.width * g.height > ((INT64_MAX - g.dataOffset) >> 32) / g.bytesPerPixel)
    throw int{kErrInvalidFile};
  return g;
}

// Whether the file holds slices [firstSlice, firstSlice + sliceCount) whole; throws -4 when it does not.
void CheckSlicesInFile(platform::File& file, const Geometry& g, int64_t firstSlice, int64_t sliceCount) {
  const int64_t room = file.Length() - g.dataOffset;
  // A slice has at least one byte, and the slice numbers stay below 2^32: nothing here overflows.
  if (room < 0 || firstSlice + sliceCount > room / g.SliceBytes()) throw int{kErrInvalidFile};
}

struct SliceRequest {
  uint8_t* destination;
  size_t destinationBytes;
  int64_t firstSlice, sliceCount;
  const IPoint* origin;
  const ISize* size;
  bool mirrorColumns, mirrorRows;
};

// Up to this many bytes between two window rows are read and dropped rather than skipped with a read
// of their own.
constexpr int64_t kMaxDroppedBytes = int64_t{256} << 10;

// Reads the window rows of one slice into `out` (rows of w pixels). A window that overhangs the right
// edge of the slice reads what the row holds and makes the rest zero. Rows whose window does not span
// the whole file row are still read at once when the bytes between them go to a scratch row.
void ReadSliceWindow(platform::File& file, const Geometry& g, int64_t sliceStart, int64_t x0, int64_t y0,
                     int64_t w, int64_t h, uint8_t* out, std::vector<uint8_t>& scratch) {
  const int64_t B = g.bytesPerPixel;
  const int64_t take = std::min(w, g.width - x0) * B;  // bytes of each row inside the slice
  if (take < w * B)
    for (int64_t r = 0; r < h; ++r) std::memset(out + r * w * B + take, 0, size_t(w * B - take));
  const int64_t first = sliceStart + y0 * g.RowBytes() + x0 * B;
  int64_t wanted = 0;
  std::vector<iovec> pieces;
  if (take == w * B && take == g.RowBytes()) {  // whole rows: one block
    pieces.push_back({out, size_t(h * take)});
    wanted = h * take;
  } else if (const int64_t gap = g.RowBytes() - take; gap > kMaxDroppedBytes) {
    for (int64_t r = 0; r < h; ++r)
      if (file.ReadAt(out + r * w * B, size_t(take), first + r * g.RowBytes()) < size_t(take))
        throw int{kErrInvalidFile};
    return;
  } else {
    if (gap > 0 && scratch.size() < size_t(gap)) scratch.resize(size_t(gap));
    pieces.reserve(size_t(2 * h));
    for (int64_t r = 0; r < h; ++r) {
      pieces.push_back({out + r * w * B, size_t(take)});
      if (gap > 0 && r + 1 < h) pieces.push_back({scratch.data(), size_t(gap)});
    }
    wanted = h * take + (h - 1) * gap;
  }
  if (ReadScatteredAt(file, pieces, first) < wanted) throw int{kErrInvalidFile};
}

int ReadSlices(const char* fileName, const SliceRequest& q, const F4fHeader* header, const InterfileInfo* interfile) {
  platform::File file;
  file.OpenOrThrow(fileName, platform::OpenMode::kRead);
  const Geometry g = ReadGeometry(file, header, interfile);
  int64_t x0 = 0, y0 = 0, w = g.width, h = g.height;
  if (q.origin) {
    x0 = q.origin->x, y0 = q.origin->y, w = q.size->cx, h = q.size->cy;
    // The window's rows must lie inside the slice; its width may overhang the right edge.
    if (x0 < 0 || y0 < 0 || w <= 0 || h <= 0 || x0 >= g.width || y0 + h > g.height) throw int{kErrBadArguments};
  }
  const int64_t room = int64_t(std::min<size_t>(q.destinationBytes, INT64_MAX)) / q.sliceCount;
  if (w > room / g.bytesPerPixel / h) throw int{kErrInvalidFile};
  const int64_t windowBytes = w * h * g.bytesPerPixel;
  // The reads fill every byte of the destination; zeros go only where they do not (the overhang of a
  // window, and from a slice that could not be read on), so a volume is not written twice.
  std::vector<uint8_t> scratch;
  for (int64_t s = 0; s < q.sliceCount; ++s) {
    uint8_t* out = q.destination + s * windowBytes;
    const int64_t sliceStart = g.dataOffset + (q.firstSlice + s) * g.SliceBytes();
    try {
      ReadSliceWindow(file, g, sliceStart, x0, y0, w, h, out, scratch);
    } catch (...) {
      std::memset(out, 0, size_t(windowBytes * (q.sliceCount - s)));
      throw;
    }
  }
  if (q.mirrorColumns || q.mirrorRows)
    for (int64_t s = 0; s < q.sliceCount; ++s)
      FlipImage(q.destination + s * windowBytes, q.mirrorColumns, q.mirrorRows, int32_t(g.bytesPerPixel), int32_t(w),
                int32_t(h), size_t(w * g.bytesPerPixel));
  return 1;
}

}  // namespace

int32_t F4fPelsPerMetre(float pixelSizeMm) noexcept {
  return pixelSizeMm > 0.000001f ? platform::FloatToInt<int32_t>(1000.0f / pixelSizeMm + 0.5f) : 1000000;
}

int64_t F4fDimension(float value) noexcept {
  if (!(value >= 0)) return -1;
  return platform::FloatToInt<int64_t>(double(value) + 0.5);
}

int ReadF4fHeader(const char* fileName, F4fHeader* header, uint8_t* block1, uint8_t* block2, uint8_t* block3,
                  int32_t* err, BitmapInfoHeader* bitmapHeader) {
  SetError(err, kErrNone);
  if (!fileName) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  F4fHeader own;
  F4fHeader& target = header ? *header : own;
  target = F4fHeader{};
  uint8_t* const blocks[3] = {block1, block2, block3};
  for (int i = 0; i < 3; ++i)
    if (blocks[i]) std::memset(blocks[i], 0, kF4fBlockBytes[i]);
  try {
    return ReadHeader(fileName, target, blocks, bitmapHeader);
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}

int RawSlicesInFile(const char* fileName, int32_t firstSlice, int32_t sliceCount, int32_t* err,
                    const F4fHeader* header, const InterfileInfo* interfile) {
  SetError(err, kErrNone);
  if (!fileName || sliceCount <= 0 || firstSlice < 0) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    platform::File file;
    file.OpenOrThrow(fileName, platform::OpenMode::kRead);
    CheckSlicesInFile(file, ReadGeometry(file, header, interfile), firstSlice, sliceCount);
    return 1;
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}

std::string RawShortDataText(const char* fileName, int32_t sliceCount, const F4fHeader* header,
                             const InterfileInfo* interfile) {
  if (!fileName || sliceCount <= 0) return {};
  try {
    platform::File file;
    file.OpenOrThrow(fileName, platform::OpenMode::kRead);
    const Geometry g = ReadGeometry(file, header, interfile);
    // The geometry keeps a slice below 2^63 / 2^32 bytes, and the count is below 2^31.
    const int64_t needed = int64_t{sliceCount} * g.SliceBytes();
    const int64_t held = std::max<int64_t>(file.Length() - g.dataOffset, 0);
    return held < needed ? ShortDataText(fileName, held, needed) : std::string();
  } catch (...) {
    return {};
  }
}

int ReadRawSlice(const char* fileName, void* destination, size_t destinationBytes, int32_t firstSlice,
                 int32_t sliceCount, const IPoint* origin, const ISize* size, int32_t* err, const F4fHeader* header,
                 const InterfileInfo* interfile, bool mirrorColumns, bool mirrorRows) {
  SetError(err, kErrNone);
  if (!fileName || !destination || sliceCount <= 0 || firstSlice < 0 || (origin == nullptr) != (size == nullptr)) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  const SliceRequest q{static_cast<uint8_t*>(destination), destinationBytes, firstSlice, sliceCount,
                       origin, size, mirrorColumns, mirrorRows};
  try {
    return ReadSlices(fileName, q, header, interfile);
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}
