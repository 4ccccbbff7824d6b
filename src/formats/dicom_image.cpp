#include "formats/dicom_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "formats/dicom_frames.h"
#include "formats/dicom_parser.h"
#include "formats/io_errors.h"
#include "formats/pixel_buffers.h"
#include "platform/file.h"
#include "platform/float_convert.h"
#include "platform/memory.h"
#include "platform/numbers.h"

namespace {

// The last parse of a supported file on this thread. A reader asks for a file's header and then for its
// pixels; the second call takes this parse when the file it opens is still the one parsed (same stamp),
// instead of walking it again.
struct LastParse {
  CDicomHelper parser;
  bool valid = false;
};

LastParse& ThreadParse() {
  thread_local LastParse last;
  return last;
}

// Parses the file into the thread's parser and checks that it is one this reader reads; 0 or the code
// of the failure.
int32_t ParseSupported(const std::string& fileName, const CDicomHelper*& parsed) {
  LastParse& last = ThreadParse();
  last.valid = false;
  const int32_t code = DicomFileError(last.parser, last.parser.ParseDicomFile(fileName));
  last.valid = code == 0;
  parsed = &last.parser;
  return code;
}

// Opens the file (which stays open in `file` for the pixels) and parses it as ParseSupported does, or
// takes the thread's last parse when the file opened is the one parsed, unchanged.
int32_t OpenAndParseOnce(const std::string& fileName, platform::File& file, DicomFileStamp& stamp,
                         const CDicomHelper*& parsed) {
  LastParse& last = ThreadParse();
  if (const int cause = OpenDicomFile(fileName, file, stamp)) return cause;
  parsed = &last.parser;
  if (last.valid && last.parser.fileName == fileName && last.parser.stamp == stamp) return 0;
  last.valid = false;
  const int32_t code = DicomFileError(last.parser, last.parser.ParseDicomFile(file, stamp, fileName));
  last.valid = code == 0;
  return code;
}

// Pixels per metre of a pixel spacing in millimetres; 1000 for a spacing of 0.
int32_t Density(double spacingMm) {
  return spacingMm == 0 ? 1000 : platform::FloatToInt<int32_t>(1000.0 / spacingMm + 0.5);
}

// Slice spacing over pixel size; exactly 1 without slice information.
float SliceRatio(const CDicomHelper& parser, int32_t pelsPerMetre) {
  if (pelsPerMetre <= 0) return 1.0f;
  const float pixel = 1000000.0f / static_cast<float>(pelsPerMetre);
  const double spacing = parser.acquisitionGroup.spacingBetweenSlices.value;
  const double thickness = parser.acquisitionGroup.sliceThickness.value;
  // Each checked as it is stored, in single precision: a spacing positive only as a double (1e-300) or
  // finite only as one gives no slice information.
  const auto micrometres = [](double mm) {
    return platform::FitsFloat(mm * 1000.0) ? static_cast<float>(mm * 1000.0) : 0.0f;
  };
  float z = pixel;
  if (micrometres(spacing) > 0) z = micrometres(spacing);
  else if (micrometres(thickness) > 0) z = micrometres(thickness);
  return z / (1000000.0f / static_cast<float>(pelsPerMetre));
}

}  // namespace

int32_t ReadDicomHeader(const char* fileName, BitmapInfoHeader* header, float* sliceRatio, int32_t* bitsStored,
                        int32_t* err) {
  if (!fileName || !*fileName || !header) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  *header = BitmapInfoHeader{};
  if (sliceRatio) *sliceRatio = 0;
  if (bitsStored) *bitsStored = 0;
  try {
    const CDicomHelper* parsed = nullptr;
    if (const int32_t code = ParseSupported(fileName, parsed)) {
      SetError(err, code);
      return 0;
    }
    const CDicomHelper& parser = *parsed;
    const auto& pixel = parser.pixelGroup;
    header->biWidth = pixel.columns.value;
    header->biHeight = pixel.rows.value;
    // Pixel Spacing is (between rows, between columns): the second value is the horizontal spacing.
    header->biXPelsPerMeter = Density(pixel.pixelSpacing.value[1]);
    header->biYPelsPerMeter = Density(pixel.pixelSpacing.value[0]);
    if (sliceRatio) *sliceRatio = SliceRatio(parser, header->biXPelsPerMeter);
    if (bitsStored) *bitsStored = pixel.bitsStored.value;
    int32_t bits = std::max<int32_t>(1, pixel.samplesPerPixel.value) * pixel.bitsAllocated.value;
    // 16-bit MONOCHROME1 is delivered windowed to 8 bits.
    if (bits == 16 && pixel.photometricInterpretation.value == kPhotoMonochrome1) bits = 8;
    header->biBitCount = static_cast<uint16_t>(bits);
    if (bits <= 8 && pixel.photometricInterpretation.value == kPhotoPaletteColor) header->biClrUsed = 1u << bits;
    // No pixel data, or fewer frames than the count claims.
    if (pixel.numberOfFrames.value < 1 || DicomPixelDataHeld(parser).Short()) {
      SetError(err, kErrInvalidFile);
      return 0;
    }
    return pixel.numberOfFrames.value;
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrRunTime));
  }
  return 0;
}

