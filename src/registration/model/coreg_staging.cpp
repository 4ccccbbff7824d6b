/*
 * Stages and commits the series of a co-registered save. StagedPlan renames every series of a plan
 * into a staging folder, and OutputFolderOf finds the folder those series return to.
 * CommitStagedSeries gives platform::SeriesReplacement the earlier files that carry the same
 * names, together with the names of the new logs, so that all of them are replaced in one commit.
 * When that commit goes through, the caller learns which earlier images no new image replaced. The
 * two error texts cover a save that ends before its commit and a save that kept nothing.
 */
#include "registration/model/coreg_staging.h"

#include <set>

#include "platform/paths.h"

namespace reg3d {

const char* const kCoRegStagingPrefix = ".coreg-saving-";
const char* const kNothingKeptText =
    "\nNothing of this save has been kept: the files in the folder are as they were before it. ";

std::string OutputFolderOf(const CoRegSavePlan& plan) {
  // The first non-empty target name wins, then the first non-empty reference name; the combined
  // name's folder is used only when every other name is empty.
  for (const auto* names : {&plan.names.target, &plan.names.reference})
    for (const std::string& series : *names)
      if (!series.empty()) return platform::FolderOf(series);
  return platform::FolderOf(plan.names.combined);
}

CoRegSavePlan StagedPlan(const CoRegSavePlan& plan, const std::string& staging) {
  CoRegSavePlan staged = plan;
  const auto into = [&](std::string& series) {
    // Empty names stay empty, so series the plan does not write are not given a staging path.
    if (!series.empty()) series = platform::JoinPath(staging, platform::NameOf(series));
  };
  for (std::string& series : staged.names.target) into(series);
  for (std::string& series : staged.names.reference) into(series);
  into(staged.names.combined);
  return staged;
}

platform::ReplacementOutcome CommitStagedSeries(platform::SeriesReplacement& replacement, const std::string& folder,
                                                const std::vector<StagedSeries>& series,
                                                std::vector<std::string>& removed) {
  if (series.empty()) return {};  // a run stopped before its first image replaces nothing
  // The names the new images take, read before they move.
  std::set<std::string> now;
  for (const StagedSeries& s : series)
    for (const std::string& file : SeriesFiles(s.prefix, s.digits, s.extension)) now.insert(platform::NameOf(file));
  const auto inFolder = [&](const StagedSeries& s) { return platform::JoinPath(folder, platform::NameOf(s.prefix)); };
  // The earlier series of these names: their logs first, then their images and navigation images.
  std::vector<std::string> earlierImages;
  // Commit calls this to list the earlier files. The list is cleared on each call, so
  // earlierImages always matches the last list Commit received.
  const auto listEarlier = [&] {
    platform::EarlierSeries earlier;
    earlierImages.clear();
    for (const StagedSeries& s : series) {
      const std::string log = inFolder(s) + ".log";
      // The first series' log is passed as the main log, and the logs of any other series go in
      // with the other files.
      if (earlier.log.empty()) earlier.log = log;
      else earlier.others.push_back(log);
    }
    for (const StagedSeries& s : series) {
      for (const std::string& file : SeriesFiles(inFolder(s), s.digits, s.extension)) {
        earlier.others.push_back(file);
        earlierImages.push_back(file);
      }
      // The navigation image is "<prefix>_spr.<extension>".
      earlier.others.push_back(inFolder(s) + "_spr." + s.extension);
    }
    return earlier;
  };
  std::vector<std::string> logs;
  for (const StagedSeries& s : series) logs.push_back(platform::NameOf(s.prefix) + ".log");
  platform::ReplacementOutcome outcome = replacement.Commit(listEarlier, logs);
  // Earlier images are reported only after a commit that went through; a failed commit leaves
  // `removed` untouched.
  if (outcome.Through())
    for (const std::string& file : earlierImages)
      if (!now.count(platform::NameOf(file))) removed.push_back(file);
  return outcome;
}

std::string KeptBeforeCommitText(const platform::SeriesReplacement& replacement) {
  const std::string kept = platform::KeptEarlierFilesText(replacement.Kept());
  // The text gets a leading newline only when something was kept, so an empty result adds nothing
  // to an error message.
  return kept.empty() ? kept : "\n" + kept;
}

}  // namespace reg3d
