/*
 * Reads and edits INI profiles in the Windows style. Reads go through ini_cache::Load, which hands
 * back a shared ParsedProfile built by one IniScanner pass: the sections in file order, each with
 * its key lines, as views into the kept text. Writes go through EditSharedFile, whose callback
 * runs EditProfile on the current text. EditProfile rescans that text with IniScanner and
 * FindSection and splices the changed line into the bytes around it, so comments, blank lines and
 * line ends elsewhere stay as they were. Section and key names compare with EqualsNoCase after
 * trimming blanks, and the first match wins.
 */
#include "platform/ini_profile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "platform/ini_cache.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

namespace platform {

namespace {

// The line end put after every line this code adds, whatever line ends the file uses elsewhere.
constexpr std::string_view kNewLine = "\r\n";
// Skipped only at the very start of the text (Classify), so a leading mark does not become part of
// the first section or key name.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// '\r' counts as blank, so a stray carriage return is trimmed like a space; '\n' is left out
// because lines already end at it.
bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimLeft(std::string_view s) noexcept {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) noexcept {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view Trim(std::string_view s) noexcept { return TrimRight(TrimLeft(s)); }

// kOther marks a '[' line without ']' and a line with nothing before its '='; such lines count as
// neither a section nor a key.
enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

// One line of the file, with offsets into the whole text so that an edit can keep every other byte.
struct IniLine {
  size_t begin = 0;       // first byte of the line
  size_t contentEnd = 0;  // end of the line without its "\n" or "\r\n"
  size_t next = 0;        // first byte of the following line
  LineKind kind = LineKind::kBlank;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // the value, trimmed (quotes kept)
  bool hasValue = false;   // the key line has a '='
  size_t valueStart = 0;   // where a new value goes: after '=' and the blanks before a non-empty value

  // False only for a last line with no '\n' after it; an insertion after such a line must add a
  // line end first.
  bool HasLineEnd() const noexcept { return next > contentEnd; }
};

class IniScanner {
 public:
  explicit IniScanner(std::string_view text, size_t start = 0) noexcept : text_(text), pos_(start) {}

  // Yields each line from pos_, including a last one without '\n'; a text that ends in '\n' gives
  // no empty line after it.
  bool Next(IniLine& line) noexcept {
    if (pos_ >= text_.size()) return false;
    line = IniLine{};
    line.begin = pos_;
    const size_t newline = text_.find('\n', pos_);
    line.next = newline == std::string_view::npos ? text_.size() : newline + 1;
    line.contentEnd = newline == std::string_view::npos ? text_.size() : newline;
    // A '\r' is part of the line end only when a '\n' follows it. For "a=1\r\n": begin 0,
    // contentEnd 3, next 5. A lone '\r' at the end of the last line stays in the content and is
    // trimmed as a blank.
    if (line.contentEnd > line.begin && text_[line.contentEnd - 1] == '\r' && newline != std::string_view::npos)
      --line.contentEnd;
    pos_ = line.next;
    Classify(line);
    return true;
  }

 private:
  void Classify(IniLine& line) const noexcept {
    size_t start = line.begin;
    // Only the first line may start with the mark; elsewhere those bytes are ordinary content.
    if (start == 0 && text_.substr(0, kUtf8Bom.size()) == kUtf8Bom) start = kUtf8Bom.size();
    std::string_view body = text_.substr(start, line.contentEnd - start);
    const std::string_view content = Trim(body);
    if (content.empty()) return;
    if (content.front() == ';') {
      line.kind = LineKind::kComment;
    } else if (content.front() == '[') {
      // Text after the first ']' is ignored: "[ Main ] x" names the section "Main".
      const size_t close = content.find(']');
      line.kind = close == std::string_view::npos ? LineKind::kOther : LineKind::kSection;
      if (close != std::string_view::npos) line.name = Trim(content.substr(1, close - 1));
    } else {
      // Without '=', substr(0, npos) takes the whole line as the key name, and hasValue stays
      // false.
      const size_t equals = content.find('=');
      line.name = TrimRight(content.substr(0, equals));
      line.kind = line.name.empty() ? LineKind::kOther : LineKind::kKey;
      if (equals != std::string_view::npos) {
        line.hasValue = true;
        const std::string_view afterEquals = content.substr(equals + 1);
        line.value = Trim(afterEquals);
        // content is a view into text_, so the pointer difference gives the absolute offset of the
        // byte after '='.
        const size_t equalsOffset = static_cast<size_t>(content.data() - text_.data()) + equals + 1;
        // For "k = v", valueStart lands on 'v', so a rewrite keeps "k = "; for "k =", it lands
        // right after '='.
        line.valueStart = line.value.empty() ? equalsOffset : static_cast<size_t>(line.value.data() - text_.data());
      }
    }
  }

  std::string_view text_;
  size_t pos_;
};

// The first section of the given name: from its header to the next header (or the end).
struct SectionSpan {
  bool found = false;
  IniLine header;
  size_t end = 0;
};

// The span of the first matching header runs to the next header of any name, so a later section of
// the same name lies outside it and is never edited.
SectionSpan FindSection(std::string_view text, std::string_view name) {
  SectionSpan span;
  IniScanner scanner(text);
  for (IniLine line; scanner.Next(line);) {
    if (line.kind != LineKind::kSection) continue;
    if (span.found) {
      span.end = line.begin;
      return span;
    }
    if (EqualsNoCase(line.name, name)) {
      span.found = true;
      span.header = line;
    }
  }
  span.end = text.size();
  return span;
}

// The lines of a section after its header.
template <typename Visit>
void ForEachSectionLine(std::string_view text, const SectionSpan& span, Visit visit) {
  // Cutting the text at span.end keeps the scanner inside the section, and starting at header.next
  // skips the header itself.
  IniScanner scanner(text.substr(0, span.end), span.header.next);
  for (IniLine line; scanner.Next(line);)
    if (!visit(line)) return;
}

std::string_view StripQuotes(std::string_view value) noexcept {
  // Removes only a matching pair of double or single quotes around the whole value: 'a' gives a,
  // while 'a" stays as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// A null default reads as empty; trailing spaces and tabs are dropped, but leading ones are kept.
std::string_view DefaultValue(const char* defaultText) noexcept {
  std::string_view text = defaultText ? defaultText : "";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// The sections and keys of one file's text, as the reading functions look them up: every section header
// in file order (a later section of the same name is listed, but shadowed for lookups), each with its
// key lines. The views point into `text`.
struct ini_cache::ParsedProfile {
  struct Key {
    std::string_view name;
    std::optional<std::string_view> value;  // quotes stripped; nothing for a line without '='
  };
  struct Section {
    std::string_view name;
    std::vector<Key> keys;
  };

  // Owns the bytes that every name and value view points into, so the views live exactly as long
  // as this shared object.
  std::string text;
  std::vector<Section> sections;

  explicit ParsedProfile(std::string contents) : text(std::move(contents)) {
    IniScanner scanner(text);
    for (IniLine line; scanner.Next(line);) {
      // Key lines before the first header belong to no section and are dropped.
      if (line.kind == LineKind::kSection) sections.push_back(Section{line.name, {}});
      else if (line.kind == LineKind::kKey && !sections.empty())
        sections.back().keys.push_back(
            Key{line.name, line.hasValue ? std::optional(StripQuotes(line.value)) : std::nullopt});
    }
  }

  // A linear search in which the first match wins; this is what makes a later section of the same
  // name unreachable for lookups.
  const Section* Find(std::string_view name) const {
    for (const Section& section : sections)
      if (EqualsNoCase(section.name, name)) return &section;
    return nullptr;
  }
};

namespace {

using ini_cache::ParsedProfile;

// A file that cannot be read reads as empty, as a missing one.
std::shared_ptr<const ParsedProfile> LoadProfile(const std::string& file) {
  // The lambda builds the index once per file text; a cache hit in ini_cache::Load skips it.
  return ini_cache::Load(file, [](std::string text) { return std::make_shared<const ParsedProfile>(std::move(text)); });
}

// The value of the key, or nothing when the key or its value is missing.
std::optional<std::string_view> FindValue(const ParsedProfile& profile, std::string_view section, std::string_view key) {
  // The caller's names are trimmed like the file's, so " Main " finds [Main].
  const ParsedProfile::Section* found = profile.Find(Trim(section));
  if (!found) return std::nullopt;
  key = Trim(key);
  for (const ParsedProfile::Key& k : found->keys)
    if (EqualsNoCase(k.name, key)) return k.value;
  return std::nullopt;
}

std::vector<std::string> SectionNames(const ParsedProfile& profile) {
  std::vector<std::string> names;
  for (const ParsedProfile::Section& section : profile.sections)
    if (!section.name.empty()) names.emplace_back(section.name);
  return names;
}

std::vector<std::string> KeyNames(const ParsedProfile& profile, std::string_view section) {
  std::vector<std::string> names;
  if (const ParsedProfile::Section* found = profile.Find(Trim(section)))
    for (const ParsedProfile::Key& key : found->keys) names.emplace_back(key.name);
  return names;
}

// Copies NUL-terminated names ended by a second NUL; a list that does not fit is cut and still ends
// with two NULs, and the result is then size - 2.
uint32_t CopyList(const std::vector<std::string>& names, char* buffer, uint32_t size) {
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list.push_back('\0');
  }
  // Fits when the names plus the final NUL fit: names a and b give "a\0b\0" (4 bytes), which needs
  // a size of 5 and returns 4.
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    if (list.empty() && size > 1) buffer[1] = '\0';  // an empty list still ends with two NULs
    return static_cast<uint32_t>(list.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  // Cut short: with size 4, "a\0b\0" copies "a\0" and then two NULs, returning 2; the cut may also
  // fall inside a name.
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

uint32_t CopyValue(std::string_view value, char* buffer, uint32_t size) {
  // size is at least 1 here because GetProfileString returns early on 0, so size - 1 does not
  // wrap; a longer value is cut to size - 1 bytes.
  const size_t n = std::min<size_t>(value.size(), size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

bool HasLineBreak(std::string_view s) noexcept { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names and values that would read back as something else, or break the file's structure.
bool ValidWrite(std::string_view section, const char* key, const char* value) {
  // A ']' would end the header early and a line break would split it. A key may not contain '=' or
  // start with '[' or ';', since it would then read back as a value, a header or a comment.
  if (section.empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos) return false;
  if (key) {
    const std::string_view name = Trim(key);
    if (name.empty() || HasLineBreak(name) || name.find('=') != std::string_view::npos || name.front() == '[' ||
        name.front() == ';')
      return false;
  }
  // A null value (a delete) passes; any other value must stay on one line.
  return !value || !HasLineBreak(value);
}

// Applies one write to the text; false when the text stays as it is.
bool EditProfile(std::string_view text, std::string_view section, const char* key, const char* value,
                 std::string& out) {
  const SectionSpan span = FindSection(text, section);
  if (!span.found) {
    // Deleting from a section that is not there changes nothing.
    if (!key || !value) return false;
    out.assign(text);
    // The new section starts on a line of its own, after a line end added when the text's last
    // line lacks one.
    if (!out.empty() && out.back() != '\n') out += kNewLine;
    out.append("[").append(section).append("]").append(kNewLine);
    out.append(Trim(key)).append("=").append(value).append(kNewLine);
    return true;
  }
  if (!key) {
    // A null key removes the header and every line up to the next header, comments and blank lines
    // included.
    out.assign(text.substr(0, span.header.begin)).append(text.substr(span.end));
    return true;
  }
  const std::string_view name = Trim(key);
  std::optional<IniLine> match;
  // Marks where a new key goes: after the section's last non-blank line (or the header when the
  // section has none), so trailing blank lines stay between sections.
  IniLine lastNonBlank = span.header;
  ForEachSectionLine(text, span, [&](const IniLine& line) {
    if (line.kind == LineKind::kKey && EqualsNoCase(line.name, name)) {
      match = line;
      // Stops at the first key of the name, the same one a lookup reads.
      return false;
    }
    if (line.kind != LineKind::kBlank) lastNonBlank = line;
    return true;
  });
  if (!value) {
    if (!match) return false;
    // Removes the whole matching line together with its line end.
    out.assign(text.substr(0, match->begin)).append(text.substr(match->next));
    return true;
  }
  if (match) {
    // Compared with the raw value, quotes kept: writing a over a line holding "a" rewrites it.
    if (match->hasValue && match->value == value) return false;  // reads back the same: leave the line alone
    std::string line;
    if (match->hasValue) {
      // Keeps everything before valueStart, so the name's spelling and the blanks around '='
      // survive: "Key = old" becomes "Key = new".
      line.assign(text.substr(match->begin, match->valueStart - match->begin));
    } else {
      // A line without '=' gets one right after its name, with its trailing blanks dropped.
      line.assign(TrimRight(text.substr(match->begin, match->contentEnd - match->begin))).append("=");
    }
    // The old line end ("\r\n", "\n" or none) is carried over unchanged.
    line.append(value).append(text.substr(match->contentEnd, match->next - match->contentEnd));
    const std::string_view old = text.substr(match->begin, match->next - match->begin);
    // A value with trailing blanks can differ from the trimmed value yet rebuild the same bytes,
    // as "k=a " written with "a ".
    if (line == old) return false;
    out.assign(text.substr(0, match->begin)).append(line).append(text.substr(match->next));
    return true;
  }
  const size_t at = lastNonBlank.next;
  out.assign(text.substr(0, at));
  // Adds the line end that the last line lacks, so the new key starts a line of its own.
  if (!lastNonBlank.HasLineEnd()) out += kNewLine;
  out.append(name).append("=").append(value).append(kNewLine).append(text.substr(at));
  return true;
}

}  // namespace

uint32_t GetProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                          uint32_t size, const std::string& file) {
  // A zero size leaves no room even for the terminating NUL, so nothing is written.
  if (!buffer || size == 0) return 0;
  const std::shared_ptr<const ParsedProfile> loaded = LoadProfile(file);
  const ParsedProfile& text = *loaded;
  // A null section lists every section and a null key lists the section's keys, each list ended by
  // two NULs; otherwise the value or the default is copied.
  if (!section) return CopyList(SectionNames(text), buffer, size);
  if (!key) return CopyList(KeyNames(text, section), buffer, size);
  const std::optional<std::string_view> value = FindValue(text, section, key);
  return CopyValue(value ? *value : DefaultValue(defaultText), buffer, size);
}

std::string ReadProfileString(const std::string& file, const char* section, const char* key,
                              const char* defaultText) {
  // A null section or key skips the file and gives the trimmed default.
  if (section && key) {
    const std::shared_ptr<const ParsedProfile> text = LoadProfile(file);
    if (const std::optional<std::string_view> value = FindValue(*text, section, key)) return std::string(*value);
  }
  return std::string(DefaultValue(defaultText));
}

int32_t GetProfileInt(const char* section, const char* key, int32_t defaultValue, const std::string& file) {
  // A missing key and an empty value both give the default, but a text without digits, such as
  // "abc", gives 0.
  const std::string text = ReadProfileString(file, section, key, "");
  if (text.empty()) return defaultValue;
  size_t i = 0;
  const bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;
  unsigned base = 10;
  // Hex is used only when a hex digit follows the prefix: "0x" alone parses as 0, and "-0x10" as
  // -16.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
    base = 16;
    i += 2;
  }
  uint32_t magnitude = 0;  // wraps modulo 2^32, as the 32-bit parser of the Windows functions does
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else break;
    // Wraps on overflow: "4294967297" gives 1.
    magnitude = magnitude * base + digit;
  }
  // Negation and the cast work modulo 2^32: "-1" gives -1, and so does "4294967295".
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

bool WriteProfileString(const char* section, const char* key, const char* value, const std::string& file) {
  // With no section, only a call whose key and value are also null succeeds, and it leaves the
  // file untouched.
  if (!section) return !key && !value;
  const std::string_view sectionName = Trim(section);
  if (!ValidWrite(sectionName, key, value)) {
    // A rejected write sets errno to EINVAL and never reaches the file.
    errno = EINVAL;
    return false;
  }
  // The callback edits the text current at that moment and returns kKeep when the edit leaves it
  // as it was.
  const int error = EditSharedFile(file, [&](const std::string& current, bool, std::string& replacement) {
    return EditProfile(current, sectionName, key, value, replacement) ? SharedFileEdit::kReplace
                                                                      : SharedFileEdit::kKeep;
  });
  if (error) errno = error;
  return error == 0;
}

bool ProfileWriteAccepted(const ProfileWrite& w) {
  // The same check WriteProfileString makes, for callers that vet a batch before writing it.
  return ValidWrite(Trim(w.section), w.key ? w.key->c_str() : nullptr, w.value ? w.value->c_str() : nullptr);
}

bool WriteProfileStrings(const std::vector<ProfileWrite>& writes, const std::string& file) {
  // Every write is checked before the file is touched, so one bad entry means that none is
  // applied.
  for (const ProfileWrite& w : writes)
    if (!ProfileWriteAccepted(w)) {
      errno = EINVAL;
      return false;
    }
  const int error = EditSharedFile(file, [&](const std::string& current, bool, std::string& replacement) {
    // Writes apply in order to a working copy, each result swapped in, so later writes see the
    // earlier ones.
    std::string text = current, next;
    bool changed = false;
    for (const ProfileWrite& w : writes) {
      if (!w.key && w.value) continue;  // a value without a key writes nothing, as WriteProfileString
      if (EditProfile(text, Trim(w.section), w.key ? w.key->c_str() : nullptr, w.value ? w.value->c_str() : nullptr,
                      next)) {
        text.swap(next);
        changed = true;
      }
    }
    if (!changed) return SharedFileEdit::kKeep;
    replacement = std::move(text);
    return SharedFileEdit::kReplace;
  });
  if (error) errno = error;
  return error == 0;
}

std::vector<std::pair<std::string, std::string>> ProfileSectionValues(const std::string& file, const char* section) {
  std::vector<std::pair<std::string, std::string>> values;
  if (!section) return values;
  const std::shared_ptr<const ParsedProfile> profile = LoadProfile(file);
  const ParsedProfile::Section* found = profile->Find(Trim(section));
  if (!found) return values;
  std::unordered_set<std::string> seen;  // lower-case names: the first key of a name shadows the rest
  for (const ParsedProfile::Key& key : found->keys) {
    std::string lower(key.name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A key without '=' still claims its name, so a later duplicate that has a value is skipped,
    // as FindValue would skip it.
    if (!seen.insert(std::move(lower)).second) continue;
    if (key.value) values.emplace_back(std::string(key.name), std::string(*key.value));
  }
  return values;
}

std::vector<std::string> ProfileSectionNames(const std::string& file) { return SectionNames(*LoadProfile(file)); }

// With no section there is nothing to list.
std::vector<std::string> ProfileKeyNames(const std::string& file, const char* section) {
  if (!section) return {};
  return KeyNames(*LoadProfile(file), section);
}

}  // namespace platform
