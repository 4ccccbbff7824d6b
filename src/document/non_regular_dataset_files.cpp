#include "document/non_regular_dataset_files.h"

#include <optional>

#include "dataset/file_names.h"
#include "dataset/interfile.h"
#include "platform/numbers.h"
#include "platform/open_for_reading.h"
#include "platform/paths.h"

namespace {

std::string Refusal(const std::string& file) {
  if (const std::string kind = platform::NonRegularFileText(file); !kind.empty())
    return platform::FormatC("\nThe file %s is %s. ", file.c_str(), kind.c_str());
  if (const std::string why = platform::UnreachableFileText(file); !why.empty())
    return platform::FormatC("\nThe file %s cannot be read: %s. ", file.c_str(), why.c_str());
  return {};
}

// The log as the readers find it: the name in any case, exact name first.
std::string LogRefusal(const std::string& log) {
  const std::optional<std::string> found = platform::FindExistingNoCase(log);
  return Refusal(found ? *found : log);
}

}  // namespace

std::string NonRegularDatasetFile(const std::string& fileName, const DatasetInfo& info, const InterfileInfo* raw,
                                  int8_t digits) {
  const std::string dataFile = raw ? InterfileDataPath(fileName, *raw) : fileName;
  const std::string prefix = StripSequenceAndExt(dataFile, 0, digits);
  if (std::string why = LogRefusal(StripSequenceAndExt(fileName, 0, digits) + ".log"); !why.empty()) return why;
  if (std::string why = LogRefusal(ScanPrefix(prefix) + ".log"); !why.empty()) return why;
  if (std::string why = Refusal(dataFile); !why.empty()) return why;
  // One file holds every image (a multi-frame file, a raw volume in one data file): it was looked at.
  const bool filePerImage = raw ? raw->multipleFiles != 0 : info.nFrames <= 1;
  if (!filePerImage) return {};
  const std::string ext = GetFileExt(dataFile);
  for (int32_t i = 0; i < info.iTotalSeq; ++i) {
    const int64_t wide = int64_t{info.iFirstSeq} + int64_t{i} * info.iSeqStep;
    if (wide < 0 || wide > INT32_MAX) break;  // a number beyond 32 bits names no file
    const auto number = static_cast<int32_t>(wide);
    const std::string file = raw ? InterfileImagePath(fileName, *raw, number)
                                 : BuildSequenceFileName(prefix, ext, number, kNamePlain, 0, 0, digits);
    if (std::string why = Refusal(file); !why.empty()) return why;
  }
  return {};
}
