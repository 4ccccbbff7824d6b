#include "dataset/sequence_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "dataset/dataset_log.h"
#include "dataset/file_names.h"
#include "dataset/folder_listing.h"
#include "platform/numbers.h"
#include "platform/paths.h"

using platform::EqualsNoCase;

namespace {

// The files of one series in a listing: the name's prefix (without case), the sequence-number places
// of the search pattern, a '.' and the extension (without case).
class SeriesMatcher {
 public:
  SeriesMatcher(std::string_view path, int8_t digits)
      : prefix_(GetFilePrefix(GetFileNamePart(path), digits)), ext_(GetFileExt(path)), digits_(digits),
        places_(FormatSequenceIndex(0, digits, 1).size()) {}

  // The sequence number of `name` when it is a file of the series, else -1.
  int32_t Number(std::string_view name) const {
    if (name.size() != prefix_.size() + places_ + 1 + ext_.size()) return -1;
    if (name[prefix_.size() + places_] != '.' || !EqualsNoCase(name.substr(0, prefix_.size()), prefix_) ||
        !EqualsNoCase(name.substr(name.size() - ext_.size()), ext_))
      return -1;
    const int32_t number = GetSequenceNumber(name, digits_);
    if (number < 0) return -1;
    // The search pattern has four places for a count outside 2..9, so its names can carry another prefix.
    if (places_ != static_cast<size_t>(digits_) && !EqualsNoCase(GetFilePrefix(name, digits_), prefix_)) return -1;
    return number;
  }

 private:
  std::string prefix_;
  std::string ext_;
  int8_t digits_;
  size_t places_;
};

// The run of present numbers through `c` that advances by a constant step.
struct SequenceBlock {
  int32_t first = 0;
  int32_t step = 0;
  int32_t count = 1;
};

// `present` holds the numbers found, sorted, each once, all inside the presence map: a number outside
// the map (a 9-digit name past 9999) is simply absent, never looked up.
SequenceBlock ContinuousBlock(const std::vector<int32_t>& present, int32_t c, int32_t lowest, int32_t highest) {
  const auto has = [&](int64_t n) { return std::binary_search(present.begin(), present.end(), n); };
  // The step is the distance from c to its nearest present neighbour, when that is within the range found.
  int64_t nearest = INT64_MAX;
  const auto above = std::upper_bound(present.begin(), present.end(), c);
  if (above != present.end()) nearest = int64_t{*above} - c;
  const auto below = std::lower_bound(present.begin(), present.end(), c);
  if (below != present.begin()) nearest = std::min(nearest, int64_t{c} - *(below - 1));
  SequenceBlock block;
  block.first = c;
  if (nearest > int64_t{highest} - lowest) return block;
  const int64_t step = nearest;
  block.step = static_cast<int32_t>(step);
  if (c >= lowest)
    for (int64_t n = c - step; n >= lowest && has(n); n -= step) block.first = static_cast<int32_t>(n);
  int64_t count = (c - block.first) / step + 1;
  for (int64_t n = c + step; n <= highest && has(n); n += step) ++count;
  block.count = static_cast<int32_t>(count);
  return block;
}

// Sorts numbers within [low, high] and drops repeats; a span of up to a few million numbers goes through
// a bit map (a folder lists its files in hash order, and this is the scan's hottest step).
void SortUnique(std::vector<int32_t>& numbers, int32_t low, int32_t high) {
  const auto span = static_cast<size_t>(int64_t{high} - low + 1);
  if (span > (size_t{1} << 22)) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return;
  }
  std::vector<uint64_t> bits(span / 64 + 1);
  for (const int32_t n : numbers) bits[static_cast<size_t>(n - low) / 64] |= uint64_t{1} << ((n - low) % 64);
  numbers.clear();
  for (size_t word = 0; word < bits.size(); ++word)
    for (uint64_t w = bits[word]; w != 0; w &= w - 1)
      numbers.push_back(low + static_cast<int32_t>(word * 64 + static_cast<size_t>(std::countr_zero(w))));
}

void Store(int32_t* out, int32_t value) {
  if (out) *out = value;
}

