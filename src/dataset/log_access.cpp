/*
 * Implements the shared INI access and text helpers. An IniSection writes straight through the INI
 * helpers, or, when given an IniEdits, appends its writes there. IniEdits::Apply then drops values
 * the engine refuses and writes the rest as one replacement. The remaining functions are small
 * text utilities: lower-casing, trimming, a number between parentheses, and a sscanf-like scanner
 * built from one Scan loop and two converters.
 */
#include "dataset/log_access.h"

#include <cctype>
#include <cerrno>
#include <vector>

#include "dataset/settings.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"

namespace dataset_log {

std::string ReadText(const std::string& file, const char* section, const char* key, const char* defaultText,
                     uint32_t bufferSize) {
  // The engine returns how many characters it stored, and only those are kept.
  std::vector<char> buffer(bufferSize);
  const uint32_t n = platform::GetProfileString(section, key, defaultText, buffer.data(), bufferSize, file);
  return std::string(buffer.data(), n);
}

std::string IniSection::Text(const char* key, const char* defaultText) const {
  return ReadText(file_, section_.c_str(), key, defaultText, textBuffer_);
}
int32_t IniSection::Int(const char* key, int32_t defaultValue) const {
  return ReadIniInt(file_, section_.c_str(), key, defaultValue);
}
float IniSection::Float(const char* key, float defaultValue) const {
  return ReadIniFloat(file_, section_.c_str(), key, defaultValue);
}
bool IniSection::WriteText(const char* key, const std::string& text) const {
  // A gathered write always reports true, because its real outcome is known only when Apply runs.
  if (gather_) {
    gather_->Text(section_, key, text);
    return true;
  }
  return WriteIniString(file_, section_.c_str(), key, text.c_str()) != 0;
}
bool IniSection::WriteInt(const char* key, int32_t value) const {
  if (gather_) {
    gather_->Int(section_, key, value);
    return true;
  }
  return WriteIniInt(file_, section_.c_str(), key, value) != 0;
}
bool IniSection::WriteFloat(const char* key, float value) const {
  if (gather_) {
    gather_->Float(section_, key, value);
    return true;
  }
  // Written with 6 decimals, the same precision IniEdits::Float uses.
  return WriteIniFloat(file_, section_.c_str(), key, value, 6) != 0;
}
bool IniSection::WriteFormatted(const char* key, const char* format, float value) const {
  return WriteText(key, platform::FormatC(format, value));
}
void IniSection::Delete() const {
  if (gather_) gather_->DeleteSection(section_);
  else DeleteIniSection(file_, section_.c_str());
}

void IniEdits::Text(const std::string& section, const char* key, const std::string& text) {
  writes_.push_back({section, key, text});
}
void IniEdits::Int(const std::string& section, const char* key, int32_t value) {
  Text(section, key, platform::FormatC("%d", value));
}
void IniEdits::Float(const std::string& section, const char* key, float value) {
  Text(section, key, FormatFloatByPrecision(value, 6));
}
void IniEdits::Formatted(const std::string& section, const char* key, const char* format, float value) {
  Text(section, key, platform::FormatC(format, value));
}
// A missing key and value mean that the whole section is deleted. A missing value alone means that
// one key is deleted.
void IniEdits::DeleteSection(const std::string& section) { writes_.push_back({section, std::nullopt, std::nullopt}); }
void IniEdits::DeleteKey(const std::string& section, const char* key) {
  writes_.push_back({section, key, std::nullopt});
}

bool IniEdits::Apply(const std::string& file, const char* required, int32_t* cause) const {
  std::vector<platform::ProfileWrite> accepted;
  accepted.reserve(writes_.size());
  // Order is kept. A refused write is dropped unless it is the required key, which fails before
  // anything is written.
  for (const platform::ProfileWrite& w : writes_) {
    if (platform::ProfileWriteAccepted(w)) {
      accepted.push_back(w);
    } else if (w.key && required && *w.key == required) {
      SetError(cause, kErrRunTime);
      return false;
    }
  }
  if (platform::WriteProfileStrings(accepted, file)) return true;
  // The cause is taken from `errno` as the failed write left it.
  SetError(cause, platform::CauseFromErrno(errno));
  return false;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char keeps negative chars out of tolower, for which they are undefined.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool ContainsLower(std::string_view text, std::string_view needle) {
  return Lower(text).find(needle) != std::string::npos;
}

std::string_view Trim(std::string_view text) noexcept {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// "Size (12)" gives 12, while "(12)" at the start gives 0. Because the first ')' anywhere is used,
// "a)b(3)" gives 0.
int32_t NumberInParentheses(std::string_view text) {
  const size_t open = text.find('(');
  const size_t close = text.find(')');
  if (open == std::string_view::npos || open == 0 || close == std::string_view::npos || close <= open) return 0;
  return TextToInt(std::string(text.substr(open + 1, close - open - 1)).c_str());
}

namespace {

// One conversion of the scanner: consumes a number at the front of `rest` or fails.
bool ConvertInt(std::string_view& rest, int32_t& value) {
  // Zero characters used means no number was at the front, which ends the scan.
  size_t used = 0;
  value = platform::ParseInt32(rest, &used);
  rest.remove_prefix(used);
  return used > 0;
}

bool ConvertFloat(std::string_view& rest, float& value) {
  size_t used = 0;
  // ParseDecimal only measures the number's length, and the value comes from TextToFloat of that
  // prefix.
  platform::ParseDecimal(rest, &used);
  value = TextToFloat(std::string(rest.substr(0, used)).c_str());
  rest.remove_prefix(used);
  return used > 0;
}

template <typename T, typename Convert>
int Scan(std::string_view text, std::string_view format, T* values, int capacity, Convert convert) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  int stored = 0;
  size_t f = 0;
  while (f < format.size()) {
    const char c = format[f];
    if (blank(c)) {
      while (!text.empty() && blank(text.front())) text.remove_prefix(1);
      ++f;
    } else if (c == '%') {
      // A full `values` array stops the scan before another number is converted.
      if (stored == capacity) break;
      T value{};
      if (!convert(text, value)) break;
      values[stored++] = value;
      f += 2;
    } else {
      if (text.empty() || text.front() != c) break;
      text.remove_prefix(1);
      ++f;
    }
  }
  return stored;
}

}  // namespace

int ScanInts(std::string_view text, std::string_view format, int32_t* values, int capacity) {
  return Scan(text, format, values, capacity, ConvertInt);
}

int ScanFloats(std::string_view text, std::string_view format, float* values, int capacity) {
  return Scan(text, format, values, capacity, ConvertFloat);
}

int ProbeOpen(const std::string& path, platform::OpenMode mode) {
  // Returns Open's cause, or 0.
  platform::File file;
  return file.Open(path, mode);
}

}  // namespace dataset_log
