#include "dataset/folder_settle.h"

#include <sys/stat.h>

#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/series_replacement.h"

namespace {

bool Named(const std::string& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0;
}

// The folder of `file` as the open's notice names it: without the separator that ends it ("/" stays).
std::string FolderNamed(const std::string& file) {
  std::string folder = platform::FolderOf(file);
  if (folder.size() > 1) folder.pop_back();
  return folder;
}

}  // namespace

FolderSettledForOpen SettleFolderOf(const std::string& file) {
  const bool namedBefore = Named(file);
  const platform::FolderAtOpen found = platform::SettleBeforeOpen(FolderNamed(file));
  FolderSettledForOpen settled{platform::FolderAtOpenText(found), {}};
  // Undone, the interrupted save took its own files back: one of them was the file the user named.
  if (found.putRight && namedBefore && !Named(file))
    settled.refusal = platform::FormatC(
        "\nFile not found: %s. A save into its folder was interrupted; the folder was put back as it was before "
        "that save, and this file was one of those the interrupted save had put there.",
        file.c_str());
  return settled;
}

bool SettleBeforeOpening(const std::string& file, std::string& messages, QWidget* owner) {
  const FolderSettledForOpen settled = SettleFolderOf(file);
  if (!settled.notice.empty())
    platform::MessageBox(settled.notice, "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kWarning, 1, owner);
  messages += settled.refusal;
  return settled.refusal.empty();
}
