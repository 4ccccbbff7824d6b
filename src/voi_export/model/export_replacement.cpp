/*
 * Stages an exported series in a folder named with kStagingPrefix beside its stem and later puts
 * it in place over the earlier series through a platform replacement. Begin must come first: it
 * records the stem and opens the staging folder for the stem's log; StagedStem is the path writers
 * then use, Replacing adds further earlier files, and Commit hands the earlier series to the
 * replacement. CommitInTurn commits several series in order and stops at the first refusal, and
 * CommitsInTurnText explains a partial result.
 */
#include "voi_export/model/export_replacement.h"

#include <algorithm>
#include <utility>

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

platform::ReplacementOutcome ExportReplacement::Commit(const std::string& extension, int32_t digits) {
  const std::string log = platform::NameOf(stem_) + ".log";
  // The earlier series is built only when the replacement calls for it: the old log, the numbered
  // files for the digits and extension, the "_spr" file, and only those replaced paths that lie in
  // the stem's folder.
  const auto listEarlier = [&] {
    platform::EarlierSeries earlier;
    earlier.log = stem_ + ".log";
    for (const std::string& file : NumberedSeriesFiles(stem_, digits, extension)) earlier.others.push_back(file);
    earlier.others.push_back(stem_ + "_spr." + extension);
    for (const std::string& path : replacing_.paths)
      if (platform::FolderOf(path) == platform::FolderOf(stem_)) earlier.others.push_back(path);
    return earlier;
  };
  // The log's name goes to the replacement only when the staging folder holds it; otherwise the
  // name is empty.
  const bool logWritten = platform::IsFile(platform::JoinPath(replacement_.StagingPath(), log));
  return replacement_.Commit(listEarlier, logWritten ? log : "");
}

std::string ExportReplacement::Unsaved(const std::string& messages) const {
  std::string text = AsPublished(messages);
  // A note on the earlier files kept follows the published messages, on a new line when both are
  // present.
  if (const std::string kept = platform::KeptEarlierFilesText(replacement_.Kept()); !kept.empty())
    text += (text.empty() ? "" : "\n") + kept;
  return text;
}

CommitsInTurn CommitInTurn(const std::vector<std::pair<ExportReplacement*, std::string>>& series, int32_t digits) {
  CommitsInTurn commits;
  std::vector<platform::KeptEarlierFiles> told;
  for (const auto& [replacement, extension] : series) {
    // Once the commits are no longer through, every later series is listed as untried and never
    // committed.
    if (!commits.Through()) {
      commits.untried.push_back(replacement->Stem());
      continue;
    }
    platform::ReplacementOutcome outcome = replacement->Commit(extension, digits);
    if (!outcome.Through()) {
      // The refusing series and its outcome are kept for the text; later loop turns only collect
      // untried stems.
      commits.refusedStem = replacement->Stem();
      commits.refused = std::move(outcome);
      continue;
    }
    commits.saved.push_back(replacement->Stem());
    // Series in one folder find the same interrupted saves there: each is told once.
    std::erase_if(outcome.kept, [&](const platform::KeptEarlierFiles& kept) {
      return std::find(told.begin(), told.end(), kept) != told.end();
    });
    told.insert(told.end(), outcome.kept.begin(), outcome.kept.end());
    if (outcome.HasNotice()) commits.notices.push_back(platform::ReplacementText(outcome));
  }
  return commits;
}

std::string CommitsInTurnText(const CommitsInTurn& commits) {
  // A run with no refusal gives no text.
  if (commits.Through()) return {};
  std::string text = platform::ReplacementText(commits.refused);
  // Nothing put in place before the refusal: every series holds its earlier files, as the text says.
  if (commits.saved.empty()) return text;
  const auto list = [](const std::vector<std::string>& stems) {
    std::string names;
    for (const std::string& stem : stems) names += (names.empty() ? "" : ", ") + stem;
    return names;
  };
  text += "\nSaved all the same (the new files are in place): " + list(commits.saved) + ".";
  text += "\nNot saved: " + commits.refusedStem + " (as told above)";
  // Untried series keep their earlier files untouched, as the text tells.
  if (!commits.untried.empty()) text += "; " + list(commits.untried) + " (the earlier files as they were)";
  return text + ".";
}

std::string ShownAsPublished(std::string text, const std::string& writeStem, const std::string& stem) {
  // Messages naming the staging folder are shown with the stem's own folder in its place.
  return platform::WithFolderRenamed(std::move(text), platform::FolderOf(writeStem), platform::FolderOf(stem));
}
