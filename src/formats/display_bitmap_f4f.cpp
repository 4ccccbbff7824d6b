// Loading one slice of an f4f raw volume into a display bitmap: 8-bit slices as they are, 16-bit and
// float slices windowed into 8-bit grey. Failures are told through the message sink.
#include <algorithm>
#include <cmath>
#include <new>

#include "formats/display_bitmap.h"
#include "formats/io_errors.h"
#include "formats/pixel_buffers.h"
#include "formats/raw_volume.h"
#include "platform/float_convert.h"
#include "platform/numbers.h"

namespace {

// The window of deeper samples: [low, high] maps onto 0..255, below gives 0, above 255.
struct SampleWindow {
  float low;
  float high;
  float scale;

  SampleWindow(float l, float h) : low(l), high(h), scale(static_cast<float>(255.0 / (double(h) - double(l)))) {}
  uint8_t operator()(float v) const {
    if (!(v >= low)) return 0;  // below, and not a number
    if (v > high) return 255;
    return static_cast<uint8_t>(platform::FloatToInt<int32_t>((v - low) * scale));
  }
};

bool EmptyRange(float low, float high) { return !(high - low >= 0.000001f); }

// The range of the finite samples of a float slice, kept within -65535..65535 from outside; a range
// narrower than 0.001 becomes one unit around its low end.
SampleWindow SliceWindow(const float* samples, size_t count) {
  float low = 65535, high = -65535;
  for (size_t i = 0; i < count; ++i)
    if (std::isfinite(samples[i])) low = std::min(low, samples[i]), high = std::max(high, samples[i]);
  if (high - low > 0.001f) return SampleWindow(low, high);
  return SampleWindow(low - 0.5f, low + 0.5f);
}

// Reads slice `slice` of `bytes` bytes into a buffer of its own.
platform::OwnedBlock ReadSlice(const char* fileName, const F4fHeader& header, int32_t slice, size_t bytes,
                               int32_t* err) {
  platform::OwnedBlock block(bytes);
  if (!block) throw std::bad_alloc();
  if (!ReadRawSlice(fileName, block.Data(), bytes, slice, 1, nullptr, nullptr, err, &header, nullptr, false, false))
    return {};
  return block;
}

template <class Sample>
void WindowInto(const platform::OwnedBlock& block, const SampleWindow& window, uint8_t* out, size_t width,
                size_t height, size_t stride) {
  const auto* samples = reinterpret_cast<const Sample*>(block.Data());
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x) out[y * stride + x] = window(static_cast<float>(samples[y * width + x]));
}

}  // namespace

int CDib::LoadF4f(const char* fileName, int32_t slice) {
  std::string message;
  int loaded = 0;
  try {
    loaded = LoadF4fSlice(fileName, slice, message);
  } catch (...) {
    message = platform::FormatC("Unknown exception caught while reading header from %s", fileName);
  }
  if (loaded) return 1;
  Free();
  if (!message.empty()) Message(message);
  return 0;
}

int CDib::LoadF4fSlice(const char* fileName, int32_t slice, std::string& message) {
  Free();
  F4fHeader header;
  BitmapInfoHeader info;
  int32_t err = 0;
  if (!ReadF4fHeader(fileName, &header, nullptr, nullptr, nullptr, &err, &info)) {
    message = platform::FormatC("Failed reading file header from %s: %s ", fileName, IoErrorText(err));
    return 0;
  }
  const int32_t bits = info.biBitCount;
  const int32_t format = platform::FloatToInt<int32_t>(header.numberFormat);
  if (!((bits == 8 || bits == 16) && format < 2) && !(bits == 32 && format == 2)) {
    message = platform::FormatC("Invalid file %s: BitsPerPixel=%d, PixelType=%d ", fileName, bits, format);
    return 0;
  }
  // A header may state any size: the file must hold the slice before room is made for it.
  if (!RawSlicesInFile(fileName, slice, 1, &err, &header, nullptr)) {
    message = platform::FormatC("Failed to read file %s: %s ", fileName, IoErrorText(err));
    return 0;
  }
  colours_ = 256;
  if (!Allocate(info.biWidth, info.biHeight, 8, info.biXPelsPerMeter, info.biYPelsPerMeter)) throw std::bad_alloc();

  const size_t width = size_t(info.biWidth), height = size_t(info.biHeight), stride = GetRowBytes();
  const size_t count = width * height;
  uint8_t* pixels = pixels_.Data();
  bool read;
  if (bits == 8 && format < 2) {
    read = ReadRawSlice(fileName, pixels, imageBytes_, slice, 1, nullptr, nullptr, &err, &header, nullptr, false,
                        false) &&
           (width == stride || RepackRows(pixels, height, stride, width, true));
  } else if (bits == 16 && format < 2) {
    const platform::OwnedBlock samples = ReadSlice(fileName, header, slice, count * 2, &err);
    const SampleWindow window = EmptyRange(header.minimum, header.maximum)
                                    ? SampleWindow(0, 65535)
                                    : SampleWindow(header.minimum, header.maximum);
    read = static_cast<bool>(samples);
    // Signed slices hold two's-complement samples.
    if (read && format == 1) WindowInto<int16_t>(samples, window, pixels, width, height, stride);
    else if (read) WindowInto<uint16_t>(samples, window, pixels, width, height, stride);
  } else {  // 32-bit long float
    const platform::OwnedBlock samples = ReadSlice(fileName, header, slice, count * 4, &err);
    read = static_cast<bool>(samples);
    if (read) {
      const auto* values = reinterpret_cast<const float*>(samples.Data());
      const SampleWindow window = EmptyRange(header.minimum, header.maximum)
                                      ? SliceWindow(values, count)
                                      : SampleWindow(header.minimum, header.maximum);
      WindowInto<float>(samples, window, pixels, width, height, stride);
    }
  }
  if (!read) {
    message = platform::FormatC("Failed to read file %s: %s ", fileName, IoErrorText(err));
    return 0;
  }
  UpdateColorCount(8);
  FinishGreyLoad();
  return 1;
}
