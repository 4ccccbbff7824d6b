/*
 * Emulates a registry-style store of per-user keys on plain text files. Each program under the
 * fixed Software and maker keys has one file in RegistryFolder, made of bracketed key headers and
 * name=value lines. Key paths are split into names, and Locate sorts them into the fixed top, a
 * program's store, or outside. Reads parse the whole file. Writes go through ChangeStore, which
 * parses the file inside the shared-file edit, applies the change, copies a damaged original aside
 * and writes out the reformatted text. An open RegKey holds only its canonical path and access
 * mask, so every call reads the file again, and a key deleted in the meantime reports
 * kRegKeyDeleted.
 */
#include "platform/registry_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/shared_file.h"

namespace platform {

// Builds open keys by setting RegKey's members directly; every open key returned in this file is
// made here.
struct RegKeyAccess {
  static RegKey Make(std::string path, uint32_t access) {
    RegKey key;
    key.open_ = true;
    key.path_ = std::move(path);
    key.access_ = access;
    return key;
  }
};

namespace {

constexpr std::string_view kSoftware = "Software";
constexpr std::string_view kMaker = "Tarvolt";
constexpr std::string_view kExtension = ".registry";
// ValidKeyName rejects key names longer than this, as well as names holding control characters.
constexpr size_t kMaxKeyName = 255;

// ---- key paths ----------------------------------------------------------------------------------

using Names = std::vector<std::string>;

// Joins the names from index `from` onward with single backslashes: {"a","b"} gives a\b, and an
// empty list gives an empty path.
std::string Join(const Names& names, size_t from = 0) {
  std::string path;
  for (size_t i = from; i < names.size(); ++i) {
    if (i > from) path.push_back('\\');
    path += names[i];
  }
  return path;
}

bool ValidKeyName(std::string_view name) {
  if (name.empty() || name.size() > kMaxKeyName) return false;
  // Bytes below 0x20 are rejected. The unsigned cast keeps bytes of 0x80 and up, which are
  // negative as char, from counting as control bytes.
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Splits "a\\b\\c" into names; empty names (doubled or outer backslashes) are skipped.
bool SplitPath(std::string_view path, Names& names) {
  while (!path.empty()) {
    const size_t sep = path.find('\\');
    const std::string_view name = path.substr(0, sep);
    if (!name.empty()) {
      if (!ValidKeyName(name)) return false;
      names.emplace_back(name);
    }
    if (sep == std::string_view::npos) break;
    path.remove_prefix(sep + 1);
  }
  return true;
}

// Where a key lives: the fixed top ("", "Software", "Software\\Tarvolt"), a program's store, or nowhere.
struct KeyLocation {
  enum Kind { kFixed, kProgram, kOutside } kind = kOutside;
  std::string program;  // kProgram: the program's name as asked for
  Names below;          // kProgram: the names below the program key
  Names fixed;          // kFixed: the canonical names
};

// Matching ignores case. No names, Software alone, or Software with the maker key form the fixed
// top, spelled canonically. Any other first or second name is outside. A third name picks the
// program store, and the names after it are its key path; e.g. software\<maker>\App\x\y gives
// program App with below [x, y].
KeyLocation Locate(const Names& names) {
  KeyLocation where;
  if (!names.empty() && !EqualsNoCase(names[0], kSoftware)) return where;
  if (names.size() >= 2 && !EqualsNoCase(names[1], kMaker)) return where;
  if (names.size() <= 2) {
    where.kind = KeyLocation::kFixed;
    if (!names.empty()) where.fixed.emplace_back(kSoftware);
    if (names.size() == 2) where.fixed.emplace_back(kMaker);
    return where;
  }
  // The program's name becomes a file name.
  const std::string& program = names[2];
  // '.', '..' and names containing '/' cannot name a store file, so they count as outside.
  if (program == "." || program == ".." || program.find('/') != std::string::npos) return where;
  where.kind = KeyLocation::kProgram;
  where.program = program;
  where.below.assign(names.begin() + 3, names.end());
  return where;
}

// ---- the store file -----------------------------------------------------------------------------

bool SameName(const std::string& a, const std::string& b) { return EqualsNoCase(a, b); }

// True when `path` starts with the names of `prefix`.
bool HasPrefix(const Names& path, const Names& prefix) {
  // Names compare ignoring case, so Find and Children match keys whatever their stored spelling.
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin(), SameName);
}

struct StoredValue {
  std::string name;
  uint32_t type = kRegNone;
  std::string data;
};

struct StoredKey {
  Names path;  // below the program key; empty for the program key itself
  std::vector<StoredValue> values;
};

struct Store {
  std::vector<StoredKey> keys;
  bool damaged = false;  // some line did not parse

