// Deleting the files of a dataset: a range of its images, its log and its side files.
#include <cctype>
#include <optional>
#include <vector>

#include "dataset/file_names.h"
#include "document/dataset_files.h"
#include "document/pallaskop_doc.h"
#include "document/save_sources.h"
#include "platform/paths.h"

namespace {

// `name` is the prefix's name, exactly `digits` digits, '.', the extension; letters compared without case.
bool IsSeriesFile(const std::string& name, const std::string& prefixName, const std::string& extension,
                  int digits) {
  const size_t numberAt = prefixName.size();
  if (name.size() != numberAt + static_cast<size_t>(digits) + 1 + extension.size()) return false;
  if (!platform::EqualsNoCase(std::string_view(name).substr(0, numberAt), prefixName)) return false;
  for (size_t i = numberAt; i < numberAt + static_cast<size_t>(digits); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return name[numberAt + static_cast<size_t>(digits)] == '.' &&
         platform::EqualsNoCase(std::string_view(name).substr(numberAt + static_cast<size_t>(digits) + 1), extension);
}

// The existing file `path` names, its name compared without case; none for a folder.
std::optional<std::string> ExistingFile(const std::string& path) {
  if (auto found = platform::FindExistingNoCase(path); found && platform::IsFile(*found)) return found;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> DatasetFilesOf(const char* prefix, const char* extension, int32_t withLog,
                                                       int32_t withSideFiles, int32_t first, int32_t last,
                                                       int8_t digits) {
  if (!prefix || !extension || !IsValidDigitCount(digits)) return std::nullopt;
  const std::string stem = platform::ToInternalPath(prefix);
  const std::string ext = extension;
  if (stem.size() + static_cast<size_t>(digits) + 1 + ext.size() < static_cast<size_t>(digits) + 4 || last < first)
    return std::nullopt;
  // Only a prefix in a named, existing folder: a bare prefix must never reach the working folder.
  const std::string folder = platform::FolderOf(stem);
  if (folder.empty() || folder[0] != '/' || !platform::IsFolder(folder)) return std::nullopt;
  const std::string prefixName = platform::NameOf(stem);

  std::vector<std::string> files;
  for (const platform::FoundFile& file : platform::FindFiles(folder, "*")) {
    if (file.isFolder || !IsSeriesFile(file.name, prefixName, ext, digits)) continue;
    const std::string path = platform::JoinPath(folder, file.name);
    const int32_t number = GetSequenceNumber(path, digits);
    if (number < 0) continue;
    if (first < 0 || last < 0 || (number >= first && number <= last)) files.push_back(path);
  }
  if (withLog)
    if (auto log = ExistingFile(stem + ".log")) files.push_back(std::move(*log));
  if (withSideFiles)
    for (const char* suffix : kDatasetSideFileSuffixes)
      if (auto side = ExistingFile(stem + suffix)) files.push_back(std::move(*side));
  return files;
}

int32_t CPallaskopDoc::DeleteDatasetFiles(const char* prefix, const char* extension, int32_t deleteLog,
                                          int32_t deleteSideFiles, int32_t first, int32_t last, int8_t digits) {
  const auto files = DatasetFilesOf(prefix, extension, deleteLog, deleteSideFiles, first, last, digits);
  if (!files) return -1;
  for (const std::string& file : *files) platform::RemoveFile(file);
  return 1;
}
