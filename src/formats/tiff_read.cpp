// The TIFF pixel reader: whole images straight into the caller's rows with one scattered read, windows
// through one block of their file rows, translation by the private offsets with edge filling, and the
// float reader that rounds and clamps to 8 or 16 bits.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "formats/io_errors.h"
#include "formats/jpeg_png.h"
#include "formats/picture_codec.h"
#include "formats/pixel_buffers.h"
#include "formats/scattered_read.h"
#include "formats/tiff.h"
#include "formats/tiff_ifd.h"
#include "platform/float_convert.h"

using namespace tiff_ifd;

namespace {

// Fractions at or beyond +-1 are no fractions for the pixel reader.
float PixelReaderFraction(float value) { return value > -1 && value < 1 ? value : 0; }

// A rectangle of pixels in buffer coordinates (rows counted from the bottom).
struct Window {
  int64_t x = 0, y = 0, w = 0, h = 0;
};

template <class T>
T LoadPixel(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void StorePixel(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The rounded mean of `count` pixels from `first` on, `step` pixels apart: single precision for 16-bit
// samples, double for 32-bit ones.
template <class T>
T MeanOf(const uint8_t* first, int64_t step, int64_t count) {
  using Real = std::conditional_t<sizeof(T) == 2, float, double>;
  Real sum = 0;
  for (int64_t i = 0; i < count; ++i) sum += Real(LoadPixel<T>(first + i * step * int64_t(sizeof(T))));
  return platform::FloatToInt<T>(sum / Real(count) + Real(0.5));
}

// Gives the pixels [from, to) of a row one value. `edge` is the copied pixel at the border of the
// uncovered part and `inward` (+1 or -1) points into the copied part, which holds `copied` pixels from
// the edge on. With `mean` the value is the rounded mean of up to three copied pixels next to the edge
// (the edge itself when it is the only one), else the edge pixel.
void FillFromEdge(uint8_t* row, int32_t bpp, int64_t edge, int64_t inward, int64_t copied, int64_t from, int64_t to,
                  bool mean) {
  uint8_t value[4];
  const uint8_t* edgePixel = row + edge * bpp;
  std::memcpy(value, edgePixel, size_t(bpp));
  const int64_t neighbours = std::min<int64_t>(3, copied - 1);
  if (mean && (bpp == 2 || bpp == 4)) {
    const uint8_t* start = neighbours > 0 ? edgePixel + inward * bpp : edgePixel;
    const int64_t n = std::max<int64_t>(1, neighbours);
    if (bpp == 2) StorePixel(value, MeanOf<uint16_t>(start, inward, n));
    else StorePixel(value, MeanOf<uint32_t>(start, inward, n));
  }
  for (int64_t c = from; c < to; ++c) std::memcpy(row + c * bpp, value, size_t(bpp));
}

// The translation of a whole image in place (rows `stride` bytes apart): buffer pixel (c, r) takes
// pixel (c + dc, r + dr). The bytes of a row past its pixels are left as they are.
class Translation {
 public:
  Translation(uint8_t* buffer, int32_t bpp, int64_t width, int64_t height, int64_t stride)
      : buffer_(buffer), bpp_(bpp), width_(width), height_(height), stride_(stride) {}

  void Apply(int64_t dc, int64_t dr) {
    if (std::abs(dc) >= width_ || std::abs(dr) >= height_) {  // nothing of the image stays in view
      for (int64_t r = 0; r < height_; ++r) std::memset(Row(r), 0, size_t(width_ * bpp_));
      return;
    }
    // Rows are taken in the order that reads every source row before it is overwritten.
    if (dr > 0)
      for (int64_t r = 0; r < height_ - dr; ++r) ShiftRow(r + dr, r, dc);
    else
      for (int64_t r = height_ - 1; r >= -dr; --r) ShiftRow(r + dr, r, dc);
    const int64_t nearest = dr > 0 ? height_ - dr - 1 : -dr;
    const int64_t from = dr > 0 ? height_ - dr : 0, to = dr > 0 ? height_ : -dr;
    for (int64_t r = from; r < to; ++r) std::memcpy(Row(r), Row(nearest), size_t(width_ * bpp_));
  }

 private:
  uint8_t* Row(int64_t r) const { return buffer_ + r * stride_; }

  void ShiftRow(int64_t source, int64_t target, int64_t dc) {
    const int64_t kept = width_ - std::abs(dc);
    std::memmove(Row(target) + std::max<int64_t>(0, -dc) * bpp_, Row(source) + std::max<int64_t>(0, dc) * bpp_,
                 size_t(kept * bpp_));
    if (dc == 0) return;
    if (bpp_ == 1) {
      std::memset(Row(target) + (dc > 0 ? kept : 0), 0, size_t(std::abs(dc)));
      return;
    }
    const bool mean = bpp_ != 3;
    if (dc > 0) FillFromEdge(Row(target), bpp_, kept - 1, -1, kept, kept - 1, width_, mean);
    else FillFromEdge(Row(target), bpp_, -dc, +1, kept, 0, -dc + 1, mean);
  }

  uint8_t* buffer_;
  int32_t bpp_;
  int64_t width_, height_, stride_;
};

// Reverses the bytes of every pixel of a big-endian file.
void SwapSamples(uint8_t* data, int64_t pixels, int32_t bpp) {
  if (bpp < 2) return;
  for (int64_t i = 0; i < pixels; ++i) std::reverse(data + i * bpp, data + (i + 1) * bpp);
}

struct Request {
  uint8_t* destination;
  int32_t bpp;
  int64_t width, height;
  bool windowed;
  Window window;  // the whole image when not windowed
  ColourTable* palette;
  TiffPrivateTags* privateTags;
  int32_t mirrorFlags;
  int16_t greyMode;
  const float* callerShift;
  int32_t applyExtraShift;
  TiffExtraShift* extraShift;
  float* tagF016Value;
  const char* fileName;
  int32_t* err;
  bool* sizeDiffers = nullptr;  // set: the file must be exactly width x height of `fileBits` per pixel
  int64_t fileBits = 0;
  int64_t stride = 0;  // bytes from one delivered row to the next; 0: the rows are packed

  int64_t RowBytes() const { return window.w * bpp; }
  int64_t Stride() const { return stride > 0 ? stride : RowBytes(); }
};

// Moves packed rows apart to the caller's stride.
void SpreadToStride(const Request& q) {
  if (q.Stride() > q.RowBytes())
    RepackRows(q.destination, size_t(q.window.h), size_t(q.Stride()), size_t(q.RowBytes()), true);
}

// Zeroes the bytes of each of `rows` rows past its first `used`.
void ClearRowTails(uint8_t* rows, int64_t count, int64_t stride, int64_t used) {
  if (stride > used)
    for (int64_t r = 0; r < count; ++r) std::memset(rows + r * stride + used, 0, size_t(stride - used));
}

// The offsets that move the pixels, after the file's record is reported.
struct Offsets {
  bool present = false;  // the reader keeps an offset record for this request
  int64_t dc = 0, dr = 0;
};

Offsets ResolveOffsets(const PrivateValues& p, const Request& q) {
  const float extraRow = p.hasF016 ? 0 : p.extraRowShift;
  const float extraColumn = p.hasF016 ? 0 : p.extraColumnShift;
  if (q.extraShift && !p.hasF016) {
    q.extraShift->extraRowShift = extraRow;
    q.extraShift->extraColumnShift = extraColumn;
  }
  if (q.tagF016Value && p.f016IsFloat) *q.tagF016Value = p.valueF016;
  Offsets o;
  o.present = q.privateTags || q.callerShift || q.applyExtraShift;
  if (!o.present) return o;

  const bool fileOffsets = q.privateTags != nullptr;
  const bool apply = q.applyExtraShift && (std::fabs(extraColumn) > 0.001f || std::fabs(extraRow) > 0.001f);
  TiffPrivateTags record;
  record.columnOffset = fileOffsets ? p.columnOffset : 0;
  record.rowOffset = fileOffsets ? p.rowOffset : 0;
  const float columnTotal = float(record.columnOffset) + (fileOffsets ? PixelReaderFraction(p.columnFraction) : 0.0f) +
                            (apply ? extraColumn : 0.0f);
  const float rowTotal = float(record.rowOffset) + (fileOffsets ? PixelReaderFraction(p.rowFraction) : 0.0f) +
                         (apply ? extraRow : 0.0f);
  record.columnFraction = columnTotal - float(record.columnOffset);
  record.rowFraction = rowTotal - float(record.rowOffset);
  record.valueF012 = p.valueF012;
  record.valueF013 = p.valueF013;
  NormaliseOffset(record);
  if (q.privateTags) *q.privateTags = record;
  o.dc = record.columnOffset;
  o.dr = record.rowOffset;
  if (q.callerShift) {
    o.dc += platform::RoundToInt<int32_t>(q.callerShift[0]);
    o.dr += platform::RoundToInt<int32_t>(q.callerShift[1]);
  }
  return o;
}

// Where the pixel rows start, or -1 when the strips do not follow each other as rows of `rowBytes`
// (such files are left to the codec).
int64_t ContiguousStripStart(platform::File& file, const Head& head, const Directory& dir, int64_t rowsNeeded,
                             int64_t rowBytes) {
  const TiffIfdEntry& e = dir.stripOffsets;
  if (e.count <= 1) return TypedValue(e);
  const int64_t fileRows = dir.height;
  const int64_t rowsPerStrip = dir.rowsPerStrip == 0 ? fileRows : std::min<int64_t>(dir.rowsPerStrip, fileRows);
  const int64_t stripsNeeded = (rowsNeeded + rowsPerStrip - 1) / rowsPerStrip;
  if (int64_t{e.count} < stripsNeeded || (e.type != kTypeLong && e.type != kTypeShort)) return -1;
  const int64_t elementBytes = e.type == kTypeLong ? 4 : 2;
  std::vector<uint8_t> array(size_t(stripsNeeded * elementBytes));
  if (file.ReadAt(array.data(), array.size(), RawValue(e)) < array.size()) throw int{kErrInvalidFile};
  const auto element = [&](int64_t i) -> int64_t {
    const uint8_t* p = array.data() + i * elementBytes;
    return elementBytes == 4 ? Load32(p, head.bigEndian) : Load16(p, head.bigEndian);
  };
  const int64_t start = element(0);
  for (int64_t i = 1; i < stripsNeeded; ++i)
    if (element(i) != start + i * rowsPerStrip * rowBytes) return -1;
  return start;
}

// The bits of one pixel, at least: several samples keep their bits in an array, which counts here as one
// bit a sample, as does a file without the tag.
uint64_t LeastPixelBits(const Ifd& ifd, const Directory& dir) {
  const auto bits = std::find_if(ifd.entries.begin(), ifd.entries.end(),
                                 [](const TiffIfdEntry& e) { return e.tag == kTagBitsPerSample; });
  const bool single = bits != ifd.entries.end() && bits->count == 1;
  return uint64_t{dir.samplesPerPixel} * (single ? std::max<uint32_t>(dir.bitsPerSample, 1) : 1);
}

class NativeRead {
 public:
  NativeRead(platform::File& file, const Head& head, const Directory& dir, const Request& q, const Offsets& o,
             int64_t start)
      : file_(file), head_(head), dir_(dir), q_(q), o_(o), start_(start), fileRowBytes_(int64_t{dir.width} * q.bpp) {}

  // True when the rows lie at the caller's stride; false when they are packed (the caller spreads them).
  bool Run() {
    if (!q_.windowed) {
      ReadWhole();
      return true;
    }
    if (ReadWindowInPlace()) return true;
    std::memset(q_.destination, 0, size_t(q_.window.w * q_.window.h * q_.bpp));
    ReadWindow();
    return false;
  }

 private:
  void ShortRead() const { throw int{kErrInvalidFile}; }

  // File row k lands in buffer row height - 1 - k, at the start of the caller's row. Only bytes that
  // no file row fills are zeroed.
  void ReadWhole() {
    const int64_t stride = q_.Stride();
    std::vector<iovec> pieces(size_t(q_.height));
    for (int64_t k = 0; k < q_.height; ++k)
      pieces[size_t(k)] = {q_.destination + (q_.height - 1 - k) * stride, size_t(fileRowBytes_)};
    const bool complete = ReadScatteredAt(file_, pieces, start_) == q_.height * fileRowBytes_;
    if (!complete)
      for (const iovec& missing : pieces) std::memset(missing.iov_base, 0, missing.iov_len);
    // After the read: each row's end is then in the cache.
    ClearRowTails(q_.destination, q_.height, stride, fileRowBytes_);
    if (head_.bigEndian)
      for (int64_t r = 0; r < q_.height; ++r) SwapSamples(q_.destination + r * stride, dir_.width, q_.bpp);
    if (!complete) ShortRead();
    if (o_.present && (o_.dc != 0 || o_.dr != 0))
      Translation(q_.destination, q_.bpp, q_.width, q_.height, stride).Apply(o_.dc, o_.dr);
  }

  // An unmoved window inside the file's rows is read in one call straight into the caller's rows (file
  // row k to window row h - 1 - k); the bytes between them land in a scratch row. False when the window
  // needs the general path.
  bool ReadWindowInPlace() const {
    const Window& win = q_.window;
    const int64_t windowRowBytes = q_.RowBytes(), stride = q_.Stride();
    if ((o_.present && (o_.dc != 0 || o_.dr != 0)) || (win.x + win.w) * q_.bpp > fileRowBytes_) return false;
    const int64_t gap = fileRowBytes_ - windowRowBytes;
    std::vector<uint8_t> skipped(static_cast<size_t>(gap));
    std::vector<iovec> pieces;
    pieces.reserve(size_t(2 * win.h));
    for (int64_t k = 0; k < win.h; ++k) {
      if (k > 0 && gap > 0) pieces.push_back({skipped.data(), size_t(gap)});
      pieces.push_back({q_.destination + (win.h - 1 - k) * stride, size_t(windowRowBytes)});
    }
    const int64_t firstRow = q_.height - win.y - win.h;
    const int64_t wanted = (win.h - 1) * fileRowBytes_ + windowRowBytes;
    if (ReadScatteredAt(file_, pieces, start_ + firstRow * fileRowBytes_ + win.x * q_.bpp) < wanted) {
      std::memset(q_.destination, 0, size_t(win.h * stride));
      ShortRead();
    }
    ClearRowTails(q_.destination, win.h, stride, windowRowBytes);  // after the read, as in ReadWhole
    if (head_.bigEndian)
      for (int64_t r = 0; r < win.h; ++r) SwapSamples(q_.destination + r * stride, win.w, q_.bpp);
    return true;
  }

  // Reads `count` file rows from `firstRow` (counted from the top) into one block.
  std::vector<uint8_t> ReadRows(int64_t firstRow, int64_t count) const {
    std::vector<uint8_t> block(size_t(count * fileRowBytes_));
    if (file_.ReadAt(block.data(), block.size(), start_ + firstRow * fileRowBytes_) < block.size()) ShortRead();
    if (head_.bigEndian) SwapSamples(block.data(), count * dir_.width, q_.bpp);
    return block;
  }

  // Copies file rows into window rows: file row k of `block` to window row `bottomRow` - k, from file
  // column `column` on, at window column `left`, never more than the file row holds.
  void CopyRows(const std::vector<uint8_t>& block, int64_t rows, int64_t bottomRow, int64_t column, int64_t left,
                int64_t pixels) const {
    const Window& win = q_.window;
    const int64_t bytes = std::clamp<int64_t>(fileRowBytes_ - column * q_.bpp, 0, pixels * q_.bpp);
    if (bytes == 0) return;  // the window lies right of the file's narrower rows
    for (int64_t k = 0; k < rows; ++k)
      std::memcpy(q_.destination + ((bottomRow - k) * win.w + left) * q_.bpp,
                  block.data() + k * fileRowBytes_ + column * q_.bpp, size_t(bytes));
  }

  void ReadWindow() {
    const Window& win = q_.window;
    if (!o_.present || (o_.dc == 0 && o_.dr == 0)) {
      const std::vector<uint8_t> block = ReadRows(q_.height - win.y - win.h, win.h);
      CopyRows(block, win.h, win.h - 1, win.x, 0, win.w);
      return;
    }
    const int64_t c0 = win.x + o_.dc, r0 = win.y + o_.dr;
    const int64_t left = std::max<int64_t>(0, -c0), right = std::max<int64_t>(0, c0 + win.w - q_.width);
    const int64_t bottom = std::max<int64_t>(0, -r0), top = std::max<int64_t>(0, r0 + win.h - q_.height);
    const int64_t firstColumn = std::max<int64_t>(c0, 0), firstRow = std::max<int64_t>(r0, 0);
    const int64_t cw = std::min(c0 + win.w, q_.width) - firstColumn;
    const int64_t rh = std::min(r0 + win.h, q_.height) - firstRow;
    if (cw <= 0 || rh <= 0 || bottom + rh > win.h) return;  // moved wholly outside: the window stays zero

    const std::vector<uint8_t> block = ReadRows(q_.height - firstRow - rh, rh);
    CopyRows(block, rh, bottom + rh - 1, firstColumn, left, cw);
    const bool mean = q_.bpp == 2;
    for (int64_t r = bottom; r < bottom + rh; ++r) {
      uint8_t* row = q_.destination + r * win.w * q_.bpp;
      if (left > 0) FillFromEdge(row, q_.bpp, left, +1, cw, 0, mean ? left + 1 : left, mean);
      else if (right > 0) {
        const int64_t last = left + cw - 1;
        FillFromEdge(row, q_.bpp, last, -1, cw, mean ? last : last + 1, win.w, mean);
      }
    }
    const int64_t stride = win.w * q_.bpp;
    const auto copyRow = [&](int64_t from, int64_t to) {
      std::memcpy(q_.destination + to * stride, q_.destination + from * stride, size_t(stride));
    };
    if (bottom > 0)
      for (int64_t r = 0; r < bottom; ++r) copyRow(bottom, r);
    else if (top > 0)
      for (int64_t r = win.h - top; r < win.h; ++r) copyRow(win.h - top - 1, r);
  }

  platform::File& file_;
  const Head& head_;
  const Directory& dir_;
  const Request& q_;
  const Offsets& o_;
  int64_t start_;
  int64_t fileRowBytes_;
};

void ReadPalette(platform::File& file, const Head& head, const Directory& dir, ColourTable& palette) {
  if (dir.photometric != kPhotometricPalette || !dir.hasColorMap) {
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return;
  }
  palette.fill(RgbQuad{});
  const int64_t inFile = dir.colorMap.count / 3;
  const int64_t n = std::min<int64_t>(inFile, 256);
  std::vector<uint8_t> plane(size_t(2 * n));
  uint8_t RgbQuad::*const components[] = {&RgbQuad::red, &RgbQuad::green, &RgbQuad::blue};
  for (int64_t c = 0; c < 3; ++c) {
    const int64_t at = int64_t{RawValue(dir.colorMap)} + c * 2 * inFile;
    if (file.ReadAt(plane.data(), plane.size(), at) < plane.size()) throw int{kErrInvalidFile};
    for (int64_t i = 0; i < n; ++i)
      palette[size_t(i)].*components[c] = uint8_t(Load16(&plane[size_t(2 * i)], head.bigEndian) >> 8);
  }
}

int ReadWithCodec(const Request& q) {
  const IPoint origin{int32_t(q.window.x), int32_t(q.window.y)};
  const ISize size{int32_t(q.window.w), int32_t(q.window.h)};
  const size_t bytes = size_t(q.window.w * q.window.h * q.bpp);
  return ReadGdiplusImage(q.fileName, q.destination, bytes, q.windowed ? &origin : nullptr,
                          q.windowed ? &size : nullptr, q.err, q.greyMode, q.mirrorFlags);
}

// Receives the rows of a float file that libtiff decodes: file row k goes to buffer row height - 1 - k,
// rows below the caller's height are dropped.
class FloatRows final : public RowTarget {
 public:
  FloatRows(const Request& q, int64_t fileRowBytes)
      : q_(q), stride_(q.width * q.bpp), spare_(size_t(fileRowBytes)) {}
  uint8_t* RowBuffer(int32_t row) override {
    return row < q_.height ? q_.destination + (q_.height - 1 - row) * stride_ : spare_.data();
  }
  void RowDone(int32_t) override {}

 private:
  const Request& q_;
  int64_t stride_;
  std::vector<uint8_t> spare_;
};

// Float files that are compressed, tiled or scattered: libtiff decodes them into the rows the own
// reader would fill, and the same translation follows.
void ReadFloatWithCodec(const Request& q, const Offsets& o) {
  platform::File file;
  file.OpenOrThrow(q.fileName, platform::OpenMode::kRead);
  const std::unique_ptr<PictureDecoder> decoder = OpenTiffDecoder(std::move(file));
  const PictureInfo& info = decoder->Info();
  if (!info.floatSamples) throw int{kErrInvalidFileType};
  // libtiff reads the directory on its own: its size must fit the caller's rows as ours did.
  if (info.width > q.width || info.height < q.height) throw int{kErrInvalidFile};
  FloatRows rows(q, int64_t{info.width} * q.bpp);
  decoder->ReadRows(rows);
  if (o.present && (o.dc != 0 || o.dr != 0))
    Translation(q.destination, q.bpp, q.width, q.height, q.width * q.bpp).Apply(o.dc, o.dr);
}

int Read(const Request& q) {
  platform::File file;
  file.OpenOrThrow(q.fileName, platform::OpenMode::kRead);
  if (q.extraShift) *q.extraShift = TiffExtraShift{};
  if (q.tagF016Value) *q.tagF016Value = kTagF016Absent;
  const Head head = ReadHead(file);
  if (q.privateTags) *q.privateTags = TiffPrivateTags{};

  const Directory dir = Summarise(ReadIfd(file, head));
  if (q.sizeDiffers && (int64_t{dir.width} != q.width || int64_t{dir.height} != q.height ||
                        int64_t{dir.samplesPerPixel} * dir.bitsPerSample != q.fileBits)) {
    *q.sizeDiffers = true;
    throw int{kErrInvalidFile};
  }
  const bool isFloat = dir.sampleFormat == kSampleFormatFloat;
  // Float samples are read only as they are: whole, little-endian, unmoved, one of four bytes per pixel,
  // whether stored plainly or compressed. Other float files are not corrupt, only not read.
  if (isFloat && (q.windowed || head.bigEndian || dir.priv.offsetEntries > 0 || q.bpp != 4 ||
                  dir.samplesPerPixel > 1 || dir.bitsPerSample != 32))
    throw int{kErrInvalidFileType};
  const Offsets offsets = ResolveOffsets(dir.priv, q);

  const bool native = ReadsNatively(dir);
  if (native || isFloat) {
    if (dir.width == 0 || dir.width > q.width || dir.height < q.height || dir.bitsPerSample != 8u * q.bpp)
      throw int{kErrInvalidFile};
  }
  const int64_t start = native ? ContiguousStripStart(file, head, dir, q.height, int64_t{dir.width} * q.bpp) : -1;
  bool atStride = false;  // the rows lie at the caller's stride already
  if (start < 0) {
    if (q.palette && isFloat) ReadPalette(file, head, dir, *q.palette);
    file.Close();
    std::memset(q.destination, 0, size_t(q.window.w * q.window.h * q.bpp));
    if (!isFloat) {
      if (!ReadWithCodec(q)) return 0;
      SpreadToStride(q);
      return 1;
    }
    ReadFloatWithCodec(q, offsets);
  } else {
    atStride = NativeRead(file, head, dir, q, offsets, start).Run();
  }
  if (q.mirrorFlags & (kReadMirror | kReadFlip))
    FlipImage(q.destination, q.mirrorFlags & kReadMirror, q.mirrorFlags & kReadFlip, q.bpp, int32_t(q.window.w),
              int32_t(q.window.h), size_t(atStride ? q.Stride() : q.RowBytes()));
  if (!atStride) SpreadToStride(q);
  if (q.palette && file.IsOpen()) ReadPalette(file, head, dir, *q.palette);
  return 1;
}

}  // namespace

namespace {

// Checks the request's sizes and window, then reads; every failure ends in `err`.
int CheckedRead(Request& q, const IPoint* origin, const ISize* size) {
  if (q.windowed) q.window = Window{origin->x, origin->y, size->cx, size->cy};
  const Window& w = q.window;
  if (!q.fileName || !q.destination || q.bpp < 1 || q.bpp > 4 || q.width <= 0 || q.height <= 0 ||
      q.width * q.height > INT64_MAX / q.bpp || w.x < 0 || w.y < 0 || w.w <= 0 || w.h <= 0 ||
      w.x + w.w > q.width || w.y + w.h > q.height) {
    SetError(q.err, kErrBadArguments);
    return 0;
  }
  try {
    return Read(q);
  } catch (...) {
    SetError(q.err, CurrentExceptionCode(kErrRunTime));
    return 0;
  }
}

}  // namespace

int ReadTiff(const char* fileName, uint8_t* destination, int32_t bytesPerPixel, int32_t width, int32_t height,
             ColourTable* palette, const IPoint* origin, const ISize* size, TiffPrivateTags* privateTags,
             int32_t* err, int32_t mirrorFlags, int16_t greyMode, const float* callerShift,
             int32_t applyExtraShift, TiffExtraShift* extraShift, float* tagF016Value) {
  SetError(err, kErrNone);
  Request q{destination, bytesPerPixel, width, height, origin && size, Window{0, 0, width, height},
            palette, privateTags, mirrorFlags, greyMode, callerShift, applyExtraShift, extraShift,
            tagF016Value, fileName, err};
  return CheckedRead(q, origin, size);
}

int ReadTiffIntoRows(const char* fileName, uint8_t* destination, int64_t stride, int32_t bytesPerPixel,
                     int32_t width, int32_t height, ColourTable* palette, const IPoint* origin, const ISize* size,
                     TiffPrivateTags* privateTags, int32_t* err, int32_t mirrorFlags, int16_t greyMode) {
  SetError(err, kErrNone);
  const int64_t rowBytes = int64_t{bytesPerPixel} * (origin && size ? size->cx : width);
  if (stride < rowBytes) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  Request q{destination, bytesPerPixel, width, height, origin && size, Window{0, 0, width, height},
            palette, privateTags, mirrorFlags, greyMode, nullptr, 0, nullptr, nullptr, fileName, err};
  q.stride = stride;
  return CheckedRead(q, origin, size);
}

int ReadTiffOfSize(const char* fileName, uint8_t* destination, int32_t bytesPerPixel, int32_t width, int32_t height,
                   int32_t fileBits, const IPoint* origin, const ISize* size, int32_t* err, bool* sizeDiffers) {
  SetError(err, kErrNone);
  bool differs = false;
  Request q{destination, bytesPerPixel, width, height, origin && size, Window{0, 0, width, height},
            nullptr, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, fileName, err, &differs, fileBits};
  const int result = CheckedRead(q, origin, size);
  if (sizeDiffers) *sizeDiffers = differs;
  return result;
}

int64_t tiff_ifd::PlainTiffRows(platform::File& file, int32_t bytesPerPixel, int32_t width, int32_t height,
                                TiffExtraShift* extraShift, float* tagF016Value) {
  if (extraShift) *extraShift = TiffExtraShift{};
  if (tagF016Value) *tagF016Value = kTagF016Absent;
  try {
    const Head head = ReadHead(file);
    const Directory dir = Summarise(ReadIfd(file, head));
    Request q{};
    q.extraShift = extraShift;
    q.tagF016Value = tagF016Value;
    ResolveOffsets(dir.priv, q);  // reports the extra shift and 0xF016 as ReadTiff does, moves nothing
    const int64_t rowBytes = int64_t{width} * bytesPerPixel;
    if ((head.bigEndian && bytesPerPixel > 1) || !ReadsNatively(dir) || dir.sampleFormat == kSampleFormatFloat ||
        int64_t{dir.width} != width || int64_t{dir.height} < height || dir.bitsPerSample != 8u * uint32_t(bytesPerPixel))
      return -1;
    const int64_t start = ContiguousStripStart(file, head, dir, height, rowBytes);
    return start >= 0 && start + height * rowBytes <= file.Length() ? start : -1;
  } catch (...) {
    return -1;
  }
}

int TiffPixelsInFile(const char* fileName, int32_t* err) {
  SetError(err, kErrNone);
  if (!fileName) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    platform::File file;
    file.OpenOrThrow(fileName, platform::OpenMode::kRead);
    const Head head = ReadHead(file);
    const Ifd ifd = ReadIfd(file, head);
    const Directory dir = Summarise(ifd);
    // An image without pixels needs no room.
    if (dir.width == 0 || dir.height == 0) return 1;
    if (dir.compression != 1) {
      CheckTiffStripsHoldTheImage(std::move(file));
      return 1;
    }
    // Every declared field is a 32-bit number: the product is exact in 128 bits.
    using Wide = unsigned __int128;
    const Wide rowBytes = (Wide{dir.width} * LeastPixelBits(ifd, dir) + 7) / 8;
    const int64_t length = file.Length();
    if (rowBytes * dir.height > Wide(length)) throw int{kErrInvalidFile};
    // Strips that follow each other must also fit from where the first one starts.
    const int64_t pixelBytes = int64_t(rowBytes * dir.height);
    const int64_t start = ReadsNatively(dir) ? ContiguousStripStart(file, head, dir, dir.height, int64_t(rowBytes)) : -1;
    if (start >= 0 && start > length - pixelBytes) throw int{kErrInvalidFile};
    return 1;
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrRunTime));
    return 0;
  }
}

