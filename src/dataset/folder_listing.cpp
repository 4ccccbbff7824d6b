#include "dataset/folder_listing.h"

#include <algorithm>

#include "platform/paths.h"

FolderListing::FolderListing(std::string_view folder) : folder_(platform::ToInternalPath(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_.push_back('/');
  // FindFiles reads names and entry types only; it stats an entry only where the file system gives no type.
  for (platform::FoundFile& f : platform::FindFiles(folder_, std::string_view("*")))
    if (!f.isFolder) files_.push_back(std::move(f.name));
}

std::optional<std::string> FolderListing::FindNoCase(std::string_view name) const {
  if (std::binary_search(files_.begin(), files_.end(), name)) return std::string(name);
  for (const std::string& f : files_)  // in name order, so the first match is the smallest
    if (platform::EqualsNoCase(f, name)) return f;
  return std::nullopt;
}

std::string FolderListing::ExistingPath(std::string_view name) const {
  const std::optional<std::string> found = FindNoCase(name);
  return found ? folder_ + *found : std::string();
}

bool FolderListing::AnyMatch(std::string_view pattern) const {
  return std::any_of(files_.begin(), files_.end(),
                     [&](const std::string& f) { return platform::WildcardMatch(pattern, f); });
}
