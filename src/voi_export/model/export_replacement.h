// An export written as a series over an earlier series of its name: the new files are written into a
// staging folder beside the output under the same names, and replace the earlier series (its log, its
// numbered images of the export's type and its navigation image) as one replacement
// (platform::SeriesReplacement): at every moment the folder holds the earlier series whole, the new one
// whole, or no log. An export that stops or fails before Commit keeps nothing; the earlier series stays.
#pragma once

#include <cstdint>
#include <string>

#include "platform/series_replacement.h"
#include "voi_export/model/replaced_files.h"

class ExportReplacement {
 public:
  // Prepares the output folder of `stem` (the series' folder and prefix); 0 or the errno, and `failure`
  // says why with the system's reason.
  int Begin(const std::string& stem, std::string& failure);
  // The stem in the staging folder: every file of the new series is written under it.
  std::string StagedStem() const;
  // The files the user agreed to replace when asked about the stem (any type, log and side files): the
  // commit puts them aside with the earlier series. Files listed under another folder are left alone.
  void Replacing(const ReplacedFiles& files);
  // Puts what was written in place of the earlier series of the stem with images of `extension` and
  // `digits` digits, and of the files given to Replacing; 0 or the errno, and `failure` names the file,
  // the system's reason and what the folder holds now.
  int Commit(const std::string& extension, int32_t digits, std::string& failure);
  // `text` with paths in the staging folder naming the files in the output folder.
  std::string AsPublished(std::string text) const { return replacement_.AsPublished(std::move(text)); }
  // Another save replaced the series meanwhile ("" otherwise).
  const std::string& Notice() const { return replacement_.Notice(); }
  // Removes the staging folder with what is still in it.
  void Discard() { replacement_.Discard(); }

 private:
  std::string stem_;
  ReplacedFiles replacing_;
  platform::SeriesReplacement replacement_;
};

// `text` with the paths under `writeStem`'s folder (a staging folder) naming the files under `stem`'s
// folder instead, as the user will find them; `text` as it is when the two stems share their folder.
std::string ShownAsPublished(std::string text, const std::string& writeStem, const std::string& stem);
