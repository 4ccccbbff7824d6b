// LoadSliceRange: a run of files of a series into a volume in memory, averaging blocks of n x n pixels
// (and optionally nz slices), cropping, and mapping 16-bit values to 8 bits where asked. Runs on the
// user-interface thread; the loader of the registration volumes and the VOI reslicing stand on it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/progress_window.h"

namespace {

constexpr const char* kHelpText = "For Help, press F1";

// The source region read for every file and what part of the output it fills.
struct Region {
  IPoint origin;
  ISize size;    // in source pixels
  ISize cover;   // in output pixels
};

// Samples of one pixel value in an 8-bit or 16-bit volume.
struct Target {
  VolumeBuffer* volume;
  bool wide;
  void Put(int32_t x, int32_t y, int32_t z, int32_t c, uint32_t v) const {
    if (wide) volume->Row<uint16_t>(y, z)[x * volume->m_channels + c] = uint16_t(v);
    else volume->Row<uint8_t>(y, z)[x * volume->m_channels + c] = uint8_t(v);
  }
};

// The window [low, high] of summed values: at or below gives 0, at or above 255.
uint32_t MapSum(uint64_t sum, int64_t low, int64_t high) {
  if (int64_t(sum) <= low) return 0;
  if (int64_t(sum) >= high) return 255;
  return uint32_t(double(int64_t(sum) - low) * 255.0 / double(high - low) + 0.5);
}

}  // namespace

int32_t CPallaskopDoc::LoadSliceRange(std::string& messages, const std::string& fileName, int32_t planes,
                                      int32_t firstIndex, int32_t firstPlane, VolumeBuffer* volume8,
                                      VolumeBuffer* volume16, int32_t low, int32_t high, int32_t zAverage,
                                      platform::ProgressWindow* progress, int32_t flipFlags, const CropOffset* crop,
                                      const PixelScaleRecord* scale, int32_t rgbMode) {
  messages.clear();
  int32_t result = 0;
  try {
    result = FillSliceRange(messages, fileName, planes, firstIndex, firstPlane, volume8, volume16, low, high,
                            zAverage, progress, flipFlags, crop, scale, ResolveGreyMode(rgbMode, iRgbToGray));
  } catch (const std::exception&) {
    messages += "\nUnknown exception caught.";
    result = 0;
  }
  if (host_) host_->SetStatusText(0, kHelpText);
  return result;
}