  // A linear search; a prefix match of equal length is equality ignoring case.
  StoredKey* Find(const Names& path) {
    for (StoredKey& key : keys)
      if (key.path.size() == path.size() && HasPrefix(key.path, path)) return &key;
    return nullptr;
  }
  StoredKey& Ensure(const Names& path) {
    // Each ancestor is created first, so Ensure([a, b]) also makes [] and [a]; keys added through
    // Ensure always have their parents in the store.
    for (size_t n = 0; n < path.size(); ++n) Ensure(Names(path.begin(), path.begin() + n));
    if (StoredKey* key = Find(path)) return *key;
    // A new key keeps the caller's spelling, while an existing key keeps its first spelling.
    // Adding a key may reallocate `keys`, so pointers from earlier Find or Ensure calls do not
    // survive it.
    return keys.emplace_back(StoredKey{path, {}});
  }
  std::vector<const StoredKey*> Children(const Names& path) const {
    std::vector<const StoredKey*> children;
    for (const StoredKey& key : keys)
      if (key.path.size() == path.size() + 1 && HasPrefix(key.path, path)) children.push_back(&key);
    return children;
  }
};

StoredValue* FindValue(StoredKey& key, std::string_view name) {
  for (StoredValue& v : key.values)
    if (EqualsNoCase(v.name, name)) return &v;
  return nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wraps the text in double quotes. Backslash, quote, \n, \r and \t get two-character escapes.
// Other bytes below 0x20 and 0x7f become \x with two lowercase hex digits, so byte 1 gives \x01.
// Bytes 0x80 and up pass through unchanged.
std::string Quote(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          out += "\\x";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

// Reads a quoted text at the start of `s`, moving past it.
bool Unquote(std::string_view& s, std::string& text) {
  // Stops at the first unescaped quote and leaves `s` just past it. An unknown escape, a short \x
  // or a missing closing quote fails, and `text` may then hold partial output.
  if (s.empty() || s.front() != '"') return false;
  text.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c != '\\') {
      text.push_back(c);
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': text.push_back('\\'); break;
      case '"': text.push_back('"'); break;
      case 'n': text.push_back('\n'); break;
      case 'r': text.push_back('\r'); break;
      case 't': text.push_back('\t'); break;
      case 'x': {
        // Both hex digits must lie inside `s`.
        if (i + 2 >= s.size()) return false;
        const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        text.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// Reads two-digit hex bytes separated by commas, with spaces allowed around them: "0a, ff" gives
// the bytes 0x0a and 0xff.
bool ParseHexBytes(std::string_view s, std::string& data) {
  data.clear();
  while (!s.empty()) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    // Leftover text shorter than one byte is accepted only when nothing was read, which is how an
    // empty or all-space list passes.
    if (s.size() < 2) return s.empty() && data.empty();
    const int hi = HexDigit(s[0]), lo = HexDigit(s[1]);
    if (hi < 0 || lo < 0) return false;
    data.push_back(static_cast<char>(hi * 16 + lo));
    s.remove_prefix(2);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (s.empty()) return true;
    if (s.front() != ',') return false;
    s.remove_prefix(1);
  }
  return true;
}

// Lowercase hex bytes joined by commas without spaces, the form ParseHexBytes reads back: 0x0a and
// 0xff give "0a,ff".
std::string HexBytes(std::string_view data) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out.push_back(',');
    const auto u = static_cast<unsigned char>(data[i]);
    out.push_back(kHex[u >> 4]);
    out.push_back(kHex[u & 15]);
  }
  return out;
}

bool ParseValueLine(std::string_view line, StoredValue& value) {
  // Needs a non-empty line, which ParseStore guarantees by skipping empty ones. A value line is @
  // or a quoted name, then =, then one of four data forms.
  if (line.front() == '@') {
    value.name.clear();
    line.remove_prefix(1);
  } else if (!Unquote(line, value.name)) {
    return false;
  }
  if (line.empty() || line.front() != '=') return false;
  line.remove_prefix(1);
  if (line.substr(0, 6) == "dword:") {
    line.remove_prefix(6);
    // One to eight hex digits: dword:0000012c is 300, stored little-endian as the bytes 2c 01 00
    // 00.
    if (line.empty() || line.size() > 8) return false;
    uint32_t number = 0;
    for (char c : line) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      number = number * 16 + static_cast<uint32_t>(d);
    }
    value.type = kRegDword;
    value.data.assign(4, '\0');
    for (int i = 0; i < 4; ++i) value.data[static_cast<size_t>(i)] = static_cast<char>((number >> (8 * i)) & 0xff);
    return true;
  }
  if (!line.empty() && line.front() == '"') {
    // Nothing may follow the closing quote. The stored data gains a terminating zero byte, so "ab"
    // becomes 3 bytes.
    if (!Unquote(line, value.data) || !line.empty()) return false;
    value.type = kRegSz;
    value.data.push_back('\0');
    return true;
  }
  if (line.substr(0, 4) == "hex:") {
    value.type = kRegBinary;
    return ParseHexBytes(line.substr(4), value.data);
  }
  if (line.substr(0, 4) == "hex(") {
    const size_t close = line.find("):");
    // The type digits sit between hex( and ): there must be one to eight of them, which is why
    // close may be at most 12. hex(7):00 gives type 7 with one zero byte.
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    uint32_t type = 0;
    for (char c : line.substr(4, close - 4)) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      type = type * 16 + static_cast<uint32_t>(d);
    }
    value.type = type;
    return ParseHexBytes(line.substr(close + 2), value.data);
  }
  return false;
}

// Parses the file of `program`. Lines that do not parse mark the store damaged; the rest is kept.
Store ParseStore(std::string_view text, std::string_view program) {
  Store store;
  // The program key always exists, even for an empty file or when every header is damaged.
  store.Ensure({});
  StoredKey* current = nullptr;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // The last line may lack a newline; a trailing \r is dropped so that CRLF files parse too.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty lines and lines starting with ; are comments.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      Names names;
      // Every header clears `current`, so value lines under a bad header mark damage instead of
      // landing in the key before it.
      current = nullptr;
      if (line.back() != ']' || !SplitPath(line.substr(1, line.size() - 2), names)) {
        store.damaged = true;
        continue;
      }
      const KeyLocation where = Locate(names);
      // A header must name this same program, ignoring case; sections for any other key are
      // dropped as damage.
      if (where.kind != KeyLocation::kProgram || !EqualsNoCase(where.program, program)) {
        store.damaged = true;
        continue;
      }
      // `current` is taken from Ensure's result each time, because Ensure may reallocate `keys`;
      // adding values never moves keys.
      current = &store.Ensure(where.below);
      continue;
    }
    StoredValue value;
    // A value line before any header, a line that does not parse, or a repeated name is dropped
    // and marks damage; the first value of a name wins.
    if (!current || !ParseValueLine(line, value) || FindValue(*current, value.name)) {
      store.damaged = true;
      continue;
    }
    current->values.push_back(std::move(value));
  }
  return store;
}

