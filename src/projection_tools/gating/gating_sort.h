// Sorting the projections of a scan into gated datasets by their normalised curve values: the names of
// the gated files, the sort record (an INI file with the thresholds and every projection's value, read
// back later as a sort constraint), the per-gate logs, and the sort itself over a progress-and-stop
// callback. Continuous series are sorted by copying (or rewriting with the angle tag) one projection at
// a time; list-mode scans average the frames of a position that fall into a gate and fill empty gates
// with the nearest frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "projection_tools/gating/gating_search.h"

// "%s~#%02d%02d~%s.tif": image `number` (outputDigits, zero padded) of gate `gate` of `gates`.
std::string GatedImageName(const std::string& outPrefix, int32_t gate, int32_t gates, int32_t number,
                           int32_t digits);
// "%s~#%02d%02d~.log".
std::string GatedLogName(const std::string& outPrefix, int32_t gate, int32_t gates);
// "%s_ImageBased_SortRecord.lst".
std::string SortRecordName(const std::string& outPrefix);
// The record's key of a projection: "I" and the position, or "I~frame~position" in list mode.
std::string ProjectionKey(bool listMode, int32_t frame, int32_t frameDigits, int32_t position, int32_t sequenceDigits);
// The dataset path without its sequence number and extension (and, in list mode, its "~frame~" index).
std::string SortSourcePrefix(const std::string& datasetPath, int32_t sourceDigits, int32_t frameDigits, bool listMode);

// What a sort record holds. Values and thresholds are written "%.2f".
struct SortRecord {
  std::string scanName;
  bool listMode = true;
  int32_t frameDigits = 4, sequenceDigits = 4;
  int32_t frames = 1, positions = 0;
  std::vector<float> lowerThresholds;  // one per bin
  std::vector<float> values;           // positions x frames, position-major
};
// The record's whole INI text (CRLF lines), keys in the order readers of the tool chain expect.
std::string ComposeSortRecord(const SortRecord& record);

// What the sort needs of the platform: copying a file over an existing one, and whether a path is a file
// of the dataset being sorted (such a path is never written or deleted).
struct SortFileOps {
  std::function<bool(const std::string& from, const std::string& to)> copy;
  std::function<bool(const std::string& path)> isSourceFile;
};

struct SortJob {
  std::string datasetPath;  // the dataset's current image: its tags, size and resolution
  std::string outPrefix;    // output folder, separator, scan name
  std::vector<float> curve;  // positions x frames values on 0..100, -0.1 excluded
  int32_t gates = 0;
  std::vector<uint8_t> gateEnabled;  // per gate, 1 = sort it
  std::vector<float> divisions;      // per gate, its lower limit
  int32_t positions = 0, frames = 1;
  int32_t frameDigits = 4, sourceDigits = 4, outputDigits = 4;
  bool lstOnly = false;
  bool listMode = true;
  float rotationStep = 0;  // degrees; continuous series only
};

// What a sort reports beside the views done.
struct SortReport {
  int32_t unfilled = 0;  // list-mode (position, gate) pairs without a frame to fill them with
  int32_t unsorted = 0;  // projections of a continuous series that could not be read, copied or written
  int32_t removed = 0;   // files of the earlier sort into the same prefix that are gone (replaced or removed)
  bool kept = false;     // the sort did not complete and nothing of it was kept: the files before it stay
  std::string notice;    // another sort replaced the output while this one ran ("" none)
};

// Writes the record, then the gated datasets and their logs. Returns the views done (projections of a
// continuous series, positions of a list-mode scan); stopped by the progress callback, that number plus
// positions plus 1. Failure lines go to `reason` (one per projection not sorted); a gated log names its
// gate's projections that were not sorted ("Projections not sorted" in "Sorting").
//
// The files are written into a fresh folder beside the outputs and take the place of the earlier sort's
// only once the sort is complete (every view sorted, nothing failed to be written; a projection that could
// not be read is named in its gate's log), as one replacement (platform::SeriesReplacement): each gate
// holds the earlier sort whole, this one whole, or no log at every moment, a move the system refuses puts
// the earlier sort back, and a sort ended part-way through it is finished or undone by the next. A sort
// that is stopped or fails leaves what it wrote where that replaces no file; otherwise nothing of it stays,
// the files before it (an earlier sort, its record) stay as they were and `kept` says so. The record-only
// sort writes its record in place.
int32_t SortListmodeIntoBins(const SortJob& job, const SortFileOps& files, const GatingProgress& progress,
                             std::string& reason, SortReport* report);

// The files of an earlier sort that a new one into the same prefix replaces, as the earlier sort's record
// names them (read while the replacement holds the folder, when the record and the files agree): when the record beside the prefix is of this scan and of as many gates, each enabled gate's
// images that sort wrote and its log, of those present. Nothing without such a record: a file that only
// matches the naming pattern is never the sort's to remove.
std::vector<std::string> EarlierSortFiles(const std::string& outPrefix, int32_t gates,
                                          const std::vector<uint8_t>& gateEnabled);
