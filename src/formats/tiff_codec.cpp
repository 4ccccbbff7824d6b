// TIFF through libtiff, for the files the program's own reader leaves to the codec: compressed, tiled or
// scattered strips, colour, white-is-zero, fewer than 8 bits per sample. libtiff reads through our file
// (positioned reads) and reports its messages to handlers of this handle only (the process-wide ones are
// shared between threads); a failed call becomes the code the decoder throws: the file layer's cause
// when reading failed, else -4.
//
// Row layouts: one sample of 1 to 8 bits gives 8-bit grey (scaled to 0..255) or, for palette files,
// the index; 16-bit grey stays 16-bit; one 32-bit float sample stays float (for the TIFF pixel reader
// only); 8-bit RGB gives blue-green-red (and alpha when a fourth sample exists); every other colour model
// libtiff knows goes through its RGBA conversion.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/io_errors.h"
#include "formats/picture_codec.h"
#include "formats/tiff_ifd.h"

namespace {

// libtiff refuses single allocations above this, and tiles beyond it are refused here, so that a forged
// header cannot ask for more (buffers are zeroed, so memory asked for is memory used).
constexpr tmsize_t kMaxLibraryAllocation = tmsize_t{256} << 20;
// The RGBA conversion works in bands of whole strips or tiles of about this size.
constexpr int64_t kBandBytes = int64_t{1} << 20;
// A comment longer than this is not a calibration.
constexpr uint32_t kMaxCommentBytes = 1 << 16;

// The file behind libtiff's callbacks and what went wrong inside them.
struct Client {
  platform::File file;
  int64_t position = 0;
  int64_t size = 0;
  int32_t fileCause = 0;  // a failure of the file layer, reported as its cause
};

Client& ClientOf(thandle_t handle) { return *static_cast<Client*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t bytes) {
  Client& c = ClientOf(handle);
  try {
    const size_t got = c.file.ReadAt(data, size_t(bytes), c.position);
    c.position += int64_t(got);
    return tmsize_t(got);
  } catch (...) {
    c.fileCause = CurrentExceptionCode(kErrInvalidFile);
    return -1;
  }
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  Client& c = ClientOf(handle);
  const int64_t base = whence == SEEK_CUR ? c.position : whence == SEEK_END ? c.size : 0;
  const int64_t target = base + int64_t(offset);
  if (offset > toff_t(INT64_MAX) || target < 0) return toff_t(-1);
  c.position = target;
  return toff_t(target);
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return toff_t(ClientOf(handle).size); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff's failures show in the results of its calls. Its allocation failures come from the size
// limit above, that is from sizes a file states, so they count as a corrupt file like every other.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Property 0x9286 in IFD0 or in the Exif IFD, read with our own IFD reader: libtiff would not tell
// the comment's stored type.
CommentProperty ReadComment(platform::File& file) {
  using namespace tiff_ifd;
  const auto find = [](const Ifd& ifd, uint16_t tag) -> const TiffIfdEntry* {
    for (const TiffIfdEntry& e : ifd.entries)
      if (e.tag == tag) return &e;
    return nullptr;
  };
  try {
    const Head head = ReadHead(file);
    const Ifd ifd0 = ReadIfd(file, head);
    Ifd exif;
    const TiffIfdEntry* e = find(ifd0, kTagUserComment);
    if (!e) {
      const TiffIfdEntry* pointer = find(ifd0, kTagExifIfd);
      if (!pointer) return {};
      Head exifHead = head;
      exifHead.ifdOffset = RawValue(*pointer);
      exif = ReadIfd(file, exifHead);
      e = find(exif, kTagUserComment);
    }
    const bool byteElements = e && (e->type == kTypeByte || e->type == kTypeAscii || e->type == kTypeSByte ||
                                    e->type == kTypeUndefined);
    if (!byteElements || e->count > kMaxCommentBytes) return {};
    CommentProperty comment;
    comment.type = e->type;
    comment.value.resize(e->count);
    if (e->count == 0) return comment;  // an empty comment: nothing to copy, and no buffer to copy into
    if (e->count <= 4) std::memcpy(comment.value.data(), e->value, e->count);
    else if (file.ReadAt(comment.value.data(), e->count, RawValue(*e)) < e->count) return {};
    return comment;
  } catch (int) {
    return {};  // a damaged directory: libtiff reports it when it reads the same one
  }
}

enum class Route { kSamples, kRgb, kFloat, kRgba };

// The most bytes that one stored byte of a strip or tile decodes to under `compression`, or 0 where the
// scheme sets no such bound (JPEG, whose arithmetic and progressive codings give a block for a fraction
// of a bit, and the schemes of newer libraries).
int64_t MostBytesPerStoredByte(uint16_t compression, int64_t rowBytes) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;  // a run of 128 bytes takes two
    case COMPRESSION_LZW:
      return 4096 * 8 / 9 + 1;  // a code takes 9 bits at least and gives at most the 4096 bytes of a full table
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
      return 1032;  // a match of 258 bytes takes two bits at least
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return 8 * rowBytes;  // a row takes one bit at least
    default:
      return 0;
  }
}