int32_t DicomFrameStep(float sliceRatio, int32_t frames) {
  const int32_t step = std::max(1, platform::FloatToInt<int32_t>(sliceRatio + 0.5f));
  return int64_t{std::max(frames, 1) - 1} * step <= INT32_MAX ? step : 0;
}

std::string DicomFrameNumberingText(const char* fileName, float sliceRatio, int32_t frames) {
  const int64_t step = std::max(1, platform::FloatToInt<int32_t>(sliceRatio + 0.5f));
  return platform::FormatC(
      "\nThe frames of %s are numbered in steps of its slice spacing over its pixel size, %lld: its %d frames "
      "reach %lld, beyond the numbers 0 to %d. ",
      fileName ? fileName : "", static_cast<long long>(step), frames,
      static_cast<long long>(int64_t{std::max(frames, 1) - 1} * step), INT32_MAX);
}

std::string DicomShortDataText(const char* fileName) {
  if (!fileName) return {};
  try {
    const CDicomHelper* parsed = nullptr;
    if (ParseSupported(fileName, parsed) != 0) return {};
    const DicomPixelDataExtent extent = DicomPixelDataHeld(*parsed);
    if (extent.encapsulated || !extent.Short()) return {};
    return ShortDataText(fileName, static_cast<int64_t>(extent.held),
                         static_cast<int64_t>(std::min<uint64_t>(extent.claimed, INT64_MAX)));
  } catch (...) {
    return {};
  }
}

namespace {

enum class TargetKind { kGrey8, kGrey16, kColour };

int32_t BitsOf(TargetKind kind) {
  switch (kind) {
    case TargetKind::kGrey8: return 8;
    case TargetKind::kGrey16: return 16;
    case TargetKind::kColour: return 24;
  }
  return 0;
}

template <class T, class F>
void ForEachSample(const DicomRowView<T>& rows, F f) {
  for (int32_t y = 0; y < rows.height; ++y) {
    T* row = rows.Row(y);
    for (int32_t x = 0; x < rows.width; ++x) row[x] = f(row[x]);
  }
}

void FillGreyRamp(RgbQuad* table, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint8_t>(i);
    table[i] = RgbQuad{v, v, v, 0};
  }
}

// The window of a 16-bit frame in stored values.
struct StoredWindow {
  int64_t low = 0;
  int64_t high = 0;
};

StoredWindow SignedWindow(const Dicom_ImagePixelGroup& pixel) {
  StoredWindow w{-32767, 32767};
  const double center = pixel.windowCenter.value, width = pixel.windowWidth.value;
  const double slope = pixel.rescaleSlope.value, intercept = pixel.rescaleIntercept.value;
  if (width > 0) {
    double lo = center - width * 0.5;
    double hi = lo + width;
    if (slope != 0) {
      lo = (lo - intercept) / slope;
      hi = (hi - intercept) / slope;
    }
    // Ends beyond the sample range are clamped; wrapping them would swap dark and bright.
    w.low = std::clamp<int64_t>(platform::RoundToInt<int64_t>(lo), -32768, 32767);
    w.high = std::clamp<int64_t>(platform::RoundToInt<int64_t>(hi), -32768, 32767);
  }
  return w;
}

