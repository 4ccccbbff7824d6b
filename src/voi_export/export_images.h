// What every export writes with: the volume shown as a source of export images (in memory or in pages,
// read by several writer threads at once), the palette a bmp takes, and the writer of each format.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "formats/bitmap_info.h"
#include "formats/bmp.h"
#include "imaging/image.h"
#include "imaging/paged_memory.h"
#include "imaging/volume_buffer.h"
#include "voi_export/model/export_plan.h"
#include "voi_export/model/export_rules.h"
#include "voi_export/model/written_side_image.h"

class CPallaskopDoc;
struct TiffTagRecord;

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
  // The pages read (a slice written unchanged goes from its page to the file); null for a volume in memory.
  MemManager* Pages() const { return pages_; }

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

// Writes `image` (rows bottom first) with the writer of the format's row (kOutputFormats): bmp with the
// palette, jpg and png at quality 100, tif and iif 16-bit with the private tags of `tags` when given.
// 0, or the writer's error code (IoErrorText); -1 for a format whose samples are not the image's.
int32_t WriteExportImage(const std::string& path, int32_t format, const CImg8& image, float pixelX, float pixelY,
                         const std::vector<RgbQuad>& palette, const MakerBlock* maker);
int32_t WriteExportImage(const std::string& path, int32_t format, const CImg16& image, float pixelX, float pixelY,
                         const MakerBlock* maker, const TiffTagRecord* tags = nullptr);

// Writes the navigation image beside `startFile`'s series, whose images `numbers` were kept: from what
// `side` projected while they were written when it holds them all, else read from the files
// (CPallaskopDoc::CreateSprFile).
void WriteSideImage(CPallaskopDoc& doc, WrittenSideImage& side, const std::string& startFile, uint8_t digits,
                    const std::vector<int32_t>& numbers);

// Rows of the working image of a format (its row's alignment): 4-byte aligned for jpg and png, packed
// otherwise.
int32_t ExportRowAlignment(int32_t format);

// The maker block of a physical range, or none.
bool FillMakerBlock(const std::optional<std::pair<int32_t, int32_t>>& range, MakerBlock& block);
