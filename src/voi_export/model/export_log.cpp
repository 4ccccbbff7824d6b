#include "voi_export/model/export_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dataset/file_names.h"
#include "dataset/log_access.h"
#include "dataset/version.h"
#include "formats/io_errors.h"
#include "formats/output_formats.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "platform/memory.h"
#include "platform/numbers.h"
#include "platform/open_for_reading.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

namespace {

constexpr const char* kRetrieved = "Retrieved info. No conversion.";

// Copies `text` into a record field, cut at the field.
template <size_t N>
void SetField(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

template <typename Record>
void SetConversionTexts(Record& record, const std::string& programText, const std::string& timeStamp,
                        const std::string& description) {
  SetField(record.convertedBy, programText);
  SetField(record.conversionTime, timeStamp);
  SetField(record.conversionDescription, description);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  const std::string ca = platform::CanonicalPath(a);
  return !ca.empty() && ca == platform::CanonicalPath(b);
}

// Writes the result file type and the range of files that map float or raw values into the log's
// [Reconstruction], when it has one: the type its reader knows for the output format under the log's
// reconstruction program. The range takes ten decimals: at six, the ends of a range of attenuation
// values (0.08 wide) would be up to 0.8 of a 16-bit step off. The misspelt minimum key, which readers
// take first, goes, every line of it. The type written; kResultNone when nothing was written.
ResultFileType DescribeFiles(const std::string& log, const ExportFilesRecord& files) {
  const OutputFormat* row = OutputFormatOf(files.outputType);
  const auto section = platform::ProfileSectionValues(log, "Reconstruction");
  if (!row || section.empty()) return kResultNone;
  const bool coneBeam =
      platform::EqualsNoCase(platform::ReadProfileString(log, "Reconstruction", "Reconstruction Program", ""),
                             kConeBeamProgram);
  const ResultFileType type = coneBeam ? row->coneBeamResultType : row->resultType;
  dataset_log::IniEdits edits;
  edits.Text("Reconstruction", "Result File Type", ResultFileTypeText(type));
  constexpr const char* kMisspelt = "Mininum for CS to Image Conversion";
  for (const std::string& key : platform::ProfileKeyNames(log, "Reconstruction"))
    if (platform::EqualsNoCase(key, kMisspelt)) edits.DeleteKey("Reconstruction", kMisspelt);
  edits.Formatted("Reconstruction", "Minimum for CS to Image Conversion", "%.10f", files.minimum);
  edits.Formatted("Reconstruction", "Maximum for CS to Image Conversion", "%.10f", files.maximum);
  return edits.Apply(log) ? type : kResultNone;
}

// The temporary file the log is composed in; removed unless it was put in place.
class LogDraft {
 public:
  explicit LogDraft(const std::string& target) : target_(target) {}
  ~LogDraft() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // 0 or the cause.
  int Create() {
    const std::string folder = platform::FolderOf(target_);
    int error = 0;
    const int fd = platform::CreateTempFile(folder.empty() ? "." : folder, ".pk_log_", path_, error);
    if (fd < 0) return platform::CauseFromErrno(error);
    ::close(fd);
    return 0;
  }
  const std::string& Path() const { return path_; }
  // Gives the draft the mode (and owner) of the log it replaces, or that of a new file, and renames it
  // into place. 0 or the cause.
  int Commit() {
    struct stat old {};
    int error = 0;
    if (const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      error = ::stat(target_.c_str(), &old) == 0 ? platform::CopyOwnerAndMode(fd, old)
                                                  : platform::SetFileMode(fd, platform::NewFileMode());
      ::close(fd);
    } else {
      error = errno;
    }
    if (error == 0 && ::rename(path_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) return platform::CauseFromErrno(error);
    path_.clear();
    return 0;
  }

 private:
  std::string target_;
  std::string path_;
};

}  // namespace

std::string ExportProgramText() {
  VersionInfo version{};
  if (!ReadVersionInfo(&version, nullptr, 3) || version.versionText[0] == '\0') return "Pallaskop";
  return std::string("Pallaskop (") + version.versionText + ")";
}

std::string ExportTimeStamp(std::time_t now) {
  std::string text = platform::FormatLocalTime(now, "%b %d, %Y  %H:%M:%S");
  if (text.size() > 127) text.resize(127);
  return text;
}

std::string ExportSourceLogPath(const ExportLogSource& source, const std::string& given) {
  if (!given.empty()) return given;
  const std::string stem = StripSequenceAndExt(source.imagePath, 0, source.digits);
  return stem.empty() ? std::string() : stem + ".log";
}

bool AcquisitionPresent(const AcquisitionRecord* record) {
  return record && record->sourceFileName[0] != '\0' && record->rotationRange > 1.0f;
}

bool ReconstructionPresent(const ReconstructionRecord* record) {
  return record && record->sourceFileName[0] != '\0' && record->filterCutoff >= 2;
}

int ComposeExportLog(const ExportLogSource& source, const ExportLogRequest& request, const std::string& programText,
                     const std::string& timeStamp, std::string& messages) {
  messages.clear();
  if (request.stem.empty()) {
    messages = "SaveLogCS(): null pointers for sFileStem or sDscp.";
    return 0;
  }
  const std::string newLog = request.stem + ".log";
  std::string sourceLog = ExportSourceLogPath(source, request.sourceLog);
  if (!sourceLog.empty())
    if (const auto found = platform::FindExistingNoCase(sourceLog)) sourceLog = *found;
  if (!sourceLog.empty() && SameFile(sourceLog, newLog)) {
    messages = platform::FormatC("The new log %s is the original log file; it is kept as it is.", newLog.c_str());
    return 0;
  }
  const auto conversionFailed = [&](int32_t code) {
    messages += platform::FormatC("\nWarning: Failed to save conversion info to %s: %s!", newLog.c_str(),
                                  IoErrorText(code));
    return 0;
  };
  LogDraft draft(newLog);
  if (const int cause = draft.Create()) return conversionFailed(cause);
  const std::string& log = draft.Path();

  if (sourceLog.empty() || !platform::IsFile(sourceLog)) {
    messages = platform::FormatC("Warning: The original log file %s does not exist!", sourceLog.c_str());
  } else if (const int error = platform::CopyFile(sourceLog, log, true)) {
    // A log without the source's records is no log of the series: an older log stays, and the caller
    // is told, with the system's reason (a source that is no regular file is refused for what it is).
    const std::string kind = platform::NonRegularFileText(sourceLog);
    messages = platform::FormatC("Warning: Failed to copy original log file %s \n to %s!", sourceLog.c_str(),
                                 newLog.c_str()) +
               platform::FormatC("\nPossible reason: %s. ",
                                 kind.empty() ? platform::SystemErrorText(error).c_str() : kind.c_str());
    return 0;
  }

  int32_t err = 0;
  if (AcquisitionPresent(source.acquisition)) {
    AcquisitionRecord read{};
    std::string reasons;
    const int found = ReadLogAcquisition(log, &read, reasons, &err, nullptr);
    messages += reasons;
    if (!found) {
      AcquisitionRecord retrieved = *source.acquisition;
      SetConversionTexts(retrieved, programText, timeStamp, kRetrieved);
      if (!WriteLogAcquisition(log, retrieved, &err))
        messages += platform::FormatC("\nWarning: Failed to save the recovered acquisition information to %s: %s!",
                                      newLog.c_str(), IoErrorText(err));
    }
  }
  if (ReconstructionPresent(source.reconstruction)) {
    ReconstructionRecord read{};
    if (!ReadLogReconstruction(log, &read, &err)) {
      ReconstructionRecord retrieved = *source.reconstruction;
      SetConversionTexts(retrieved, programText, timeStamp, kRetrieved);
      if (!WriteLogReconstruction(log, retrieved, &err, true, 0))
        messages += platform::FormatC("\nWarning: Failed to save the recovered recon info to %s: %s!", newLog.c_str(),
                                      IoErrorText(err));
    }
  }

  ReconstructionRecord reference{};
  if (source.reconstruction) reference = *source.reconstruction;
  // The copied [Reconstruction] describes the files written, and the conversion what changed from them:
  // the reference is what the reader makes of that section, and the files' values rise with the range
  // (the cone-beam BMP, which the reader takes as inverted, gets its inversion back in the conversion).
  const ResultFileType described = request.files ? DescribeFiles(log, *request.files) : kResultNone;
  if (described != kResultNone) {
    reference.resultFileType = described;
    reference.conversionMinimum = request.files->minimum;
    reference.conversionMaximum = request.files->maximum;
    reference.valueInversion = described == kResultConeBeamBmp ? -1 : 1;
  }
  ReconstructionRecord converted = reference;
  if (described != kResultNone) converted.valueInversion = 1;
  SetConversionTexts(converted, programText, timeStamp, request.description);
  if (reference.conversionMaximum - reference.conversionMinimum > 0.001f) {
    if (request.newMinimum) converted.conversionMinimum = *request.newMinimum;
    if (request.newMaximum) converted.conversionMaximum = *request.newMaximum;
    if (request.rangeScaled && (request.newMinimum || request.newMaximum)) converted.noMinMaxScaling = 1;
  }
  if (request.huSlope) converted.huSlope = *request.huSlope;
  if (request.huIntercept) converted.huIntercept = *request.huIntercept;
  const int written = WriteLogConversion(log, reference, converted, &err);
  if (!written) conversionFailed(err);
  // A disk that refused the bytes leaves the older log whole; a refused record still gives a log.
  if (!written && err >= platform::kCauseGeneric && err <= platform::kCauseDiskFull) return 0;

  // The file-name convention is written whatever happened before; its own failures are not reported.
  dataset_log::IniEdits convention;
  convention.Int("File name convention", "Filename Index Length", source.digits);
  convention.Text("File name convention", "Filename Prefix", GetFileNamePart(request.stem));
  convention.Apply(log);

  if (const int cause = draft.Commit()) return conversionFailed(cause);
  return written ? 1 : 0;
}
