/*
 * The CDib members that build, recolour, export and window the display bitmap. Create and the
 * loaders set the colour count n, then Allocate makes the header, an n-entry table and the pixels
 * together. SetColorMap fills the table, and SaveColors copies it into the saved colours that
 * later SetColorMap calls pass on. Allocate, UpdateColorCount and SetPalette keep colours_, the
 * table size and the header's biClrUsed in step, because FileBytes sizes the BMP head from
 * colours_ and copies the table after the header. Both SaveToFile overloads write that head and
 * then the pixels. WindowShadow rebuilds 24-bit pixels from the shadow bytes.
 */
#include "formats/display_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "formats/output_file.h"
#include "platform/file.h"
#include "platform/float_convert.h"

namespace {

// The BMP file header holds the signature at byte 0, the file size at byte 2 and the pixel offset
// at byte 10, which is where FileBytes writes them.
constexpr uint32_t kFileHeaderBytes = 14;
// UpdateColorCount clamps biClrUsed to this, and Allocate refuses any n above it.
constexpr uint32_t kMaxColours = 256;

// Create and Allocate reject other depths before any size is multiplied out.
bool IsDibBitCount(int32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

void CDib::Free() {
  hasHeader_ = false;
  header_ = BitmapInfoHeader{};
  table_.clear();
  saved_.clear();
  pixels_ = platform::OwnedBlock{};
  shadow_ = platform::OwnedBlock{};
  hasPalette_ = false;
  imageBytes_ = 0;
  colours_ = 0;
  type_ = kColorMapGrey;
  c1_ = c2_ = 0;
  plainIndex_ = false;
}

void CDib::UpdateColorCount(int32_t bitCount) {
  // biClrUsed counts only while a header exists; for example, a biClrUsed of 300 gives n = 256.
  if (hasHeader_ && header_.biClrUsed != 0) {
    colours_ = static_cast<int32_t>(std::min(header_.biClrUsed, kMaxColours));
  } else {
    switch (bitCount) {
      case 1: colours_ = 2; break;
      case 4: colours_ = 16; break;
      case 8: colours_ = 256; break;
      case 16:
      case 24:
      case 32: colours_ = 0; break;
      // Other depths, such as 2 bits, leave colours_ unchanged.
      default: break;
    }
  }
  // The table always holds n entries, so that no entry is read that is not there.
  if (hasHeader_) table_.resize(static_cast<size_t>(colours_));
}

bool CDib::Allocate(int32_t width, int32_t height, int32_t bitCount, int32_t pixelsPerMeterX,
                    int32_t pixelsPerMeterY) {
  // The header's fields are checked before they are multiplied (PaddedImageBytes).
  const int64_t bytes = IsDibBitCount(bitCount) ? PaddedImageBytes(width, height, bitCount) : -1;
  // The pixels must fit the 32-bit imageBytes_ and the BMP size field. Every failure frees the
  // whole bitmap.
  if (bytes < 0 || bytes > int64_t{UINT32_MAX} || colours_ > int32_t{kMaxColours}) {
    Free();
    return false;
  }
  platform::OwnedBlock pixels(static_cast<size_t>(bytes));
  // An empty OwnedBlock means the memory could not be had.
  if (!pixels) {
    Free();
    return false;
  }
  header_ = BitmapInfoHeader{};
  header_.biSize = sizeof(BitmapInfoHeader);
  header_.biWidth = width;
  header_.biHeight = height;
  header_.biPlanes = 1;
  header_.biBitCount = static_cast<uint16_t>(bitCount);
  header_.biXPelsPerMeter = pixelsPerMeterX;
  header_.biYPelsPerMeter = pixelsPerMeterY;
  // biClrUsed equals n, so the table FileBytes writes matches what the header declares.
  header_.biClrUsed = header_.biClrImportant = static_cast<uint32_t>(colours_);
  hasHeader_ = true;
  // The table starts all zero until SetColorMap or a loader fills it.
  table_.assign(static_cast<size_t>(colours_), RgbQuad{});
  pixels_ = std::move(pixels);
  imageBytes_ = static_cast<uint32_t>(bytes);
  return true;
}

void CDib::ResetContrastPoints() {
  c1_ = DefaultContrastLow(colours_);
  c2_ = DefaultContrastHigh(colours_);
}

void CDib::SaveColors() { saved_ = table_; }

void CDib::Create(ISize size, int32_t bitCount, ColorScaleType type, int32_t windowLow, int32_t windowHigh,
                  int32_t c1, int32_t c2, int32_t gammaPercent, int32_t plainIndex, const RgbQuad* customColour) {
  Free();
  // Free runs first, so a rejected size or depth leaves an empty bitmap.
  if (size.cx < 1 || size.cy < 1 || !IsDibBitCount(bitCount)) return;
  // hasHeader_ is false after Free, so n comes from the bit count alone and the table is sized
  // later by Allocate.
  UpdateColorCount(bitCount);
  if (!Allocate(size.cx, size.cy, bitCount, 0, 0)) return;
  plainIndex_ = plainIndex != 0;
  type_ = type;
  c1_ = c1 < 0 ? DefaultContrastLow(colours_) : c1;
  c2_ = c2 < 0 ? DefaultContrastHigh(colours_) : c2;
  // With n = 0 (16, 24 or 32 bits) this only stores the window.
  SetColorMap(windowLow, windowHigh, type, gammaPercent, customColour);
  CreateGdiPalette();
  // Because the saved colours now match the table in size, later SetColorMap calls hand them to
  // FillColorMap.
  SaveColors();
}

int CDib::SetColorMap(int32_t low, int32_t high, ColorScaleType type, int32_t gammaPercent,
                      const RgbQuad* customColour) {
  // With a shadow the window is stored even outside 0..255, for example 300..400.
  if (shadow_) {
    windowLow_ = low, windowHigh_ = high;
    if (type > kKeepColorMapType) type_ = type;
  }
  // The table below is built from low and high even when they are not stored.
  if (low < high && high < 256) {
    windowLow_ = low, windowHigh_ = high;
    if (colours_ == 0) return 1;
  }
  if (colours_ == 0) return 0;
  if (type > kKeepColorMapType) type_ = type;
  if (gammaPercent >= 1 && gammaPercent <= 99) {
    const float logarithm = std::log(static_cast<float>(gammaPercent) / 100.0f);
    // gamma = -ln(percent/100)/ln 2: 50 gives 1.0, 25 gives 2.0, 75 gives about 0.415.
    gamma_ = static_cast<float>(-static_cast<double>(logarithm) / 0.69314718);
  }
  if (customColour && (type == kColorMapCustom || type == kColorMapCustomInverse)) custom_ = *customColour;
  if (type_ < 0) ResetContrastPoints();

  ColorMapParameters p;
  p.type = type_;
  p.low = low;
  p.high = high;
  p.c1 = c1_;
  p.c2 = c2_;
  p.count = colours_;
  p.gamma = gamma_;
  p.plainIndex = plainIndex_;
  p.custom = custom_;
  // After SetPalette changes the count, or with no saved colours, FillColorMap gets null here.
  p.saved = saved_.size() == table_.size() ? SavedColors() : nullptr;
  FillColorMap(p, table_.data());
  // A two-colour table returns 1 without marking the palette.
  if (colours_ == 2) return 1;
  return CreateGdiPalette();
}

int CDib::SetPalette(int32_t count, const RgbQuad* entries) {
  if (!hasHeader_ || entries == nullptr) return 0;
  // Other counts, such as 100, keep the table and copy at most n entries.
  if (count != colours_ && (count == 2 || count == 16 || count == 256)) {
    colours_ = count;
    table_.resize(static_cast<size_t>(count));
    header_.biClrUsed = header_.biClrImportant = static_cast<uint32_t>(count);
    saved_.assign(static_cast<size_t>(count), RgbQuad{});
  }
  if (colours_ == 0) return 0;
  // Never more entries than the caller handed over.
  std::copy_n(entries, std::clamp(count, 0, colours_), table_.begin());
  // When there are no saved colours the table still changes, but 0 is returned.
  if (!saved_.empty() && CreateGdiPalette()) {
    saved_ = table_;
    return 1;
  }
  return 0;
}

int CDib::CreateGdiPalette() {
  if (colours_ == 0) return 0;
  hasPalette_ = true;
  return 1;
}

std::unique_ptr<uint8_t[]> CDib::CreateRgbCopy(ISize* size) const {
  // The header's size is reported even when the depth is then refused.
  if (size) *size = hasHeader_ ? ISize{header_.biWidth, header_.biHeight} : ISize{};
  if (!hasHeader_ || (header_.biBitCount != 8 && header_.biBitCount != 24)) return nullptr;
  const bool indexed = header_.biBitCount == 8;
  // For a 24-bit width of 10, (10 + 3) / 4 * 4 gives 12 pixels.
  const int64_t width = indexed ? PaddedRowBytes(header_.biWidth, 8) : (int64_t{header_.biWidth} + 3) / 4 * 4;
  const int64_t height = header_.biHeight;
  if (size) *size = ISize{static_cast<int32_t>(width), header_.biHeight};
  if (!pixels_ || imageBytes_ == 0 || width == 0 || height == 0) return nullptr;
  if (indexed && table_.empty()) return nullptr;

  // The buffer is value-initialised to zero, so any column that is not written stays black.
  std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[static_cast<size_t>(width * height * 3)]());
  if (!rgb) return nullptr;
  const int64_t stride = GetRowBytes();
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* in = pixels_.Data() + y * stride;
    uint8_t* out = rgb.get() + y * width * 3;
    if (indexed) {
      // 8-bit rows are read across the padded width, so padding bytes show as colours of their
      // index.
      for (int64_t x = 0; x < width; ++x, out += 3) {
        // Indices beyond the table stay black.
        if (in[x] >= table_.size()) continue;
        const RgbQuad& c = table_[in[x]];
        out[0] = c.red, out[1] = c.green, out[2] = c.blue;
      }
    } else {
      // The file's blue, green, red order becomes red, green, blue; only biWidth pixels are
      // copied.
      for (int64_t x = 0; x < header_.biWidth; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
    }
  }
  return rgb;
}

void CDib::SetPixelSize(double x, double y) {
  if (!hasHeader_) return;
  // For 0.25 mm per pixel the value before conversion is 1000 / 0.25 + 0.5 = 4000.5.
  if (x > 0) header_.biXPelsPerMeter = platform::FloatToInt<int32_t>(1000.0 / x + 0.5);
  if (y > 0) header_.biYPelsPerMeter = platform::FloatToInt<int32_t>(1000.0 / y + 0.5);
}

// The BMP file head: file header, information header and colour table. Empty when the bitmap has no
// header or its file would be too big for the 32-bit size field.
std::vector<uint8_t> CDib::FileBytes() const {
  if (!hasHeader_) return {};
  // With a 40-byte header and 256 entries this gives 14 + 40 + 1024 = 1078.
  const uint32_t headBytes = kFileHeaderBytes + sizeof(BitmapInfoHeader) + 4 * static_cast<uint32_t>(colours_);
  // The sum is widened to 64 bits, so it cannot wrap before the check.
  if (uint64_t{headBytes} + imageBytes_ > UINT32_MAX) return {};
  std::vector<uint8_t> head(headBytes, 0);
  const uint32_t fileSize = headBytes + imageBytes_;
  head[0] = 'B', head[1] = 'M';
  std::memcpy(&head[2], &fileSize, 4);
  std::memcpy(&head[10], &headBytes, 4);
  std::memcpy(&head[kFileHeaderBytes], &header_, sizeof header_);
  if (!table_.empty())
    std::memcpy(&head[kFileHeaderBytes + sizeof header_], table_.data(), table_.size() * sizeof(RgbQuad));
  return head;
}

int CDib::SaveToFile(platform::File& file) const {
  const std::vector<uint8_t> head = FileBytes();
  // An oversized bitmap writes nothing at all.
  if (head.empty()) return 0;
  try {
    file.Write(head.data(), head.size());
    if (imageBytes_ != 0) file.Write(pixels_.Data(), imageBytes_);
    return 1;
  } catch (const platform::FileException&) {
    return 0;
  }
}

int CDib::SaveToFile(const std::string& fileName) const {
  const std::vector<uint8_t> head = FileBytes();
  if (head.empty()) return 0;
  try {
    OutputFile out(fileName);
    // A nonzero result from Create means the temporary file could not be made.
    if (out.Create() != 0) return 0;
    out.Write(head.data(), head.size());
    if (imageBytes_ != 0) out.Write(pixels_.Data(), imageBytes_);
    out.Commit();
    return 1;
  } catch (const platform::FileException&) {
    return 0;
  }
}

uint32_t CDib::GetRowBytes() const {
  if (!pixels_ || imageBytes_ == 0 || !hasHeader_ || header_.biHeight <= 0) return 0;
  // Padding is included: 1200 image bytes over 10 rows give 120.
  return imageBytes_ / static_cast<uint32_t>(header_.biHeight);
}

ISize CDib::GetDimensions(bool rowBytes) const {
  if (!hasHeader_) return {};
  if (rowBytes) return {static_cast<int32_t>(GetRowBytes()), header_.biHeight};
  return {header_.biWidth, header_.biHeight};
}

uint8_t* CDib::Shadow() {
  if (!hasHeader_ || header_.biBitCount != 24 || !pixels_) return nullptr;
  // The shadow is made lazily, the same size as the pixels.
  if (!shadow_) shadow_ = platform::OwnedBlock(imageBytes_);
  return shadow_.Data();
}

void CDib::WindowShadow() {
  if (!shadow_ || colours_ != 0 || !hasHeader_ || header_.biBitCount != 24 || !pixels_) return;
  const auto scale = static_cast<float>(255.0 / (double(windowHigh_) - double(windowLow_)));
  // Shadow bytes have 256 values: window each once.
  uint8_t lut[256];
  // For low 50 and high 150 the scale is 2.55, so s = 100 maps from 127.5.
  for (int32_t s = 0; s < 256; ++s) {
    if (s >= windowHigh_) lut[s] = 255;
    else if (s > windowLow_) lut[s] = static_cast<uint8_t>(platform::FloatToInt<int32_t>(static_cast<float>(int64_t{s} - windowLow_) * scale));
    else lut[s] = 0;
  }
  const uint8_t* in = shadow_.Data();
  uint8_t* out = pixels_.Data();
  // Every byte is mapped, covering all three channels and the row padding.
  for (uint32_t k = 0; k < imageBytes_; ++k) out[k] = lut[in[k]];
}

void CDib::Message(const std::string& text) const {
  // Without a sink the text goes to standard error, one message per line.
  if (messageSink_) messageSink_(text);
  else std::fprintf(stderr, "%s\n", text.c_str());
}