// Sorts the keys in place, ignoring case, so the program key comes first and every parent comes
// before its children. Values keep their stored order, and headers use the given program spelling.
std::string FormatStore(Store& store, std::string_view program) {
  std::sort(store.keys.begin(), store.keys.end(), [](const StoredKey& a, const StoredKey& b) {
    return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end(),
                                        [](const std::string& x, const std::string& y) {
                                          return CompareNoCase(x, y) < 0;
                                        });
  });
  std::string out = "; Per-user settings of " + std::string(program) +
                    ". Changed by the program while it runs; edit by hand only when no instance is running.\n";
  for (const StoredKey& key : store.keys) {
    out += "\n[" + std::string(kSoftware) + "\\" + std::string(kMaker) + "\\" + std::string(program);
    if (!key.path.empty()) out += "\\" + Join(key.path);
    out += "]\n";
    for (const StoredValue& v : key.values) {
      out += v.name.empty() ? std::string("@") : Quote(v.name);
      out += '=';
      const std::string_view data = v.data;
      // A 4-byte dword is written back in the dword: form; 300 prints as dword:0000012c.
      if (v.type == kRegDword && data.size() == 4) {
        uint32_t number = 0;
        for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", number);
        out += text;
      } else if (v.type == kRegSz && !data.empty() && data.find('\0') == data.size() - 1) {
        out += Quote(data.substr(0, data.size() - 1));
      } else if (v.type == kRegBinary) {
        out += "hex:" + HexBytes(data);
      } else {
        char text[24];
        std::snprintf(text, sizeof text, "hex(%x):", v.type);
        out += text + HexBytes(data);
      }
      out += '\n';
    }
  }
  return out;
}

