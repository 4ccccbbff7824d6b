/*
 * Keeps up to kSize recent paths, newest first. Load reads File1..File4 from the registry section
 * and skips empty slots. Save writes every slot back. Add moves a path to the front and trims the
 * list.
 */
#include "app/recent_file_list.h"

#include <algorithm>

#include "dataset/settings.h"
#include "platform/numbers.h"

namespace {

constexpr const char* kSection = "Recent File List";

}  // namespace

void RecentFileList::Load() {
  files_.clear();
  for (int i = 1; i <= kSize; ++i) {
    char path[4097] = {};
    const std::string name = platform::FormatC("File%d", i);
    // Passing one less than the buffer size leaves the last byte zero, so the path stays
    // terminated. A read of zero length is skipped, so later entries move up and close the gap.
    if (ReadRegString("Pallaskop", kSection, name.c_str(), "", path, sizeof path - 1) > 0) files_.push_back(path);
  }
}

void RecentFileList::Save() const {
  for (int i = 1; i <= kSize; ++i) {
    const std::string name = platform::FormatC("File%d", i);
    WriteRegString("Pallaskop", kSection, name.c_str(),
                   i <= static_cast<int>(files_.size()) ? files_[i - 1].c_str() : nullptr);
  }
}

void RecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  // The match is an exact string compare, so the same file spelled differently appears twice.
  files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
  files_.insert(files_.begin(), path);
  if (files_.size() > kSize) files_.resize(kSize);
}
