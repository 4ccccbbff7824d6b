/*
 * Path and file-system helpers over POSIX calls. String functions split and join paths on either
 * separator, and ASCII case folding backs the comparisons and the wildcard matcher. FindFiles and
 * FindExistingNoCase read a folder with readdir and filter its names through these. The rest wrap
 * stat, faccessat, realpath, unlink, rmdir and rename.
 */
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"

namespace platform {

namespace {

// Only A to Z are folded, so bytes of UTF-8 names compare unchanged.
char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

size_t LastSeparator(std::string_view path) noexcept { return path.find_last_of("/\\"); }

std::string ToInternalPath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string FolderOf(std::string_view path) {
  const size_t sep = LastSeparator(path);
  return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

std::string NameOf(std::string_view path) {
  const size_t sep = LastSeparator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string ExtensionOf(std::string_view path) {
  // rfind over the whole path: dir.v2/file gives v2/file, and a path ending in '.' gives empty.
  const size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  while (!name.empty() && IsPathSeparator(name.front())) name.remove_prefix(1);
  // A folder already ending in a separator gets none added, and the name's leading separators were
  // stripped above, so JoinPath("a/", "/b") gives a/b.
  if (!IsPathSeparator(out.back())) out.push_back('/');
  out.append(name);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

int CompareNoCase(std::string_view a, std::string_view b) noexcept {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
    // Bytes compare as unsigned, so non-ASCII bytes sort after every ASCII one.
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // When the shared characters are equal, the shorter string sorts first: abc before ABCD.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool WildcardMatch(std::string_view pattern, std::string_view name) noexcept {
  // Iterative matcher with one backtrack point for the last '*': linear in practice, never exponential.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    // '*' first: a name may hold a literal '*' on Linux, which must not use up the pattern's wildcard.
    if (p < pattern.size() && pattern[p] == '*') {
      // Remember where the star was and the name position it starts from, with an empty run.
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch after a star, the star absorbs one more character and matching retries: for
      // *.log against a.b.log the star covers a, then a., then a.b before .log matches the rest.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<FoundFile> FindFiles(std::string_view folder, std::string_view pattern, bool withSizes) {
  std::vector<FoundFile> found;
  const std::string dirPath = folder.empty() ? std::string(".") : ToInternalPath(folder);
  DIR* dir = ::opendir(dirPath.c_str());
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!WildcardMatch(pattern, name)) continue;
    FoundFile f;
    f.name = std::string(name);
    // DT_UNKNOWN and symbolic links need a stat, which follows the link, so a link to a folder
    // counts as a folder.
    const bool knownType = entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK;
    f.isFolder = entry->d_type == DT_DIR;
    if (withSizes || !knownType) {
      struct stat st;
      const std::string full = JoinPath(dirPath, name);
      // When stat fails, the d_type guess stays and size stays -1.
      if (::stat(full.c_str(), &st) == 0) {
        f.isFolder = S_ISDIR(st.st_mode);
        if (withSizes) f.size = st.st_size;
      }
    }
    found.push_back(std::move(f));
  }
  ::closedir(dir);
  // std::string's < orders bytes, so case matters: Z sorts before a.
  std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
  return found;
}

std::vector<FoundFile> FindFiles(std::string_view pathPattern, bool withSizes) {
  const size_t sep = LastSeparator(pathPattern);
  // With no separator, the whole argument is the pattern, in the current directory.
  if (sep == std::string_view::npos) return FindFiles(std::string_view(), pathPattern, withSizes);
  return FindFiles(pathPattern.substr(0, sep + 1), pathPattern.substr(sep + 1), withSizes);
}

bool PathExists(const std::string& path) noexcept {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsFile(const std::string& path) noexcept {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) noexcept {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int WriteAccessError(const std::string& path) noexcept {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  if ((st.st_mode & 0222) == 0) return EACCES;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

std::optional<std::string> FindExistingNoCase(std::string_view path) {
  std::string internal = ToInternalPath(path);
  if (internal.empty()) return std::nullopt;
  // An exact match wins before any folder scan.
  if (PathExists(internal)) return internal;
  const size_t sep = internal.rfind('/');
  const std::string folder = sep == std::string::npos ? std::string() : internal.substr(0, sep + 1);
  const std::string name = sep == std::string::npos ? internal : internal.substr(sep + 1);
  if (name.empty()) return std::nullopt;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    // Among several case variants the byte-wise smallest wins, for instance DATA.log before
    // data.log.
    if (EqualsNoCase(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  }
  ::closedir(dir);
  if (!best) return std::nullopt;
  // The folder keeps the caller's spelling; only the last component is matched without case.
  return folder + *best;
}

std::string CanonicalPath(std::string_view path) {
  const std::string internal = ToInternalPath(path);
  if (internal.empty()) return {};
  char resolved[PATH_MAX];
  // A name that does not exist (not even as a dangling link) is its folder's path and the name: no need
  // to resolve every component of the path twice.
  struct stat st;
  // A dangling link, or an lstat error other than ENOENT, still goes to realpath; if realpath then
  // fails, the split below is tried.
  if ((::lstat(internal.c_str(), &st) == 0 || errno != ENOENT) && ::realpath(internal.c_str(), resolved))
    return resolved;
  // Not there yet: resolve the folder and append the name.
  const size_t sep = internal.rfind('/');
  // /x splits into folder / and name x; x alone splits into . and x.
  const std::string folder = sep == std::string::npos ? "." : (sep == 0 ? "/" : internal.substr(0, sep));
  const std::string name = sep == std::string::npos ? internal : internal.substr(sep + 1);
  if (name.empty() || name == "." || name == "..") return {};
  if (!::realpath(folder.c_str(), resolved)) return {};
  // JoinPath adds no second '/' when the folder resolved to /.
  return JoinPath(resolved, name);
}

std::string DefaultTempFolder() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR, or one that is not a folder, falls back to /tmp.
  if (env && *env && IsFolder(env)) return env;
  return "/tmp";
}

int RemoveFile(const std::string& path) noexcept {
  if (::unlink(path.c_str()) != 0) return CauseFromErrno(errno);
  return kCauseNone;
}

int RemoveEmptyFolder(const std::string& path) noexcept {
  if (::rmdir(path.c_str()) != 0) return CauseFromErrno(errno);
  return kCauseNone;
}

int RenameFile(const std::string& from, const std::string& to) noexcept {
  if (::rename(from.c_str(), to.c_str()) != 0) return CauseFromErrno(errno);
  return kCauseNone;
}

}  // namespace platform
