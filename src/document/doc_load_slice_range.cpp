// LoadSliceRange: a run of files of a series into a volume in memory, averaging blocks of n x n pixels
// (and optionally nz slices), cropping, and mapping 16-bit values to 8 bits where asked. Runs on the
// user-interface thread; the loader of the registration volumes and the VOI reslicing stand on it.
// Without binning or averaging each plane is one file's region as it stands, and the files are read on
// the document's workers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "dataset/file_names.h"
#include "dataset/interfile.h"
#include "document/image_reading.h"
#include "document/pallaskop_doc.h"
#include "formats/io_errors.h"
#include "platform/memory.h"
#include "platform/numbers.h"
#include "platform/open_for_reading.h"
#include "platform/paths.h"
#include "platform/progress_window.h"
#include "platform/worker_pool.h"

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

// Planes of one file each (no binning, no averaging): plane k of the run is file startIndex + k x
// indexStep, its region copied as it stands or mapped to 8 bits. What the region does not cover, and a
// plane whose file is missing, is zero.
struct DirectLoad {
  ImageReadContext context;
  std::string fileName;
  int8_t digits = 4;
  int32_t width = 0, height = 0;  // the source images'
  Region region;
  int32_t sourceBytes = 1, readBytes = 1;
  bool map8 = false;
  int32_t low = 0, high = 0;
  int32_t flipFlags = 0, greyMode = 0;
  int32_t firstPlane = 0, planeCount = 0, startIndex = 0, indexStep = 1;
  Target target;
};

std::string FailedReadingText(const std::string& file, int32_t err) {
  return platform::FormatC("\nFailed reading %s.\nPossible reason: %s.", file.c_str(),
                           platform::ReasonWithFileKind(IoErrorText(err), file).c_str());
}

uint8_t* PlaneStart(const VolumeBuffer& v, int32_t z) { return v.m_data + size_t(v.SliceBytes()) * size_t(z); }

// Bytes of a volume row that the region fills.
size_t CoveredRowBytes(const DirectLoad& j) {
  const VolumeBuffer& v = *j.target.volume;
  return size_t(j.region.cover.cx) * size_t(v.m_channels) * size_t(j.target.wide ? 2 : 1);
}

// A plane the region does not cover whole is cleared before it is filled.
void ClearIfPartlyCovered(const DirectLoad& j, int32_t plane) {
  const VolumeBuffer& v = *j.target.volume;
  if (j.region.cover.cx < v.m_width || j.region.cover.cy < v.m_height)
    std::memset(PlaneStart(v, plane), 0, size_t(v.SliceBytes()));
}

// Each filled row's padding is zero, as in a cleared block.
void ClearRowPadding(const DirectLoad& j, int32_t plane) {
  const VolumeBuffer& v = *j.target.volume;
  const size_t written = CoveredRowBytes(j);
  if (size_t(v.m_stride) <= written) return;
  for (int32_t y = 0; y < j.region.cover.cy; ++y)
    std::memset(v.Row<uint8_t>(y, plane) + written, 0, size_t(v.m_stride) - written);
}

// 16-bit samples into a 16-bit grey volume, the region as wide and high as the covered part: the reader
// writes straight into the plane's rows.
bool ReadsIntoPlane(const DirectLoad& j) {
  return j.target.wide && j.sourceBytes == 2 && !j.map8 && j.target.volume->m_channels == 1 &&
         j.region.size.cx == j.region.cover.cx && j.region.size.cy == j.region.cover.cy;
}

void CopyRegion(const DirectLoad& j, const uint8_t* image, int32_t plane) {
  const int32_t channels = j.target.volume->m_channels;
  for (int32_t y = 0; y < j.region.cover.cy; ++y) {
    const uint8_t* row = image + size_t(y) * size_t(j.region.size.cx) * size_t(j.readBytes);
    for (int32_t x = 0; x < j.region.cover.cx; ++x)
      for (int32_t c = 0; c < channels; ++c) {
        uint32_t sample = 0;
        if (j.sourceBytes != 2) {
          sample = row[size_t(x) * size_t(channels) + size_t(c)];
        } else if (c == 0) {
          uint16_t word;
          std::memcpy(&word, row + 2 * size_t(x), 2);
          sample = word;
        }
        uint32_t value = sample;
        if (j.map8 && j.sourceBytes == 2 && j.low == 0 && j.high == 65535) value = sample >> 8;
        else if (j.map8) value = MapSum(sample, j.low, j.high);
        j.target.Put(x, y, plane, c, value);
      }
  }
}

