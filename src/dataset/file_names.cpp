/*
 * Splits and builds series file names by string work on views of the path, and touches the disk
 * only to count time-bin and sub-scan siblings and in NumberedSeriesFiles' single listing. Small
 * helpers cut a path into folder, name, title and prefix. SplitSeriesName cuts it at the end of
 * the prefix, so that CountSiblings can vary just the index segment while SiblingProbe answers
 * whether each file exists. The second GetSequenceNumber tries the segment parsers in turn, and
 * ReplaceTildeIndex reuses that dispatch to learn which segment to rewrite.
 */
#include "dataset/file_names.h"

#include <algorithm>
#include <strings.h>
#include <optional>
#include <unordered_set>

#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

// The cap on counted siblings, so that a count always fits the 16-bit outputs; CountSiblings stops
// here even if more files exist.
constexpr uint32_t kMaxSegmentCount = UINT16_MAX;  // counts are reported as unsigned 16-bit values

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), IsDigit);
}

// Value of a run of at most nine decimal digits (checked by the caller).
uint32_t DigitsValue(std::string_view digits) noexcept {
  uint32_t value = 0;
  // Nine digits at most keep the value below 10^9, well inside uint32_t.
  for (char c : digits) value = value * 10 + static_cast<uint32_t>(c - '0');
  return value;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` would be found at every position and never advance, so the text is returned as
  // it is.
  if (from.empty()) return text;
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again: "0012" to "00123" in "a0012" gives "a00123" once.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string_view NameView(std::string_view path) noexcept {
  const size_t sep = platform::LastSeparator(path);
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string_view FolderView(std::string_view path) noexcept {  // with its separator
  // The folder is whatever precedes the name, so it is empty for a bare name and keeps its final
  // separator.
  return path.substr(0, path.size() - NameView(path).size());
}

std::string_view TitleView(std::string_view path) noexcept {
  const std::string_view name = NameView(path);
  // Only the last '.' of the name counts: "a.b.tif" has title "a.b", and a name without '.' is its
  // own title.
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string_view PrefixView(std::string_view path, int8_t digits) noexcept {
  const std::string_view title = TitleView(path);
  // Digits are cut only when GetSequenceNumber accepts them, so an invalid count or a non-digit
  // tail leaves the whole title.
  if (GetSequenceNumber(path, digits) < 0) return title;
  return title.substr(0, title.size() - static_cast<size_t>(digits));
}

// A series name cut where the index segments live: the prefix between the folder and the rest (the
// sequence digits and the extension).
struct SeriesName {
  std::string_view folder;  // with its separator
  std::string_view prefix;
  std::string_view rest;
};

SeriesName SplitSeriesName(std::string_view path, int8_t digits) noexcept {
  SeriesName s;
  s.folder = FolderView(path);
  s.prefix = PrefixView(path, digits);
  // rest is taken from the full path so it starts right after the prefix: "/d/scan~0003~0012.tif"
  // with 4 digits gives folder "/d/", prefix "scan~0003~" and rest "0012.tif".
  s.rest = path.substr(s.folder.size() + s.prefix.size());
  return s;
}

// Width of the digits of a time-bin segment ending `text` ("~%04d~" or "~%08d~" with at least one
// character before it): 4, 8, or 0 when the tildes are not where a segment puts them.
int BinSegmentWidth(std::string_view text) noexcept {
  const size_t n = text.size();
  // Only the tildes are checked here; callers test the characters between them. "x~0003~" has n 7
  // with tildes at 1 and 6, giving 4.
  if (n > 6 && text[n - 6] == '~' && text[n - 1] == '~') return 4;
  // An 8-wide segment fails the first test because position n-6 holds a digit, not a tilde.
  if (n > 10 && text[n - 10] == '~' && text[n - 1] == '~') return 8;
  return 0;
}

// True when `text` ends with "~NN~".
bool EndsWithSubScan(std::string_view text) noexcept {
  const size_t n = text.size();
  // The n >= 5 limit demands one character before the segment, so "~01~" alone is not a sub-scan.
  return n >= 5 && text[n - 4] == '~' && text[n - 1] == '~' && AllDigits(text.substr(n - 3, 2));
}

// Position of the gate tag "~#xxxx~" in `name` (never at its start), or npos.
size_t FindGateTag(std::string_view name) noexcept {
  const size_t g = name.find("~#");
  // Only the first "~#" is examined; a later tag in the same name is never looked for.
  if (g == std::string_view::npos || g < 1) return std::string_view::npos;
  // The closing '~' must be the first one after the '#' and lie six places on, leaving exactly
  // four characters between; callers check that they are digits.
  return name.find('~', g + 1) == g + 6 ? g : std::string_view::npos;
}

// Existence tests of the siblings of one series in one folder: the exact name first, then without regard
// to case (a dataset copied from Windows may have changed case). The folder is listed at most once, for
// the names matching `pattern`.
class SiblingProbe {
 public:
  SiblingProbe(std::string_view folder, std::string pattern)
      : folder_(platform::ToInternalPath(folder)), pattern_(std::move(pattern)) {}

  bool Exists(const std::string& name) {
    // The exact path is tried without listing; the listing is read on the first miss and kept, so
    // later misses reuse it and never see files added since.
    if (platform::PathExists(folder_ + name)) return true;
    if (!lowerNames_) {
      lowerNames_.emplace();
      // Only names matching the pattern are stored, lowercased, so the case-blind test compares
      // lowered forms on both sides.
      for (const platform::FoundFile& f : platform::FindFiles(folder_, pattern_)) lowerNames_->insert(Lower(f.name));
    }
    return lowerNames_->count(Lower(name)) != 0;
  }

 private:
  std::string folder_;
  std::string pattern_;
  // Empty until the first miss; its presence marks that the folder has been listed.
  std::optional<std::unordered_set<std::string>> lowerNames_;
};

// Counts the siblings that differ from `s` only in the index segment of `segmentLength` characters ending
// the prefix: from `first` upward while head + segmentText(i) + rest exists. Returns the first index
// whose file is missing.
template <class SegmentText>
uint32_t CountSiblings(const SeriesName& s, size_t segmentLength, uint32_t first, SegmentText segmentText) {
  // head is the prefix without its segment, for example "scan" for "scan~0003~" with a segment
  // length of 6.
  const std::string head(s.prefix.substr(0, s.prefix.size() - segmentLength));
  const std::string rest(s.rest);
  // The pattern limits the listing to names of this scan with some tilde segment and the same
  // digits and extension.
  SiblingProbe probe(s.folder, head + "~*~" + rest);
  uint32_t i = first;
  while (i < kMaxSegmentCount && probe.Exists(head + segmentText(i) + rest)) ++i;
  return i;
}

uint16_t Narrow16(uint32_t value) noexcept {
  // Clamps rather than wraps, so 70000 becomes 65535.
  return static_cast<uint16_t>(std::min<uint32_t>(value, kMaxSegmentCount));
}

std::string BinSegmentText(int width, uint32_t index) {
  // Any width other than 8 yields the 4-digit form; indices wider than the field are printed
  // whole.
  return width == 8 ? platform::FormatC("~%08u~", index) : platform::FormatC("~%04u~", index);
}

std::string SubScanText(uint32_t index) { return platform::FormatC("~%02u~", index); }

std::string GateText(uint32_t index, uint32_t gates) { return platform::FormatC("~#%02u%02u~", index, gates); }

}  // namespace

// ---- names ----

std::string GetFileExt(std::string_view path) { return platform::ExtensionOf(path); }

std::string GetFileFolder(std::string_view path, int withSeparator) {
  const size_t sep = platform::LastSeparator(path);
  if (sep == std::string_view::npos) return {};
  return std::string(path.substr(0, withSeparator ? sep + 1 : sep));
}

std::string GetFileNamePart(std::string_view path) { return std::string(NameView(path)); }

std::string GetFileTitlePart(std::string_view path) { return std::string(TitleView(path)); }

int32_t GetSequenceNumber(std::string_view path, int8_t digits) {
  // The count is checked before it is used as a length, so 0 or 10 digits give -1.
  if (!IsValidDigitCount(digits)) return -1;
  const std::string_view title = TitleView(path);
  const auto d = static_cast<size_t>(digits);
  // At least one character must precede the number: "0012.tif" with 4 digits has no sequence
  // number.
  if (title.size() <= d) return -1;
  const std::string_view number = title.substr(title.size() - d);
  return AllDigits(number) ? static_cast<int32_t>(DigitsValue(number)) : -1;
}

int32_t GetSequenceNumber(std::string_view path, uint16_t* segmentIndex, uint16_t* segmentCount,
                          SequenceNameStyle* style, int8_t digits) {
  // found stays kNamePlain when neither segment output is given, even for a valid number.
  SequenceNameStyle found = kNamePlain;
  const int32_t number = GetSequenceNumber(path, digits);
  if (number < 0) {
    found = kNameNoSegment;
  } else if (segmentIndex || segmentCount) {
    if (segmentIndex) *segmentIndex = 1;
    if (segmentCount) *segmentCount = 1;
    // Each parser resets the outputs it is given before testing, so a failed parser leaves no
    // partial index for the next one. Time bins are counted on disk only when segmentCount is
    // given, and need a count of two or more.
    if (ParseTildeIndex(path, segmentIndex, segmentCount, digits, nullptr)) {
      found = kNameTimeBin;
    } else if (ParseSubScan(path, segmentIndex, segmentCount, digits)) {
      found = kNameSubScan;
    } else if (ParseGateTag(path, segmentIndex, segmentCount, digits)) {
      found = kNameGate;
    } else {
      found = kNameNoSegment;
      if (segmentIndex) *segmentIndex = 0;
      if (segmentCount) *segmentCount = 1;
    }
  }
  if (style) *style = found;
  return number;
}

std::string GetFilePrefix(std::string_view path, int8_t digits) { return std::string(PrefixView(path, digits)); }

std::string GetFilePrefix(std::string_view path, int8_t digits, int8_t* detectedDigits, DigitCountDetector detect) {
  if (!detectedDigits) return GetFilePrefix(path, digits);
  *detectedDigits = detect ? detect(path) : digits;
  return GetFilePrefix(path, *detectedDigits);
}

std::string StripSequenceAndExt(std::string_view path, int keepDigits, int8_t digits) {
  // The last '.' of the whole path is used, so a dotted folder above a name without '.' is cut
  // inside the folder.
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string_view stem = path.substr(0, dot);
  // The digits are dropped only for a valid sequence number: "a/scan0012.tif" gives "a/scan", or
  // "a/scan0012" with keepDigits set.
  if (!keepDigits && GetSequenceNumber(path, digits) >= 0 && stem.size() > static_cast<size_t>(digits))
    stem.remove_suffix(static_cast<size_t>(digits));
  return std::string(stem);
}

std::string FormatSequenceIndex(int32_t index, int8_t digits, int wildcards) {
  // A count of 1 also falls back to 4, although IsValidDigitCount accepts it.
  const int width = (digits >= 2 && digits <= 9) ? digits : 4;
  if (wildcards) return std::string(static_cast<size_t>(width), '?');
  // The width is passed through '*': 12 with 4 digits gives "0012", and 123456 gives "123456".
  return platform::FormatC("%0*d", width, index);
}

std::string BuildSequenceFileName(std::string_view prefixPath, std::string_view ext, int32_t index,
                                  SequenceNameStyle style, uint16_t segmentIndex, uint16_t gates, int8_t digits) {
  // tail is the number and extension shared by every style, for example "0012.tif"; ext comes
  // without its dot.
  const std::string tail = FormatSequenceIndex(index, digits, 0) + "." + std::string(ext);
  switch (style) {
    case kNameSubScan: {
      if (!EndsWithSubScan(prefixPath)) return {};
      // The last four characters are the old "~NN~": "/d/scan~01~" with segment 3 and tail
      // "0012.tif" gives "/d/scan~03~0012.tif".
      return std::string(prefixPath.substr(0, prefixPath.size() - 4)) + SubScanText(segmentIndex) + tail;
    }
    case kNameGate: {
      const std::string_view name = NameView(prefixPath);
      const size_t g = FindGateTag(name);
      if (g == std::string_view::npos) return {};
      // The seven characters of the old tag give way to one built from segmentIndex and gates; the
      // text after the tag is kept.
      return std::string(FolderView(prefixPath)) + std::string(name.substr(0, g)) + GateText(segmentIndex, gates) +
             std::string(name.substr(g + 7)) + tail;
    }
    case kNameTimeBin: {
      const std::string_view name = NameView(prefixPath);
      const int width = BinSegmentWidth(name);
      // The characters between the tildes must all be digits, as ParseTildeIndex requires; width +
      // 2 characters are then replaced.
      if (width == 0 || !AllDigits(name.substr(name.size() - static_cast<size_t>(width) - 1, width))) return {};
      return std::string(prefixPath.substr(0, prefixPath.size() - static_cast<size_t>(width) - 2)) +
             BinSegmentText(width, segmentIndex) + tail;
    }
    default:
      // kNamePlain, kNameNoSegment and any other value append the number directly to the prefix.
      return std::string(prefixPath) + tail;
  }
}

std::string RenumberFileName(std::string_view path, int32_t newIndex, int8_t digits) {
  const int32_t number = GetSequenceNumber(path, digits);
  if (number < 0 || number == newIndex) return std::string(path);
  const std::string ext = GetFileExt(path);
  // Every occurrence of "<number>.<ext>" in the whole path is replaced, folders included:
  // "scan0012.tif" renumbered to 7 gives "scan0007.tif".
  return ReplaceAll(std::string(path), FormatSequenceIndex(number, digits, 0) + "." + ext,
                    FormatSequenceIndex(newIndex, digits, 0) + "." + ext);
}

// ---- index segments ----

int ParseTildeIndex(std::string_view path, uint16_t* binIndex, uint16_t* binCount, int8_t digits,
                    int32_t* width) {
  const SeriesName s = SplitSeriesName(path, digits);
  // The outputs get their no-segment values first, so any failure leaves index 0 and count 1.
  if (binIndex) *binIndex = 0;
  if (binCount) *binCount = 1;
  const int w = BinSegmentWidth(s.prefix);
  // width is reported even when it is 0, before the digits are checked.
  if (width) *width = w;
  if (w == 0) return 0;
  const std::string_view number = s.prefix.substr(s.prefix.size() - static_cast<size_t>(w) - 1, w);
  if (!AllDigits(number)) return 0;
  const uint32_t index = DigitsValue(number);
  if (binIndex) *binIndex = Narrow16(index);
  // Without a count output the name alone decides, and the disk is not touched.
  if (!binCount) return 1;
  // The bin files of this sequence number differ only in their bin segment.
  const uint32_t count = CountSiblings(s, static_cast<size_t>(w) + 2, index,
                                       [w](uint32_t i) { return BinSegmentText(w, i); });
  *binCount = Narrow16(count);
  // Because the count is the first missing index, a lone bin counted from 0 gives 1 and is
  // rejected, while one at index 1 whose own file exists gives 2 and is accepted.
  return count >= 2 ? 1 : 0;
}

int ParseGateTag(std::string_view path, uint16_t* gateIndex, uint16_t* gateCount, int8_t digits) {
  const std::string_view prefix = PrefixView(path, digits);
  if (gateIndex) *gateIndex = 0;
  if (gateCount) *gateCount = 1;
  const size_t g = FindGateTag(prefix);
  // All four characters of the tag must be digits; the gate count is read from the name, never
  // from the disk.
  if (g == std::string_view::npos || !AllDigits(prefix.substr(g + 2, 4))) return 0;
  if (gateIndex) *gateIndex = static_cast<uint16_t>(DigitsValue(prefix.substr(g + 2, 2)));
  if (gateCount) *gateCount = static_cast<uint16_t>(DigitsValue(prefix.substr(g + 4, 2)));
  return 1;
}

int ParseSubScan(std::string_view path, uint16_t* subScanIndex, uint16_t* subScanCount, int8_t digits) {
  const SeriesName s = SplitSeriesName(path, digits);
  if (subScanIndex) *subScanIndex = 0;
  if (subScanCount) *subScanCount = 1;
  // EndsWithSubScan already checks both digits, so no further test is needed.
  if (!EndsWithSubScan(s.prefix)) return 0;
  const uint32_t index = DigitsValue(s.prefix.substr(s.prefix.size() - 3, 2));
  if (subScanIndex) *subScanIndex = static_cast<uint16_t>(index);
  // The count is taken even when subScanCount is null, and the result does not depend on it: any
  // sub-scan name returns 1.
  const uint32_t count = CountSiblings(s, 4, index, SubScanText);
  if (subScanCount) *subScanCount = Narrow16(count);
  return 1;
}

int ParseOversizePart(std::string_view path, int16_t* part, int8_t digits) {
  const std::string_view prefix = PrefixView(path, digits);
  const size_t n = prefix.size();
  // An oversize part is "~NN" at the very end with one character before it; a sub-scan or bin
  // segment ends with '~' and fails the digit test.
  if (n < 4 || prefix[n - 3] != '~' || !AllDigits(prefix.substr(n - 2))) return 0;
  if (part) *part = static_cast<int16_t>(DigitsValue(prefix.substr(n - 2)));
  return 1;
}

std::string ReplaceTildeIndex(std::string_view path, int32_t newIndex, int8_t digits) {
  uint16_t index = 0, count = 0;
  SequenceNameStyle style = kNamePlain;
  // The full dispatch is used, so bin and sub-scan names are counted on disk; a count of 0 yields
  // an empty result.
  if (GetSequenceNumber(path, &index, &count, &style, digits) < 0 || count == 0) return {};
  const auto replacement = static_cast<uint16_t>(newIndex);
  std::string from, to;
  switch (style) {
    case kNameTimeBin: {
      int32_t width = 0;
      // Called again only for the width; with no index or count outputs it does not touch the
      // disk.
      ParseTildeIndex(path, nullptr, nullptr, digits, &width);
      from = BinSegmentText(width, index);
      to = BinSegmentText(width, replacement);
      break;
    }
    case kNameGate:
      // The gate count read from the name appears in both texts, so only the index changes.
      from = GateText(index, count);
      to = GateText(replacement, count);
      break;
    case kNameSubScan:
      from = SubScanText(index);
      to = SubScanText(replacement);
      break;
    default:
      return {};
  }
  const std::string_view folder = FolderView(path);
  // The folder is set aside so that a matching segment in a folder name is not rewritten; a lone
  // separator is kept in the path, where no segment can occur.
  if (folder.size() > 1) return std::string(folder) + ReplaceAll(std::string(NameView(path)), from, to);
  return ReplaceAll(std::string(path), from, to);
}

std::string ScanPrefix(std::string_view prefix) {
  const std::string_view name = NameView(prefix);
  // The name part is examined so that tildes in folder names are not taken for a segment.
  const int width = BinSegmentWidth(name);
  // Only one segment is removed, a bin before a sub-scan: "/d/scan~0003~" gives "/d/scan".
  if (width != 0 && AllDigits(name.substr(name.size() - static_cast<size_t>(width) - 1, width)))
    return std::string(prefix.substr(0, prefix.size() - static_cast<size_t>(width) - 2));
  if (EndsWithSubScan(name)) return std::string(prefix.substr(0, prefix.size() - 4));
  return std::string(prefix);
}

std::set<std::string> NumberedSeriesFiles(const std::string& prefix, int32_t digits, const std::string& extension) {
  std::set<std::string> out;
  const std::string folder = GetFileFolder(prefix, 1);
  const std::string name = GetFileNamePart(prefix);
  // An empty folder lists the current one, and the results are then bare names.
  for (const auto& found : platform::FindFiles(folder.empty() ? std::string(".") : folder, "*")) {
    const std::string& file = found.name;
    // The cheap length test comes first: name, exactly `digits` characters, '.', extension.
    if (file.size() != name.size() + size_t(digits) + 1 + extension.size()) continue;
    // The name part is compared without case, so a series whose case changed in a copy is still
    // found.
    if (strncasecmp(file.c_str(), name.c_str(), name.size()) != 0) continue;
    const std::string number = file.substr(name.size(), size_t(digits));
    if (!std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    if (file[name.size() + size_t(digits)] != '.' ||
        strcasecmp(file.c_str() + name.size() + digits + 1, extension.c_str()) != 0)
      continue;
    // The name keeps its case on disk; the set returns the paths sorted.
    out.insert(folder + file);
  }
  return out;
}

std::string OverlayMaskFileName(const std::string& secondaryFile, int32_t slice, int8_t digits) {
  std::string name = RenumberFileName(secondaryFile, slice, digits);
  // The insertion point assumes a four-character ".ext" after the digits, clamped to 0 for short
  // names: "scan_g1_0012.bmp" (16 characters, 4 digits) gives position 8.
  const int64_t at = std::max<int64_t>(int64_t(name.size()) - digits - 4, 0);
  name.insert(size_t(at), "_mask_");
  // The last four characters, the old ".ext" under the same assumption, are dropped before ".jpg"
  // is added.
  name.resize(name.size() >= 4 ? name.size() - 4 : 0);
  return name + ".jpg";
}
