#include "voi_export/model/raw_export.h"

#include <cstring>

#include "dataset/file_names.h"
#include "dataset/interfile.h"
#include "formats/io_errors.h"
#include "formats/output_file.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

void CopyText(char* to, size_t size, const std::string& text) {
  std::memset(to, 0, size);
  std::memcpy(to, text.data(), std::min(text.size(), size - 1));
}

std::string WriteFailure(const std::string& path, int32_t code) {
  return platform::FormatC("\nFailed to write to %s. \nPossible reason: %s. \n", path.c_str(), IoErrorText(code));
}

// Puts back the header that was there before an export that failed after writing it (or removes the
// one it made).
void RestoreHeader(const std::string& path, bool hadHeader, const std::string& old) {
  if (!hadHeader) {
    platform::RemoveFile(path);
    return;
  }
  try {
    OutputFile header(path);
    if (header.Create() != 0) return;
    header.Write(old.data(), old.size());
    header.Commit();
  } catch (const platform::FileException&) {
  }
}

}  // namespace

RawExport PlanRawExport(const RawExportSource& s) {
  RawExport plan;
  const std::string folder = platform::FolderOf(s.imagePath);
  const std::string prefix = GetFilePrefix(s.imagePath, int8_t(s.digits));
  plan.headerPath = folder + prefix + ".hdr";
  plan.dataPath = folder + prefix + ".img";
  InterfileInfo& r = plan.record;
  CopyText(r.versionOfKeys, sizeof r.versionOfKeys, "3.3");
  CopyText(r.dataFileName, sizeof r.dataFileName, prefix + ".img");
  r.bytesPerPixel = uint8_t(s.bytesPerPixel);
  r.totalImages = s.images;
  r.matrixSize[0] = s.width, r.matrixSize[1] = s.height;
  r.sliceThickness = 1;
  r.scalingFactor[0] = s.pixelsPerMetreX > 0 ? 1000.0f / s.pixelsPerMetreX : 0.0f;
  r.scalingFactor[1] = s.pixelsPerMetreY > 0 ? 1000.0f / s.pixelsPerMetreY : 0.0f;
  r.sliceThicknessMm = float(s.step) * r.scalingFactor[0];
  r.dataScalingFactor = s.mapped ? s.slope : 1.0f;
  r.dataOffsetFactor = s.mapped ? s.offset : 0.0f;
  return plan;
}

void CopyImageRows(const uint8_t* rows, int64_t stride, int32_t width, int32_t height, int32_t bytesPerPixel,
                   bool bottomUp, uint8_t* out) {
  const size_t rowBytes = size_t(width) * size_t(bytesPerPixel);
  for (int32_t y = 0; y < height; ++y) {
    const int64_t from = bottomUp ? int64_t(height - 1 - y) : y;
    std::memcpy(out + size_t(y) * rowBytes, rows + from * stride, rowBytes);
  }
}

bool WriteRawExport(const RawExport& plan, const RawImageSource& image, std::string& messages) {
  const int64_t bytes = plan.ImageBytes();
  if (bytes <= 0 || plan.record.totalImages < 1) {
    messages += platform::FormatC("Invalid volume: %d slices of %dx%d", plan.record.totalImages,
                                  plan.record.matrixSize[0], plan.record.matrixSize[1]);
    return false;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
  try {
    OutputFile data(plan.dataPath);
    if (const int cause = data.Create()) {
      messages += WriteFailure(plan.dataPath, cause);
      return false;
    }
    for (int32_t i = 0; i < plan.record.totalImages; ++i) {
      if (const std::string why = image(i, buffer); !why.empty()) {
        messages += why;
        return false;  // the temporary file goes with `data`
      }
      data.Write(buffer.data(), buffer.size());
    }
    // The data are complete; the header goes in whole or not at all, and only then does the data file
    // take its place. A failure on the way leaves the old header and data file as they were.
    std::string oldHeader;
    const bool hadHeader = platform::IsFile(plan.headerPath) && platform::ReadWholeFile(plan.headerPath, oldHeader) == 0;
    int32_t err = 0;
    if (!WriteInterfileHeader(plan.headerPath.c_str(), nullptr, &plan.record, false, &err, 0)) {
      if (!hadHeader) platform::RemoveFile(plan.headerPath);
      messages += WriteFailure(plan.headerPath, err);
      return false;
    }
    try {
      data.Commit();
    } catch (const platform::FileException&) {
      RestoreHeader(plan.headerPath, hadHeader, oldHeader);
      throw;
    }
  } catch (const platform::FileException& e) {
    messages += WriteFailure(plan.dataPath, e.cause);
    return false;
  }
  return true;
}