// Reads the planes on `workers` threads, a batch at a time: the progress window is pumped between batches,
// never while a worker runs. A file that cannot be read ends the load with its reason (the first such file
// of its batch).
bool LoadPlanesDirect(const DirectLoad& j, int32_t workers, platform::ProgressWindow* progress,
                      std::string& messages) {
  VolumeBuffer& v = *j.target.volume;
  for (int32_t z = 0; z < v.m_depth; ++z)
    if (z < j.firstPlane || z >= j.firstPlane + j.planeCount) std::memset(PlaneStart(v, z), 0, size_t(v.SliceBytes()));
  platform::WorkerPool pool(std::max(workers, 1) - 1);
  const bool inPlace = ReadsIntoPlane(j);
  std::vector<std::vector<uint8_t>> images(static_cast<size_t>(pool.Size()));
  const int32_t batch = pool.Size() * 4;
  std::vector<int32_t> errors(static_cast<size_t>(batch));
  for (int32_t begin = 0; begin < j.planeCount; begin += batch) {
    if (progress) {
      if (progress->PumpAndCancelled()) {
        messages += "\nUser interruption. ";
        return false;
      }
      progress->SetPercent(int(int64_t(begin) * 100 / j.planeCount));
    }
    const int32_t end = std::min(begin + batch, j.planeCount);
    std::fill(errors.begin(), errors.end(), 0);
    std::atomic<int32_t> next{begin};
    pool.Run(pool.Size(), [&](int32_t worker) {
      std::vector<uint8_t>& image = images[size_t(worker)];
      if (!inPlace) image.resize(size_t(j.region.size.cx) * size_t(j.region.size.cy) * size_t(j.readBytes));
      for (int32_t k = next++; k < end; k = next++) {
        const int32_t plane = j.firstPlane + k;
        const std::string file = SeriesImageFile(j.context, j.fileName, j.startIndex + k * j.indexStep, j.digits);
        if (!platform::PathExists(file)) {
          std::memset(PlaneStart(v, plane), 0, size_t(v.SliceBytes()));
          continue;
        }
        // A fresh plane's pages in one call: faulted in one at a time by the reader's copy they cost
        // several times the copy.
        platform::PrefaultForWriting(PlaneStart(v, plane), size_t(v.SliceBytes()));
        ClearIfPartlyCovered(j, plane);
        uint8_t* into = inPlace ? PlaneStart(v, plane) : image.data();
        const int32_t stride = inPlace ? v.m_stride : j.region.size.cx * j.readBytes;
        int32_t err = 0;
        if (!ReadImageData(j.context, file.c_str(), j.readBytes, into, j.width, j.height, nullptr, &j.region.origin,
                           &j.region.size, &err, stride, j.startIndex + k * j.indexStep, {}, j.flipFlags,
                           j.greyMode)) {
          errors[size_t(k - begin)] = err ? err : -4;
          continue;
        }
        if (!inPlace) CopyRegion(j, image.data(), plane);
        ClearRowPadding(j, plane);
      }
    });
    for (int32_t k = begin; k < end; ++k)
      if (const int32_t err = errors[size_t(k - begin)]) {
        const std::string file = SeriesImageFile(j.context, j.fileName, j.startIndex + k * j.indexStep, j.digits);
        messages += FailedReadingText(file, err);
        return false;
      }
  }
  return true;
}

// What a LoadSliceRange call reads: the series' first header, the binning, the region of every file and
// the files' numbers. False with the reasons when the header cannot be read or the arguments make no load.
struct RangeSetUp {
  BitmapInfoHeader header{};
  int32_t step = 1, bin = 1, zBin = 1;
  int32_t sourceBytes = 1, readBytes = 1;
  Region region;
  bool map8 = false, average = false;
  int32_t startIndex = 0, lastIndex = 0;
};

// 16-bit images, and float files (f4f, float TIFF) and 32-bit raw volumes, which the reader maps through
// the data range into 16 bits as the 3D load stores them (read as 8-bit they would be refused, or lose
// what the volume holds).
bool ReadsSixteenBit(const CPallaskopDoc& doc, const std::string& fileName, int32_t bitCount) {
  if (bitCount == 16) return true;
  if (bitCount != 32) return false;
  const int32_t type = GetFileTypeIndex(fileName);
  return type == kFileF4f || (type == kFileHdr && doc.Dataset().pInterfile) ||
         ((type == kFileTif || type == kFileIif) && doc.Dataset().ReadsFloatTiff());
}

