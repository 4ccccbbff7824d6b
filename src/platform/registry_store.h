// The per-user registry: typed values (32-bit integers, strings, binary data) under backslash-separated
// key paths such as "Software\\Tarvolt\\Pallaskop\\Preferences", with case-insensitive key and value
// names that keep the spelling they were created with.
//
// "Software" and "Software\\Tarvolt" always exist. Every key from "Software\\Tarvolt\\<program>" down
// lives in one text file per program, $XDG_CONFIG_HOME/Tarvolt/<program>.registry (default
// ~/.config/Tarvolt/): the program key exists exactly when its file does. The file reads like this:
//
//     [Software\Tarvolt\Pallaskop\Preferences]
//     "Frames per second"=dword:0000000f
//     "Temporary directory"="/home/u/tmp"
//     "Window"=hex:2c,00,00,00
//     "Old"=hex(7):61,00,00
//
// "dword:" is a 4-byte REG_DWORD value, "..." a REG_SZ whose data is the text and one terminating NUL,
// "hex:" REG_BINARY and "hex(<type>):" any other type or size; "@" names the key's default (unnamed)
// value. Strings escape '\\', '"' and control characters as \\ \" \n \r \t \xHH.
//
// Every change locks the folder, re-reads the file, changes one thing and replaces the file atomically
// (platform/shared_file.h), so two running instances never lose each other's values. A file that does
// not parse is never silently overwritten: before the first change it is copied aside as
// "<program>.registry.corrupt" (".corrupt.1", ... when that exists) and the readable part is kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Results, numbered as the registry's callers know them; 0 is success.
enum RegResult : int32_t {
  kRegSuccess = 0,
  kRegNotFound = 2,
  kRegAccessDenied = 5,
  kRegInvalidParameter = 87,
  kRegMoreData = 234,
  kRegCorrupt = 1015,   // the store file could not be read
  kRegIoFailed = 1016,  // the store file could not be written
  kRegKeyDeleted = 1018,
};

// Value types.
enum RegType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};

// Access rights of an open key. Querying needs kKeyQueryValue, setting or deleting values kKeySetValue,
// creating keys below it kKeyCreateSubKey; other bits (such as the 32-bit view) are accepted and ignored.
inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyCreateSubKey = 0x0004;
inline constexpr uint32_t kKeyEnumerateSubKeys = 0x0008;
inline constexpr uint32_t kKeyWow64_32Key = 0x0200;
inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyWrite = 0x20006;

// An open key: the path below the user's root and the access it was opened with. Keys hold no system
// resource; every operation reads the store afresh.
class RegKey {
 public:
  RegKey() = default;
  // The root of the current user's tree (always open, full access).
  static RegKey CurrentUser();
  bool IsOpen() const noexcept { return open_; }
  // "" for the root, else the key names joined by '\\' as they are stored.
  const std::string& Path() const noexcept { return path_; }
  uint32_t Access() const noexcept { return access_; }
  void Close() noexcept { *this = RegKey(); }

 private:
  friend struct RegKeyAccess;
  bool open_ = false;
  std::string path_;
  uint32_t access_ = 0;
};

// Opens an existing key below `parent` (subKey may hold several names separated by '\\'; "" opens the
// parent again). kRegNotFound when it does not exist.
int32_t OpenRegKey(const RegKey& parent, std::string_view subKey, uint32_t access, RegKey& key);
// Opens the key, creating it and its missing parents first. `created` (optional) tells whether it was new.
int32_t CreateRegKey(const RegKey& parent, std::string_view subKey, uint32_t access, RegKey& key,
                     bool* created = nullptr);
// Sets a value ("" names the default value). Strings are stored as given: callers pass the text with
// its terminating NUL.
int32_t SetRegValue(const RegKey& key, std::string_view name, uint32_t type, const void* data, uint32_t size);
// Reads a value. `type` and `data` may be null; with data null, *size receives the data size. When
// *size is smaller than the data, the result is kRegMoreData and *size the size needed.
int32_t QueryRegValue(const RegKey& key, std::string_view name, uint32_t* type, void* data, uint32_t* size);
int32_t DeleteRegValue(const RegKey& key, std::string_view name);
// Deletes the key below `parent` with its values; refused (kRegAccessDenied) while it has subkeys.
int32_t DeleteRegKey(const RegKey& parent, std::string_view subKey);
// The names of the direct subkeys (sorted without regard to case) and of the values (in creation order).
int32_t ListRegSubKeys(const RegKey& key, std::vector<std::string>& names);
int32_t ListRegValues(const RegKey& key, std::vector<std::string>& names);

// The folder of the store files: $XDG_CONFIG_HOME/Tarvolt, else $HOME/.config/Tarvolt.
std::string RegistryFolder();

}  // namespace platform