// ---- files ----------------------------------------------------------------------------------------

int32_t ResultFromErrno(int error) {
  // EACCES, EPERM and EROFS map to access denied; every other errno is an I/O failure.
  if (error == 0) return kRegSuccess;
  if (error == EACCES || error == EPERM || error == EROFS) return kRegAccessDenied;
  return kRegIoFailed;
}


std::string StorePath(const std::string& program) {
  // When FindExistingNoCase reports a file, its path is used instead of the built one.
  const std::string path = RegistryFolder() + "/" + program + std::string(kExtension);
  if (const std::optional<std::string> existing = FindExistingNoCase(path)) return *existing;
  return path;
}

// The program's name as its file spells it.
std::string ProgramOf(const std::string& storePath) {
  // Strips the extension, so the file's spelling, not the caller's, names the program in headers
  // and key paths. Callers pass names that end with the extension.
  const std::string name = NameOf(storePath);
  return name.substr(0, name.size() - kExtension.size());
}

// Keeps a damaged file before it is rewritten: "<file>.corrupt", or ".corrupt.<n>" when taken.
int KeepCopyAside(const std::string& path, const std::string& contents) {
  // Tries .corrupt, then .corrupt.1 up to .corrupt.999; O_EXCL never overwrites an earlier copy.
  // Returns an errno, or 0 on success.
  for (int n = 0; n < 1000; ++n) {
    const std::string copy = path + ".corrupt" + (n ? "." + std::to_string(n) : std::string());
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    const int closed = ::close(fd);
    // A short write or a failed close removes the partial copy and reports EIO, and ChangeStore
    // then leaves the file unwritten.
    if (written != static_cast<ssize_t>(contents.size()) || closed != 0) {
      ::unlink(copy.c_str());
      return EIO;
    }
    std::fprintf(stderr, "The settings file %s could not be read completely; it was kept as %s.\n", path.c_str(),
                 copy.c_str());
    return 0;
  }
  // With all 1000 names taken, EEXIST is reported, which ResultFromErrno maps to an I/O failure.
  return EEXIST;
}

enum class StoreChange { kKeep, kWrite, kDeleteFile };

// Runs `change` on the program's store under the folder lock and writes the result. `change` returns
// its own result; a failure to write replaces it.
template <typename Change>
int32_t ChangeStore(const std::string& program, bool createFolder, Change change) {
  // Only CreateRegKey passes true, creating the folder with mode 0700; the other operations work
  // on an existing file.
  if (createFolder)
    if (const int error = MakeFolder(RegistryFolder(), 0700)) return ResultFromErrno(error);
  const std::string path = StorePath(program);
  const std::string spelling = ProgramOf(path);
  int32_t result = kRegSuccess;
  // EditSharedFile passes the current text and whether the file exists, and the lambda's return
  // value picks keep, delete or replace. `result` is captured by reference to carry the change's
  // own status out.
  const int error = EditSharedFile(path, [&](const std::string& current, bool exists, std::string& replacement) {
    Store store = exists ? ParseStore(current, spelling) : Store{};
    StoreChange what = StoreChange::kKeep;
    result = change(store, exists, what);
    // A failed change, or a change that asks for nothing, writes nothing, so the file stays as it
    // was.
    if (result != kRegSuccess || what == StoreChange::kKeep) return SharedFileEdit::kKeep;
    // Lines dropped as damage would vanish on rewrite, so the original text is copied aside first;
    // if the copy fails, nothing is written.
    if (store.damaged && exists) {
      if (const int copyError = KeepCopyAside(path, current)) {
        result = ResultFromErrno(copyError);
        return SharedFileEdit::kKeep;
      }
    }
    if (what == StoreChange::kDeleteFile) return SharedFileEdit::kDelete;
    replacement = FormatStore(store, spelling);
    return SharedFileEdit::kReplace;
  });
  // Without folder creation, an ENOENT from the edit means the program's store does not exist.
  if (error == ENOENT && !createFolder) return kRegNotFound;
  // An error from the edit outranks the change's own result.
  return error ? ResultFromErrno(error) : result;
}

