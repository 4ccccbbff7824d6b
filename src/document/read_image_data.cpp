// ReadImageData: one image of the open dataset at 1 to 3 bytes per pixel, as every loader reads it.
// Raw volumes and float files are windowed through the dataset's data range.
#include <cstring>
#include <memory>
#include <vector>

#include "document/dataset_state.h"
#include "document/image_reading.h"
#include "document/image_reading_steps.h"
#include "document/value_mapping.h"
#include "formats/io_errors.h"
#include "formats/pixel_buffers.h"
#include "formats/tiff.h"

using namespace image_reading;

namespace {

// Memory for the stored values of one slice. A reader thread reads slice after slice of one size, so
// each thread keeps its block: unmapping a block per slice would cost every core a TLB flush.
class Scratch {
 public:
  // The thread's block only ever grows, so a smaller slice reuses the memory of a larger one;
  // bytes_ keeps the size asked for this time, so Size() is the request, not the block's capacity.
  // For example, a 4 MiB slice after an 8 MiB one keeps the 8 MiB block and reports 4 MiB.
  explicit Scratch(size_t bytes) {
    if (block_.size() < bytes) block_.resize(bytes);
    bytes_ = bytes;
  }
  uint8_t* Data() const { return block_.data(); }
  size_t Size() const { return bytes_; }

 private:
  // Every Scratch on one thread hands out this same block, so only one Scratch may be in use per
  // thread at a time.
  static thread_local std::vector<uint8_t> block_;
  size_t bytes_;
};
thread_local std::vector<uint8_t> Scratch::block_;

// How stored values of a raw volume reach the requested width: copied, windowed, or not at all.
enum class RawConversion { kNone, kCopy, kWindow };

// Only 1- and 2-byte outputs are served. Unsigned values of the requested width are copied; wider
// ones are windowed. Signed values are always windowed. Floats are windowed only when stored in 4
// bytes. For example, unsigned 2-byte values give kWindow for 1 byte and kCopy for 2 bytes, while
// 1-byte values of either kind requested at 2 bytes give kNone.
RawConversion RawConversionOf(const InterfileInfo& info, int32_t bytesPerPixel) {
  if (bytesPerPixel != 1 && bytesPerPixel != 2) return RawConversion::kNone;
  const int32_t stored = info.bytesPerPixel;
  switch (info.numberFormat) {
    case 0:  // unsigned integers
      if (stored == 4) return RawConversion::kWindow;
      if (stored == bytesPerPixel) return RawConversion::kCopy;
      if (stored == 2 && bytesPerPixel == 1) return RawConversion::kWindow;
      return RawConversion::kNone;
    case 1:  // signed integers
      if (stored == 2 || stored == 4) return RawConversion::kWindow;
      if (stored == 1 && bytesPerPixel == 1) return RawConversion::kWindow;
      return RawConversion::kNone;
    case 2:
    case 3:  // floats
      return stored == 4 ? RawConversion::kWindow : RawConversion::kNone;
    default:
      return RawConversion::kNone;
  }
}

}  // namespace

// The range must span more than 1e-6, and the negated comparison also rejects a NaN difference. A
// raw volume then follows RawConversionOf at the width LoadsSixteenBit picks; any other source is
// windowed only for a 16-bit load of a 32-bit image.
bool DatasetState::MapsThroughDataRange() const {
  if (!(fDataMax - fDataMin > 1e-6f)) return false;
  if (pInterfile) return RawConversionOf(*pInterfile, LoadsSixteenBit() ? 2 : 1) == RawConversion::kWindow;
  return LoadsSixteenBit() && imgInfo.biBitCount == 32;
}