int32_t FindLogIn(const FolderListing& listing, std::string_view path, std::string& otherPrefix, int8_t digits) {
  otherPrefix.clear();
  if (GetSequenceNumber(path, digits) < 0) return kLogNotASeries;
  const SeriesMatcher series(path, digits);
  int members = 0;
  for (const std::string_view name : listing.Files())
    if (series.Number(name) >= 0 && ++members == 2) break;
  if (members < 2) return kLogNotASeries;
  const std::string stem = StripSequenceAndExt(path, 0, digits);
  if (stem.empty()) return kLogNotASeries;
  const std::string stemName = GetFileNamePart(stem);

  const std::string log = listing.ExistingPath(stemName + ".log");
  if (!log.empty()) {
    uint8_t recordedDigits = 0;
    std::string recorded;
    if (!ReadFileNameConvention(log, &recordedDigits, recorded, nullptr)) return kLogNamesNoConvention;
    if (recordedDigits == digits) return kLogAgrees;
    const std::string prefix = GetFilePrefix(path, digits);
    if (EqualsNoCase(prefix, recorded)) return kLogAgrees;
    // A saved copy may carry a three-letter suffix ("_cs" ...) after the prefix its log names.
    if (prefix.size() == recorded.size() + 3 && EqualsNoCase(std::string_view(prefix).substr(0, recorded.size()), recorded))
      return kLogAgrees;
    otherPrefix = recorded;
    return kLogNamesOtherPrefix;
  }
  // The ".enc" companion is only looked for, never opened.
  if (listing.FindNoCase(stemName + ".enc")) return kLogAgrees;
  return ParseTildeIndex(path, nullptr, nullptr, digits, nullptr) ? kLogAgrees : kLogMissing;
}

// A shadow-image companion of an 8-digit series ("_spr.*", "_sp2.*", "_ar*.*") or its log.
bool HasEightDigitCompanion(const FolderListing& listing, std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < 8) return false;
  const std::string stemName = GetFileNamePart(path.substr(0, dot - 8));
  if (stemName.empty()) return false;
  for (const char* pattern : {"_spr.*", "_sp2.*", "_ar*.*"})
    if (listing.AnyMatch(stemName + pattern)) return true;
  return listing.FindNoCase(stemName + ".log").has_value();
}

// Logs could not tell 4 from 8 digits: the numbers on disk decide. An 8-digit series reaches past 9999
// in one block, or crosses a multiple of 10000 that a 4-digit reading would make a new prefix.
int8_t DigitsFromRange(const FolderListing& listing, std::string_view path) {
  const int32_t number8 = GetSequenceNumber(path, 8);
  if (number8 < 0) return 4;
  int32_t count = 0, step = 0, first = 0, lowest = 0, highest = 0;
  if (ScanSequenceRange(listing, path, &count, &step, &first, nullptr, &lowest, &highest, 8) <= 0) return 4;
  if (count > 1 && highest > 9999) {
    const int64_t last = first + int64_t{count - 1} * step;
    if (lowest == first && last == highest) return 8;
    if (number8 < 10000 ? last > 9999 : (first < 10000 || first / 10000 != last / 10000)) return 8;
  }
  return HasEightDigitCompanion(listing, path) ? 8 : 4;
}

size_t TrailingDigits(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[text.size() - 1 - n] >= '0' && text[text.size() - 1 - n] <= '9') ++n;
  return n;
}

constexpr const char* kListedFormats[4] = {"bmp", "tif", "jpg", "png"};

struct ConfigFile {
  const char* suffix;
  const char* line;
};
constexpr ConfigFile kConfigFiles[] = {{".log", "*.log configuration file\n"},
                                       {"_cfg.txt", "*_cfg.txt configuration file\n"},
                                       {"_par.txt", "*_par.txt configuration file\n"}};

}  // namespace

int32_t PresenceMapSize(int8_t digits) noexcept {
  switch (digits) {
    case 5: return 100000;
    case 6: return 1000000;
    case 7: return 10000000;
    case 8: return 100000000;
    default: return 10000;
  }
}

int32_t ScanSequenceRange(std::string_view path, int32_t* count, int32_t* step, int32_t* first,
                          uint8_t* presenceMap, int32_t* lowest, int32_t* highest, int8_t digits) {
  if (!platform::PathExists(platform::ToInternalPath(path))) return 0;
  if (GetSequenceNumber(path, digits) < 0) return -1;
  try {
    const FolderListing listing(GetFileFolder(path, 1));
    return ScanSequenceRange(listing, path, count, step, first, presenceMap, lowest, highest, digits);
  } catch (...) {
    return 0;
  }
}