StoredWindow UnsignedWindow(const Dicom_ImagePixelGroup& pixel, int32_t bitsStored) {
  StoredWindow w{0, (int64_t{1} << bitsStored) - 1};
  const double center = pixel.windowCenter.value, width = pixel.windowWidth.value;
  const double slope = pixel.rescaleSlope.value, intercept = pixel.rescaleIntercept.value;
  if (width != 0) {
    using platform::FloatToInt;
    w.low = FloatToInt<int64_t>(center - width * 0.5);
    w.high = FloatToInt<int64_t>(static_cast<double>(w.low) + width);
    if (slope != 0) {
      w.low = FloatToInt<int64_t>(static_cast<double>(FloatToInt<int64_t>(static_cast<double>(w.low) - intercept)) / slope);
      w.high = FloatToInt<int64_t>(static_cast<double>(FloatToInt<int64_t>(static_cast<double>(w.high) - intercept)) / slope);
    }
  }
  w.low = std::clamp<int64_t>(w.low, 0, 65535);
  w.high = std::clamp<int64_t>(w.high, 0, 65535);
  return w;
}

// One call of ReadDicomImage: the frame goes into `frame_` (the caller's buffer, or a working buffer
// when the delivered region or row layout differs from the frame's), bottom-up with 4-byte aligned rows.
class FrameDelivery {
 public:
  FrameDelivery(const CDicomHelper& parser, const DicomOpenFile& file, const BitmapInfoHeader& header,
                int32_t frameIndex, RgbQuad* palette, int32_t greyMode)
      : parser_(parser), file_(file), pixel_(parser.pixelGroup), header_(header), frameIndex_(frameIndex),
        palette_(palette), greyMode_(greyMode) {}

  // Returns 0 or an error code.
  int32_t Deliver(uint8_t* pixels, size_t bufferBytes, int32_t alignedRows, const IPoint& origin, float* windowLow,
                  float* windowHigh);

 private:
  int32_t DeliverGrey8();
  int32_t DeliverColour(TargetKind kind);
  int32_t Deliver16(TargetKind kind, float* windowLow, float* windowHigh);
  // The frame's rows in the buffer, bottom-up: image row 0 is the last row in memory.
  template <class T>
  DicomRowView<T> Target() const {
    return DicomRowView<T>{reinterpret_cast<T*>(frame_ + size_t(rows_ - 1) * alignedRow_), -ptrdiff_t(alignedRow_),
                           columns_, rows_};
  }

  const CDicomHelper& parser_;
  const DicomOpenFile& file_;
  const Dicom_ImagePixelGroup& pixel_;
  const BitmapInfoHeader& header_;
  int32_t frameIndex_;
  RgbQuad* palette_;
  int32_t greyMode_;
  int32_t columns_ = 0;
  int32_t rows_ = 0;
  size_t alignedRow_ = 0;
  uint8_t* frame_ = nullptr;
  // The frame readers' orientation pass and the final pass over the delivered image apply the same
  // rule twice, so they cancel out: frames are delivered in file order and both passes are left out.
  // A region is then the same rectangle of the frame that a whole-frame read delivers.
  static constexpr int32_t kOrient = 0;
};