bool SetUpRange(CPallaskopDoc& doc, std::string& messages, const std::string& fileName, int32_t firstIndex,
                const VolumeBuffer& out, bool wide, int32_t low, int32_t high, int32_t zAverage, int32_t planes,
                const CropOffset* crop, const PixelScaleRecord* scale, int32_t greyMode, RangeSetUp& s) {
  int32_t count = 0, first = 0, step = 0;
  if (!doc.ReadImageFileInfo(fileName, messages, &s.header, &count, &first, &step, nullptr, nullptr, nullptr,
                             nullptr, int8_t(doc.Dataset().nSeqDigits), greyMode))
    return false;
  const BitmapInfoHeader& header = s.header;

  // In-plane binning from the output pixel size and the source resolution, z binning from the ratio.
  int32_t r = scale && scale->resolutionX >= 1 ? scale->resolutionX : header.biXPelsPerMeter;
  if (r < 1) r = 1000;
  const double n = std::round(double(out.m_pixelSize) * 1000.0 / (1e6 / r));
  const double nz = std::round(n * double(out.m_ratioZX) / std::max(step, 1));
  if (!(n >= 1 && n <= 255) || !(nz >= 1 && nz <= 255) || step < 1) {
    messages += platform::FormatC("\nInvalid down-sampling factor %d. ",
                                  !(n >= 1 && n <= 255) ? int32_t(std::clamp(n, -1e9, 1e9))
                                                        : step < 1 ? step : int32_t(std::clamp(nz, -1e9, 1e9)));
    return false;
  }
  s.step = step;
  s.bin = int32_t(n), s.zBin = int32_t(nz);
  const int32_t bin = s.bin;

  s.sourceBytes = ReadsSixteenBit(doc, fileName, header.biBitCount) ? 2 : 1;
  Region& region = s.region;
  region.origin = {int32_t(std::lround(out.m_originX * bin)) + (crop ? crop->x : 0),
                   int32_t(std::lround(out.m_originY * bin)) + (crop ? crop->y : 0)};
  region.origin.x = std::max(region.origin.x, 0);
  region.origin.y = std::max(region.origin.y, 0);
  region.size = {std::min(out.m_width * bin, header.biWidth - region.origin.x),
                 std::min(out.m_height * bin, std::abs(header.biHeight) - region.origin.y)};
  if (s.sourceBytes == 1) region.size.cx -= region.size.cx % 4;
  region.cover = {std::min(out.m_width, region.size.cx / bin), std::min(out.m_height, region.size.cy / bin)};
  if (region.cover.cx < 1 || region.cover.cy < 1) {
    messages += "\nThe region to read lies outside the images.";
    return false;
  }

  s.map8 = (s.sourceBytes == 2 && !wide) || (s.sourceBytes == 1 && low < high && high <= 255);
  s.average = bin > 1 || (s.zBin > 1 && zAverage);
  const int32_t seriesLast = first + (count - 1) * step;
  s.startIndex = firstIndex + step * (crop ? crop->z : 0);
  s.lastIndex = std::min(seriesLast, s.startIndex + step * s.zBin * (planes - 1));
  s.readBytes = s.sourceBytes == 2 ? 2 : out.m_channels;
  return true;
}

// The planes a load without averaging fills, from `firstPlane` on.
int32_t DirectPlaneCount(const RangeSetUp& s, const VolumeBuffer& out, int32_t firstPlane, int32_t planes) {
  if (s.lastIndex < s.startIndex) return 0;
  return std::max(std::min({out.m_depth - firstPlane, planes, (s.lastIndex - s.startIndex) / (s.step * s.zBin) + 1}),
                  0);
}

}  // namespace

std::string SeriesImageFile(const ImageReadContext& context, const std::string& fileName, int32_t index,
                            int8_t digits) {
  if (context.interfile && GetFileTypeIndex(fileName) == kFileHdr)
    return InterfileImagePath(fileName, *context.interfile, index);
  return RenumberFileName(fileName, index, digits);
}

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

bool ReadDirectPlane(const DirectPlaneFiles& files, int32_t plane, uint8_t* rows, int32_t stride,
                     std::string& messages) {
  const int32_t index = files.firstIndex + plane * files.indexStep;
  const std::string file = SeriesImageFile(files.context, files.fileName, index, files.digits);
  int32_t err = 0;
  if (ReadImageData(files.context, file.c_str(), 2, rows, files.width, files.height, nullptr, &files.origin,
                    &files.size, &err, stride, index, {}, files.flipFlags, files.greyMode))
    return true;
  messages += FailedReadingText(file, err ? err : -4);
  return false;
}

