#include "voi_export/model/export_replacement.h"

#include "dataset/file_names.h"
#include "platform/paths.h"

namespace {
constexpr const char* kStagingPrefix = ".export-saving-";
}

int ExportReplacement::Begin(const std::string& stem, std::string& failure) {
  stem_ = stem;
  return replacement_.Begin(platform::FolderOf(stem), kStagingPrefix, platform::NameOf(stem) + ".log", failure);
}

void ExportReplacement::Replacing(const ReplacedFiles& files) { replacing_ = files; }

std::string ExportReplacement::StagedStem() const {
  return platform::JoinPath(replacement_.StagingPath(), platform::NameOf(stem_));
}

int ExportReplacement::Commit(const std::string& extension, int32_t digits, std::string& failure) {
  const std::string log = platform::NameOf(stem_) + ".log";
  const auto listEarlier = [&] {
    platform::EarlierSeries earlier;
    earlier.log = stem_ + ".log";
    for (const std::string& file : NumberedSeriesFiles(stem_, digits, extension)) earlier.others.push_back(file);
    earlier.others.push_back(stem_ + "_spr." + extension);
    for (const std::string& path : replacing_.paths)
      if (platform::FolderOf(path) == platform::FolderOf(stem_)) earlier.others.push_back(path);
    return earlier;
  };
  return replacement_.Commit(listEarlier, platform::IsFile(platform::JoinPath(replacement_.StagingPath(), log)) ? log : "",
                             failure);
}

std::string ShownAsPublished(std::string text, const std::string& writeStem, const std::string& stem) {
  return platform::WithFolderRenamed(std::move(text), platform::FolderOf(writeStem), platform::FolderOf(stem));
}
