#include "platform/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/series_replacement.h"

namespace platform {
namespace {

constexpr size_t kStagingLetters = 6;  // what mkdtemp puts in for "XXXXXX"
constexpr std::string_view kMarkText = "A staging folder of Pallaskop: the program removes it once abandoned.\n";

// The mark's text for the folder `name`, open as `dirFd`: the text, the folder's device and inode as they
// were when it was made (its inode number found again tells that the file system kept the inode numbers
// of the files in it), and its name, so that a user's copy of the folder under another name (a backup of
// it, mark and all) is not taken for the program's.
std::string MarkTextFor(int dirFd, const std::string& name) {
  struct stat st {};
  if (::fstat(dirFd, &st) != 0) return {};
  return std::string(kMarkText) + "folder " + std::to_string((unsigned long long)st.st_dev) + " " +
         std::to_string((unsigned long long)st.st_ino) + "\nname " + name + "\n";
}

std::string MadeIn(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

// An open-file-description lock on the mark: another kind of lock than the INI engine's flock on
// folders, and one that conflicts between two opens in the same process too.
int LockMark(int fd, bool wait) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(size_t(n));
  }
  return true;
}

bool IsRemovingName(std::string_view name) {
  return name.size() > std::strlen(StagingFolder::kRemovingPrefix) &&
         name.substr(0, std::strlen(StagingFolder::kRemovingPrefix)) == StagingFolder::kRemovingPrefix;
}

struct Mark {
  enum Kind { kNone, kOwn, kOfAnEarlierVersion } kind = kNone;
  bool inodesKept = false;  // kOwn: the files in the folder still have the inode numbers they were made with
};

// Whose mark `fd` is, in the folder `name` open as `dirFd`: the program's for this folder (it names the
// folder, or the folder is being removed), one of an earlier version of the program, or none. A mark
// that names no folder (the first version) or only the folder's device and inode (the second) is the
// program's only where that inode is found again; any other is of an earlier version. Device numbers
// are never compared: a disk gets another one each time it is attached.
Mark MarkOf(int fd, int dirFd, std::string_view name) {
  char buffer[1024];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  std::string_view text(buffer, n > 0 ? size_t(n) : 0);
  if (text.substr(0, kMarkText.size()) != kMarkText) return {};
  text.remove_prefix(kMarkText.size());
  struct stat st {};
  unsigned long long dev = 0, ino = 0;
  int used = 0;
  const std::string folderLine(text.substr(0, text.find('\n') + 1));
  if (::fstat(dirFd, &st) != 0 || std::sscanf(folderLine.c_str(), "folder %llu %llu\n%n", &dev, &ino, &used) != 2 ||
      size_t(used) != folderLine.size())
    return {Mark::kOfAnEarlierVersion};
  text.remove_prefix(folderLine.size());
  const bool sameInode = ino == (unsigned long long)st.st_ino, inodesKept = sameInode && KeepsInodeNumbers(dirFd);
  if (text.empty()) return {sameInode ? Mark::kOwn : Mark::kOfAnEarlierVersion, inodesKept};
  if (text.substr(0, 5) != "name " || text.back() != '\n') return {};
  const std::string_view madeAs = text.substr(5, text.size() - 6);
  if (madeAs.empty() || madeAs.find('\n') != std::string_view::npos) return {};
  if (IsRemovingName(name)) name.remove_prefix(std::strlen(StagingFolder::kRemovingPrefix));
  return {name == madeAs ? Mark::kOwn : Mark::kNone, inodesKept};
}

// Unlinks the regular files in the folder open as `fd` (never a folder), `keep` aside.
void UnlinkFilesIn(int fd, std::string_view keep) {
  const int listFd = ::dup(fd);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!dir) {
    if (listFd >= 0) ::close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == keep) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      names.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) ::unlinkat(fd, name.c_str(), 0);
}

