// The raw data export without the toolkit: the names, the Interfile record and the writing of a
// dataset as one raw data file with its header. Both are written whole in a staging folder beside them
// and replace an earlier data file and header of their names as one (platform::SeriesReplacement, the
// header last), so a failed, refused or ended export leaves the earlier pair whole (or, while it is
// moved, no header) and nothing of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/bitmap_info.h"
#include "formats/interfile_info.h"

struct RawExport {
  std::string headerPath;  // folder + prefix + ".hdr"
  std::string dataPath;    // folder + prefix + ".img"
  InterfileInfo record{};

  // F: the bytes of one image in the data file.
  int64_t ImageBytes() const {
    return int64_t{record.bytesPerPixel} * record.matrixSize[0] * record.matrixSize[1];
  }
};

struct RawExportSource {
  std::string imagePath;  // the current image; its folder and prefix name the files
  int32_t digits = 4;
  int32_t width = 0, height = 0;
  float pixelsPerMetreX = 0, pixelsPerMetreY = 0;
  int32_t bytesPerPixel = 1;
  int32_t images = 0;
  int32_t step = 1;
  bool mapped = false;  // the value mapping below is the dataset's
  float slope = 1, offset = 0;
};
RawExport PlanRawExport(const RawExportSource& source);

// Fills `bytes` (ImageBytes() of them) with image `index`, its bottom row first (as images are held in
// memory and as the tool chain reads an Interfile data file), each row width x bytes per pixel; returns
// the text of a failure, or empty.
using RawImageSource = std::function<std::string(int32_t index, std::vector<uint8_t>& bytes)>;
// Writes every image and the complete header. False with the reasons in `messages`, the system's among
// them (the earlier files kept). Written, `notice` (when given) says whether another save changed the
// output meanwhile ("" otherwise).
bool WriteRawExport(const RawExport& plan, const RawImageSource& image, std::string& messages,
                    std::string* notice = nullptr);

// One image's rows without padding, in the order they stand (`bottomUp` false) or reversed, from rows of
// `stride` bytes.
void CopyImageRows(const uint8_t* rows, int64_t stride, int32_t width, int32_t height, int32_t bytesPerPixel,
                   bool bottomUp, uint8_t* out);