// Reads the program's store; nullopt when the file does not exist.
std::optional<Store> ReadStore(const std::string& program, int32_t& result) {
  const std::string path = StorePath(program);
  std::string text;
  const int error = ReadSharedFile(path, text);
  if (error == ENOENT) {
    result = kRegNotFound;
    return std::nullopt;
  }
  if (error) {
    result = ResultFromErrno(error);
    return std::nullopt;
  }
  result = kRegSuccess;
  // Damage is not reported on reads; the part that parsed is returned.
  return ParseStore(text, ProgramOf(path));
}

// ---- the operations' common steps -------------------------------------------------------------

// Reads the store of an open key and finds the key in it.
int32_t LoadKey(const KeyLocation& where, Store& store, StoredKey*& key) {
  int32_t result = kRegSuccess;
  std::optional<Store> read = ReadStore(where.program, result);
  // For an open key, a missing file means the key was deleted after it was opened, hence
  // kRegKeyDeleted rather than not found.
  if (!read) return result == kRegNotFound ? kRegKeyDeleted : result;
  store = std::move(*read);
  key = store.Find(where.below);
  return key ? kRegSuccess : kRegKeyDeleted;
}

bool Resolve(const RegKey& parent, std::string_view subKey, Names& names) {
  if (!parent.IsOpen()) return false;
  // The parent's path and the subkey are split into one list; an empty subkey resolves to the
  // parent itself.
  return SplitPath(parent.Path(), names) && SplitPath(subKey, names);
}

// The open key's location; keys opened from these functions always resolve.
KeyLocation LocateKey(const RegKey& key) {
  Names names;
  SplitPath(key.Path(), names);
  return Locate(names);
}

std::string ProgramPath(const std::string& program, const Names& below) {
  // Builds the canonical path Software\<maker>\<program> followed by the names below it, the form
  // an open key carries.
  Names names{std::string(kSoftware), std::string(kMaker), program};
  names.insert(names.end(), below.begin(), below.end());
  return Join(names);
}

}  // namespace

// The root key has an empty path, so Locate sees no names and treats it as the fixed top.
RegKey RegKey::CurrentUser() { return RegKeyAccess::Make("", 0xF003F); }

std::string RegistryFolder() {
  // XDG_CONFIG_HOME is used only when it is absolute. Otherwise HOME, then the password database's
  // home, then /tmp is used, each followed by .config; e.g. HOME=/home/u gives /home/u/.config
  // plus the maker folder.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return JoinPath(config, kMaker);
  const char* home = std::getenv("HOME");
  std::string base = home && home[0] == '/' ? home : "";
  if (base.empty()) {
    passwd entry{}, *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
      base = found->pw_dir;
  }
  return JoinPath(JoinPath(base.empty() ? "/tmp" : base, ".config"), kMaker);
}

int32_t OpenRegKey(const RegKey& parent, std::string_view subKey, uint32_t access, RegKey& key) {
  // The output key is closed first, so every failure leaves it closed.
  key.Close();
  Names names;
  if (!Resolve(parent, subKey, names)) return kRegInvalidParameter;
  const KeyLocation where = Locate(names);
  // Keys outside the emulated tree never exist.
  if (where.kind == KeyLocation::kOutside) return kRegNotFound;
  if (where.kind == KeyLocation::kFixed) {
    // Fixed keys open without touching the disk.
    key = RegKeyAccess::Make(Join(where.fixed), access);
    return kRegSuccess;
  }
  int32_t result = kRegSuccess;
  std::optional<Store> store = ReadStore(where.program, result);
  if (!store) return result;
  // Opening writes nothing, and a missing file gives kRegNotFound from ReadStore.
  const StoredKey* found = store->Find(where.below);
  if (!found) return kRegNotFound;
  // The key's path takes the file's spelling of the program and the stored spelling of the key, so
  // asking for ...\APP\X opens ...\App\x when the store spells it that way.
  key = RegKeyAccess::Make(ProgramPath(ProgramOf(StorePath(where.program)), found->path), access);
  return kRegSuccess;
}