bool Names(const std::string& path, int dirFd) {
  struct stat held {}, named {};
  return ::fstat(dirFd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// Removes the staging folder `path`, open as `dirFd`, whose mark (open as `markFd`) the caller holds
// locked: first renamed to a name the program's removal alone gives (a kill from here on leaves a folder
// that is the program's by its name, an empty one too), then the earlier files moved aside, the files
// written, the mark last, then the folder when the name still names it. The mark is closed before the
// folder goes (`markFd` -1 then): a FUSE driver keeps an unlinked file that is still open as a hidden
// file, and the folder would not be empty.
void RemoveHeld(int dirFd, std::string path, int& markFd) {
  if (const std::string name = NameOf(path); !IsRemovingName(name) && Names(path, dirFd)) {
    const std::string removing = JoinPath(FolderOf(path), StagingFolder::kRemovingPrefix + name);
    if (MoveWithoutReplacing(path, removing) == 0) path = removing;
  }
  const int aside = ::openat(dirFd, StagingFolder::kAsideName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (aside >= 0) {
    UnlinkFilesIn(aside, {});
    ::close(aside);
    ::unlinkat(dirFd, StagingFolder::kAsideName, AT_REMOVEDIR);
  }
  UnlinkFilesIn(dirFd, StagingFolder::kMarkName);
  ::unlinkat(dirFd, StagingFolder::kMarkName, 0);
  ::close(markFd);
  markFd = -1;
  if (Names(path, dirFd)) ::rmdir(path.c_str());
}

bool HoldsJournal(int dirFd) {
  struct stat st {};
  return ::fstatat(dirFd, StagingFolder::kJournalName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool StagingFolder::IsInternalName(std::string_view name) {
  return name == kMarkName || name == kJournalName || name == kAsideName ||
         name.substr(0, std::strlen(kJournalName)) == kJournalName;
}

int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool KeepsInodeNumbers(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch ((unsigned long)fs.f_type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0x6969:      // NFS
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
      return true;
    default:
      return false;
  }
}

bool SameModificationTime(long long now, long long recorded) {
  if (now == recorded) return true;
  constexpr long long kResolutions[] = {2000000000LL, 1000000000LL, 10000000LL, 1000000LL, 1000LL, 100LL};
  const auto truncated = [](long long t, long long by) { return t - ((t % by) + by) % by; };
  for (const long long resolution : kResolutions)
    if (truncated(now, resolution) == now && truncated(recorded, resolution) == now) return true;
  return false;
}

int StagingFolder::Begin(const std::string& folder, std::string_view prefix) {
  Discard();
  folder_ = folder;
  std::string pattern = JoinPath(MadeIn(folder), std::string(prefix) + "XXXXXX");
  if (!::mkdtemp(pattern.data())) return errno;
  const int dirFd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) {
    const int error = errno;
    ::rmdir(pattern.c_str());
    return error;
  }
  // The mark is locked before its text is written: a remover that opens it in between finds no text
  // (not the program's) or no lock to take, and leaves the folder alone either way.
  const int markFd = ::openat(dirFd, kMarkName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int error = markFd < 0 ? errno : LockMark(markFd, true);
  if (error == 0 && !WriteAll(markFd, MarkTextFor(dirFd, NameOf(pattern)))) error = errno ? errno : EIO;
  if (error != 0) {
    if (markFd >= 0) ::close(markFd);
    ::unlinkat(dirFd, kMarkName, 0);
    ::close(dirFd);
    ::rmdir(pattern.c_str());
    return error;
  }
  path_ = pattern;
  dirFd_ = dirFd;
  markFd_ = markFd;
  return 0;
}

std::string StagingFolder::AsPublished(std::string text) const {
  return path_.empty() ? text : WithFolderRenamed(std::move(text), path_, folder_);
}

std::string WithFolderRenamed(std::string text, const std::string& from, const std::string& to) {
  const std::string oldPrefix = JoinPath(from, ""), newPrefix = JoinPath(to, "");
  if (oldPrefix == newPrefix) return text;
  for (size_t at = 0; (at = text.find(oldPrefix, at)) != std::string::npos; at += newPrefix.size())
    text.replace(at, oldPrefix.size(), newPrefix);
  return text;
}

void StagingFolder::Discard() {
  if (markFd_ < 0) return;
  if (!HoldsJournal(dirFd_)) RemoveHeld(dirFd_, path_, markFd_);
  if (markFd_ >= 0) ::close(markFd_);
  ::close(dirFd_);
  markFd_ = dirFd_ = -1;
}

bool StagingFolder::IsStagingName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kStagingLetters || name.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void StagingFolder::RemoveAbandoned(const std::string& folder, std::string_view prefix,
                                    std::vector<KeptEarlierFiles>* kept) {
  std::vector<FoundFile> entries =
      FindFiles(MadeIn(folder), prefix.empty() ? std::string(".*") : std::string(prefix) + "*");
  if (!prefix.empty())
    for (FoundFile& entry : FindFiles(MadeIn(folder), std::string(kRemovingPrefix) + "*")) entries.push_back(entry);
  for (const FoundFile& entry : entries) {
    if (!entry.isFolder) continue;
    const bool removing = IsRemovingName(entry.name);
    if (!removing && (prefix.empty() ? entry.name.size() <= kStagingLetters : !IsStagingName(entry.name, prefix)))
      continue;
    const std::string path = JoinPath(MadeIn(folder), entry.name);
    const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) continue;
    int markFd = ::openat(dirFd, kMarkName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat folderSt {}, markSt {};
    const bool mine = ::fstat(dirFd, &folderSt) == 0 && folderSt.st_uid == ::geteuid();
    const bool held = mine && markFd >= 0 && ::fstat(markFd, &markSt) == 0 && S_ISREG(markSt.st_mode) &&
                      markSt.st_uid == ::geteuid() && LockMark(markFd, false) == 0;
    const Mark mark = held ? MarkOf(markFd, dirFd, entry.name) : Mark{};
    // Everything below happens while this remover holds the mark's lock: no save can hold the folder.
    KeptEarlierFiles keeps;
    if (mark.kind == Mark::kOwn) {
      if (!HoldsJournal(dirFd) || SettleInterruptedReplacement(dirFd, path, MadeIn(folder), mark.inodesKept, keeps))
        RemoveHeld(dirFd, path, markFd);
      else if (kept)
        kept->push_back(keeps);
    } else if (mark.kind == Mark::kOfAnEarlierVersion && HoldsJournal(dirFd)) {
      // Not known for this folder's own (a user's copy of it is not told apart): never settled, and
      // told while it keeps earlier files.
      if (KeepsEarlierFiles(path, keeps, KeptEarlierFiles::Why::kEarlierVersion) && kept) kept->push_back(keeps);
    } else if (removing && markFd < 0 && mine) {
      ::rmdir(path.c_str());  // what a removal ended after the mark went left: empty, or it stays
    }
    if (markFd >= 0) ::close(markFd);
    ::close(dirFd);
  }
}

}  // namespace platform
