#include "voi_export/model/raw_export.h"

#include <cstring>

#include "dataset/file_names.h"
#include "dataset/interfile.h"
#include "formats/io_errors.h"
#include "formats/output_file.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/series_replacement.h"

namespace {

void CopyText(char* to, size_t size, const std::string& text) {
  std::memset(to, 0, size);
  std::memcpy(to, text.data(), std::min(text.size(), size - 1));
}

constexpr const char* kStagingPrefix = ".export-saving-";

// `code` the writer's; the system's own reason when it gave one.
std::string WriteFailure(const std::string& path, int32_t code) {
  return platform::FormatC("\nFailed to write to %s. \nPossible reason: %s. \n", path.c_str(),
                           WriteFailureReason(code).c_str());
}

// The images one after the other into `path`, whole or not at all.
bool WriteData(const std::string& path, const RawExport& plan, const RawImageSource& image, std::string& messages) {
  std::vector<uint8_t> buffer(static_cast<size_t>(plan.ImageBytes()));
  platform::SetLastWriteError(0);
  try {
    OutputFile data(path);
    if (const int cause = data.Create()) {
      messages += WriteFailure(path, cause);
      return false;
    }
    for (int32_t i = 0; i < plan.record.totalImages; ++i) {
      if (const std::string why = image(i, buffer); !why.empty()) {
        messages += why;
        return false;  // the temporary file goes with `data`
      }
      data.Write(buffer.data(), buffer.size());
    }
    data.Commit();
  } catch (const platform::FileException& e) {
    messages += WriteFailure(path, e.cause);
    return false;
  }
  return true;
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

bool WriteRawExport(const RawExport& plan, const RawImageSource& image, std::string& messages,
                    std::string* notice) {
  const int64_t bytes = plan.ImageBytes();
  if (bytes <= 0 || plan.record.totalImages < 1) {
    messages += platform::FormatC("Invalid volume: %d slices of %dx%d", plan.record.totalImages,
                                  plan.record.matrixSize[0], plan.record.matrixSize[1]);
    return false;
  }
  // The data file and its header are written beside them and replace the earlier pair as one
  // replacement, the header last: at every moment the folder holds the earlier pair, the new one, or
  // no header (no dataset). A failure on the way keeps nothing of the export.
  platform::SeriesReplacement replacement;
  const std::string headerName = platform::NameOf(plan.headerPath), dataName = platform::NameOf(plan.dataPath);
  std::string failure;
  if (replacement.Begin(platform::FolderOf(plan.headerPath), kStagingPrefix, headerName, failure) != 0) {
    messages += "\n" + failure;
    return false;
  }
  const std::string header = platform::JoinPath(replacement.StagingPath(), headerName);
  // A failure before the commit says too what interrupted saves in the folder keep.
  const auto unsaved = [&] {
    messages = replacement.AsPublished(messages);
    if (const std::string kept = platform::KeptEarlierFilesText(replacement.Kept()); !kept.empty())
      messages += "\n" + kept;
    return false;
  };
  if (!WriteData(platform::JoinPath(replacement.StagingPath(), dataName), plan, image, messages)) return unsaved();
  // An earlier header keeps the keys and sections this export does not write.
  if (platform::IsFile(plan.headerPath))
    if (const int error = platform::CopyFile(plan.headerPath, header, false); error != 0) {
      messages += platform::FormatC("\nFailed to read %s. \nPossible reason: %s. \n", plan.headerPath.c_str(),
                                    platform::SystemErrorText(error).c_str());
      return unsaved();
    }
  int32_t err = 0;
  platform::SetLastWriteError(0);
  if (!WriteInterfileHeader(header.c_str(), nullptr, &plan.record, false, &err, 0)) {
    messages += WriteFailure(plan.headerPath, err);
    return unsaved();
  }
  const auto earlier = [&] { return platform::EarlierSeries{plan.headerPath, {plan.dataPath}}; };
  const platform::ReplacementOutcome outcome = replacement.Commit(earlier, headerName);
  if (notice) *notice = outcome.Through() ? platform::ReplacementText(outcome) : std::string();
  if (!outcome.Through()) messages += "\n" + platform::ReplacementText(outcome);
  return outcome.Through();
}
