// A replacement ended by the system part way through putting its files in place, for the tests of
// what the next save in the folder does with it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "rename_fault.h"
#include "traced_process.h"

namespace testing_support {

// `body` run in a forked child under strace, which ends it (SIGKILL) at `call`: the path of a file of
// `folder` (not a hidden one) that the child put there before it was ended, "" when it put none or was not
// ended there.
inline std::string FileMovedInBeforeTheKill(const TracedCall& call, const std::function<int()>& body,
                                           const std::string& folder) {
  const auto visible = [&] {
    std::set<std::pair<ino_t, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      struct stat st {};
      if (entry.is_regular_file() && entry.path().filename().string().front() != '.' &&
          ::stat(entry.path().c_str(), &st) == 0)
        files.insert({st.st_ino, entry.path().string()});
    }
    return files;
  };
  std::set<ino_t> before;
  for (const auto& [inode, path] : visible()) before.insert(inode);
  if (!RunKilledAt(call, body).Killed()) return {};
  for (const auto& [inode, path] : visible())
    if (!before.count(inode)) return path;
  return {};
}

}  // namespace testing_support