int32_t CreateRegKey(const RegKey& parent, std::string_view subKey, uint32_t access, RegKey& key, bool* created) {
  key.Close();
  if (created) *created = false;
  Names names;
  if (!Resolve(parent, subKey, names)) return kRegInvalidParameter;
  // Creating below a parent needs the create-subkey right; an empty subkey only reopens the
  // parent.
  if (!(parent.Access() & kKeyCreateSubKey) && !subKey.empty()) return kRegAccessDenied;
  const KeyLocation where = Locate(names);
  // Nothing can be created outside the emulated tree.
  if (where.kind == KeyLocation::kOutside) return kRegAccessDenied;
  if (where.kind == KeyLocation::kFixed) {
    key = RegKeyAccess::Make(Join(where.fixed), access);
    return kRegSuccess;
  }
  Names stored;
  const int32_t result = ChangeStore(where.program, true, [&](Store& store, bool exists, StoreChange& what) {
    // An existing key in an existing file is reused without a write, and `created` stays false.
    if (const StoredKey* found = store.Find(where.below); found && exists) {
      stored = found->path;
      return kRegSuccess;
    }
    // Otherwise the key and any missing ancestors are added and the file is written; for a new
    // file, Ensure also adds the program key.
    stored = store.Ensure(where.below).path;
    what = StoreChange::kWrite;
    if (created) *created = true;
    return kRegSuccess;
  });
  if (result != kRegSuccess) return result;
  key = RegKeyAccess::Make(ProgramPath(ProgramOf(StorePath(where.program)), stored), access);
  return kRegSuccess;
}

int32_t SetRegValue(const RegKey& key, std::string_view name, uint32_t type, const void* data, uint32_t size) {
  // A null buffer is allowed only for zero bytes.
  if (!key.IsOpen() || (size && !data)) return kRegInvalidParameter;
  if (!(key.Access() & kKeySetValue)) return kRegAccessDenied;
  const KeyLocation where = LocateKey(key);
  // Values live only in program stores; fixed keys refuse them.
  if (where.kind != KeyLocation::kProgram) return kRegAccessDenied;
  const std::string bytes(static_cast<const char*>(data), size);
  return ChangeStore(where.program, false, [&](Store& store, bool, StoreChange& what) {
    StoredKey* stored = store.Find(where.below);
    if (!stored) return kRegKeyDeleted;
    StoredValue* value = FindValue(*stored, name);
    if (!value) value = &stored->values.emplace_back(StoredValue{std::string(name), kRegNone, {}});
    // The file is written only on a real change. A new value of type kRegNone with no bytes equals
    // its placeholder, so it is not written.
    if (value->type != type || value->data != bytes) {
      value->type = type;
      value->data = bytes;
      what = StoreChange::kWrite;
    }
    return kRegSuccess;
  });
}

int32_t QueryRegValue(const RegKey& key, std::string_view name, uint32_t* type, void* data, uint32_t* size) {
  // A size-only query passes null data with a size pointer; data without a size pointer is
  // invalid.
  if (!key.IsOpen() || (data && !size)) return kRegInvalidParameter;
  if (!(key.Access() & kKeyQueryValue)) return kRegAccessDenied;
  const KeyLocation where = LocateKey(key);
  // Fixed keys hold no values.
  if (where.kind != KeyLocation::kProgram) return kRegNotFound;
  Store store;
  StoredKey* stored = nullptr;
  if (const int32_t result = LoadKey(where, store, stored)) return result;
  const StoredValue* value = FindValue(*stored, name);
  if (!value) return kRegNotFound;
  if (type) *type = value->type;
  const auto needed = static_cast<uint32_t>(value->data.size());
  if (data) {
    // If the buffer is too small, the needed size is reported with kRegMoreData and nothing is
    // copied: a 3-byte "ab" string asked into 2 bytes reports 3.
    if (*size < needed) {
      *size = needed;
      return kRegMoreData;
    }
    std::memcpy(data, value->data.data(), needed);
  }
  if (size) *size = needed;
  return kRegSuccess;
}

