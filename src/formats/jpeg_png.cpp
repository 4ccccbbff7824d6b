/*
 * Reads and writes JPEG and PNG pictures through the decoder and encoders of picture_codec, with
 * the calibration kept in property 0x9286. A read opens a decoder, decides from bit depth,
 * calibration and grey mode whether colour becomes one grey byte, and streams rows through
 * CropRows into the caller's buffer, then optionally flips them. The header reader turns the
 * comment, a maker block or "HU low high ppm" text, into a MakerBlock and a BitmapInfoHeader. A
 * write fills a GreyPicture with rows, palette, resolution and comment, using text for names
 * ending in png and the maker block otherwise. The exported functions catch every exception and
 * store its code through err.
 */
#include "formats/jpeg_png.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "formats/io_errors.h"
#include "formats/picture_codec.h"
#include "formats/pixel_buffers.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

// The longest "HU low high ppm" text the writer stores, without its terminating zero.
constexpr size_t kMaxHuText = 30;

// Only a type-7 value of exactly the block's size that starts with kMakerTag counts as
// calibration.
bool IsMakerComment(const CommentProperty& comment) {
  return comment.type == kExifTypeUndefined && comment.value.size() == sizeof(MakerBlock) &&
         std::memcmp(comment.value.data(), kMakerTag, sizeof kMakerTag) == 0;
}

// The grey mode that decides extraction: negative and out-of-range modes keep colour.
int16_t EffectiveGreyMode(int16_t greyMode) { return greyMode >= 1 && greyMode <= 5 ? greyMode : 0; }

bool Extracts(int32_t bitsPerPixel, bool calibrated, int16_t greyMode) {
  // Colour becomes one byte when calibrated, or when the grey mode is 1..5, unless a negative mode
  // asks a 32-bit picture to keep alpha; 24 bits, mode -1 and no calibration give false, while 32
  // bits, mode -1 and calibration give true.
  const bool keepAlpha = bitsPerPixel == 32 && greyMode < 0;
  return bitsPerPixel >= 24 && (calibrated || (!keepAlpha && EffectiveGreyMode(greyMode) != 0));
}

// Receives the decoded rows and writes the crop into the caller's buffer: picture row r lands in
// output row height - 1 - r - y0 (bottom row first). Rows that need no conversion are decoded in place.
class CropRows final : public RowTarget {
 public:
  CropRows(uint8_t* out, int32_t pictureHeight, int32_t sourceBytes, IPoint origin, ISize size, int32_t outBytes,
           bool extract, int16_t greyMode, int32_t pictureWidth)
      : out_(out),
        height_(pictureHeight),
        sourceBytes_(sourceBytes),
        origin_(origin),
        size_(size),
        outBytes_(outBytes),
        extract_(extract),
        greyMode_(EffectiveGreyMode(greyMode)),
        direct_(!extract && outBytes == sourceBytes && origin.x == 0 && size.cx == pictureWidth) {
    // In a direct read the decoder writes into the output rows; otherwise one full picture row is
    // decoded into scratch and converted from there.
    if (!direct_) scratch_.resize(size_t(pictureWidth) * size_t(sourceBytes));
  }

  uint8_t* RowBuffer(int32_t row) override {
    const int64_t i = OutputRow(row);
    if (direct_ && i >= 0 && i < size_.cy) return out_ + i * Stride();
    // scratch_ is empty only in a direct read; rows outside the crop then land in Discard's
    // buffer, which is one full row because a direct crop spans the whole width.
    return scratch_.empty() ? Discard(row) : scratch_.data();
  }

  void RowDone(int32_t row) override {
    const int64_t i = OutputRow(row);
    if (direct_ || i < 0 || i >= size_.cy) return;
    // Skipping origin x pixels in the scratch row selects the crop's left column.
    Convert(scratch_.data() + int64_t{origin_.x} * sourceBytes_, out_ + i * Stride());
  }

 private:
  // The crop's y is counted from the bottom: with 100 rows, y 10 and a height of 20, picture rows
  // 70..89 land in output rows 19..0.
  int64_t OutputRow(int32_t row) const { return int64_t{height_} - 1 - row - origin_.y; }
  // Output rows are packed, with no padding; ReadPicturePixels sizes and flips the buffer with the
  // same stride.
  int64_t Stride() const { return int64_t{size_.cx} * outBytes_; }

  // Rows outside the crop of a direct read still need somewhere to go.
  uint8_t* Discard(int32_t) {
    scratch_.resize(size_t(size_.cx) * size_t(sourceBytes_));
    return scratch_.data();
  }

