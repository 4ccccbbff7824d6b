#include "dataset/dataset_log.h"

#include "dataset/file_names.h"
#include "dataset/log_access.h"
#include "dataset/settings.h"
#include "platform/file.h"

int ReadFileNameConvention(const std::string& logPath, uint8_t* digits, std::string& prefix, int32_t* err) {
  SetError(err, 0);
  *digits = 0;
  prefix.clear();
  if (const int cause = dataset_log::ProbeOpen(logPath, platform::OpenMode::kRead)) {
    SetError(err, cause);
    return 0;
  }
  return dataset_log::GuardedOperation(err, [&] {
    const auto read = [&](const char* section, int32_t& length, std::string& text) {
      length = ReadIniInt(logPath, section, "Filename Index Length", 0);
      char buffer[255] = {};
      text.assign(buffer, ReadIniString(logPath, section, "Filename Prefix", "", buffer, sizeof buffer));
    };
    int32_t length = 0;
    std::string found;
    read("File name convention", length, found);
    if (length == 0 || found.empty()) {
      // Older savers kept the convention in [Acquisition]; a prefix of the own section without a length
      // stays when [Acquisition] names none.
      int32_t olderLength = 0;
      std::string older;
      read("Acquisition", olderLength, older);
      if (!older.empty() || found.empty()) {
        length = olderLength;
        found = older;
      }
    }
    if (found.empty()) return 0;
    // A count no series can have (a hand-edited or damaged log) makes the convention unusable; cut to
    // its low byte it could pass for another, valid count (260 as 4).
    if (length != 0 && !IsValidDigitCount(length)) return 0;
    *digits = length == 0 ? 4 : static_cast<uint8_t>(length);
    prefix = found;
    return 1;
  });
}

int64_t GetFileLength(const char* path, int32_t* err) {
  if (!path || !*path) {
    SetError(err, kErrBadArguments);
    return 0;
  }
  platform::File file;
  if (const int cause = file.Open(path, platform::OpenMode::kRead)) {
    SetError(err, cause);
    return 0;
  }
  return file.Length();
}
