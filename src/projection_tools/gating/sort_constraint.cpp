/*
 * Reads a sort record back as a constraint on a new sort. ReadSortRecordFile loads the "Sorted"
 * section with lower-cased keys, CheckSortRecord tests it against the loaded dataset, and
 * ConstraintThresholds turns it into bin edges. The bins to exclude come from DefaultExcludedBins
 * or from the user's text through MakeBinChoicePrompt and ParseExcludedBins, as 1-based numbers,
 * and MarkExcludedProjections marks every projection whose recorded value falls in one of them.
 */
#include "projection_tools/gating/sort_constraint.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/float_convert.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"
#include "projection_tools/gating/gating_sort.h"

using platform::FormatC;

namespace {

// Bin counts outside 2..512 make a record invalid; at most 8 bins are excluded.
constexpr int32_t kMaxConstraintBins = 512;
constexpr size_t kMaxExcludedBins = 8;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A number at the start of the text, as the profile readers take it; nothing when there is none or when
// it is no finite float (the values are kept as floats).
std::optional<double> LeadingNumber(const std::string& text) {
  size_t used = 0;
  const double v = platform::ParseDecimal(text, &used);
  if (used == 0 || !platform::FitsFloat(v)) return std::nullopt;
  return v;
}

}  // namespace

// Keys match regardless of case. A missing or non-numeric value gives -1, below every bin edge, so
// such a projection is never marked.
float SortRecordFile::ValueOf(const std::string& key) const {
  const auto found = keys.find(Lower(key));
  if (found == keys.end()) return -1.0f;
  const std::optional<double> v = LeadingNumber(found->second);
  return v ? static_cast<float>(*v) : -1.0f;
}

// Missing integers read as 0 and missing reals as 0. Thresholds are read only for a valid bin
// count, so an invalid one leaves them empty and ConstraintThresholds falls back to equal bins.
SortRecordFile ReadSortRecordFile(const std::string& path) {
  SortRecordFile r;
  for (auto& [key, value] : platform::ProfileSectionValues(path, "Sorted")) r.keys.emplace(Lower(key), value);
  const auto integer = [&](const char* key) {
    const auto found = r.keys.find(Lower(key));
    return found == r.keys.end() ? 0 : platform::ParseInt32(found->second);
  };
  const auto real = [&](const std::string& key) {
    const auto found = r.keys.find(Lower(key));
    const std::optional<double> v = found == r.keys.end() ? std::nullopt : LeadingNumber(found->second);
    return v ? static_cast<float>(*v) : 0.0f;
  };
  r.bins = integer("Number of bins");
  r.frameDigits = integer("Number of frame digit");
  r.sequenceDigits = integer("Number of sequence digit");
  r.frames = integer("Number of frames");
  r.positions = integer("Number of angular positions");
  r.maximum = real("Maximum level");
  if (r.bins >= 2 && r.bins <= kMaxConstraintBins)
    for (int32_t b = 0; b < r.bins; ++b) r.lowerThresholds.push_back(real(FormatC("Bin %d Lower threshold", b)));
  return r;
}

// Returns the first problem found, or an empty string when the record fits. Digit counts must be 4
// or 8; frame digits and frames are checked only in list mode.
std::string CheckSortRecord(const SortRecordFile& record, bool listMode, int32_t positions, int32_t frames) {
  if (record.bins < 2 || record.bins > kMaxConstraintBins) return "Invalid constraint file: number of bins not found!";
  const auto digitsValid = [](int32_t d) { return d == 4 || d == 8; };
  if (!digitsValid(record.sequenceDigits) || (listMode && !digitsValid(record.frameDigits)))
    return listMode ? "Invalid constraint file: number of digits on the file numbers and/or frame numbers are missing!"
                    : "Invalid constraint file: number of digits on the file numbers is missing!";
  if (!listMode && record.positions != positions)
    return FormatC("Invalid constraint file: angular positions (%d) does not match that in loaded dataset ( %d "
                   "angular positions)!",
                   record.positions, positions);
  if (listMode && (record.positions != positions || record.frames != frames))
    return FormatC("Invalid constraint file: number of frames (%d) or angular positions (%d) do not match those in "
                   "loaded dataset (%d frames, %d angular positions)!",
                   record.frames, record.positions, frames, positions);
  return {};
}

// Returns bins + 1 edges. The equal split for 4 bins is 0, 25, 50, 75, 100.001, the top raised so
// 100 falls in the last bin. The record's thresholds are used only when its maximum is at least
// 0.1, the first is at least 0 and each is above the last and below the maximum; any break clears
// what was pushed and splits equally. The top edge y + y x 1e-5 keeps a value equal to the maximum
// inside.
std::vector<float> ConstraintThresholds(const SortRecordFile& record) {
  const int32_t r = record.bins;
  std::vector<float> w;
  const auto equal = [&] {
    w.clear();
    for (int32_t j = 0; j < r; ++j) w.push_back(static_cast<float>(j) * 100.0f / static_cast<float>(r));
    w.push_back(100.001f);
    return w;
  };
  const float y = record.maximum;
  if (!(y >= 0.1f) || record.lowerThresholds.size() != static_cast<size_t>(r)) return equal();
  for (int32_t b = 0; b < r; ++b) {
    const float v = record.lowerThresholds[static_cast<size_t>(b)];
    const bool valid = (b == 0 ? v >= 0.0f : v > w.back()) && v < y;
    if (!valid) return equal();
    w.push_back(v);
  }
  w.push_back(y + y * 1e-5f);
  return w;
}

