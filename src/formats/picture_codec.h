// The codecs behind the JPEG and PNG entry points (jpeg_png.h). A decoder is picked by the file's first
// bytes, reads the header when it is opened and then delivers rows in one of four layouts; the entry
// points only ever see PictureInfo and rows. TIFF (through libtiff, for the variants the program's own
// TIFF reader hands over) is one more decoder behind the same entry points.
//
// Everything here throws the error code of the failure (an int, see io_errors.h): -4 for a file that is
// corrupt, truncated or of a kind no decoder reads, -2 for exhausted memory, the file-layer cause when
// the file cannot be opened, read or written.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/exif_comment.h"
#include "formats/output_file.h"
#include "platform/file.h"

// What a decoder knows after the header.
struct PictureInfo {
  int32_t width = 0;
  int32_t height = 0;
  // Layout of the delivered rows: 8 grey or palette index, 16 grey (native byte order),
  // 24 blue-green-red, 32 blue-green-red-alpha or, with floatSamples, one float (native byte order).
  int32_t bitsPerPixel = 0;
  bool floatSamples = false;  // TIFF only: rows the TIFF pixel reader takes, no picture of the entry points
  double dpiX = 96.0;  // pictures without a resolution count as 96 dots per inch
  double dpiY = 96.0;
  CommentProperty comment;  // property 0x9286
};

// Receives decoded rows, counted from the top of the picture.
class RowTarget {
 public:
  // Where row `row` is to be decoded: room for width x bitsPerPixel / 8 bytes.
  virtual uint8_t* RowBuffer(int32_t row) = 0;
  // Row `row` is complete in the buffer RowBuffer gave for it.
  virtual void RowDone(int32_t row) = 0;

 protected:
  ~RowTarget() = default;
};

class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;
  const PictureInfo& Info() const noexcept { return info_; }
  // Decodes every row, top to bottom, once.
  virtual void ReadRows(RowTarget& target) = 0;

 protected:
  PictureInfo info_;
};

// Opens the file, recognises JPEG, PNG or TIFF by its signature and reads the header.
std::unique_ptr<PictureDecoder> OpenPictureDecoder(const std::string& fileName);

// The decoders refuse pictures beyond these sizes before they allocate anything for them.
inline constexpr int64_t kMaxPictureSide = int64_t{1} << 20;
inline constexpr int64_t kMaxPicturePixels = int64_t{1} << 30;
// Throws -4 unless 1 <= width, height <= kMaxPictureSide and width x height <= kMaxPicturePixels.
void CheckPictureSize(int64_t width, int64_t height);

// A picture to be written: rows of 8-bit palette indices, or (components 3, JPEG only) of
// blue-green-red pixels, the first row in memory being the bottom row.
struct GreyPicture {
  const uint8_t* rows = nullptr;
  int64_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::array<uint8_t, 256> palette{};  // grey value of each index
  int32_t pixelsPerMeterX = 1;
  int32_t pixelsPerMeterY = 1;
  double dpiX = 96.0;
  double dpiY = 96.0;
  CommentProperty comment;
  int32_t quality = 100;  // JPEG only
  int32_t components = 1;  // 1 palette indices, 3 blue-green-red (JPEG only)

  const uint8_t* TopRow(int32_t row) const noexcept { return rows + int64_t(height - 1 - row) * stride; }
};

// A one-component JPEG holding the palette's grey values, or a three-component colour JPEG, with the
// comment in an APP1 Exif segment.
void EncodeJpeg(const std::string& fileName, const GreyPicture& picture);
// A palette PNG holding the indices, with the comment in its eXIf chunk.
void EncodePng(const std::string& fileName, const GreyPicture& picture);

// Runs Encoder(out).Encode(picture) into a new file and keeps the file only when that succeeds.
template <class Encoder>
void EncodeToFile(const std::string& fileName, const GreyPicture& picture) {
  OutputFile out(fileName);
  if (const int cause = out.Create()) throw int{cause};
  Encoder(out).Encode(picture);
  out.Commit();
}

// Buffered sequential reading of a decoder's file.
class CodecInput {
 public:
  explicit CodecInput(platform::File&& file) : file_(std::move(file)), buffer_(kBufferBytes) {}
  // Reads the next piece of the file into Buffer(); returns its size, 0 at the end of the file.
  size_t Refill();
  const uint8_t* Buffer() const noexcept { return buffer_.data(); }
  void SkipForward(int64_t bytes);
  // Copies the next `bytes` bytes; false when the file ends first.
  bool ReadExact(uint8_t* out, size_t bytes);

 private:
  static constexpr size_t kBufferBytes = size_t{1} << 16;
  platform::File file_;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// The decoders take the open file positioned at its start.
std::unique_ptr<PictureDecoder> OpenJpegDecoder(platform::File&& file);
std::unique_ptr<PictureDecoder> OpenPngDecoder(platform::File&& file);
std::unique_ptr<PictureDecoder> OpenTiffDecoder(platform::File&& file);
// Throws -4 unless the strips or tiles of the TIFF's first image, as far as the file holds them, can
// decode to every byte the image declares: what a caller allocates for the image is then bounded by
// the file. Under schemes without a bound on their output per stored byte (JPEG) images above 64 MiB
// are decoded once, keeping one row, and smaller ones pass.
void CheckTiffStripsHoldTheImage(platform::File&& file);
