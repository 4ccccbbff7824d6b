// What the log readers and writers share: bounded reads of INI values, the comparisons the log keys
// use, copying between text and the records' fixed character fields, the scanf-like number lists some
// values hold, and the one mapping of exceptions to error codes.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataset/version.h"
#include "formats/io_errors.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "platform/paths.h"

namespace dataset_log {

// The value of a key (or the default when it is missing) as the profile engine delivers it into a buffer
// of `bufferSize` characters: at most bufferSize - 1 characters.
std::string ReadText(const std::string& file, const char* section, const char* key, const char* defaultText,
                     uint32_t bufferSize = 256);

class IniEdits;

// One section of an INI file (a log, a header), read and written through the INI helpers. Texts are
// read as into a buffer of `textBuffer` characters. With `gather` the writes (and the deletion) are not
// made but added to those edits, so that a writer of many keys puts them into the file as one.
class IniSection {
 public:
  IniSection(const std::string& file, std::string section, uint32_t textBuffer = 256, IniEdits* gather = nullptr)
      : file_(file), section_(std::move(section)), textBuffer_(textBuffer), gather_(gather) {}
  std::string Text(const char* key, const char* defaultText = "") const;
  int32_t Int(const char* key, int32_t defaultValue) const;
  float Float(const char* key, float defaultValue) const;
  // Each true when written.
  bool WriteText(const char* key, const std::string& text) const;
  bool WriteInt(const char* key, int32_t value) const;
  bool WriteFloat(const char* key, float value) const;  // "%.6f"
  bool WriteFormatted(const char* key, const char* format, float value) const;
  void Delete() const;

 private:
  const std::string& file_;
  std::string section_;
  uint32_t textBuffer_;
  IniEdits* gather_;
};

// Writes to one INI file gathered in order, their values formatted as IniSection writes them, and put
// into the file as one replacement (platform::WriteProfileStrings): the file is rewritten once, and
// readers see all of the writes or none.
class IniEdits {
 public:
  void Text(const std::string& section, const char* key, const std::string& text);
  void Int(const std::string& section, const char* key, int32_t value);
  void Float(const std::string& section, const char* key, float value);  // "%.6f"
  void Formatted(const std::string& section, const char* key, const char* format, float value);
  void DeleteSection(const std::string& section);
  void DeleteKey(const std::string& section, const char* key);
  // The writes as one replacement of the file. A write that the engine refuses on its own (a value
  // holding a line break) is left out, as a write of that key alone would have been; false when that is
  // the key `required` (when given) or when the file cannot be written: the file then stays as it was,
  // and the cause is in `cause` (a file-exception cause, or kErrRunTime for a refused key).
  bool Apply(const std::string& file, const char* required = nullptr, int32_t* cause = nullptr) const;

 private:
  std::vector<platform::ProfileWrite> writes_;
};

std::string Lower(std::string_view text);
// A substring search on the lower-cased text (`needle` is given in lower case).
bool ContainsLower(std::string_view text, std::string_view needle);
std::string_view Trim(std::string_view text) noexcept;

// The number between the first '(' (which must not be the first character) and the first ')' after
// it, or 0 when there is none.
int32_t NumberInParentheses(std::string_view text);

// Reads the numbers of `format` from `text` as sscanf would for a format of "%d" (into int32_t) or "%f"
// (into float) conversions, white space (matching any run of white space, also none) and literal
// characters: stops at the first mismatch and returns the number of values stored. Locale-free.
int ScanInts(std::string_view text, std::string_view format, int32_t* values, int capacity);
int ScanFloats(std::string_view text, std::string_view format, float* values, int capacity);

// The text of a fixed field, bounded by the field even when a caller left no terminator.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}
template <size_t N>
bool FieldSet(const char (&field)[N]) {
  return field[0] != '\0';
}
// Copies at most N - 1 characters into a cleared field.
template <size_t N>
void SetField(char (&field)[N], const std::string& text) {
  CopyTextMax(field, N, text.c_str());
}

// Proves that the file can be opened as the operation needs it (and closes it again); the cause of the
// failure, or 0.
int ProbeOpen(const std::string& path, platform::OpenMode mode);

// A failure of the platform's services other than a file's (a time that has no local time ...); it ends
// an operation with the code of a framework exception, -2.
struct PlatformFailure {};

// Runs `body` and turns what escapes it into the error code of the file functions: a file exception
// gives its cause, a memory failure or a PlatformFailure -2, anything else -3. `onError(code)` may add a message.
// Returns what the body returned, or 0 after an exception.
template <typename Body, typename OnError>
int GuardedOperation(int32_t* err, Body&& body, OnError&& onError) {
  int32_t code = 0;
  try {
    return body();
  } catch (const platform::FileException& e) {
    code = e.cause;
  } catch (const std::bad_alloc&) {
    code = kErrMemory;
  } catch (const PlatformFailure&) {
    code = kErrMemory;
  } catch (...) {
    code = kErrRunTime;
  }
  SetError(err, code);
  onError(code);
  return 0;
}
template <typename Body>
int GuardedOperation(int32_t* err, Body&& body) {
  return GuardedOperation(err, std::forward<Body>(body), [](int32_t) {});
}

}  // namespace dataset_log
