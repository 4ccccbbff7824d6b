// A sort constraint: an earlier sort's record (typically of the lung) read back so that a later sort of
// the same scan leaves out the projections whose recorded value fell into excluded bins. The record is
// parsed once; its checks, the bin thresholds, the default exclusion, the user's bin choice and the marks
// are plain functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What a constraint reader takes from a sort record; missing numbers read as 0.
struct SortRecordFile {
  int32_t bins = 0, frameDigits = 0, sequenceDigits = 0, frames = 0, positions = 0;
  float maximum = 0;
  std::vector<float> lowerThresholds;                  // "Bin %d Lower threshold" of each bin
  std::unordered_map<std::string, std::string> keys;  // every key of the section, lower case
  // The value of a projection's key; -1 when it is missing or not a number.
  float ValueOf(const std::string& key) const;
};
// One parse of the file's section "Sorted".
SortRecordFile ReadSortRecordFile(const std::string& path);

// The explanation why a record cannot constrain a dataset of `positions` x `frames`, or "" when it can.
// More bins than a constraint can list (512) count as no bins.
std::string CheckSortRecord(const SortRecordFile& record, bool listMode, int32_t positions, int32_t frames);

// R + 1 thresholds: the record's own when valid (the top just above its maximum level), else equal bins
// up to 100.001.
std::vector<float> ConstraintThresholds(const SortRecordFile& record);

// The default exclusion: the last min(R / 2, 8) bins, numbered from 1, listed from the last; and the
// question that names them.
std::vector<int32_t> DefaultExcludedBins(int32_t bins);
std::string DefaultExclusionText(const std::vector<float>& thresholds);

// The bin choice prompt: caption, message and the default entry (bins numbered from 0).
struct BinChoicePrompt {
  std::string caption, message, label, value;
};
BinChoicePrompt MakeBinChoicePrompt(const std::vector<float>& thresholds, const std::vector<int32_t>& defaults);
// The user's entry: up to 8 integers, each in 0..R-1 and given once; the bins (numbered from 1), an empty
// list when none was read, nothing when the entry is invalid.
std::optional<std::vector<int32_t>> ParseExcludedBins(const std::string& text, int32_t bins);

// One mark per projection (position-major): 1 when its recorded value lies in an excluded bin.
std::vector<uint8_t> MarkExcludedProjections(const SortRecordFile& record, const std::vector<float>& thresholds,
                                             const std::vector<int32_t>& excludedBins, bool listMode,
                                             int32_t positions, int32_t frames);
// "Excluded bin(s): " and "%d, [%.1f%%, %.1f%%] " per bin.
std::string ExcludedBinsText(const std::vector<float>& thresholds, const std::vector<int32_t>& excludedBins);