int32_t DeleteRegValue(const RegKey& key, std::string_view name) {
  if (!key.IsOpen()) return kRegInvalidParameter;
  if (!(key.Access() & kKeySetValue)) return kRegAccessDenied;
  const KeyLocation where = LocateKey(key);
  if (where.kind != KeyLocation::kProgram) return kRegNotFound;
  return ChangeStore(where.program, false, [&](Store& store, bool, StoreChange& what) {
    StoredKey* stored = store.Find(where.below);
    if (!stored) return kRegKeyDeleted;
    const auto it = std::find_if(stored->values.begin(), stored->values.end(),
                                 [&](const StoredValue& v) { return EqualsNoCase(v.name, name); });
    // Deleting a missing value reports not found and writes nothing.
    if (it == stored->values.end()) return kRegNotFound;
    stored->values.erase(it);
    what = StoreChange::kWrite;
    return kRegSuccess;
  });
}

int32_t DeleteRegKey(const RegKey& parent, std::string_view subKey) {
  Names names;
  // An empty subkey would delete the parent itself, which is refused.
  if (!Resolve(parent, subKey, names) || subKey.empty()) return kRegInvalidParameter;
  const KeyLocation where = Locate(names);
  if (where.kind == KeyLocation::kOutside) return kRegNotFound;
  if (where.kind == KeyLocation::kFixed) return kRegAccessDenied;
  return ChangeStore(where.program, false, [&](Store& store, bool exists, StoreChange& what) {
    const StoredKey* stored = exists ? store.Find(where.below) : nullptr;
    if (!stored) return kRegNotFound;
    // Only childless keys can be deleted.
    if (!store.Children(where.below).empty()) return kRegAccessDenied;
    // Deleting the program key removes the whole file instead of leaving an empty store.
    if (where.below.empty()) {
      what = StoreChange::kDeleteFile;
    } else {
      // Turns the const pointer into an index into `keys` in order to erase that key.
      store.keys.erase(store.keys.begin() + (stored - store.keys.data()));
      what = StoreChange::kWrite;
    }
    return kRegSuccess;
  });
}

int32_t ListRegSubKeys(const RegKey& key, std::vector<std::string>& names) {
  names.clear();
  if (!key.IsOpen()) return kRegInvalidParameter;
  if (!(key.Access() & kKeyEnumerateSubKeys)) return kRegAccessDenied;
  const KeyLocation where = LocateKey(key);
  if (where.kind == KeyLocation::kFixed) {
    // The root lists the Software key and Software lists the maker key. The maker key lists one
    // program per store file, skipping folders and names starting with a dot.
    if (where.fixed.size() < 2) {
      names.emplace_back(where.fixed.empty() ? kSoftware : kMaker);
    } else {
      // Also skips a file that is only the extension, with no program name before it.
      for (const FoundFile& f : FindFiles(RegistryFolder(), "*" + std::string(kExtension)))
        if (!f.isFolder && f.name.size() > kExtension.size() && f.name.front() != '.')
          names.push_back(ProgramOf(f.name));
    }
  } else {
    Store store;
    StoredKey* stored = nullptr;
    if (const int32_t result = LoadKey(where, store, stored)) return result;
    // Names come in their stored spelling; the list is sorted ignoring case below.
    for (const StoredKey* child : store.Children(where.below)) names.push_back(child->path.back());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return CompareNoCase(a, b) < 0;
  });
  return kRegSuccess;
}

int32_t ListRegValues(const RegKey& key, std::vector<std::string>& names) {
  names.clear();
  if (!key.IsOpen()) return kRegInvalidParameter;
  if (!(key.Access() & kKeyQueryValue)) return kRegAccessDenied;
  const KeyLocation where = LocateKey(key);
  // Fixed keys hold no values, so they list none and no error is returned.
  if (where.kind != KeyLocation::kProgram) return kRegSuccess;
  Store store;
  StoredKey* stored = nullptr;
  if (const int32_t result = LoadKey(where, store, stored)) return result;
  // Values are listed in file order, with the default value as an empty name.
  for (const StoredValue& v : stored->values) names.push_back(v.name);
  return kRegSuccess;
}

}  // namespace platform