int32_t ScanSequenceRange(const FolderListing& listing, std::string_view path, int32_t* count, int32_t* step,
                          int32_t* first, uint8_t* presenceMap, int32_t* lowest, int32_t* highest, int8_t digits) {
  if (!platform::PathExists(platform::ToInternalPath(path))) return 0;
  const int32_t c = GetSequenceNumber(path, digits);
  if (c < 0) return -1;
  const int32_t mapSize = PresenceMapSize(digits);
  int32_t found = 0;
  try {
    if (presenceMap) std::memset(presenceMap, 0, static_cast<size_t>(mapSize));
    // Decisions work on the sorted numbers rather than on a map of up to 10^8 bytes.
    std::vector<int32_t> present;
    int32_t low = mapSize, high = 0;
    const SeriesMatcher series(path, digits);
    for (const std::string_view name : listing.Files()) {
      const int32_t s = series.Number(name);
      if (s < 0 || s >= mapSize) continue;
      present.push_back(s);
      if (presenceMap) presenceMap[s] = 1;
      low = std::min(low, s);
      high = std::max(high, s);
      ++found;
    }
    Store(lowest, low);
    Store(highest, high);
    if (found > 0 && (count || step || first)) {
      SortUnique(present, low, high);
      const SequenceBlock block = ContinuousBlock(present, c, low, high);
      Store(count, block.count);
      Store(step, block.step);
      Store(first, block.first);
    }
  } catch (...) {
    // The files counted so far stand; outputs not yet stored keep their values.
  }
  return found;
}

int32_t FindDatasetLog(std::string_view path, std::string& otherPrefix, int8_t digits) {
  otherPrefix.clear();
  if (GetSequenceNumber(path, digits) < 0) return kLogNotASeries;
  const FolderListing listing(GetFileFolder(path, 1));
  return FindLogIn(listing, path, otherPrefix, digits);
}

int8_t DetectDigitCount(std::string_view path) {
  const std::string title = GetFileTitlePart(path);
  const size_t n = TrailingDigits(title);
  if (n < 4) return 0;
  if (n < 8) return 4;
  const FolderListing listing(GetFileFolder(path, 1));
  int8_t pending = 0;
  bool ambiguous = false;
  for (const int8_t digits : {int8_t{4}, int8_t{8}}) {
    std::string otherPrefix;
    const int32_t result = FindLogIn(listing, path, otherPrefix, digits);
    if (result == kLogAgrees) return digits;
    if (result == kLogNotASeries) continue;
    if (pending == 0) {
      pending = digits;
    } else {
      ambiguous = true;
      pending = 0;
    }
  }
  if (pending != 0) return pending;
  return ambiguous ? DigitsFromRange(listing, path) : 4;
}

std::string GetFilePrefix(std::string_view path, int8_t digits, int8_t* detectedDigits) {
  return GetFilePrefix(path, digits, detectedDigits, DetectDigitCount);
}

int32_t ListDatasetFiles(const char* stem, std::string& report, bool withConfigFiles, int32_t* ranges,
                         int8_t digits, const int32_t* formatMask) {
  report.clear();
  if (!stem) return -1;
  try {
    const std::string stemText(stem);
    const FolderListing listing(GetFileFolder(stemText, 1));
    int32_t found[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int64_t total = 0;
    for (int f = 0; f < 4; ++f) {
      if (formatMask && formatMask[f] == 0) continue;
      const char* ext = kListedFormats[f];
      const SeriesMatcher series(stemText + FormatSequenceIndex(0, digits, 0) + "." + ext, digits);
      // Only the first file of a format (in name order) is scanned: its scan finds the others.
      std::optional<std::string_view> member;
      for (const std::string_view name : listing.Files())
        if ((!member || name < *member) && series.Number(name) >= 0) member = name;
      if (!member) continue;
      int32_t low = -1, high = -1;
      const int32_t n = ScanSequenceRange(listing, listing.Folder() + std::string(*member), nullptr, nullptr, nullptr,
                                          nullptr, &low, &high, digits);
      if (n <= 0) continue;
      total += n;
      found[f] = low;
      found[4 + f] = high;
      report += platform::FormatC("%d %s files from %d to %d\n", n, ext, low, high);
    }
    bool configFound = false;
    if (withConfigFiles) {
      const std::string stemName = GetFileNamePart(stemText);
      for (const ConfigFile& config : kConfigFiles)
        if (listing.FindNoCase(stemName + config.suffix)) {
          report += config.line;
          configFound = true;
        }
    }
    if (ranges) std::copy(std::begin(found), std::end(found), ranges);
    return !configFound && total == 0 ? 1 : 0;
  } catch (...) {
    return -2;
  }
}
