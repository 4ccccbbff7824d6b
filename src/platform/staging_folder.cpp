#include "platform/staging_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace platform {
namespace {

constexpr size_t kStagingLetters = 6;  // what mkdtemp puts in for "XXXXXX"

std::string MadeIn(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

void RemoveWithFiles(const std::string& path, const std::vector<FoundFile>& inside) {
  for (const FoundFile& file : inside)
    if (!file.isFolder) RemoveFile(JoinPath(path, file.name));
  RemoveEmptyFolder(path);
}

}  // namespace

int StagingFolder::Begin(const std::string& folder, std::string_view prefix) {
  Discard();
  folder_ = folder;
  // Another process's removal of abandoned folders may take the folder between its making and its
  // lock: then a new one.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string pattern = JoinPath(MadeIn(folder), std::string(prefix) + "XXXXXX");
    if (!::mkdtemp(pattern.data())) return errno;
    const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    // An open-file-description lock: the INI engine's flock on the folder is another kind of lock.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      path_ = pattern;
      lock_ = fd;
      return 0;
    }
    if (fd >= 0) ::close(fd);
    ::rmdir(pattern.c_str());
  }
  return EAGAIN;
}

std::string StagingFolder::AsPublished(std::string text) const {
  if (path_.empty()) return text;
  const std::string from = path_ + "/", to = JoinPath(folder_, "");
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

void StagingFolder::Discard() {
  if (lock_ < 0) return;
  RemoveWithFiles(path_, FindFiles(path_, "*"));
  ::close(lock_);
  lock_ = -1;
}

bool StagingFolder::IsStagingName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kStagingLetters || name.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void StagingFolder::RemoveAbandoned(const std::string& folder, std::string_view prefix) {
  for (const FoundFile& entry : FindFiles(MadeIn(folder), std::string(prefix) + "*")) {
    if (!entry.isFolder || !IsStagingName(entry.name, prefix)) continue;
    const std::string path = JoinPath(MadeIn(folder), entry.name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool ours = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::fcntl(fd, F_OFD_GETLK, &probe) == 0 &&
                      probe.l_type == F_UNLCK;
    const std::vector<FoundFile> inside = ours ? FindFiles(path, "*") : std::vector<FoundFile>{};
    if (ours && std::none_of(inside.begin(), inside.end(), [](const FoundFile& f) { return f.isFolder; }))
      RemoveWithFiles(path, inside);
    ::close(fd);
  }
}

}  // namespace platform
