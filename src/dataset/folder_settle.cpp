#include "dataset/folder_settle.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/series_replacement.h"

namespace {

bool Named(const std::string& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0;
}

// The folder of `file` as the notices name it: without the final separator that FolderOf keeps ("/"
// stays itself).
std::string FolderNamed(const std::string& file) {
  std::string folder = platform::FolderOf(file);
  if (folder.size() > 1 && platform::IsPathSeparator(folder.back())) folder.pop_back();
  return folder;
}

// The files that a settle took away with the save they belonged to, and why: an open dialog's selection
// settles the folder before the user confirms the name, and the open that follows says why it is gone.
class GoneWithASave {
 public:
  void Add(const std::string& file, const std::string& why) {
    const std::lock_guard<std::mutex> hold(mutex_);
    gone_[file] = why;
  }
  // Why `file` went, while it is still gone ("" for a file no settle took).
  std::string Why(const std::string& file) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto it = gone_.find(file);
    if (it == gone_.end()) return {};
    if (!Named(file)) return it->second;
    gone_.erase(it);
    return {};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> gone_;
};

GoneWithASave& Gone() {
  static GoneWithASave gone;
  return gone;
}

}  // namespace

FolderSettledForOpen SettleFolderOf(const std::string& file) {
  const bool namedBefore = Named(file);
  const platform::FolderAtOpen found = platform::SettleBeforeOpen(FolderNamed(file));
  FolderSettledForOpen settled{platform::FolderAtOpenText(found), Gone().Why(file)};
  // Undone, the interrupted save took its own files back: one of them was the file the user named.
  if (found.putRight && namedBefore && !Named(file)) {
    settled.refusal = platform::FormatC(
        "\nFile not found: %s. A save into its folder was interrupted; the folder was put back as it was before "
        "that save, and this file was one of those the interrupted save had put there.",
        file.c_str());
    Gone().Add(file, settled.refusal);
  }
  return settled;
}

bool SettleBeforeOpening(const std::string& file, std::string& messages, QWidget* owner) {
  const FolderSettledForOpen settled = SettleFolderOf(file);
  if (!settled.notice.empty())
    platform::MessageBox(settled.notice, "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, owner);
  messages += settled.refusal;
  return settled.refusal.empty();
}
