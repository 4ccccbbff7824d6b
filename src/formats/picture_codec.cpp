/*
 * Picks a picture's decoder by its first eight bytes, rejects decoded sizes beyond fixed limits,
 * and buffers a decoder's reads from the file. OpenPictureDecoder reads the head, KindOfSignature
 * matches JPEG, PNG or TIFF in either byte order, and the open file moves into the matching
 * decoder; anything else throws kErrInvalidFile.
 */
#include "formats/picture_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/io_errors.h"

namespace {

enum class PictureKind { kUnknown, kJpeg, kPng, kTiff };

PictureKind KindOfSignature(const uint8_t* head, size_t size) {
  static constexpr uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr uint8_t kTiffLittle[] = {'I', 'I', 42, 0};
  static constexpr uint8_t kTiffBig[] = {'M', 'M', 0, 42};
  const auto starts = [&](const auto& signature) {
    // A read shorter than a signature never matches it, so a file under eight bytes can only be
    // PNG-free.
    return size >= sizeof signature && std::memcmp(head, signature, sizeof signature) == 0;
  };
  if (starts(kJpeg)) return PictureKind::kJpeg;
  if (starts(kPng)) return PictureKind::kPng;
  if (starts(kTiffLittle) || starts(kTiffBig)) return PictureKind::kTiff;
  return PictureKind::kUnknown;
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenPictureDecoder(const std::string& fileName) {
  platform::File file;
  file.OpenOrThrow(fileName, platform::OpenMode::kRead);
  uint8_t head[8] = {};
  const size_t got = file.ReadAt(head, sizeof head, 0);
  switch (KindOfSignature(head, got)) {
    case PictureKind::kJpeg: return OpenJpegDecoder(std::move(file));
    case PictureKind::kPng: return OpenPngDecoder(std::move(file));
    case PictureKind::kTiff: return OpenTiffDecoder(std::move(file));
    case PictureKind::kUnknown: break;
  }
  throw int{kErrInvalidFile};
}

// Sides below 1 or above kMaxPictureSide, or more than kMaxPicturePixels in all, throw
// kErrInvalidFile.
void CheckPictureSize(int64_t width, int64_t height) {
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide ||
      width * height > kMaxPicturePixels)
    throw int{kErrInvalidFile};
}

size_t CodecInput::Refill() {
  pos_ = end_ = 0;
  return file_.Read(buffer_.data(), buffer_.size());
}

void CodecInput::SkipForward(int64_t bytes) {
  const auto buffered = static_cast<int64_t>(end_ - pos_);
  // A skip inside the buffered bytes only moves pos_; a longer one seeks past the rest and empties
  // the buffer.
  if (bytes <= buffered) {
    pos_ += size_t(bytes);
    return;
  }
  file_.Seek(bytes - buffered, SEEK_CUR);
  pos_ = end_ = 0;
}

bool CodecInput::ReadExact(uint8_t* out, size_t bytes) {
  while (bytes > 0) {
    if (pos_ == end_) {
      // An empty buffer and a request at least its size read straight into `out`; a file ending
      // early returns false.
      if (bytes >= buffer_.size()) return file_.ReadExact(out, bytes);
      end_ = file_.Read(buffer_.data(), buffer_.size());
      pos_ = 0;
      if (end_ == 0) return false;
    }
    const size_t n = std::min(bytes, end_ - pos_);
    std::memcpy(out, buffer_.data() + pos_, n);
    pos_ += n;
    out += n;
    bytes -= n;
  }
  return true;
}
