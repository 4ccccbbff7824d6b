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

namespace {

// A hidden folder of `folder` that RemoveAbandoned looks at: named as a staging folder (`prefix` and six
// letters or digits; any hidden name longer than six for an empty prefix) or as what a removal left.
struct Candidate {
  std::string name, path;
  bool removing = false;
};

std::vector<Candidate> Candidates(const std::string& folder, std::string_view prefix) {
  std::vector<FoundFile> entries =
      FindFiles(MadeIn(folder), prefix.empty() ? std::string(".*") : std::string(prefix) + "*");
  if (!prefix.empty())
    for (FoundFile& entry : FindFiles(MadeIn(folder), std::string(StagingFolder::kRemovingPrefix) + "*"))
      entries.push_back(entry);
  std::vector<Candidate> found;
  for (const FoundFile& entry : entries) {
    if (!entry.isFolder) continue;
    const bool removing = IsRemovingName(entry.name);
    if (!removing && (prefix.empty() ? entry.name.size() <= kStagingLetters
                                     : !StagingFolder::IsStagingName(entry.name, prefix)))
      continue;
    found.push_back({entry.name, JoinPath(MadeIn(folder), entry.name), removing});
  }
  return found;
}

// Named as every save names its staging folder: a hidden name ending in '-' and six letters or digits.
bool NamedAsStaging(std::string_view name) {
  return name.size() > kStagingLetters + 2 && name[0] == '.' && name[name.size() - kStagingLetters - 1] == '-' &&
         StagingFolder::IsStagingName(name, name.substr(0, name.size() - kStagingLetters));
}

// Whether a running save holds the mark open as `fd` (opened for reading only: no lock is taken).
bool MarkHeld(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

// What a removal ended by an I/O error left of a staging folder once its mark went (`dirFd`): the files
// of a save that went through. Only the program gives the name, so all of it goes; a folder with a
// journal (never the case after a removal began) or with folders of anyone else's stays.
void RemoveLeftOfRemoval(int dirFd, const std::string& path) {
  if (HoldsJournal(dirFd)) return;
  const int aside = ::openat(dirFd, StagingFolder::kAsideName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (aside >= 0) {
    UnlinkFilesIn(aside, {});
    ::close(aside);
    ::unlinkat(dirFd, StagingFolder::kAsideName, AT_REMOVEDIR);
  }
  UnlinkFilesIn(dirFd, {});
  if (Names(path, dirFd)) ::rmdir(path.c_str());
}

// Looks at the staging folder `c` (open as `dirFd`, its mark as `markFd`) that this open cannot settle,
// changing nothing: `why` says why (the folder cannot be written, or it is another user's).
void LookAt(const Candidate& c, int dirFd, int markFd, const std::string& folder, KeptEarlierFiles::Why why,
            int error, FolderAtOpen& found) {
  if (markFd < 0 || MarkHeld(markFd)) return;  // not the program's, or a running save's
  const Mark mark = MarkOf(markFd, dirFd, c.name);
  KeptEarlierFiles keeps;
  if (mark.kind == Mark::kOfAnEarlierVersion && HoldsJournal(dirFd)) {
    if (KeepsEarlierFiles(c.path, keeps, KeptEarlierFiles::Why::kEarlierVersion)) found.kept.push_back(keeps);
    return;
  }
  if (mark.kind != Mark::kOwn) return;
  switch (LookAtInterruptedReplacement(dirFd, c.path, MadeIn(folder), mark.inodesKept)) {
    case InterruptedReplacement::kNone:
    case InterruptedReplacement::kThrough:
      return;
    case InterruptedReplacement::kUnreadable:
      why = KeptEarlierFiles::Why::kUnreadableJournal;
      break;
    case InterruptedReplacement::kPart:
      break;
  }
  if (KeepsEarlierFiles(c.path, keeps, why)) {
    keeps.error = why == KeptEarlierFiles::Why::kNotWritable ? error : 0;
    found.kept.push_back(keeps);
  } else {
    found.unfinished.push_back(c.path);
  }
}

}  // namespace

void StagingFolder::RemoveAbandoned(const std::string& folder, std::string_view prefix,
                                    std::vector<KeptEarlierFiles>* kept, FolderAtOpen* found) {
  for (const Candidate& c : Candidates(folder, prefix)) {
    const int dirFd = ::open(c.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
      if (found && errno == EACCES && NamedAsStaging(c.name)) found->othersUnseen.push_back(c.path);
      continue;
    }
    struct stat folderSt {}, markSt {};
    const bool mine = ::fstat(dirFd, &folderSt) == 0 && folderSt.st_uid == ::geteuid();
    int markFd = ::openat(dirFd, kMarkName, (mine ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!mine && found) LookAt(c, dirFd, markFd, folder, KeptEarlierFiles::Why::kOtherUser, 0, *found);
    const bool held = mine && markFd >= 0 && ::fstat(markFd, &markSt) == 0 && S_ISREG(markSt.st_mode) &&
                      markSt.st_uid == ::geteuid() && LockMark(markFd, false) == 0;
    const Mark mark = held ? MarkOf(markFd, dirFd, c.name) : Mark{};
    // Everything below happens while this remover holds the mark's lock: no save can hold the folder.
    KeptEarlierFiles keeps;
    if (mark.kind == Mark::kOwn) {
      bool moved = false;
      if (!HoldsJournal(dirFd) ||
          SettleInterruptedReplacement(dirFd, c.path, MadeIn(folder), mark.inodesKept, keeps, &moved))
        RemoveHeld(dirFd, c.path, markFd);
      else if (kept)
        kept->push_back(keeps);
      if (found && moved) found->putRight = true;
    } else if (mark.kind == Mark::kOfAnEarlierVersion && HoldsJournal(dirFd)) {
      // Not known for this folder's own (a user's copy of it is not told apart): never settled, and
      // told while it keeps earlier files.
      if (KeepsEarlierFiles(c.path, keeps, KeptEarlierFiles::Why::kEarlierVersion) && kept) kept->push_back(keeps);
    } else if (c.removing && markFd < 0 && mine) {
      RemoveLeftOfRemoval(dirFd, c.path);
    }
    if (markFd >= 0) ::close(markFd);
    ::close(dirFd);
  }
}

void StagingFolder::LookAtAbandoned(const std::string& folder, int error, FolderAtOpen& found) {
  for (const Candidate& c : Candidates(folder, "")) {
    const int dirFd = ::open(c.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat folderSt {};
    if (dirFd < 0) {
      if (errno == EACCES && NamedAsStaging(c.name)) found.othersUnseen.push_back(c.path);
      continue;
    }
    const bool mine = ::fstat(dirFd, &folderSt) == 0 && folderSt.st_uid == ::geteuid();
    const int markFd = ::openat(dirFd, kMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    LookAt(c, dirFd, markFd, folder, mine ? KeptEarlierFiles::Why::kNotWritable : KeptEarlierFiles::Why::kOtherUser,
           error, found);
    if (markFd >= 0) ::close(markFd);
    ::close(dirFd);
  }
}

bool StagingFolder::MayHoldAny(const std::string& folder) {
  for (const FoundFile& entry : FindFiles(MadeIn(folder), ".*")) {
    // A lock file: a save holds it or waits for it, or a kill left it.
    if (entry.name == FolderReplacementLock::kFileName) return true;
    if (!entry.isFolder || entry.name.size() <= kStagingLetters) continue;
    struct stat st {};
    if (IsRemovingName(entry.name) || ::lstat(JoinPath(JoinPath(MadeIn(folder), entry.name), kMarkName).c_str(), &st) == 0)
      return true;
    if (errno == EACCES && NamedAsStaging(entry.name)) return true;
  }
  return false;
}

}  // namespace platform