int32_t FrameDelivery::Deliver(uint8_t* pixels, size_t bufferBytes, int32_t alignedRows, const IPoint& origin,
                               float* windowLow, float* windowHigh) {
  const int32_t bits = header_.biBitCount;
  const int32_t sourceBits = std::max<int32_t>(1, pixel_.samplesPerPixel.value) * pixel_.bitsAllocated.value;
  // Grey of 8, 12 or 16 bits and colour of 3 x 8 bits; other layouts (16-bit colour) are not read.
  if (sourceBits != 8 && sourceBits != 12 && sourceBits != 16 && sourceBits != 24) return kErrInvalidFileType;
  TargetKind kind = bits > 8 ? TargetKind::kGrey16 : TargetKind::kGrey8;
  if (sourceBits == 8) kind = TargetKind::kGrey8;
  else if (sourceBits == 24) kind = greyMode_ == 0 ? TargetKind::kColour : TargetKind::kGrey8;
  if (BitsOf(kind) != bits) return kErrBadArguments;  // the buffer's depth does not fit the frame

  columns_ = pixel_.columns.value;
  rows_ = pixel_.rows.value;
  if (columns_ == 0 || rows_ == 0) return kErrInvalidFile;
  if (origin.x < 0 || origin.y < 0 || int64_t{origin.x} + header_.biWidth > columns_ ||
      int64_t{origin.y} + header_.biHeight > rows_)
    return kErrBadArguments;

  const size_t pixelBytes = size_t(bits) / 8;
  const auto alignedRow = static_cast<size_t>(PaddedRowBytes(columns_, bits));
  alignedRow_ = alignedRow;
  const size_t packedRow = pixelBytes * size_t(header_.biWidth);
  // A region, or packed rows that the frame's aligned rows are not, go through a working buffer, and
  // so do 16-bit samples for a buffer that is not aligned for them (the rows keep the caller's layout).
  const bool region = columns_ != header_.biWidth || rows_ != header_.biHeight ||
                      (alignedRows == 0 && alignedRow != packedRow);
  const bool misaligned = kind == TargetKind::kGrey16 && reinterpret_cast<uintptr_t>(pixels) % alignof(uint16_t) != 0;
  const bool working = region || misaligned;
  const size_t pitch = region ? packedRow : alignedRow;
  if (bufferBytes / pitch < size_t(header_.biHeight)) return kErrBadArguments;
  platform::OwnedBlock workingBuffer;
  frame_ = pixels;
  if (working) {
    workingBuffer = platform::OwnedBlock(alignedRow * size_t(rows_));
    if (!workingBuffer) return kErrMemory;
    frame_ = workingBuffer.Data();
  }

  if (palette_ && header_.biClrUsed != 0) FillGreyRamp(palette_, std::min<uint32_t>(header_.biClrUsed, 256));

  int32_t code = kErrNone;
  if (sourceBits == 8) code = DeliverGrey8();
  else if (sourceBits == 24) code = DeliverColour(kind);
  else code = Deliver16(kind, windowLow, windowHigh);
  if (code != kErrNone) return code;

  if (working) {
    // Rows of the region, counted in memory order (from the bottom), into the caller's buffer.
    for (int32_t i = 0; i < header_.biHeight; ++i)
      std::memcpy(pixels + size_t(i) * pitch,
                  frame_ + size_t(origin.y + i) * alignedRow + size_t(origin.x) * pixelBytes, packedRow);
  }
  // Row padding is made zero rather than left as it was.
  if (packedRow < pitch)
    for (int32_t y = 0; y < header_.biHeight; ++y) std::memset(pixels + size_t(y) * pitch + packedRow, 0, pitch - packedRow);
  return kErrNone;
}

int32_t FrameDelivery::DeliverGrey8() {
  const auto image = Target<uint8_t>();
  if (!ReadDicomFrame8(parser_, image, frameIndex_, kOrient, &file_)) return kErrInvalidFile;
  const e_PhotoInt photometric = pixel_.photometricInterpretation.value;
  if (photometric == kPhotoMonochrome1) {
    ForEachSample(image, [](uint8_t v) { return static_cast<uint8_t>(255 - v); });
  } else if (photometric == kPhotoPaletteColor) {
    const bool paletteRead = palette_ && header_.biClrUsed == 256;
    if (paletteRead) ReadDicomPalette(parser_, palette_, 256);
    if (greyMode_ > 0) {
      RgbQuad own[256];
      const RgbQuad* table = palette_;
      if (!paletteRead) {
        FillGreyRamp(own, 256);
        ReadDicomPalette(parser_, own, 256);
        table = own;
      }
      uint8_t grey[256];
      for (int v = 0; v < 256; ++v) grey[v] = RgbToGray(&table[v].blue, static_cast<int16_t>(greyMode_));
      ForEachSample(image, [&](uint8_t v) { return grey[v]; });
    }
  }
  return kErrNone;
}

int32_t FrameDelivery::DeliverColour(TargetKind kind) {
  if (kind == TargetKind::kColour)
    return ReadDicomFrameRgb(parser_, Target<CRgb>(), frameIndex_, kOrient, &file_) ? kErrNone : kErrInvalidFile;
  CImgDicomRgb colour;
  if (!ReadDicomPixelsRgb(parser_, &colour, frameIndex_, kOrient, &file_)) return kErrInvalidFile;
  const auto image = Target<uint8_t>();
  const auto mode = static_cast<int16_t>(greyMode_);
  for (int32_t y = 0; y < rows_; ++y) {
    uint8_t* row = image.Row(y);
    for (int32_t x = 0; x < columns_; ++x) row[x] = RgbToGray(&colour.m_rows[y][x].b, mode);
  }
  return kErrNone;
}

