// What a save must never write over: the files of the datasets it reads. An output hits a source when
// its folder and prefix are those of a source dataset (canonical folder, name without regard to case),
// or when it is one of the source's files (an image, the log, a side file, an Interfile header's data
// file) by canonical path or by device and inode (a hard link).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The text shown, and returned by the save routines, when an output hits its source.
inline constexpr const char* kOutputHitsSourceText =
    "The open dataset uses this prefix; saving over it would destroy the data being saved. Please choose a "
    "different prefix.";

// The files beside a dataset's images that belong to it: prefix + suffix.
inline constexpr const char* kDatasetSideFileSuffixes[] = {"_spr.bmp", "_sp2.bmp", "_arc.tif",    "_dicom.txt",
                                                           "_cfg.txt", "_par.txt", "_VOIList.vlf"};

// The prefix (folder and name) under which the files of the chosen save path are listed; `path` loses
// its sequence digits when it has them. The extension is what follows the last point, so ".tiff" names
// are checked under their own prefix.
std::string SavePrefixOf(std::string& path, int8_t digits);

class SaveSources {
 public:
  // The dataset of the image file `imagePath`: its prefix and the files of it that exist now (images of
  // `digits` digits with any extension, the log, the side files).
  void AddDataset(const std::string& imagePath, int8_t digits);
  // One more file (the data file an Interfile header names); nothing when it does not exist.
  void AddFile(const std::string& path);

  // `stem` (folder and prefix of an output series) is a source prefix, or its log is a source file.
  bool HitsStem(const std::string& stem) const;
  // `path` is a source file itself (or a link to one).
  bool HitsFile(const std::string& path) const;
  // A name chosen in the save dialog: the file itself or its listing prefix (SavePrefixOf).
  bool HitsChosen(const std::string& chosen, int8_t digits) const;

 private:
  void AddListed(const std::string& folder, const std::string& name, int8_t digits,
                 const std::vector<std::string>& sideNames);

  std::vector<std::string> prefixes_;  // canonical folder + "/" + prefix name
  std::vector<std::string> paths_;     // canonical paths
  std::vector<std::pair<dev_t, ino_t>> ids_;
};
