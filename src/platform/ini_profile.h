// The INI profile engine: every INI-form file of the system (dataset logs, Interfile headers, VOI lists,
// settings files) is read and written here, with the semantics of the Windows private-profile functions
// that the tool chain's other programs use on the same files.
//
// Reading: a line "[name]" starts a section; "key=value" lines belong to the section above them. Section
// and key names compare without regard to ASCII case, and only the first matching section is searched
// (later sections of the same name are shadowed, for reading and for writing alike); within it the
// first matching key wins. Names and values are trimmed of blanks; a value enclosed in a matching pair
// of '"' or '\'' loses them. Lines starting with ';' are comments; a line without '=' inside a section is
// a key without a value (listed, but read as missing). Lines before the first section belong to no
// section. A file that cannot be read reads as empty. The text of a file is read once and kept until the
// file changes (platform/ini_cache.h), so a reader may ask for its keys one by one.
//
// Writing changes one line and keeps every other byte of the file: the value of an existing key is
// replaced behind the key's own spelling and before the line's own line ending; a new key goes after the
// last non-blank line of its section as "key=value\r\n"; a new section goes at the end of the file as
// "[section]\r\nkey=value\r\n", right after the last line (as the Windows functions add it: no blank
// line is inserted, so files we extend keep the layout the tool chain produces). Writes lock, re-read,
// change and atomically replace the file (platform/shared_file.h), so concurrent writers in several
// threads and processes lose nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Copies into `buffer` (of `size` characters, NUL included):
//  - section == nullptr: the names of all sections, each NUL-terminated, the list ended by a second NUL;
//  - key == nullptr: the key names of the section, in the same form;
//  - otherwise the key's value, or `defaultText` without its trailing blanks when the key is missing
//    (nullptr counts as ""), cut to size - 1 characters.
// Returns the number of characters copied without the final NUL; a list cut short by the buffer returns
// size - 2 and still ends with two NULs. A null buffer or a size of 0 returns 0.
uint32_t GetProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                          uint32_t size, const std::string& file);

// The value (or the trimmed default) without any length limit. Section and key must be given.
std::string ReadProfileString(const std::string& file, const char* section, const char* key,
                              const char* defaultText);

// The key's value as an integer: the default when the key is missing or its value empty; otherwise the
// leading integer of the value (optional sign, decimal or "0x" hexadecimal), 0 when there is none.
// Digits beyond 32 bits wrap around, so that "4294967295" written by an unsigned writer reads as -1.
int32_t GetProfileInt(const char* section, const char* key, int32_t defaultValue, const std::string& file);

// Sets a key's value; key == nullptr deletes the section (header and all its lines), value == nullptr
// deletes the key's line. The file is created when missing. Names holding line breaks, a section name
// with ']', a key name with '=' or starting with '[' or ';', and values holding line breaks are refused,
// as they would change the file's structure. Returns false when the file cannot be written (read-only
// file or folder, missing folder, full disk...): the old file is then untouched.
// WriteProfileString(nullptr, nullptr, nullptr, file) does nothing and returns true.
bool WriteProfileString(const char* section, const char* key, const char* value, const std::string& file);

// Several writes (each as WriteProfileString takes it: no key deletes the section, no value the key)
// applied in order to one reading of the file and written back as one replacement: readers see the file
// before or after all of them. False, with nothing written, when one is refused or the file cannot be
// written.
struct ProfileWrite {
  std::string section;
  std::optional<std::string> key;
  std::optional<std::string> value;
};
bool WriteProfileStrings(const std::vector<ProfileWrite>& writes, const std::string& file);
// Whether the engine takes the write (WriteProfileString refuses the names and values listed there).
bool ProfileWriteAccepted(const ProfileWrite& write);

// The keys of a section with their values (first key of a name wins, keys without a value left out),
// from one parse of the file: for readers that look up many keys. Key names as written in the file.
std::vector<std::pair<std::string, std::string>> ProfileSectionValues(const std::string& file, const char* section);

// The section names, and the key names of a section, in file order (the lists GetProfileString gives).
std::vector<std::string> ProfileSectionNames(const std::string& file);
std::vector<std::string> ProfileKeyNames(const std::string& file, const char* section);

}  // namespace platform
