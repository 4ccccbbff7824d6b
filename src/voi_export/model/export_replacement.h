// An export written as a series over an earlier series of its name: the new files are written into a
// staging folder beside the output under the same names, and replace the earlier series (its log, its
// numbered images of the export's type and its navigation image) as one replacement
// (platform::SeriesReplacement): at every moment the folder holds the earlier series whole, the new one
// whole, or no log. An export that stops or fails before Commit keeps nothing; the earlier series stays,
// and its failure still says where interrupted saves keep earlier files (Unsaved).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/series_replacement.h"
#include "voi_export/model/replaced_files.h"

class ExportReplacement {
 public:
  // Prepares the output folder of `stem` (the series' folder and prefix); 0 or the errno, and `failure`
  // says why with the system's reason.
  int Begin(const std::string& stem, std::string& failure);
  // The stem of the series in the output folder.
  const std::string& Stem() const { return stem_; }
  // The stem in the staging folder: every file of the new series is written under it.
  std::string StagedStem() const;
  // The files the user agreed to replace when asked about the stem (any type, log and side files): the
  // commit puts them aside with the earlier series. Files listed under another folder are left alone.
  void Replacing(const ReplacedFiles& files);
  // Puts what was written in place of the earlier series of the stem with images of `extension` and
  // `digits` digits, and of the files given to Replacing; the outcome says what the folder holds now
  // (platform::ReplacementText words it).
  platform::ReplacementOutcome Commit(const std::string& extension, int32_t digits);
  // `text` (the writers' messages) with paths in the staging folder naming the files in the output folder.
  std::string AsPublished(std::string text) const { return replacement_.AsPublished(std::move(text)); }
  // The failure text of a save that ends before its commit (failed, stopped): the writers' `messages`
  // as published, followed by what Begin found kept of interrupted saves in the folder, as a commit's
  // outcome would tell it.
  std::string Unsaved(const std::string& messages) const;
  // Removes the staging folder with what is still in it.
  void Discard() { replacement_.Discard(); }

 private:
  std::string stem_;
  ReplacedFiles replacing_;
  platform::SeriesReplacement replacement_;
};

// The outcome of one command's several series, each its own replacement and put in place in turn until
// one is refused (the overlay series and its layers' masks: they lie in different folders, and the
// journal of a replacement and its settling by the next save serve one folder).
struct CommitsInTurn {
  std::vector<std::string> saved;        // the stems whose new series are in place, in their order
  std::string refusedStem;               // the stem whose replacement was refused ("" when all went through)
  platform::ReplacementOutcome refused;  // what that replacement left
  std::vector<std::string> untried;      // the stems after it: their earlier files as they were
  std::vector<std::string> notices;      // of the series put in place (CommitsInTurn's HasNotice)
  bool Through() const { return refusedStem.empty(); }
};
// Commits each series in turn (with images of its extension and `digits` digits).
CommitsInTurn CommitInTurn(const std::vector<std::pair<ExportReplacement*, std::string>>& series, int32_t digits);
// The refused replacement's text and, once a series before it was put in place, which series hold their
// new files and which their earlier ones; "" when all went through.
std::string CommitsInTurnText(const CommitsInTurn& commits);

// `text` with the paths under `writeStem`'s folder (a staging folder) naming the files under `stem`'s
// folder instead, as the user will find them; `text` as it is when the two stems share their folder.
std::string ShownAsPublished(std::string text, const std::string& writeStem, const std::string& stem);