// A row target that keeps nothing: decoding for the check only.
class DiscardRows final : public RowTarget {
 public:
  explicit DiscardRows(size_t rowBytes) : row_(rowBytes) {}
  uint8_t* RowBuffer(int32_t) override { return row_.data(); }
  void RowDone(int32_t) override {}

 private:
  std::vector<uint8_t> row_;
};

class TiffDecoder final : public PictureDecoder {
 public:
  explicit TiffDecoder(platform::File&& file) {
    client_.file = std::move(file);
    client_.size = client_.file.Length();
    info_.comment = ReadComment(client_.file);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) throw int{kErrMemory};
    TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
    handle_.reset(TIFFClientOpenExt(client_.file.Path().c_str(), "rm", &client_, ReadProc, WriteProc, SeekProc,
                                    CloseProc, SizeProc, MapProc, UnmapProc, options));
    TIFFOpenOptionsFree(options);
    tif_ = handle_.get();
    if (!tif_) Fail();
    ReadHeader();
  }

  void ReadRows(RowTarget& target) override {
    if (route_ == Route::kRgba) ReadRgbaRows(target);
    else ReadSampleRows(target);
  }

  // Fails unless the strips or tiles, as far as the file holds them, can decode to every byte of the
  // image. Under a scheme without a bound per stored byte an image larger than kTiffUncheckedImageBytes
  // is decoded once, keeping one row; room for a smaller one costs less than that decoding.
  void CheckStripsHoldTheImage() {
    const int64_t rowBytes = int64_t(TIFFScanlineSize64(tif_));
    if (rowBytes <= 0) Fail();
    const int64_t ratio = MostBytesPerStoredByte(Field<uint16_t>(TIFFTAG_COMPRESSION), rowBytes);
    if (ratio == 0) {
      const int64_t rowOut = int64_t{info_.width} * info_.bitsPerPixel / 8;
      if (rowOut * info_.height <= kTiffUncheckedImageBytes) return;
      DiscardRows rows{size_t(rowOut)};
      return ReadRows(rows);
    }
    using Wide = unsigned __int128;  // stored bytes up to 2^63 times a ratio below 2^40
    const uint32_t pieces = TIFFIsTiled(tif_) ? TIFFNumberOfTiles(tif_) : TIFFNumberOfStrips(tif_);
    Wide decodable = 0;
    for (uint32_t i = 0; i < pieces; ++i) {
      const uint64_t offset = TIFFGetStrileOffset(tif_, i), bytes = TIFFGetStrileByteCount(tif_, i);
      if (offset < uint64_t(client_.size)) decodable += Wide(std::min(bytes, uint64_t(client_.size) - offset));
    }
    const int64_t planes = Field<uint16_t>(TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE ? samples_ : 1;
    if (decodable * Wide(ratio) < Wide(rowBytes) * Wide(info_.height) * Wide(planes)) Fail();
  }

 private:
  [[noreturn]] void Fail() const {
    if (client_.fileCause) throw int{client_.fileCause};
    throw int{kErrInvalidFile};
  }

  template <class T>
  T Field(ttag_t tag) const {
    T value{};
    TIFFGetFieldDefaulted(tif_, tag, &value);
    return value;
  }

  void ReadHeader() {
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height)) Fail();
    CheckPictureSize(width, height);
    info_.width = int32_t(width);
    info_.height = int32_t(height);
    bits_ = Field<uint16_t>(TIFFTAG_BITSPERSAMPLE);
    samples_ = Field<uint16_t>(TIFFTAG_SAMPLESPERPIXEL);
    uint16_t photometric = 0;
    if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;
    const auto format = Field<uint16_t>(TIFFTAG_SAMPLEFORMAT);
    const auto planar = Field<uint16_t>(TIFFTAG_PLANARCONFIG);
    const bool integers = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool smallSample = bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8;
    invert_ = photometric == PHOTOMETRIC_MINISWHITE;
    index_ = photometric == PHOTOMETRIC_PALETTE;
    if (samples_ == 1 && integers && ((grey && (smallSample || bits_ == 16)) || (index_ && smallSample))) {
      route_ = Route::kSamples;
      info_.bitsPerPixel = bits_ == 16 ? 16 : 8;
    } else if (photometric == PHOTOMETRIC_RGB && bits_ == 8 && (samples_ == 3 || samples_ == 4) && integers &&
               planar == PLANARCONFIG_CONTIG) {
      route_ = Route::kRgb;
      info_.bitsPerPixel = 8 * samples_;
    } else if (format == SAMPLEFORMAT_IEEEFP && bits_ == 32 && samples_ == 1 && grey) {
      route_ = Route::kFloat;
      info_.bitsPerPixel = 32;
      info_.floatSamples = true;
    } else if (format == SAMPLEFORMAT_IEEEFP) {
      throw int{kErrInvalidFileType};  // float colour, or float of another width: not corrupt, not read
    } else {
      char message[1024];
      if (!TIFFRGBAImageOK(tif_, message)) Fail();
      route_ = Route::kRgba;
      uint16_t extraCount = 0;
      uint16_t* extraTypes = nullptr;
      TIFFGetFieldDefaulted(tif_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
      info_.bitsPerPixel = extraCount > 0 ? 32 : 24;
    }
    ReadResolution();
  }

  void ReadResolution() {
    float x = 0, y = 0;
    if (!TIFFGetField(tif_, TIFFTAG_XRESOLUTION, &x) || !TIFFGetField(tif_, TIFFTAG_YRESOLUTION, &y)) return;
    const auto unit = Field<uint16_t>(TIFFTAG_RESOLUTIONUNIT);
    const double perInch = unit == RESUNIT_INCH ? 1.0 : unit == RESUNIT_CENTIMETER ? 2.54 : 0.0;
    if (perInch == 0 || !(x > 0) || !(y > 0)) return;  // no physical size: the default stays
    info_.dpiX = x * perInch;
    info_.dpiY = y * perInch;
  }

  // Gives every row of the file, top first, as libtiff decodes it (strips row by row, tiles a band of
  // tile rows at a time).
  template <class Use>
  void ForEachScanline(Use&& use) {
    const tmsize_t scanlineBytes = TIFFScanlineSize(tif_);
    if (scanlineBytes <= 0) Fail();
    std::vector<uint8_t> line(static_cast<size_t>(scanlineBytes));
    if (!TIFFIsTiled(tif_)) {
      for (uint32_t row = 0; row < uint32_t(info_.height); ++row) {
        if (TIFFReadScanline(tif_, line.data(), row, 0) < 0) Fail();
        use(row, line.data());
      }
      return;
    }
    const auto tileWidth = Field<uint32_t>(TIFFTAG_TILEWIDTH);
    const auto tileLength = Field<uint32_t>(TIFFTAG_TILELENGTH);
    const tmsize_t tileBytes = TIFFTileSize(tif_), tileRowBytes = TIFFTileRowSize(tif_);
    if (tileWidth == 0 || tileLength == 0 || tileBytes <= 0 || tileBytes > kMaxLibraryAllocation ||
        tileRowBytes <= 0)
      Fail();
    std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
    std::vector<uint8_t> band(size_t(scanlineBytes) * std::min<uint32_t>(tileLength, uint32_t(info_.height)));
    const int64_t bitsPerPixel = int64_t{bits_} * samples_;
    for (uint32_t top = 0; top < uint32_t(info_.height); top += tileLength) {
      const uint32_t rows = std::min<uint32_t>(tileLength, uint32_t(info_.height) - top);
      for (uint32_t x = 0; x < uint32_t(info_.width); x += tileWidth) {
        if (TIFFReadTile(tif_, tile.data(), x, top, 0, 0) < 0) Fail();
        const int64_t at = x * bitsPerPixel / 8;
        const size_t bytes = size_t(std::min<int64_t>(tileRowBytes, scanlineBytes - at));
        for (uint32_t r = 0; r < rows; ++r)
          std::memcpy(band.data() + r * size_t(scanlineBytes) + size_t(at), tile.data() + r * size_t(tileRowBytes),
                      bytes);
      }
      for (uint32_t r = 0; r < rows; ++r) use(top + r, band.data() + r * size_t(scanlineBytes));
    }
  }

  void ReadSampleRows(RowTarget& target) {
    ForEachScanline([&](uint32_t row, const uint8_t* in) {
      uint8_t* out = target.RowBuffer(int32_t(row));
      if (route_ == Route::kRgb) ConvertRgb(in, out);
      else if (route_ == Route::kFloat) std::memcpy(out, in, size_t(info_.width) * 4);  // host order
      else if (bits_ == 16) ConvertGrey16(in, out);
      else ConvertSmallSamples(in, out);
      target.RowDone(int32_t(row));
    });
  }

  void ConvertRgb(const uint8_t* in, uint8_t* out) const {
    for (int64_t x = 0; x < info_.width; ++x, in += samples_, out += samples_) {
      out[0] = in[2], out[1] = in[1], out[2] = in[0];
      if (samples_ == 4) out[3] = in[3];
    }
  }

  void ConvertGrey16(const uint8_t* in, uint8_t* out) const {
    std::memcpy(out, in, size_t(info_.width) * 2);  // libtiff gives 16-bit samples in host order
    if (!invert_) return;
    for (int64_t x = 0; x < info_.width; ++x) {
      uint16_t v;
      std::memcpy(&v, out + 2 * x, 2);
      v = uint16_t(0xFFFF - v);
      std::memcpy(out + 2 * x, &v, 2);
    }
  }

  // Samples of 1, 2, 4 or 8 bits, packed from the most significant bit: palette indices as they are,
  // grey scaled to 0..255 with white-is-zero turned round.
  void ConvertSmallSamples(const uint8_t* in, uint8_t* out) const {
    const uint32_t top = (1u << bits_) - 1;
    for (int64_t x = 0; x < info_.width; ++x) {
      const int64_t bit = x * bits_;
      uint32_t v = (uint32_t(in[bit / 8]) >> (8 - bits_ - bit % 8)) & top;
      if (invert_) v = top - v;
      out[x] = uint8_t(index_ ? v : v * 255 / top);
    }
  }

  void ReadRgbaRows(RowTarget& target) {
    char message[1024];
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif_, 0, message)) Fail();
    struct End {
      TIFFRGBAImage* image;
      ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    image.req_orientation = ORIENTATION_TOPLEFT;
    const int64_t width = info_.width, height = info_.height;
    const int64_t bandRows = std::clamp<int64_t>(kBandBytes / (4 * width), 1, height);
    std::vector<uint32_t> raster(size_t(bandRows * width));
    const bool alpha = info_.bitsPerPixel == 32;
    for (int64_t top = 0; top < height; top += bandRows) {
      const int64_t rows = std::min(bandRows, height - top);
      image.row_offset = int(top);
      image.col_offset = 0;
      if (!TIFFRGBAImageGet(&image, raster.data(), uint32_t(width), uint32_t(rows))) Fail();
      for (int64_t r = 0; r < rows; ++r) {
        uint8_t* out = target.RowBuffer(int32_t(top + r));
        const uint32_t* in = raster.data() + r * width;
        for (int64_t x = 0; x < width; ++x) {
          const uint32_t p = in[x];
          *out++ = uint8_t(TIFFGetB(p));
          *out++ = uint8_t(TIFFGetG(p));
          *out++ = uint8_t(TIFFGetR(p));
          if (alpha) *out++ = uint8_t(TIFFGetA(p));
        }
        target.RowDone(int32_t(top + r));
      }
    }
  }

  struct Close {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
  };
  Client client_;  // outlives the handle, which reads through it
  std::unique_ptr<TIFF, Close> handle_;  // closed also when the constructor throws
  TIFF* tif_ = nullptr;
  Route route_ = Route::kSamples;
  uint16_t bits_ = 0;
  uint16_t samples_ = 1;
  bool invert_ = false;
  bool index_ = false;
};

}  // namespace

std::unique_ptr<PictureDecoder> OpenTiffDecoder(platform::File&& file) {
  return std::make_unique<TiffDecoder>(std::move(file));
}

void CheckTiffStripsHoldTheImage(platform::File&& file) { TiffDecoder(std::move(file)).CheckStripsHoldTheImage(); }