int32_t FrameDelivery::Deliver16(TargetKind kind, float* windowLow, float* windowHigh) {
  const int32_t allocated = pixel_.bitsAllocated.value;
  if (pixel_.highBit.value >= allocated) return kErrInvalidFile;
  // A missing Bits Stored means all allocated bits; shifts stay inside a 16-bit sample.
  const int32_t stored = std::clamp<int32_t>(pixel_.bitsStored.value == 0 ? allocated : pixel_.bitsStored.value, 1, 16);
  const int32_t shift = std::clamp<int32_t>(pixel_.highBit.value - stored + 1, 0, 15);
  const bool isSigned = pixel_.pixelRepresentation.value != 0;
  const bool invert = pixel_.photometricInterpretation.value == kPhotoMonochrome1;

  if (kind == TargetKind::kGrey16) {
    // Shift, offset and inversion are applied while the rows are copied into the target.
    DicomSampleMap map;
    map.shift = shift;
    map.signedOffset = isSigned;
    map.invert = invert;
    if (!ReadDicomFrame16(parser_, Target<uint16_t>(), frameIndex_, kOrient, &map, &file_)) return kErrInvalidFile;
    float low = 0, high = 65535;
    if (!isSigned) {
      const StoredWindow w = UnsignedWindow(pixel_, stored);
      low = static_cast<float>(w.low);
      high = static_cast<float>(w.high);
    }
    if (windowLow) *windowLow = low;
    if (windowHigh) *windowHigh = high;
    return kErrNone;
  }

  // An 8-bit target gets the frame windowed from a 16-bit image of its own.
  CImgDicom16 source;
  DicomSampleMap map;
  map.shift = shift;
  if (!ReadDicomPixels16(parser_, &source, frameIndex_, kOrient, &map, &file_)) return kErrInvalidFile;
  if (isSigned) {
    const StoredWindow w = SignedWindow(pixel_);
    CImgS16 view;
    if (!view.AttachBuffer(reinterpret_cast<int16_t*>(source.m_rows[0]), ISize{columns_, rows_}, 4, nullptr, 0))
      return kErrMemory;
    WindowImage(view, 255, static_cast<int16_t>(w.low), static_cast<int16_t>(w.high));
  } else {
    const StoredWindow w = UnsignedWindow(pixel_, stored);
    WindowImage(source, 255, static_cast<uint16_t>(w.low), static_cast<uint16_t>(w.high));
  }
  const auto image = Target<uint8_t>();
  for (int32_t y = 0; y < rows_; ++y) {
    uint8_t* row = image.Row(y);
    const uint16_t* samples = source.m_rows[y];
    for (int32_t x = 0; x < columns_; ++x) {
      const auto v = static_cast<uint8_t>(std::min<uint16_t>(samples[x], 255));
      row[x] = invert ? static_cast<uint8_t>(255 - v) : v;
    }
  }
  if (windowLow) *windowLow = 0;
  if (windowHigh) *windowHigh = 255;
  return kErrNone;
}

}  // namespace

int32_t ReadDicomImage(const char* fileName, void* pixels, size_t bufferBytes, const BitmapInfoHeader* header,
                       int32_t frameIndex, ColourTable* palette, int32_t alignedRows, int32_t greyMode, int32_t* err,
                       float* windowLow, float* windowHigh, const IPoint* cropOrigin) {
  if (windowLow) *windowLow = 0;
  if (windowHigh) *windowHigh = 0;
  if (!fileName || !*fileName || !pixels || !header || header->biWidth <= 0 || header->biHeight <= 0) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    platform::File file;
    DicomFileStamp stamp;
    const CDicomHelper* parsed = nullptr;
    if (const int32_t code = OpenAndParseOnce(fileName, file, stamp, parsed)) {
      SetError(err, code);
      return 0;
    }
    const DicomOpenFile open{file, stamp.size};
    FrameDelivery delivery(*parsed, open, *header, frameIndex, palette ? palette->data() : nullptr, greyMode);
    const int32_t code = delivery.Deliver(static_cast<uint8_t*>(pixels), bufferBytes, alignedRows,
                                          cropOrigin ? *cropOrigin : IPoint{}, windowLow, windowHigh);
    if (code == kErrNone) return 1;
    SetError(err, code);
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrRunTime));
  }
  return 0;
}
