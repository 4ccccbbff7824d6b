/*
 * Reads one folder with opendir and readdir into a single text block plus views into it, leaving
 * folders out, so that later lookups never touch the disk. FindNoCase, ExistingPath and AnyMatch
 * all search that same list in memory.
 */
#include "dataset/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/paths.h"

namespace {

// Only an entry whose type the folder does not report (or a symbolic link) is looked at more closely.
bool IsFolderEntry(const std::string& folder, std::string_view name, unsigned char type) {
  // d_type spares a stat for most entries; only unknown types and links are stated, and stat
  // follows a link, so a link to a folder is left out too.
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN && type != DT_LNK) return false;
  struct stat st;
  // An empty folder means the current one, so the path is made relative to "./".
  const std::string path = (folder.empty() ? std::string("./") : folder) + std::string(name);
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

FolderListing::FolderListing(std::string_view folder) : folder_(platform::ToInternalPath(folder)) {
  // A final '/' is added so that names can be appended directly.
  if (!folder_.empty() && folder_.back() != '/') folder_.push_back('/');
  DIR* dir = ::opendir(folder_.empty() ? "." : folder_.c_str());
  // An unreadable folder leaves both lists empty.
  if (!dir) return;
  // Offsets first: the block moves while it grows.
  std::vector<std::pair<size_t, size_t>> spans;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || IsFolderEntry(folder_, name, entry->d_type)) continue;
    spans.emplace_back(names_.size(), name.size());
    names_.append(name);
  }
  ::closedir(dir);
  files_.reserve(spans.size());
  // names_ is complete here, so the views stay valid as long as it is not changed.
  for (const auto& [offset, length] : spans) files_.push_back(std::string_view(names_).substr(offset, length));
}

std::optional<std::string> FolderListing::FindNoCase(std::string_view name) const {
  const std::string_view* best = nullptr;
  for (const std::string_view& f : files_) {
    if (f.size() != name.size() || !platform::EqualsNoCase(f, name)) continue;
    if (f == name) return std::string(f);
    // Among case-blind matches the smallest in byte order wins, so the answer does not depend on
    // the folder's order; an exact match returns at once.
    if (!best || f < *best) best = &f;
  }
  if (!best) return std::nullopt;
  return std::string(*best);
}

std::string FolderListing::ExistingPath(std::string_view name) const {
  const std::optional<std::string> found = FindNoCase(name);
  return found ? folder_ + *found : std::string();
}

bool FolderListing::AnyMatch(std::string_view pattern) const {
  return std::any_of(files_.begin(), files_.end(),
                     [&](std::string_view f) { return platform::WildcardMatch(pattern, f); });
}