int ReadFloatTiffScaled(const char* fileName, uint8_t* output, int32_t outputBytesPerPixel, int32_t width,
                        int32_t height, float* minimum, float* maximum, int32_t mode, float* floatBuffer,
                        int32_t mirrorFlags, int32_t* err) {
  SetError(err, kErrNone);
  if (width <= 0 || height <= 0) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  try {
    const size_t count = size_t(width) * size_t(height);
    std::vector<float> own;
    if (!floatBuffer) {
      own.resize(count);
      floatBuffer = own.data();
    }
    if (!ReadTiff(fileName, reinterpret_cast<uint8_t*>(floatBuffer), 4, width, height, nullptr, nullptr, nullptr,
                  nullptr, err, mirrorFlags))
      return 0;
    if (mode <= 1) {
      float high = 0, low = 0;
      FindFloatMinMax(floatBuffer, width, height, &high, &low, nullptr, nullptr);
      if (minimum) *minimum = low;
      if (maximum) *maximum = high;
    }
    if (output && mode == 0) {
      const bool bytes = outputBytesPerPixel == 1;
      const float top = bytes ? 255.0f : 65535.0f;
      for (size_t i = 0; i < count; ++i) {
        const float v = floatBuffer[i];
        // Not a number fails every comparison and lands on 0 with the negative values.
        const uint16_t out = v >= top + 0.5f ? uint16_t(top) : v > 0 ? platform::FloatToInt<uint16_t>(v + 0.5f) : 0;
        if (bytes) output[i] = uint8_t(out);
        else StorePixel(output + 2 * i, out);
      }
    }
    return 1;
  } catch (...) {
    SetError(err, CurrentExceptionCode(kErrRunTime));
    return 0;
  }
}