  void Convert(const uint8_t* in, uint8_t* out) const {
    const int32_t w = size_.cx;
    if (extract_) {
      // A calibrated colour picture keeps its grey values in the blue byte.
      if (greyMode_ == 0)
        for (int32_t x = 0; x < w; ++x) out[x] = in[int64_t{x} * sourceBytes_];
      else
        for (int32_t x = 0; x < w; ++x) out[x] = RgbToGray(in + int64_t{x} * sourceBytes_, greyMode_);
    } else if (outBytes_ != sourceBytes_) {  // 32-bit pictures without their alpha byte
      // The first three bytes of each pixel are kept and the fourth is dropped.
      for (int32_t x = 0; x < w; ++x) std::memcpy(out + int64_t{x} * 3, in + int64_t{x} * 4, 3);
    } else {
      std::memcpy(out, in, size_t(w) * size_t(outBytes_));
    }
  }

  uint8_t* out_;
  int32_t height_;
  int32_t sourceBytes_;
  IPoint origin_;
  ISize size_;
  int32_t outBytes_;
  bool extract_;
  int16_t greyMode_;
  bool direct_;
  std::vector<uint8_t> scratch_;
};

void ReadPicturePixels(const char* fileName, uint8_t* pixels, size_t bufferBytes, const IPoint* origin,
                       const ISize* size, int16_t greyMode, int32_t flags) {
  const std::unique_ptr<PictureDecoder> decoder = OpenPictureDecoder(fileName);
  const PictureInfo& info = decoder->Info();
  if (info.floatSamples) throw int{kErrInvalidFileType};  // float TIFF is read by ReadTiff only
  const bool calibrated = IsMakerComment(info.comment);

  IPoint crop{0, 0};
  ISize cropSize{info.width, info.height};
  // A crop applies only when both origin and size are given; the bounds are checked in 64 bits.
  if (origin && size) {
    crop = *origin;
    cropSize = *size;
    if (crop.x < 0 || crop.y < 0 || cropSize.cx <= 0 || cropSize.cy <= 0 ||
        int64_t{crop.x} + cropSize.cx > info.width || int64_t{crop.y} + cropSize.cy > info.height)
      throw int{kErrBadArguments};
  }
  const int32_t outBytes = GdiplusOutputPixelBytes(info.bitsPerPixel, calibrated, greyMode);
  const int64_t stride = int64_t{cropSize.cx} * outBytes;
  // A 100 by 50 picture with one output byte needs 5000 bytes; a smaller buffer is refused before
  // decoding starts.
  if (uint64_t(stride * cropSize.cy) > bufferBytes) throw int{kErrInvalidFile};

  CropRows target(pixels, info.height, info.bitsPerPixel / 8, crop, cropSize, outBytes,
                  Extracts(info.bitsPerPixel, calibrated, greyMode), greyMode, info.width);
  decoder->ReadRows(target);
  // Flipping runs on the finished crop, with the same packed stride.
  if (flags & (kReadMirror | kReadFlip))
    FlipImage(pixels, flags & kReadMirror, flags & kReadFlip, outBytes, cropSize.cx, cropSize.cy, size_t(stride));
}

// The same characters as isspace in the C locale: space and 9 through 13.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads "HU low high ppm" as sscanf's "%s %d %d %d" would, from a text of bounded length: the first word
// must be exactly HU; two numbers set low and high, a third the pixels per metre.
void ApplyHuText(const std::vector<uint8_t>& value, MakerBlock& block) {
  std::string_view text(reinterpret_cast<const char*>(value.data()), value.size());
  text = text.substr(0, text.find('\0'));
  // Longer texts are ignored and the block keeps what it held.
  if (text.size() > kMaxHuText) return;
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  size_t wordEnd = i;
  while (wordEnd < text.size() && !IsSpace(text[wordEnd])) ++wordEnd;
  // The first word is compared with case, so "hu" is not taken.
  if (text.substr(i, wordEnd - i) != "HU") return;
  text.remove_prefix(wordEnd);
  int32_t numbers[3] = {};
  int count = 0;
  // ParseInt32 reports how many characters it used; zero ends the loop, so a text that parses as
  // three numbers, such as "HU -1000 3000 2000", sets low -1000, high 3000 and 2000 pixels per
  // metre.
  for (size_t used = 0; count < 3; text.remove_prefix(used)) {
    numbers[count] = platform::ParseInt32(text, &used);
    if (used == 0) break;
    ++count;
  }
  // A single number changes nothing.
  if (count >= 2) {
    block.low = numbers[0];
    block.high = numbers[1];
  }
  if (count == 3) block.pixelsPerMeter = numbers[2];
}