namespace {

// Stored values lie packed at width per row, and memcpy reads them whatever the scratch alignment.
// Each value goes through the window as a float, and the result is written at out.stride as 16
// bits or truncated to 8.
template <class Stored>
void WindowRows(const uint8_t* stored, const OutputRows& out, int32_t width, int32_t bytesPerPixel,
                const DataRangeWindow& window) {
  for (int64_t y = 0; y < out.rows; ++y) {
    uint8_t* row = out.data + y * out.stride;
    for (int32_t x = 0; x < width; ++x) {
      Stored value;
      std::memcpy(&value, stored + (size_t(y) * size_t(width) + size_t(x)) * sizeof(Stored), sizeof value);
      const uint32_t mapped = window(static_cast<float>(value));
      if (bytesPerPixel == 2) {
        const uint16_t sample = uint16_t(mapped);
        std::memcpy(row + 2 * x, &sample, 2);
      } else {
        row[x] = uint8_t(mapped);
      }
    }
  }
}

// The element type comes from the stored width and number format: format 1 is signed and 2 or more
// is float. Any width other than 1 or 2 is read as 4 bytes, and RawConversionOf sends floats here
// only at that width.
void WindowStored(const InterfileInfo& info, const uint8_t* stored, const OutputRows& out, int32_t width,
                  int32_t bytesPerPixel, const DataRangeWindow& window) {
  const bool isSigned = info.numberFormat == 1, isFloat = info.numberFormat >= 2;
  switch (info.bytesPerPixel) {
    case 1:
      return isSigned ? WindowRows<int8_t>(stored, out, width, bytesPerPixel, window)
                      : WindowRows<uint8_t>(stored, out, width, bytesPerPixel, window);
    case 2:
      return isSigned ? WindowRows<int16_t>(stored, out, width, bytesPerPixel, window)
                      : WindowRows<uint16_t>(stored, out, width, bytesPerPixel, window);
    default:
      if (isFloat) return WindowRows<float>(stored, out, width, bytesPerPixel, window);
      return isSigned ? WindowRows<int32_t>(stored, out, width, bytesPerPixel, window)
                      : WindowRows<uint32_t>(stored, out, width, bytesPerPixel, window);
  }
}

// The largest sample of the output width, handed to DataRangeWindow as the top of its range.
uint32_t TopOf(int32_t bytesPerPixel) { return bytesPerPixel == 2 ? 65535u : 255u; }

// One slice of a raw volume, read as stored into scratch memory sized by the stored values, then
// copied or windowed into the caller's rows.
int ReadRawVolumeSlice(const ImageReadContext& context, const char* fileName, int32_t bytesPerPixel,
                       const OutputRows& out, int32_t width, const IPoint* origin, const ISize* size,
                       int32_t sequence, int32_t flipFlags, int32_t* err) {
  const InterfileInfo& info = *context.interfile;
  const RawConversion conversion = RawConversionOf(info, bytesPerPixel);
  // Combinations RawConversionOf rejects fail before any file is opened.
  if (conversion == RawConversion::kNone) {
    SetError(err, kErrInvalidFileType);
    return 0;
  }
  // A packed output row of width times bytesPerPixel must fit the caller's rows before anything is
  // read.
  if (!FitsStride(int64_t{bytesPerPixel} * width, out, err)) return 0;
  const int32_t slice = info.multipleFiles == 1 ? 0 : sequence;
  // Scratch is sized by the stored width, not the output width. For example, a 512×512 slice of
  // 4-byte floats needs 1 MiB, although its 16-bit output takes 512 KiB.
  Scratch stored(size_t(info.bytesPerPixel) * size_t(width) * size_t(out.rows));
  // The raw reader applies mirror and flip while filling the scratch, so the copy and the window
  // below keep its row order.
  if (!ReadRawSlice(fileName, stored.Data(), stored.Size(), slice, 1, origin, size, err, context.rawHeader,
                    context.interfile, flipFlags & kReadMirror, flipFlags & kReadFlip))
    return 0;
  // Scratch rows are packed, so they are copied one by one to honour a caller's stride that may be
  // padded.
  if (conversion == RawConversion::kCopy) {
    for (int64_t y = 0; y < out.rows; ++y)
      std::memcpy(out.data + y * out.stride, stored.Data() + size_t(y) * size_t(width) * size_t(bytesPerPixel),
                  size_t(width) * size_t(bytesPerPixel));
  } else {
    WindowStored(info, stored.Data(), out, width, bytesPerPixel,
                 DataRangeWindow(context.dataMin, context.dataMax, TopOf(bytesPerPixel)));
  }
  return 1;
}

// A float file windowed to 16 bits.
int ReadFloatSlice(const ImageReadContext& context, const char* fileName, const OutputRows& out, int32_t width,
                   const IPoint* origin, const ISize* size, int32_t flipFlags, int32_t* err) {
  // Output is always 2 bytes per pixel, while the scratch holds 4-byte floats.
  if (!FitsStride(int64_t{2} * width, out, err)) return 0;
  Scratch floats(sizeof(float) * size_t(width) * size_t(out.rows));
  if (!ReadRawSlice(fileName, floats.Data(), floats.Size(), 0, 1, origin, size, err, nullptr, nullptr,
                    flipFlags & kReadMirror, flipFlags & kReadFlip))
    return 0;
  WindowRows<float>(floats.Data(), out, width, 2, DataRangeWindow(context.dataMin, context.dataMax, 65535));
  return 1;
}

// A float TIFF windowed to 16 bits. The TIFF reader takes float images only whole: a region is cut
// out of the whole image (rows bottom first, as every reader delivers them) and then mirrored, as the
// raw reader does.
int ReadFloatTiffSlice(const ImageReadContext& context, const char* fileName, const OutputRows& out, int32_t width,
                       int32_t height, const IPoint* origin, const ISize* size, int32_t flipFlags, int32_t* err) {
  // The region is checked against the whole image, because the whole image is read. With width
  // 100, origin x 90 and cx 20, the sum 110 exceeds 100 and the call fails with kErrBadArguments;
  // the int64 sums keep large origins from overflowing.
  const bool region = origin && size;
  const int32_t w = region ? size->cx : width, h = region ? size->cy : height;
  if (region && (origin->x < 0 || origin->y < 0 || w < 1 || h < 1 || int64_t{origin->x} + w > width ||
                 int64_t{origin->y} + h > height)) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  if (!FitsStride(int64_t{2} * w, out, err)) return 0;
  // The scratch holds the whole image even when only a small region is wanted.
  Scratch floats(sizeof(float) * size_t(width) * size_t(height));
  if (!ReadTiffOfSize(fileName, floats.Data(), 4, width, height, 32, nullptr, nullptr, err)) return 0;
  uint8_t* values = floats.Data();
  const size_t rowBytes = sizeof(float) * size_t(w);
  // Region rows are packed in place at the front of the buffer. For row y the source offset
  // ((origin.y+y)·width+origin.x) is never below the destination y·w, so moving rows top to bottom
  // never overwrites a row not yet moved; memmove covers the overlap within a row.
  if (region)
    for (int32_t y = 0; y < h; ++y)
      std::memmove(values + size_t(y) * rowBytes,
                   values + ((size_t(origin->y) + size_t(y)) * size_t(width) + size_t(origin->x)) * sizeof(float),
                   rowBytes);
  // Flipping comes after the cut, so it works on the w×h region with its packed row length.
  if (flipFlags & (kReadMirror | kReadFlip))
    FlipImage(values, flipFlags & kReadMirror, flipFlags & kReadFlip, 4, w, h, rowBytes);
  // The window writes h rows, the region's height, rather than out.rows.
  WindowRows<float>(values, {out.data, out.stride, h}, w, 2, DataRangeWindow(context.dataMin, context.dataMax, 65535));
  return 1;
}

// Float sources are read only into 16-bit output with a range wider than 1e-6. With dataMin equal
// to dataMax, for example, the caller falls through to kErrInvalidFileType.
bool WindowsFloats(const ImageReadContext& context, int32_t bytesPerPixel) {
  return context.dataMax - context.dataMin > 1e-6f && bytesPerPixel == 2;
}

int ReadByExtension(const ImageReadContext& context, const char* fileName, int32_t bytesPerPixel,
                    const OutputRows& out, int32_t width, int32_t height, ColourTable* palette, const IPoint* origin,
                    const ISize* size, int32_t sequence, int32_t flipFlags, int32_t mode, int32_t* err) {
  const bool region = origin && size;
  switch (GetFileTypeIndex(fileName)) {
    case kFileBmp:
      // Always passes true where ReadImageFile passes its computed row alignment.
      return ReadBitmap(fileName, out, palette, origin, size, true, flipFlags, mode, err);
    case kFileJpg:
    case kFilePng:
      return ReadPicture(fileName, out, origin, size, mode, flipFlags, err);
    case kFileTif:
    case kFileIif:
      // A float TIFF that cannot be windowed breaks out to the invalid-file-type error rather than
      // being read raw.
      if (context.floatTiff) {
        if (!WindowsFloats(context, bytesPerPixel)) break;
        return ReadFloatTiffSlice(context, fileName, out, width, height, origin, size, flipFlags, err);
      }
      // Only this non-float TIFF path gets the context's thermal shift.
      return ReadTiffRows(fileName, out, bytesPerPixel, width, height, palette, origin, size,
                          context.applyThermalShift, flipFlags, mode, err);
    case kFileDcm: {
      BitmapInfoHeader header;
      header.biSize = sizeof header;
      header.biPlanes = 1;
      header.biBitCount = uint16_t(8 * bytesPerPixel);
      header.biWidth = size ? size->cx : width;
      header.biHeight = size ? size->cy : height;
      // A 256-entry table is declared only for 1-byte output with a palette, and the same test
      // decides whether the palette is passed on.
      header.biClrUsed = palette && bytesPerPixel == 1 ? 256 : 0;
      // For example, with seqFirst 10, seqStep 2 and sequence 16, the frame is (16−10)/2 = 3.
      // Single-frame files, or a step of 0 or less, read frame 0.
      const int32_t frame =
          context.framesPerFile > 1 && context.seqStep > 0 ? (sequence - context.seqFirst) / context.seqStep : 0;
      return ReadDicomRows(fileName, out, header, frame, header.biClrUsed == 256 ? palette : nullptr, origin, mode,
                           err);
    }
    case kFileF4f:
      // The region is passed on only when both origin and size are given; the row width then comes
      // from size.
      if (WindowsFloats(context, bytesPerPixel))
        return ReadFloatSlice(context, fileName, out, region ? size->cx : width, region ? origin : nullptr,
                              region ? size : nullptr, flipFlags, err);
      break;
    default:
      break;
  }
  SetError(err, kErrInvalidFileType);
  return 0;
}

}  // namespace