std::optional<DirectPlaneFiles> CPallaskopDoc::DirectPlaneFilesOf(const std::string& fileName, int32_t planes,
                                                                  int32_t firstIndex, const VolumeBuffer& volume16,
                                                                  int32_t rgbMode) {
  if (volume16.IsEmpty() || volume16.m_channels != 1) return std::nullopt;
  const int32_t greyMode = ResolveGreyMode(rgbMode, iRgbToGray);
  std::string ignored;
  RangeSetUp s;
  if (!SetUpRange(*this, ignored, fileName, firstIndex, volume16, true, 0, 0, 1, planes, nullptr, nullptr, greyMode,
                  s))
    return std::nullopt;
  // Straight reads into a 16-bit grey plane (LoadPlanesDirect's ReadsIntoPlane) that fill the whole plane.
  const Region& region = s.region;
  const int32_t w = volume16.m_width, h = volume16.m_height;
  if (s.average || s.map8 || s.sourceBytes != 2 || region.size.cx != w || region.size.cy != h ||
      region.cover.cx != w || region.cover.cy != h)
    return std::nullopt;
  DirectPlaneFiles files;
  files.context = MakeReadContext();
  files.fileName = fileName;
  files.digits = int8_t(nSeqDigits);
  files.width = s.header.biWidth;
  files.height = std::abs(s.header.biHeight);
  files.origin = region.origin;
  files.size = region.size;
  files.firstIndex = s.startIndex;
  files.indexStep = s.step * s.zBin;
  files.planeCount = DirectPlaneCount(s, volume16, 0, planes);
  files.greyMode = greyMode;
  return files;
}

int32_t CPallaskopDoc::FillSliceRange(std::string& messages, const std::string& fileName, int32_t planes,
                                      int32_t firstIndex, int32_t firstPlane, VolumeBuffer* volume8,
                                      VolumeBuffer* volume16, int32_t low, int32_t high, int32_t zAverage,
                                      platform::ProgressWindow* progress, int32_t flipFlags, const CropOffset* crop,
                                      const PixelScaleRecord* scale, int32_t greyMode) {
  VolumeBuffer* out = volume16 ? volume16 : volume8;
  if (!out || out->IsEmpty()) return 0;
  const Target target{out, volume16 != nullptr};
  RangeSetUp s;
  if (!SetUpRange(*this, messages, fileName, firstIndex, *out, target.wide, low, high, zAverage, planes, crop, scale,
                  greyMode, s))
    return 0;
  const BitmapInfoHeader& header = s.header;
  const int32_t bin = s.bin, zBin = s.zBin, step = s.step, sourceBytes = s.sourceBytes, readBytes = s.readBytes;
  const int32_t channels = out->m_channels;
  const Region& region = s.region;
  const bool map8 = s.map8, average = s.average;
  const int32_t startIndex = s.startIndex, lastIndex = s.lastIndex;
  const int32_t filesPerPlane = average && zAverage ? zBin : 1;
  if (!average) {
    DirectLoad direct{MakeReadContext(), fileName, int8_t(nSeqDigits), header.biWidth, std::abs(header.biHeight),
                      region, sourceBytes, readBytes, map8, low, high, flipFlags, greyMode, firstPlane, 0,
                      startIndex, step * zBin, target};
    direct.planeCount = DirectPlaneCount(s, *out, firstPlane, planes);
    return LoadPlanesDirect(direct, nWorkers, progress, messages) ? 1 : 0;
  }
  std::memset(out->m_data, 0, size_t(out->SliceBytes()) * size_t(out->m_depth));
  const ImageReadContext context = MakeReadContext();
  std::vector<uint8_t> image(size_t(region.size.cx) * region.size.cy * readBytes);
  std::vector<uint64_t> sums(size_t(region.cover.cx) * region.cover.cy * channels);

  auto readFile = [&](int32_t index, bool& present) -> bool {
    const std::string file = SeriesImageFile(context, fileName, index, int8_t(nSeqDigits));
    present = platform::PathExists(file);
    if (!present) return true;
    int32_t err = 0;
    if (ReadImageData(file.c_str(), readBytes, image.data(), header.biWidth, std::abs(header.biHeight), nullptr,
                      &region.origin, &region.size, &err, region.size.cx * readBytes, index, nullptr, 0,
                      flipFlags, greyMode))
      return true;
    messages += FailedReadingText(file, err);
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