MakerBlock ClearedMaker() {
  MakerBlock block;
  // Low and high both -1 mean no calibration; ReadPictureHeader tests exactly that pair.
  block.low = block.high = -1;
  return block;
}

void ReadPictureHeader(const char* fileName, BitmapInfoHeader* header, MakerBlock* maker,
                       int32_t* hasCalibration) {
  const std::unique_ptr<PictureDecoder> decoder = OpenPictureDecoder(fileName);
  const PictureInfo& info = decoder->Info();
  // The caller's block is cleared even when the picture has no comment, but hasCalibration is then
  // left as it was.
  if (maker) *maker = ClearedMaker();
  MakerBlock working = ClearedMaker();
  if (info.comment.Present()) {
    if (info.comment.type == kExifTypeAscii) ApplyHuText(info.comment.value, working);
    else if (IsMakerComment(info.comment)) std::memcpy(&working, info.comment.value.data(), sizeof working);
    if (maker) *maker = working;
    // A comment that leaves both values at -1 counts as uncalibrated.
    if (hasCalibration) *hasCalibration = working.low == -1 && working.high == -1 ? 0 : 1;
  }
  *header = BitmapInfoHeader{};
  header->biSize = sizeof(BitmapInfoHeader);
  header->biWidth = info.width;
  header->biHeight = info.height;
  header->biPlanes = 1;
  header->biBitCount = uint16_t(info.bitsPerPixel);
  // 300 dpi gives 300 / 0.0254 + 0.5, or 11811 pixels per metre.
  header->biXPelsPerMeter = platform::FloatToInt<int32_t>(info.dpiX / 0.0254 + 0.5);
  header->biYPelsPerMeter = platform::FloatToInt<int32_t>(info.dpiY / 0.0254 + 0.5);
  // Pixels per metre from the calibration, when positive, replaces the resolution of both axes.
  if (working.pixelsPerMeter > 0) header->biXPelsPerMeter = header->biYPelsPerMeter = working.pixelsPerMeter;
}

bool IsPngName(std::string_view name) {
  // Only the last three characters are compared, without case and with no check for a dot.
  return name.size() >= 3 && platform::EqualsNoCase(name.substr(name.size() - 3), "png");
}

// Resolution of a pixel size in dots per inch (single precision, as the pixel size is given).
double DotsPerInchOf(float pixelSizeMicrometres, int32_t pixelsPerMeter) {
  // Written as a negated comparison so NaN also takes the fallback; a pixel of 84.667 micrometres
  // gives 300 dpi.
  if (!(double{pixelSizeMicrometres} >= 1e-6)) return pixelsPerMeter * 0.0254;
  return 25400.0f / pixelSizeMicrometres;
}

// The block's pixels per metre, computed in single precision.
int32_t SinglePrecisionPixelsPerMeter(float pixelSizeMicrometres) {
  if (!(double{pixelSizeMicrometres} >= 1e-6)) return 1;
  // A pixel of 100 micrometres gives 10000 pixels per metre; sizes too small or NaN give 1.
  return platform::FloatToInt<int32_t>(1000000.0f / pixelSizeMicrometres + 0.5f);
}

// A JPEG carries the maker block in property 0x9286.
void SetMakerComment(GreyPicture& picture, int32_t low, int32_t high, float pixelSizeX) {
  const MakerBlock block = MakeMakerBlock(low, high, SinglePrecisionPixelsPerMeter(pixelSizeX));
  const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
  picture.comment.type = kExifTypeUndefined;
  picture.comment.value.assign(bytes, bytes + sizeof block);
}

void SetPictureResolution(GreyPicture& picture, float pixelSizeX, float pixelSizeY) {
  picture.pixelsPerMeterX = PixelsPerMeterOf(pixelSizeX);
  picture.pixelsPerMeterY = PixelsPerMeterOf(pixelSizeY);
  picture.dpiX = DotsPerInchOf(pixelSizeX, picture.pixelsPerMeterX);
  picture.dpiY = DotsPerInchOf(pixelSizeY, picture.pixelsPerMeterY);
}

