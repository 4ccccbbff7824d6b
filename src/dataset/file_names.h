// The dataset file-name convention: a series is folder, separator, prefix, a zero-padded sequence number
// of D digits, '.', extension ("%s%04d.tif"). The prefix may end with an index segment: a time bin
// "~%04d~" or "~%08d~", a gate tag "~#%02d%02d~", a sub-scan "~%02d~" or an oversize part "~%02d".
//
// Both '/' and '\' separate folders (logs written on Windows carry backslashes); results keep the
// separators and the case of their input. The string functions never touch the disk. The segment
// parsers touch it only to count sibling files (bins, sub-scans), and ignore case when they do.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

// The kind of index segment that ends a prefix.
enum SequenceNameStyle : uint8_t {
  kNamePlain = 0,      // no segment, or the name was not examined
  kNameTimeBin = 1,    // "~%04d~" or "~%08d~"
  kNameGate = 2,       // "~#%02d%02d~"
  kNameSubScan = 3,    // "~%02d~"
  kNameNoSegment = 255 // examined: no segment found, or no valid sequence number
};

// A digit count is valid from 1 to 9 (a count from a log may be anything; ten digits overflow the number).
inline constexpr int8_t kDefaultDigits = 4;
inline constexpr bool IsValidDigitCount(int digits) noexcept { return digits >= 1 && digits <= 9; }

// ---- names ----

// The text after the last '.' of the whole path, even when that '.' lies in a folder name.
std::string GetFileExt(std::string_view path);
// The text before the last separator, ending with it when `withSeparator` is non-zero; empty without one.
std::string GetFileFolder(std::string_view path, int withSeparator);
// The text after the last separator (the whole path without one).
std::string GetFileNamePart(std::string_view path);
// The name part up to its last '.'.
std::string GetFileTitlePart(std::string_view path);

// The sequence number (the last `digits` characters of the title, all decimal digits, with at least one
// character before them), or -1. An invalid digit count gives -1.
int32_t GetSequenceNumber(std::string_view path, int8_t digits);
// The same, and when `segmentIndex` or `segmentCount` is given, the index segment of the prefix: the
// parsers are tried in the order time bin (counting the bins on disk when the count is asked for),
// sub-scan (always counting), gate. `style` receives kNamePlain when neither output is asked for, and
// kNameNoSegment when the number is invalid (the outputs are left as they were) or no parser matched
// (index 0, count 1).
int32_t GetSequenceNumber(std::string_view path, uint16_t* segmentIndex, uint16_t* segmentCount,
                          SequenceNameStyle* style, int8_t digits);

// The title without its sequence number; the whole title when it has none (also for an invalid count).
// The form that detects the digit count from the folder passes `detectedDigits` and the detector: the
// count it returns (0 when the name has no usable number) is stored and the prefix is taken for it.
std::string GetFilePrefix(std::string_view path, int8_t digits);
using DigitCountDetector = int8_t (*)(std::string_view path);
std::string GetFilePrefix(std::string_view path, int8_t digits, int8_t* detectedDigits, DigitCountDetector detect);

// The path before its last '.' and, unless `keepDigits` is non-zero, without the sequence number; empty
// when the path has no '.' or only a leading one.
std::string StripSequenceAndExt(std::string_view path, int keepDigits, int8_t digits);

// "%0Nd" of the index (N = digits, 4 for a count outside 2..9; longer numbers are not cut), or with
// `wildcards` non-zero N '?' characters.
std::string FormatSequenceIndex(int32_t index, int8_t digits, int wildcards);

// prefixPath + (segment for `style` with `segmentIndex`) + index + "." + ext. Styles 1 to 3 replace the
// segment that ends (style 1, 3) or lies in (style 2) the prefix; without that segment the result is empty.
// Any other style appends the number to the prefix as it is.
std::string BuildSequenceFileName(std::string_view prefixPath, std::string_view ext, int32_t index,
                                  SequenceNameStyle style, uint16_t segmentIndex, uint16_t gates, int8_t digits);

// The path with every occurrence of "<number>.<ext>" replaced by the new number; unchanged when the name
// has no sequence number or already carries `newIndex`.
std::string RenumberFileName(std::string_view path, int32_t newIndex, int8_t digits);

// The name of an overlay layer's mask file at slice `slice`, beside the layer's image `secondaryFile`:
// "_mask_" before the sequence number, ".jpg" for the extension ("scan_g1_0012.bmp" ->
// "scan_g1__mask_0012.jpg").
std::string OverlayMaskFileName(const std::string& secondaryFile, int32_t slice, int8_t digits);

// ---- index segments ----

// Non-zero when the prefix ends with a time-bin segment. `width` receives 4, 8 or 0 whenever asked. With
// `binCount` the bins of the same number are counted on disk from the parsed index upward, and only a
// count of two or more is accepted.
int ParseTildeIndex(std::string_view path, uint16_t* binIndex, uint16_t* binCount, int8_t digits,
                    int32_t* width);
// Non-zero when the prefix holds a gate tag after its first character.
int ParseGateTag(std::string_view path, uint16_t* gateIndex, uint16_t* gateCount, int8_t digits);
// Non-zero when the prefix ends with a sub-scan segment; the sub-scans are always counted on disk.
int ParseSubScan(std::string_view path, uint16_t* subScanIndex, uint16_t* subScanCount, int8_t digits);
// Non-zero when the prefix ends with an oversize-part segment; `part` is set only then.
int ParseOversizePart(std::string_view path, int16_t* part, int8_t digits);

// The path with the index of its bin, gate or sub-scan segment replaced by the low 16 bits of `newIndex`;
// empty when the name has no usable segment.
std::string ReplaceTildeIndex(std::string_view path, int32_t newIndex, int8_t digits);

// A prefix (folder and name without the sequence digits and extension) without the time-bin ("~%04d~",
// "~%08d~") or sub-scan ("~%02d~") segment that ends it: the scan whose frames or sub-scans the series
// holds, after which the scan's log is named. The prefix itself when it ends with neither.
std::string ScanPrefix(std::string_view prefix);

// The files "<prefix><digits>.<extension>" (the name part and the extension in any case, exactly `digits`
// decimal digits) in the prefix's folder, found with one listing: the images of a series of that type.
std::set<std::string> NumberedSeriesFiles(const std::string& prefix, int32_t digits, const std::string& extension);