int ReadImageData(const ImageReadContext& context, const char* fileName, int32_t bytesPerPixel, uint8_t* out,
                  int32_t width, int32_t height, ColourTable* palette, const IPoint* origin, const ISize* size,
                  int32_t* err, int32_t stride, int32_t sequence, const ResampleStep& resample, int32_t flipFlags,
                  int32_t greyMode) {
  int32_t code = 0;
  // 16-bit output never takes grey conversion. For other widths, modes above 5 take the document's
  // rgbToGray setting.
  const int32_t mode = bytesPerPixel == 2 ? 0 : ResolveGreyMode(greyMode, context.rgbToGray);
  // 3-byte output cannot be grey-converted, because a grey mode needs a single-channel result.
  if (bytesPerPixel < 1 || bytesPerPixel > 3 || (mode > 0 && bytesPerPixel == 3) || fileName == nullptr) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  // The default stride is packed with no padding. For example, 2 bytes per pixel at width 300
  // gives 600.
  if (stride < 1) stride = bytesPerPixel * (size ? size->cx : width);
  const bool region = origin && size;
  const int32_t w = region ? size->cx : width, h = region ? size->cy : height;
  const OutputRows rows{out, stride, size ? size->cy : height};
  int ok = 0;
  try {
    // Interfile information selects the raw-volume path whatever the file's extension.
    if (context.interfile)
      ok = ReadRawVolumeSlice(context, fileName, bytesPerPixel, {out, stride, h}, w, region ? origin : nullptr,
                              region ? size : nullptr, sequence, flipFlags, &code);
    else
      ok = ReadByExtension(context, fileName, bytesPerPixel, rows, width, height, palette, origin, size, sequence,
                           flipFlags, mode, &code);
    // An image half resampled is no image: a failure here fails the read.
    if (ok && resample) resample(out, w, h, bytesPerPixel == 2 ? 2 : 1, stride);
  } catch (...) {
    // Any exception from a reader or from the resample step becomes a failed read, coded by
    // CurrentExceptionCode.
    ok = 0;
    code = CurrentExceptionCode(kErrRunTime);
  }
  // A reader that fails without setting a code is reported as kErrInvalidFile, and a success
  // always clears err to 0.
  if (!ok && code == 0) code = kErrInvalidFile;
  SetError(err, ok ? 0 : code);
  return ok ? 1 : 0;
}