void WritePicture(const char* fileName, int32_t quality, bool ascendingPalette, const uint8_t* pixels,
                  int32_t width, int32_t height, float pixelSizeX, float pixelSizeY, const MakerBlock* maker,
                  bool rowsAligned) {
  GreyPicture picture;
  picture.rows = pixels;
  picture.width = width;
  picture.height = height;
  // Aligned rows take the stride from PaddedRowBytes; otherwise rows are packed at one byte per
  // pixel.
  picture.stride = rowsAligned ? PaddedRowBytes(width, 8) : width;
  // A descending palette inverts the grey values: 0 is written as 255.
  for (int i = 0; i < 256; ++i) picture.palette[size_t(i)] = uint8_t(ascendingPalette ? i : 255 - i);
  SetPictureResolution(picture, pixelSizeX, pixelSizeY);
  picture.quality = quality;

  int32_t low = maker ? maker->low : 0;
  int32_t high = maker ? maker->high : 0;
  // Equal low and high are written as 0 and 0.
  if (low == high) low = high = 0;
  if (IsPngName(fileName)) {
    char text[kMaxHuText + 1];
    // The buffer holds kMaxHuText characters and the zero, and the zero is stored with the value.
    platform::FormatCInto(text, sizeof text, "HU %d %d %d", low, high, picture.pixelsPerMeterX);
    picture.comment.type = kExifTypeAscii;
    picture.comment.value.assign(text, text + std::strlen(text) + 1);
    EncodePng(fileName, picture);
  } else {
    // The maker block takes its pixels per metre from the width's pixel size only.
    SetMakerComment(picture, low, high, pixelSizeX);
    EncodeJpeg(fileName, picture);
  }
}

}  // namespace

int32_t GdiplusOutputPixelBytes(int32_t bitsPerPixel, bool calibrated, int16_t greyMode) noexcept {
  if (Extracts(bitsPerPixel, calibrated, greyMode)) return 1;
  // A 32-bit picture that is not reduced loses its alpha byte unless the mode is negative; with
  // mode -1 and no calibration it keeps 4 bytes.
  if (bitsPerPixel == 32 && greyMode >= 0) return 3;
  return bitsPerPixel / 8;
}

int ReadGdiplusImage(const char* fileName, uint8_t* pixels, size_t bufferBytes, const IPoint* origin,
                     const ISize* size, int32_t* err, int16_t greyMode, int32_t flags) {
  // The error is reset at the start here; the header reader leaves err untouched when it succeeds.
  SetError(err, kErrNone);
  if (fileName == nullptr || pixels == nullptr) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    ReadPicturePixels(fileName, pixels, bufferBytes, origin, size, greyMode, flags);
    return 1;
  } catch (...) {
    // A std::exception other than a file exception is reported as a memory failure.
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}

int ReadGdiplusImageHeader(const char* fileName, BitmapInfoHeader* header, MakerBlock* maker,
                           int32_t* hasCalibration, int32_t* err) {
  if (fileName == nullptr || header == nullptr) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    ReadPictureHeader(fileName, header, maker, hasCalibration);
    return 1;
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}

int WriteGdiplusImage(const char* fileName, int32_t quality, bool ascendingPalette, const uint8_t* pixels,
                      int32_t width, int32_t height, float pixelSizeX, float pixelSizeY, const MakerBlock* maker,
                      bool rowsAligned, int32_t* err) {
  if (fileName == nullptr || pixels == nullptr || width <= 0 || height <= 0 || quality > 100) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    WritePicture(fileName, quality, ascendingPalette, pixels, width, height, pixelSizeX, pixelSizeY, maker,
                 rowsAligned);
    return 1;
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}

int WriteColourJpeg(const char* fileName, int32_t quality, const uint8_t* pixels, int32_t width, int32_t height,
                    int64_t stride, float pixelSizeX, float pixelSizeY, int32_t* err) {
  // The stride must hold at least three bytes for each pixel.
  if (fileName == nullptr || pixels == nullptr || width <= 0 || height <= 0 || stride < int64_t{width} * 3 ||
      quality < 0 || quality > 100) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    GreyPicture picture;
    picture.rows = pixels;
    picture.stride = stride;
    picture.width = width;
    picture.height = height;
    // Three components make the encoder take the rows as BGR colour, without a palette.
    picture.components = 3;
    picture.quality = quality;
    SetPictureResolution(picture, pixelSizeX, pixelSizeY);
    // A colour JPEG carries a maker block with low and high both 0.
    SetMakerComment(picture, 0, 0, pixelSizeX);
    EncodeJpeg(fileName, picture);
    return 1;
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrMemory));
    return 0;
  }
}