// Half the bins, at most 8, counted from the last as 1-based numbers: 5 bins give {5, 4}.
std::vector<int32_t> DefaultExcludedBins(int32_t bins) {
  std::vector<int32_t> excluded;
  const int32_t count = std::min<int32_t>(bins / 2, static_cast<int32_t>(kMaxExcludedBins));
  for (int32_t k = 0; k < count; ++k) excluded.push_back(bins - k);
  return excluded;
}

std::string DefaultExclusionText(const std::vector<float>& w) {
  const auto r = static_cast<int32_t>(w.size()) - 1;
  const auto count = static_cast<int32_t>(DefaultExcludedBins(r).size());
  const auto at = [&](int32_t i) { return double(w[static_cast<size_t>(std::clamp(i, 0, r))]); };
  if (count == 1) return FormatC("By default, the last bin [%.1f%%,%.1f%%] will be excluded.", at(r - 1), at(r));
  return FormatC("By default, the last %d bins [%.1f%%,%.1f%%] will be excluded.", count, at(r - count), at(r));
}

// Bins are shown 0-based, so the 1-based defaults are lowered by one: {5, 4} becomes " 4 3".
BinChoicePrompt MakeBinChoicePrompt(const std::vector<float>& w, const std::vector<int32_t>& defaults) {
  const auto r = static_cast<int32_t>(w.size()) - 1;
  BinChoicePrompt p;
  p.caption = FormatC("Select bin[0,%d] out of the %d bins to exclude", r - 1, r);
  p.message = "Bin ";
  for (int32_t b = 0; b < r; ++b)
    p.message += FormatC("%d:[%.1f, %.1f] ", b, double(w[static_cast<size_t>(b)]), double(w[static_cast<size_t>(b + 1)]));
  std::string bins;
  for (const int32_t b : defaults) bins += FormatC(" %d", b - 1);
  p.label = "Exclude bin:" + bins;
  p.value = bins;
  return p;
}

// Reads 0-based numbers until the first non-number or the 8th one, and returns them 1-based. A
// number outside 0..bins-1 or repeated rejects the whole text; empty text gives no exclusions.
std::optional<std::vector<int32_t>> ParseExcludedBins(const std::string& text, int32_t bins) {
  std::vector<int32_t> chosen;
  std::string_view rest = text;
  while (chosen.size() < kMaxExcludedBins) {
    size_t used = 0;
    const int64_t v = platform::ParseInteger(rest, &used);
    if (used == 0) break;
    rest.remove_prefix(used);
    if (v < 0 || v >= bins) return std::nullopt;
    const auto bin = static_cast<int32_t>(v) + 1;
    if (std::find(chosen.begin(), chosen.end(), bin) != chosen.end()) return std::nullopt;
    chosen.push_back(bin);
  }
  return chosen;
}

// A continuous series has one value per position. Bin b covers [w[b-1], w[b]); the first matching
// bin marks the projection, and numbers outside 1..r are ignored.
std::vector<uint8_t> MarkExcludedProjections(const SortRecordFile& record, const std::vector<float>& w,
                                             const std::vector<int32_t>& excludedBins, bool listMode,
                                             int32_t positions, int32_t frames) {
  const int32_t f = listMode ? frames : 1;
  std::vector<uint8_t> marks(static_cast<size_t>(std::max(positions, 0)) * static_cast<size_t>(std::max(f, 0)), 0);
  const auto r = static_cast<int32_t>(w.size()) - 1;
  for (int32_t p = 0; p < positions; ++p)
    for (int32_t k = 0; k < f; ++k) {
      const float v = record.ValueOf(ProjectionKey(listMode, k, record.frameDigits, p, record.sequenceDigits));
      for (const int32_t b : excludedBins)
        if (b >= 1 && b <= r && w[static_cast<size_t>(b - 1)] <= v && v < w[static_cast<size_t>(b)]) {
          marks[static_cast<size_t>(p) * static_cast<size_t>(f) + static_cast<size_t>(k)] = 1;
          break;
        }
    }
  return marks;
}

std::string ExcludedBinsText(const std::vector<float>& w, const std::vector<int32_t>& excludedBins) {
  std::string text = "Excluded bin(s): ";
  const auto r = static_cast<int32_t>(w.size()) - 1;
  for (const int32_t b : excludedBins)
    if (b >= 1 && b <= r)
      text += FormatC("%d, [%.1f%%, %.1f%%] ", b - 1, double(w[static_cast<size_t>(b - 1)]),
                      double(w[static_cast<size_t>(b)]));
  return text;
}
