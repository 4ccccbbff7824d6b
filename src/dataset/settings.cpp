/*
 * Reads and writes per-user settings in two stores: registry values below a fixed chain of keys,
 * and keys of INI-form files through the platform profile functions. Every registry helper reaches
 * its key through WalkKeys, which opens "Software" and then opens or creates the maker,
 * application and section keys in that order. Readers then fetch raw value bytes with a size query
 * followed by a data query. Floats in both stores are written as text by FormatFloatByPrecision
 * and read back with TextToFloat, so one format serves both. Failures show only in return values:
 * readers fall back to the caller's default, and registry writers return 0.
 */
#include "dataset/settings.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "dataset/version.h"
#include "platform/ini_profile.h"
#include "platform/numbers.h"

using platform::RegKey;

namespace {

// Only opened, never created, so a root without it yields a closed key from every helper.
constexpr const char* kSoftwareKey = "Software";
constexpr const char* kMakerKey = "Tarvolt";
// Float texts longer than this are cut before they are converted.
constexpr uint32_t kFloatTextMax = 254;

// Application and section names must pass this before any key is walked: both null and "" fail.
bool Given(const char* name) { return name && *name; }

// Opens "Software" below the root (it must exist), then opens or creates each further name.
RegKey WalkKeys(const RegKey& root, std::initializer_list<const char*> names, bool create, uint32_t access) {
  // The empty key returned on any failure is the closed key that callers detect through IsOpen.
  RegKey key;
  if (platform::OpenRegKey(root, kSoftwareKey, access, key) != platform::kRegSuccess) return {};
  for (const char* name : names) {
    RegKey next;
    // Writers pass create=true, readers false, so reading a missing section never leaves empty
    // keys behind.
    const int32_t result = create ? platform::CreateRegKey(key, name, access, next)
                                  : platform::OpenRegKey(key, name, access, next);
    if (result != platform::kRegSuccess) return {};
    key = std::move(next);  // keys hold no resource: the one before needs no separate close
  }
  return key;
}

// The value's data, or nothing when the key or value is missing.
bool QueryValue(const RegKey& key, const char* valueName, std::vector<char>& data) {
  // The first query passes no buffer and only asks the size; the second fills the buffer, and the
  // final resize trims data to the size that call reports.
  uint32_t size = 0;
  // A closed key, meaning some step of WalkKeys failed, reads the same as a missing value.
  if (!key.IsOpen() || platform::QueryRegValue(key, valueName, nullptr, nullptr, &size) != platform::kRegSuccess)
    return false;
  data.resize(size);
  if (platform::QueryRegValue(key, valueName, nullptr, data.data(), &size) != platform::kRegSuccess) return false;
  data.resize(size);
  return true;
}

// The integer and float readers always look under the current user; only ReadRegValue takes
// another root.
RegKey OpenSectionForReading(const char* application, const char* section) {
  return OpenAppRegKey(RegKey::CurrentUser(), application, section);
}

}  // namespace

// The float is widened to double for the variadic call. For example, 2.5 with precision 2 gives
// "2.50", while precision 0 or 7 falls to "%f" and gives "2.500000".
std::string FormatFloatByPrecision(float value, int precision) {
  const double v = value;
  switch (precision) {
    case 1: return platform::FormatC("%.1f", v);
    case 2: return platform::FormatC("%.2f", v);
    case 3: return platform::FormatC("%.3f", v);
    case 4: return platform::FormatC("%.4f", v);
    case 5: return platform::FormatC("%.5f", v);
    case 6: return platform::FormatC("%.6f", v);
    default: return platform::FormatC("%f", v);
  }
}

// ---- registry keys ----

RegKey CreateMakerRegKey(const RegKey& root, const char* application) {
  // Walks only as far as the application key, with write access, creating the maker and
  // application keys where missing.
  if (!Given(application)) return {};
  return WalkKeys(root, {kMakerKey, application}, true, kRegAccessWrite);
}

RegKey CreateAppRegKey(const RegKey& root, const char* application, const char* section) {
  if (!Given(application) || !Given(section)) return {};
  return WalkKeys(root, {kMakerKey, application, section}, true, kRegAccessWrite);
}

RegKey OpenMakerRegKey(const RegKey& root, const char* application) {
  if (!Given(application)) return {};
  return WalkKeys(root, {kMakerKey, application}, false, kRegAccessRead);
}

RegKey OpenAppRegKey(const RegKey& root, const char* application, const char* section) {
  if (!Given(application) || !Given(section)) return {};
  return WalkKeys(root, {kMakerKey, application, section}, false, kRegAccessRead);
}

// ---- registry values ----

int32_t ReadRegInt(const char* application, const char* section, const char* valueName, int32_t defaultValue) {
  if (!valueName) return defaultValue;
  std::vector<char> data;
  // Data of up to 4 bytes is copied into the low-address bytes of the zeroed int. A 2-byte value
  // leaves the other two bytes 0, and 5 or more bytes give the default.
  if (!QueryValue(OpenSectionForReading(application, section), valueName, data) || data.size() > 4)
    return defaultValue;
  int32_t value = 0;
  std::memcpy(&value, data.data(), data.size());
  return value;
}

float ReadRegFloat(const char* application, const char* section, const char* valueName, float defaultValue) {
  if (!valueName) return defaultValue;
  std::vector<char> data;
  // A size of 0 or 1 (a terminator at most) gives the default.
  if (!QueryValue(OpenSectionForReading(application, section), valueName, data) || data.size() <= 1)
    return defaultValue;
  // The text without its terminator, and never beyond an embedded NUL.
  const size_t length = std::min<size_t>(data.size() - 1, kFloatTextMax);
  // strnlen stops at the first NUL within the length. A value whose bytes are "1.5", a NUL and
  // more characters converts only "1.5".
  const std::string text(data.data(), strnlen(data.data(), length));
  return text.empty() ? defaultValue : TextToFloat(text.c_str());
}

