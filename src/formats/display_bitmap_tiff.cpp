// Loading a display bitmap from a TIFF file: 16-bit grey windowed into 8 bits, float grey rounded into
// 8 bits, 32-bit colour kept as 24-bit colour, everything else read as 8-bit grey.
#include <algorithm>

#include "formats/display_bitmap.h"
#include "formats/pixel_buffers.h"
#include "formats/tiff.h"
#include "formats/tiff_ifd.h"
#include "platform/file.h"
#include "platform/float_convert.h"

namespace {

// True for a file of one 32-bit floating-point sample per pixel, which reads as grey, not colour.
bool IsFloatGreyTiff(const char* fileName) {
  try {
    platform::File file;
    if (file.Open(fileName, platform::OpenMode::kRead) != 0) return false;
    const tiff_ifd::Head head = tiff_ifd::ReadHead(file);
    const tiff_ifd::Directory dir = tiff_ifd::Summarise(tiff_ifd::ReadIfd(file, head));
    return dir.sampleFormat == tiff_ifd::kSampleFormatFloat && dir.samplesPerPixel == 1 && dir.bitsPerSample == 32;
  } catch (...) {
    return false;
  }
}

// The top of the suggested window of 16-bit samples: a fifth above the largest sample, or the whole
// range when all samples are equal.
int32_t SuggestedTop(const uint16_t* samples, size_t count) {
  uint16_t low = 65535, high = 0;
  for (size_t i = 0; i < count; ++i) low = std::min(low, samples[i]), high = std::max(high, samples[i]);
  if (high <= low) return 65535;
  return std::clamp(platform::FloatToInt<int32_t>(high * 1.2 + 0.5), 10, 65535);
}

}  // namespace

int CDib::LoadTiff(const char* fileName, float* windowTop, float* windowBottom) {
  BitmapInfoHeader file;
  if (!ReadTiffHeader(fileName, nullptr, nullptr, nullptr, nullptr, &file, nullptr, nullptr, nullptr)) return 0;
  const int32_t bits = file.biBitCount;
  const bool floatGrey = bits == 32 && IsFloatGreyTiff(fileName);
  const int32_t target = bits == 32 && !floatGrey && greyMode_ == 0 ? 24 : 8;
  Free();
  if (!TiffPixelsInFile(fileName)) return 0;  // before room is made for what the header declares
  colours_ = target == 8 ? 256 : 0;
  if (!Allocate(file.biWidth, file.biHeight, target, file.biXPelsPerMeter, file.biYPelsPerMeter)) return 0;

  const int32_t width = file.biWidth, height = file.biHeight;
  const size_t count = size_t(width) * size_t(height);
  const size_t stride = GetRowBytes();
  uint8_t* pixels = pixels_.Data();
  bool read = false;
  if (bits == 16) {
    platform::OwnedBlock wide(count * 2);
    read = wide && ReadTiff(fileName, wide.Data(), 2, width, height, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                            0, nullptr, 1);
    if (read) {
      const auto* samples = reinterpret_cast<const uint16_t*>(wide.Data());
      uint8_t lut[65536];
      if (windowTop || windowBottom) {
        const int32_t top = SuggestedTop(samples, count);
        if (windowTop) *windowTop = float(top);
        if (windowBottom) *windowBottom = 0;
        const float scale = 255.0f / float(top);
        for (int32_t v = 0; v < 65536; ++v)
          lut[v] = v >= top ? 255 : uint8_t(platform::FloatToInt<int32_t>(float(v) * scale + 0.5f));
      } else {
        for (int32_t v = 0; v < 65536; ++v) lut[v] = uint8_t(v >> 8);
      }
      for (size_t y = 0; y < size_t(height); ++y)
        for (size_t x = 0; x < size_t(width); ++x) pixels[y * stride + x] = lut[samples[y * size_t(width) + x]];
    }
  } else {
    const size_t packedRow = size_t(width) * size_t(target / 8);
    if (floatGrey) {
      read = ReadFloatTiffScaled(fileName, pixels, 1, width, height, nullptr, nullptr, 0, nullptr, 0);
    } else {
      // Colour read as grey takes the bitmap's grey mode, red when it has none.
      const int16_t mode = bits >= 24 && target == 8 ? (greyMode_ != 0 ? greyMode_ : int16_t{1}) : int16_t{0};
      ColourTable palette;
      read = ReadTiff(fileName, pixels, target / 8, width, height, &palette, nullptr, nullptr, nullptr, nullptr, 0,
                      mode);
    }
    read = read && (packedRow == stride || RepackRows(pixels, size_t(height), stride, packedRow, true));
  }
  if (!read) {
    Free();
    return 0;
  }
  FinishGreyLoad();
  return 1;
}