int32_t CPallaskopDoc::FillSliceRange(std::string& messages, const std::string& fileName, int32_t planes,
                                      int32_t firstIndex, int32_t firstPlane, VolumeBuffer* volume8,
                                      VolumeBuffer* volume16, int32_t low, int32_t high, int32_t zAverage,
                                      platform::ProgressWindow* progress, int32_t flipFlags, const CropOffset* crop,
                                      const PixelScaleRecord* scale, int32_t greyMode) {
  VolumeBuffer* out = volume16 ? volume16 : volume8;
  if (!out || out->IsEmpty()) return 0;
  const Target target{out, volume16 != nullptr};
  std::memset(out->m_data, 0, size_t(out->SliceBytes()) * size_t(out->m_depth));

  BitmapInfoHeader header;
  int32_t count = 0, first = 0, step = 0;
  if (!ReadImageFileInfo(fileName, messages, &header, &count, &first, &step, nullptr, nullptr, nullptr, nullptr,
                         int8_t(nSeqDigits), greyMode))
    return 0;

  // In-plane binning from the output pixel size and the source resolution, z binning from the ratio.
  int32_t r = scale && scale->resolutionX >= 1 ? scale->resolutionX : header.biXPelsPerMeter;
  if (r < 1) r = 1000;
  const double n = std::round(double(out->m_pixelSize) * 1000.0 / (1e6 / r));
  const double nz = std::round(n * double(out->m_ratioZX) / std::max(step, 1));
  if (!(n >= 1 && n <= 255) || !(nz >= 1 && nz <= 255) || step < 1) {
    messages += platform::FormatC("\nInvalid down-sampling factor %d. ",
                                  !(n >= 1 && n <= 255) ? int32_t(std::clamp(n, -1e9, 1e9))
                                                        : step < 1 ? step : int32_t(std::clamp(nz, -1e9, 1e9)));
    return 0;
  }
  const int32_t bin = int32_t(n), zBin = int32_t(nz);

  const int32_t sourceBytes = header.biBitCount == 16 ? 2 : 1;
  const int32_t channels = out->m_channels;
  Region region;
  region.origin = {int32_t(std::lround(out->m_originX * bin)) + (crop ? crop->x : 0),
                   int32_t(std::lround(out->m_originY * bin)) + (crop ? crop->y : 0)};
  region.origin.x = std::max(region.origin.x, 0);
  region.origin.y = std::max(region.origin.y, 0);
  region.size = {std::min(out->m_width * bin, header.biWidth - region.origin.x),
                 std::min(out->m_height * bin, std::abs(header.biHeight) - region.origin.y)};
  if (sourceBytes == 1) region.size.cx -= region.size.cx % 4;
  region.cover = {std::min(out->m_width, region.size.cx / bin), std::min(out->m_height, region.size.cy / bin)};
  if (region.cover.cx < 1 || region.cover.cy < 1) {
    messages += "\nThe region to read lies outside the images.";
    return 0;
  }

  const bool map8 = (sourceBytes == 2 && !target.wide) || (sourceBytes == 1 && low < high && high <= 255);
  const bool average = bin > 1 || (zBin > 1 && zAverage);
  const int32_t seriesLast = first + (count - 1) * step;
  const int32_t startIndex = firstIndex + step * (crop ? crop->z : 0);
  const int32_t lastIndex = std::min(seriesLast, startIndex + step * zBin * (planes - 1));
  const int32_t filesPerPlane = average && zAverage ? zBin : 1;
  const int32_t readBytes = sourceBytes == 2 ? 2 : channels;
  std::vector<uint8_t> image(size_t(region.size.cx) * region.size.cy * readBytes);
  std::vector<uint64_t> sums(size_t(region.cover.cx) * region.cover.cy * channels);

  auto readFile = [&](int32_t index, bool& present) -> bool {
    const std::string file = RenumberFileName(fileName, index, int8_t(nSeqDigits));
    present = platform::PathExists(file);
    if (!present) return true;
    int32_t err = 0;
    if (ReadImageData(file.c_str(), readBytes, image.data(), header.biWidth, std::abs(header.biHeight), nullptr,
                      &region.origin, &region.size, &err, region.size.cx * readBytes, index, nullptr, 0,
                      flipFlags, greyMode))
      return true;
    messages += platform::FormatC("\nFailed reading %s.\nPossible reason: %s.", file.c_str(), IoErrorText(err));
    return false;
  };
  auto sampleAt = [&](int32_t x, int32_t y, int32_t c) -> uint32_t {
    const size_t i = size_t(y) * region.size.cx + x;
    if (sourceBytes == 2) {
      uint16_t v;
      std::memcpy(&v, &image[2 * i], 2);
      return v;
    }
    return image[i * channels + c];
  };

  int32_t plane = firstPlane;
  for (int32_t index = startIndex; index <= lastIndex && plane < out->m_depth && plane < firstPlane + planes;
       index += step * zBin, ++plane) {
    if (progress) {
      if (progress->PumpAndCancelled()) {
        messages += "\nUser interruption. ";
        return 0;
      }
      progress->SetPercent(int((int64_t(index) - startIndex) * 100 / (int64_t(lastIndex) - startIndex + 1)));
    }
    std::fill(sums.begin(), sums.end(), 0);
    bool any = false;
    const int32_t middle = average && !zAverage ? index + step * (zBin / 2) : index;
    for (int32_t f = 0; f < filesPerPlane; ++f) {
      bool present = false;
      if (!readFile(middle + f * step, present)) return 0;
      if (!present) continue;  // a missing file still counts in the divisor
      any = true;
      for (int32_t y = 0; y < region.cover.cy * bin; ++y)
        for (int32_t x = 0; x < region.cover.cx * bin; ++x)
          for (int32_t c = 0; c < (sourceBytes == 2 ? 1 : channels); ++c)
            sums[(size_t(y / bin) * region.cover.cx + x / bin) * channels + c] += sampleAt(x, y, c);
    }
    if (!any) continue;  // the plane stays cleared
    const uint64_t divisor = uint64_t(bin) * bin * filesPerPlane;
    for (int32_t y = 0; y < region.cover.cy; ++y)
      for (int32_t x = 0; x < region.cover.cx; ++x)
        for (int32_t c = 0; c < channels; ++c) {
          const uint64_t sum = sums[(size_t(y) * region.cover.cx + x) * channels + c];
          uint32_t v;
          if (map8 && average) v = MapSum(sum, int64_t(low) * int64_t(divisor), int64_t(high) * int64_t(divisor));
          else if (average) v = uint32_t(double(sum) / double(divisor) + 0.5);
          else if (map8 && sourceBytes == 2 && low == 0 && high == 65535) v = uint32_t(sum >> 8);
          else if (map8) v = MapSum(sum, low, high);
          else v = uint32_t(sum);
          target.Put(x, y, plane, c, v);
        }
  }
  return 1;
}