uint32_t ReadRegValue(const RegKey& root, const char* application, const char* section, const char* valueName,
                      const char* defaultText, char* buffer, uint32_t capacity) {
  // Zeroes capacity + 1 bytes, so the buffer needs that many; each copy below is at most capacity
  // bytes, so the text stays terminated.
  if (buffer) std::memset(buffer, 0, size_t{capacity} + 1);
  std::vector<char> data;
  if (valueName && QueryValue(OpenAppRegKey(root, application, section), valueName, data)) {
    if (!buffer) return static_cast<uint32_t>(data.size());
    // Drops the last data byte, the stored terminator. A 6-byte "hello" value copies 5 characters,
    // or only "hel" with capacity 3; empty data copies nothing.
    const uint32_t n = std::min<uint32_t>(data.empty() ? 0 : static_cast<uint32_t>(data.size() - 1), capacity);
    std::memcpy(buffer, data.data(), n);
    return n;
  }
  // Without a buffer, a missing value returns 0, the same as the size query reports for nothing
  // found.
  if (!defaultText || !buffer) return 0;
  const auto n = static_cast<uint32_t>(std::min<size_t>(std::strlen(defaultText), capacity));
  std::memcpy(buffer, defaultText, n);
  return n;
}

uint32_t ReadRegString(const char* application, const char* section, const char* valueName,
                       const char* defaultText, char* buffer, uint32_t capacity) {
  return ReadRegValue(RegKey::CurrentUser(), application, section, valueName, defaultText, buffer, capacity);
}

int WriteRegInt(const char* application, const char* section, const char* valueName, int32_t value) {
  if (!valueName) return 0;
  const RegKey key = CreateAppRegKey(RegKey::CurrentUser(), application, section);
  if (!key.IsOpen()) return 0;
  // Stores the int's own 4 bytes as a DWORD; returns 1 only on success.
  return platform::SetRegValue(key, valueName, platform::kRegDword, &value, sizeof value) == platform::kRegSuccess;
}

int WriteRegValue(const RegKey& root, const char* application, const char* section, const char* valueName,
                  const char* text) {
  if (!Given(section)) return 0;
  // A null value name deletes the section key itself; the application key is opened for writing
  // but never created for this.
  if (!valueName) {
    if (!Given(application)) return 0;
    const RegKey app = WalkKeys(root, {kMakerKey, application}, false, kRegAccessWrite);
    return app.IsOpen() && platform::DeleteRegKey(app, section) == platform::kRegSuccess;
  }
  const RegKey key = CreateAppRegKey(root, application, section);
  if (!key.IsOpen()) return 0;
  if (!text) return platform::DeleteRegValue(key, valueName) == platform::kRegSuccess;
  // The size counts the terminator, which ReadRegValue drops again when reading.
  const auto size = static_cast<uint32_t>(std::strlen(text) + 1);
  return platform::SetRegValue(key, valueName, platform::kRegSz, text, size) == platform::kRegSuccess;
}

int WriteRegString(const char* application, const char* section, const char* valueName, const char* text) {
  return WriteRegValue(RegKey::CurrentUser(), application, section, valueName, text);
}

int WriteRegFloat(const char* application, const char* section, const char* valueName, float value, int precision) {
  // Goes through the same precision table as WriteIniFloat, so a float written with precision 3 is
  // stored as its "%.3f" text.
  return WriteRegString(application, section, valueName, FormatFloatByPrecision(value, precision).c_str());
}

// ---- INI files ----

int32_t ReadIniInt(const std::string& file, const char* section, const char* key, int32_t defaultValue) {
  return platform::GetProfileInt(section, key, defaultValue, file);
}

float ReadIniFloat(const std::string& file, const char* section, const char* key, float defaultValue) {
  if (!section || !key) return defaultValue;  // a null name would read a list of names
  // Holds 254 characters plus the terminator. With an empty default, a missing or empty key
  // returns length 0 and hence the caller's default.
  char text[kFloatTextMax + 1] = {};
  if (platform::GetProfileString(section, key, "", text, sizeof text, file) == 0) return defaultValue;
  return TextToFloat(text);
}

uint32_t ReadIniString(const std::string& file, const char* section, const char* key, const char* defaultText,
                       char* buffer, uint32_t size) {
  return platform::GetProfileString(section, key, defaultText, buffer, size, file);
}

int WriteIniInt(const std::string& file, const char* section, const char* key, int32_t value) {
  return platform::WriteProfileString(section, key, platform::FormatC("%d", value).c_str(), file);
}

int WriteIniFloat(const std::string& file, const char* section, const char* key, float value, int precision) {
  return platform::WriteProfileString(section, key, FormatFloatByPrecision(value, precision).c_str(), file);
}

int WriteIniString(const std::string& file, const char* section, const char* key, const char* text) {
  return platform::WriteProfileString(section, key, text, file);
}

int DeleteIniKey(const std::string& file, const char* section, const char* key) {
  // A null text makes the profile engine delete the key.
  return platform::WriteProfileString(section, key, nullptr, file);
}

int DeleteIniSection(const std::string& file, const char* section) {
  // A null key as well as a null text removes the whole section.
  return platform::WriteProfileString(section, nullptr, nullptr, file);
}
