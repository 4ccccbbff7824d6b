// Path helpers. Internally paths use '/', but every parser accepts '\' too: dataset logs written on
// Windows carry backslashes. Lookups of companion files ignore case, exact match first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline bool IsPathSeparator(char c) noexcept { return c == '/' || c == '\\'; }

// Index of the last '/' or '\', or npos.
size_t LastSeparator(std::string_view path) noexcept;
// Replaces every '\' by '/'.
std::string ToInternalPath(std::string_view path);
// The folder part including its final separator ("" when there is none).
std::string FolderOf(std::string_view path);
// The part after the last separator.
std::string NameOf(std::string_view path);
// The text after the last '.' of the whole path, even when that '.' lies in a folder name; empty when
// there is none. (The dataset file-name convention defines the extension this way.)
std::string ExtensionOf(std::string_view path);
// Joins a folder and a name with exactly one '/' between them.
std::string JoinPath(std::string_view folder, std::string_view name);

// ASCII case-insensitive comparisons (file systems copied from Windows differ only in ASCII case).
bool EqualsNoCase(std::string_view a, std::string_view b) noexcept;
int CompareNoCase(std::string_view a, std::string_view b) noexcept;

// '?' matches one character, '*' any run; letters compare without case.
bool WildcardMatch(std::string_view pattern, std::string_view name) noexcept;

struct FoundFile {
  std::string name;     // the name as stored in the folder
  bool isFolder = false;
  int64_t size = -1;  // -1 unless sizes were asked for
};

// Lists the entries of `folder` whose names match `pattern` (never "." or ".."), sorted by name.
// Sizes cost one stat per match and are filled only with `withSizes`.
std::vector<FoundFile> FindFiles(std::string_view folder, std::string_view pattern, bool withSizes = false);
// A literal pattern would otherwise pick the overload below (a pointer converts to bool).
inline std::vector<FoundFile> FindFiles(std::string_view folder, const char* pattern, bool withSizes = false) {
  return FindFiles(folder, std::string_view(pattern), withSizes);
}
// Splits `path` into folder and pattern and lists the matches (the pattern may contain '?' and '*').
std::vector<FoundFile> FindFiles(std::string_view pathPattern, bool withSizes = false);

bool PathExists(const std::string& path) noexcept;
bool IsFile(const std::string& path) noexcept;
bool IsFolder(const std::string& path) noexcept;

// Whether this process may change or replace the existing file `path`: 0, or the errno that refuses it
// (EACCES, ENOENT...). A file without any write permission bit is read-only for everybody, root included,
// as a file with the read-only attribute is for the Windows tool chain; otherwise the system's access
// check for the effective user decides.
int WriteAccessError(const std::string& path) noexcept;

// The path of an existing file: `path` itself when it exists, else the one entry of its folder whose
// name equals the last component without regard to case (the first in name order when several do).
std::optional<std::string> FindExistingNoCase(std::string_view path);

// The canonical absolute path (symbolic links resolved) of an existing file or folder, or of a file
// that does not exist yet in an existing folder; empty when it cannot be resolved.
std::string CanonicalPath(std::string_view path);

// The folder for temporary files: $TMPDIR when set and a folder, else /tmp.
std::string DefaultTempFolder();

// Deletes a file; returns the cause (0 on success).
int RemoveFile(const std::string& path) noexcept;
// Deletes the folder `path` only when it is empty (never anything in it); returns the cause.
int RemoveEmptyFolder(const std::string& path) noexcept;
// Renames a file (replacing the target); returns the cause.
int RenameFile(const std::string& from, const std::string& to) noexcept;

// The permission bits of a file this process creates: 0666 less its umask (read without changing it).
unsigned NewFileMode() noexcept;

// Copies `bytes` bytes of the file open on `in` from `offset` on (bytes < 0: up to its end) to the current
// position of `out`: in the kernel where the file systems allow it, else through a buffer. Returns 0, the
// errno, or ENODATA when `in` ends before `bytes` were copied.
int CopyFileBytes(int in, int64_t offset, int64_t bytes, int out);

// Copies the file `from` to `to` (a symbolic link `to` is followed and stays). The copy is written to a
// temporary file in the folder of `to` and renamed into place, so `to` is at every moment the old file or
// the whole new one; a replaced file keeps its owner (where allowed) and permission bits, a new one gets
// what the kernel gives a new file (NewFileMode() without a default ACL). Refused: a `to` that is `from`
// (by device and inode: the same path spelt otherwise, a symbolic or a hard link),
// EINVAL; an existing `to` without `overwrite`, EEXIST; a `to` that is read-only (WriteAccessError) or a
// folder. A `to` that is not a regular file (a named pipe, a device) is written as it stands, never
// replaced: a pipe that no program reads fails at once with ENXIO. Returns 0 or the errno; on failure `to`
// is as it was and no temporary file is left.
int CopyFile(const std::string& from, const std::string& to, bool overwrite);

// Makes the folder `path` and its missing parents, each with `mode` (less the umask). Returns 0 when
// `path` is a folder afterwards, else the errno (ENOTDIR when a part of it is a file, the system's reason
// when its name leads to no file: ELOOP for a symbolic link loop).
int MakeFolder(const std::string& path, unsigned mode);

}  // namespace platform
