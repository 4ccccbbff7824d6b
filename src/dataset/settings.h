// Settings helpers. The registry family keeps per-user values under
// Software\Tarvolt\<application>\<section>\<value> (the shell passes "Pallaskop" as the application and
// sections such as "Preferences"); the INI family reads and writes keys of INI-form files (dataset logs,
// Interfile headers, annotation and VOI files). Neither reports errors: readers fall back to the caller's
// default, writers return 0 (registry) or what the profile engine returns (INI).
//
// Floats are written as text by one precision table, locale-free: 1 to 6 decimals for precisions 1 to 6,
// "%f" for every other precision.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry_store.h"

// Access of the keys the helpers open: read and write, or read only (both in the 32-bit view).
inline constexpr uint32_t kRegAccessWrite = 0x2021F;
inline constexpr uint32_t kRegAccessRead = 0x20219;

// "%.<precision>f" for precisions 1 to 6, "%f" otherwise, always with a '.'.
std::string FormatFloatByPrecision(float value, int precision);

// ---- registry keys ----
// Each returns an open key, or a closed one when the application (or section) is null or empty or a
// step fails. "Software" is opened, never created.

// Software\Tarvolt\<application>, created where missing.
platform::RegKey CreateMakerRegKey(const platform::RegKey& root, const char* application);
// Software\Tarvolt\<application>\<section>, created where missing.
platform::RegKey CreateAppRegKey(const platform::RegKey& root, const char* application, const char* section);
// The same keys opened for reading; nothing is created.
platform::RegKey OpenMakerRegKey(const platform::RegKey& root, const char* application);
platform::RegKey OpenAppRegKey(const platform::RegKey& root, const char* application, const char* section);

// ---- registry values (under the current user unless a root is given) ----

// The value's data when it has at most 4 bytes, whatever its type, read into a zeroed int32 (so a short
// string gives its raw bytes); else, or when missing, the default.
int32_t ReadRegInt(const char* application, const char* section, const char* valueName, int32_t defaultValue);
// The value's data as decimal text (at most 254 characters); the default when missing or empty.
float ReadRegFloat(const char* application, const char* section, const char* valueName, float defaultValue);
// Without a buffer: the data size in bytes (terminator included), or 0 when the value is missing. With a
// buffer (of capacity + 1 characters, cleared first): the data without its last byte, cut to `capacity`
// characters, or when the value is missing the default text cut the same way; the result is the number
// of characters copied.
uint32_t ReadRegValue(const platform::RegKey& root, const char* application, const char* section,
                      const char* valueName, const char* defaultText, char* buffer, uint32_t capacity);
uint32_t ReadRegString(const char* application, const char* section, const char* valueName,
                       const char* defaultText, char* buffer, uint32_t capacity);

// Stores a 4-byte integer value; 1 on success, 0 when the section or value name is null or a step fails.
int WriteRegInt(const char* application, const char* section, const char* valueName, int32_t value);
// Stores `text` as a string value (a null text deletes the value); without a value name deletes the
// section key, which is refused while it has subkeys. 1 on success, 0 otherwise.
int WriteRegValue(const platform::RegKey& root, const char* application, const char* section, const char* valueName,
                  const char* text);
int WriteRegString(const char* application, const char* section, const char* valueName, const char* text);
// Stores the value as text by the precision table.
int WriteRegFloat(const char* application, const char* section, const char* valueName, float value, int precision);

// ---- INI files (file name first) ----

// The key's integer as the profile engine reads it (the default when missing or empty).
int32_t ReadIniInt(const std::string& file, const char* section, const char* key, int32_t defaultValue);
// The key's text (at most 254 characters) as a decimal number; the default when the key is missing or
// empty. Text without a number gives 0.
float ReadIniFloat(const std::string& file, const char* section, const char* key, float defaultValue);
// The key's text, or the default, into `buffer` of `size` characters; the number of characters copied.
uint32_t ReadIniString(const std::string& file, const char* section, const char* key, const char* defaultText,
                       char* buffer, uint32_t size);
// Non-zero on success.
int WriteIniInt(const std::string& file, const char* section, const char* key, int32_t value);
int WriteIniFloat(const std::string& file, const char* section, const char* key, float value, int precision);
// Writes the text unchanged; a null text deletes the key.
int WriteIniString(const std::string& file, const char* section, const char* key, const char* text);
int DeleteIniKey(const std::string& file, const char* section, const char* key);
int DeleteIniSection(const std::string& file, const char* section);
