// What every export writes with: the volume shown as a source of export images (in memory or in pages,
// read by several writer threads at once), the palette a bmp takes, and the writer of each format.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "document/side_projection.h"
#include "formats/bitmap_info.h"
#include "formats/bmp.h"
#include "imaging/image.h"
#include "imaging/paged_memory.h"
#include "imaging/volume_buffer.h"
#include "voi_export/model/export_plan.h"
#include "voi_export/model/export_rules.h"

class CPallaskopDoc;

// The loaded volume as the views show it: the pages of the current bin (the VOI's in VOI mode), or the
// 8-bit volume in memory when there are no pages. Reads only; any number of threads may fetch at once.
class VolumeSource {
 public:
  explicit VolumeSource(CPallaskopDoc& doc);
  bool Valid() const { return bits_ != 0 && width_ > 0 && height_ > 0 && slices_ > 0; }
  int Bits() const { return bits_; }  // 8 or 16; 0 when nothing can be read
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Slices() const { return slices_; }
  // Image k of the orientation into `image` (already of the image's size): transaxial slice k as it is,
  // coronal row z = row k of slice z, sagittal row z = column k of slice z. False when a page cannot be
  // mapped.
  bool Fetch(SaveOrientation orientation, int32_t k, CImg8& image) const;
  bool Fetch(SaveOrientation orientation, int32_t k, CImg16& image) const;
  // Slice z of 16-bit pages as it lies in the page (rows top-down in memory, `stride` bytes apart),
  // attached to `page` for as long as it lives: a slice written unchanged needs no copy. Null for a
  // volume in memory or a page that cannot be mapped.
  const uint8_t* MapSlice16(int32_t z, MemPage& page, int64_t& stride) const;

 private:
  template <typename T>
  bool FetchAs(SaveOrientation orientation, int32_t k, CImg<T, float>& image) const;
  MemManager* pages_ = nullptr;
  const VolumeBuffer* memory_ = nullptr;
  int bits_ = 0;
  int32_t width_ = 0, height_ = 0, slices_ = 0;
};

// The display window and the grey-value calibration of the open dataset as the exports read them.
DisplayWindow ExportWindowOf(const CPallaskopDoc& doc);
Calibration ExportCalibrationOf(const CPallaskopDoc& doc, int sourceBits);

// The 256 colours a bmp export takes: the colour map on show over the full window (a plain grey ramp,
// or an inverted one, when gamma acts, whose curve is in the values already), or the dataset's own
// palette with `noPalette`.
std::vector<RgbQuad> ExportPalette(const CPallaskopDoc& doc, bool noPalette);

// Writes `image` (rows bottom first) in the format: bmp with the palette, jpg and png at quality 100,
// tif and iif 16-bit. 0, or the writer's error code (IoErrorText).
int32_t WriteExportImage(const std::string& path, int32_t format, const CImg8& image, float pixelX, float pixelY,
                         const std::vector<RgbQuad>& palette, const MakerBlock* maker);
int32_t WriteExportImage(const std::string& path, int32_t format, const CImg16& image, float pixelX, float pixelY,
                         const MakerBlock* maker);

// The navigation image of an exported series, projected from its images as they are written (see
// document/side_projection.h) for the formats that read back as written: tif and png. Made for the
// size of the first image added; writer threads add images of distinct numbers at once.
class WrittenSideImage {
 public:
  // `highest`: the largest file number of the series.
  WrittenSideImage(int32_t format, int32_t highest);
  // Image `n` as written: `width` x `height` samples of `bytes` bytes, rows `stride` bytes apart from `rows`.
  void Add(int32_t n, const uint8_t* rows, int32_t bytes, int32_t width, int32_t height, int64_t stride);
  template <class T>
  void Add(int32_t n, const CImg<T, float>& image) {
    Add(n, reinterpret_cast<const uint8_t*>(image.Row(0)), int32_t(sizeof(T)), image.m_width, image.m_height,
        image.m_stride);
  }
  // Writes the navigation image beside `startFile`'s series, whose images `numbers` were kept: from the
  // projection when it holds them all, else read from the files (CPallaskopDoc::CreateSprFile).
  void Write(CPallaskopDoc& doc, const std::string& startFile, uint8_t digits, const std::vector<int32_t>& numbers);

 private:
  bool on_;
  int32_t highest_;
  std::once_flag made_;
  std::atomic<bool> spoilt_{false};  // an image of another size or depth than the first
  SideProjection projection_;
};

// Rows of the working image of a format: 4-byte aligned for jpg and png, packed otherwise.
int32_t ExportRowAlignment(int32_t format);

// The maker block of a physical range, or none.
bool FillMakerBlock(const std::optional<std::pair<int32_t, int32_t>>& range, MakerBlock& block);
