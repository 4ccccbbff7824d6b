#include "platform/series_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace platform {
namespace {

// Version 2 names each file with its identity; a journal of version 1 (names only) is not settled.
constexpr std::string_view kJournalHead = "Pallaskop replacement 2\n";
constexpr std::string_view kAsideTag = "aside", kInTag = "in";

std::string MadeIn(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Which file a name held when the journal was written: a file put at that name since, or copied over
// it in place (same inode, new size or time), is another file. The device number is written but never
// compared (a disk attached again gets another one), the inode number only where the file system keeps
// it, the time at the resolution the disk keeps.
struct FileIdentity {
  unsigned long long dev = 0, ino = 0;
  long long size = -1, mtimeNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names; size -1 when nothing does.
FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {(unsigned long long)st.st_dev, (unsigned long long)st.st_ino, (long long)st.st_size,
          (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

bool Holds(const std::string& path, const FileIdentity& identity, bool inodesKept) {
  const FileIdentity now = IdentityOf(path);
  return identity.size >= 0 && now.size == identity.size && (!inodesKept || now.ino == identity.ino) &&
         SameModificationTime(now.mtimeNs, identity.mtimeNs);
}

int SyncFolder(const std::string& folder) {
  const int fd = ::open(MadeIn(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

// Everything written to the file system of `dirFd` reaches the disk: one flush for all the new files
// of a save is cheaper than one per file. 0 or the errno of a write the system could not do.
int SyncFileSystem(int dirFd) { return ::syncfs(dirFd) == 0 ? 0 : errno; }

struct JournalEntry {
  std::string name;
  FileIdentity identity;
};

struct Journal {
  std::vector<JournalEntry> aside;  // earlier files, in the order they move aside (log first)
  std::vector<JournalEntry> in;     // new files, in the order they move in (log last)
};

std::string JournalLine(std::string_view tag, const JournalEntry& entry) {
  const FileIdentity& id = entry.identity;
  return FormatC("%.*s\t%llu\t%llu\t%lld\t%lld\t", int(tag.size()), tag.data(), id.dev, id.ino, id.size, id.mtimeNs) +
         entry.name + "\n";
}

std::string JournalText(const Journal& journal) {
  std::string text(kJournalHead);
  for (const JournalEntry& entry : journal.aside) text += JournalLine(kAsideTag, entry);
  for (const JournalEntry& entry : journal.in) text += JournalLine(kInTag, entry);
  return text + "end\n";
}

// "<tag>\t<dev>\t<ino>\t<size>\t<mtime>\t<name>"; false for any other line.
bool ParseJournalLine(std::string_view line, std::string& tag, JournalEntry& entry) {
  std::string fields[5];
  for (std::string& field : fields) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    field = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  tag = fields[0];
  char* end = nullptr;
  FileIdentity& id = entry.identity;
  errno = 0;
  id.dev = std::strtoull(fields[1].c_str(), &end, 10);
  if (*end) return false;
  id.ino = std::strtoull(fields[2].c_str(), &end, 10);
  if (*end) return false;
  id.size = std::strtoll(fields[3].c_str(), &end, 10);
  if (*end) return false;
  id.mtimeNs = std::strtoll(fields[4].c_str(), &end, 10);
  if (*end || errno != 0 || line.empty() || fields[1].empty() || fields[2].empty()) return false;
  entry.name = line;
  return entry.name.find('/') == std::string::npos && entry.name != "." && entry.name != "..";
}

enum class JournalState { kNone, kWhole, kUnreadable };

// The journal of the staging folder `dirFd`: none, whole, or not one this version can settle (damaged,
// cut short, or of an earlier version).
JournalState ReadJournal(int dirFd, Journal& journal) {
  const int fd = ::openat(dirFd, StagingFolder::kJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? JournalState::kNone : JournalState::kUnreadable;
  std::string text;
  char buffer[65536];
  bool readable = true;
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readable = false;
      break;
    }
    text.append(buffer, size_t(n));
  }
  ::close(fd);
  if (!readable || text.compare(0, kJournalHead.size(), kJournalHead) != 0 || text.size() < 4 ||
      text.compare(text.size() - 4, 4, "end\n") != 0)
    return JournalState::kUnreadable;
  size_t at = kJournalHead.size();
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string_view line(text.data() + at, end - at);
    if (line == "end") break;
    std::string tag;
    JournalEntry entry;
    if (!ParseJournalLine(line, tag, entry) || (tag != kAsideTag && tag != kInTag)) return JournalState::kUnreadable;
    (tag == kAsideTag ? journal.aside : journal.in).push_back(std::move(entry));
  }
  return JournalState::kWhole;
}

// Written whole, flushed and renamed into place: a journal is there whole or not at all.
int WriteJournal(int dirFd, const Journal& journal) {
  const std::string temp = std::string(StagingFolder::kJournalName) + ".new";
  const int fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const std::string text = JournalText(journal);
  int error = 0;
  for (size_t done = 0; done < text.size() && error == 0;) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else done += size_t(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(dirFd, temp.c_str(), dirFd, StagingFolder::kJournalName) != 0) error = errno;
  if (error == 0 && ::fsync(dirFd) != 0 && errno != EINVAL) error = errno;
  if (error != 0) ::unlinkat(dirFd, temp.c_str(), 0);
  return error;
}

struct Step {
  int error = 0;
  std::string file;  // the file the refused move was to take
  bool moved = false;  // a file moved before the end (or the refusal)
};

// Puts the folder back as it was before the journalled replacement: the new files that moved in go
// back to the staging folder (the log first, so the folder shows no log until the earlier one is back),
// then the earlier files return (the log last). Each move is done only where it is still to be done,
// and only for the file the journal names: a file at a journal's name that is another one stays.
Step Undo(const Journal& journal, const std::string& staging, const std::string& folder, bool inodesKept) {
  const std::string aside = JoinPath(staging, StagingFolder::kAsideName);
  Step step;
  for (auto entry = journal.in.rbegin(); entry != journal.in.rend(); ++entry) {
    const std::string from = JoinPath(folder, entry->name), to = JoinPath(staging, entry->name);
    if (Exists(to) || !Holds(from, entry->identity, inodesKept)) continue;
    if (const int error = MoveWithoutReplacing(from, to); error != 0) return {error, from, step.moved};
    step.moved = true;
  }
  for (auto entry = journal.aside.rbegin(); entry != journal.aside.rend(); ++entry) {
    const std::string from = JoinPath(aside, entry->name), to = JoinPath(folder, entry->name);
    if (!Holds(from, entry->identity, inodesKept)) continue;
    if (const int error = MoveWithoutReplacing(from, to); error != 0) return {error, to, step.moved};
    step.moved = true;
  }
  return step;
}

// True when a file of the journal has moved: a new one is in the folder, or an earlier one is aside.
bool AnyMoved(const Journal& journal, const std::string& staging, const std::string& folder, bool inodesKept) {
  const std::string aside = JoinPath(staging, StagingFolder::kAsideName);
  for (const JournalEntry& entry : journal.in)
    if (Holds(JoinPath(folder, entry.name), entry.identity, inodesKept)) return true;
  for (const JournalEntry& entry : journal.aside)
    if (Holds(JoinPath(aside, entry.name), entry.identity, inodesKept)) return true;
  return false;
}

// True when the folder and the staging folder hold the journal's files as the replacement (or an undo
// of it) left them, so that Undo puts the earlier series back whole: each new file in one of its two
// places, each earlier file in one of its two places with its name in the folder free for it (or held
// by a new file that goes back first).
bool AsTheJournalLeftIt(const Journal& journal, const std::string& staging, const std::string& folder,
                        bool inodesKept) {
  const std::string aside = JoinPath(staging, StagingFolder::kAsideName);
  const auto holds = [&](const std::string& path, const FileIdentity& identity) {
    return Holds(path, identity, inodesKept);
  };
  for (const JournalEntry& entry : journal.in)
    if (!holds(JoinPath(staging, entry.name), entry.identity) && !holds(JoinPath(folder, entry.name), entry.identity))
      return false;
  for (const JournalEntry& entry : journal.aside) {
    const std::string there = JoinPath(folder, entry.name);
    if (holds(there, entry.identity)) continue;
    if (!holds(JoinPath(aside, entry.name), entry.identity)) return false;
    if (!Exists(there)) continue;
    const auto incoming = std::find_if(journal.in.begin(), journal.in.end(),
                                       [&](const JournalEntry& in) { return in.name == entry.name; });
    if (incoming == journal.in.end() || !holds(there, incoming->identity)) return false;
  }
  return true;
}

// The replacement went through once its last new file (the log) moved in: only its move takes it out
// of the staging folder (only an undo puts it back).
bool Completed(const Journal& journal, const std::string& staging) {
  return !journal.in.empty() && !Exists(JoinPath(staging, journal.in.back().name));
}

// The names of the files written into the staging folder, the logs last in their order (those there).
std::vector<std::string> IncomingNames(const std::string& staging, const std::vector<std::string>& logs) {
  std::vector<std::string> names;
  const std::set<std::string> last(logs.begin(), logs.end());
  std::set<std::string> written;
  for (const FoundFile& file : FindFiles(staging, "*")) {
    if (file.isFolder || StagingFolder::IsInternalName(file.name)) continue;
    if (last.count(file.name)) written.insert(file.name);
    else names.push_back(file.name);
  }
  for (const std::string& log : logs)
    if (written.count(log)) names.push_back(log);
  return names;
}

}  // namespace

bool KeepsEarlierFiles(const std::string& staging, KeptEarlierFiles& kept, KeptEarlierFiles::Why why) {
  const std::string aside = JoinPath(staging, StagingFolder::kAsideName);
  if (!IsFolder(aside) || FindFiles(aside, "*").empty()) return false;
  kept = {CanonicalPath(aside), why};
  return true;
}

namespace {

std::string KeptText(const KeptEarlierFiles& kept) {
  std::string what, after;  // what happened, and what puts the files back besides the user
  switch (kept.why) {
    case KeptEarlierFiles::Why::kUndoRefused:
      what = FormatC("A save into this folder was interrupted and its earlier files could not all be put back (%s: %s)",
                     kept.file.c_str(), SystemErrorText(kept.error).c_str());
      // A file put at an earlier file's name since refuses every later try: no try is promised to succeed.
      after = kept.error == EEXIST ? "; a later save or open of this folder puts them back only once that name is free"
                                   : "; every later save or open of this folder tries again to put them back";
      break;
    case KeptEarlierFiles::Why::kNotWritable:
      what = FormatC(
          "A save into this folder was interrupted and the folder cannot be written now (Possible reason: %s.)",
          SystemErrorText(kept.error).c_str());
      after = "; the first save or open of this folder that can write there puts them back";
      break;
    case KeptEarlierFiles::Why::kOtherUser:
      what = "A save of another user into this folder was interrupted";
      after = "; that user's next save or open of this folder puts them back";
      break;
    case KeptEarlierFiles::Why::kFolderChanged:
      what = "A save into this folder was interrupted and the folder was changed since";
      break;
    case KeptEarlierFiles::Why::kUnreadableJournal:
      what = "A save into this folder was interrupted and its journal cannot be read";
      break;
    case KeptEarlierFiles::Why::kEarlierVersion:
      what = "A save into this folder by an earlier version of this program was interrupted";
      break;
  }
  return FormatC(
      "%s: the earlier files it replaced are kept, as they were, in %s%s. Remove that folder once they are no longer "
      "needed; this notice then ends.",
      what.c_str(), kept.folder.c_str(), after.c_str());
}

}  // namespace

std::string KeptEarlierFilesText(const std::vector<KeptEarlierFiles>& kept) {
  std::string text;
  for (const KeptEarlierFiles& one : kept) text += (text.empty() ? "" : " ") + KeptText(one);
  return text;
}

FolderAtOpen SettleBeforeOpen(const std::string& folder) {
  FolderAtOpen found;
  found.folder = folder;
  if (!StagingFolder::MayHoldAny(folder)) return found;
  FolderReplacementLock lock;
  const int error = lock.TryAcquire(folder);
  if (error == EWOULDBLOCK) {
    found.saveUnderWay = true;
  } else if (error == 0) {
    StagingFolder::RemoveAbandoned(folder, "", &found.kept, &found);
  } else {
    // A read-only disk, a folder this user may not write, a lock file's name held by something else.
    found.unwritable = error;
    found.refusal = lock.Refusal();
    StagingFolder::LookAtAbandoned(folder, error, found);
  }
  return found;
}

std::string FolderAtOpenText(const FolderAtOpen& found) {
  const std::string shown = MadeIn(found.folder);
  const char* folder = shown.c_str();
  std::vector<std::string> parts;
  // Something else at the lock file's name is named beside what it keeps from being put right (alone, it
  // refuses saves, which say so); a lock file that cannot be opened is the reason the notice gives.
  const LockRefusal::Kind held = found.refusal.kind;
  if (held != LockRefusal::Kind::kNone && held != LockRefusal::Kind::kUnopenable && found.HasNotice())
    parts.push_back(FormatC("This open cannot put %s right: ", folder) + LockRefusalText(found.refusal));
  if (found.saveUnderWay)
    parts.push_back(FormatC(
        "A save into %s is under way: what opens is what that folder holds now, before that save ends.", folder));
  if (!found.kept.empty())
    parts.push_back(FormatC("%s %s part of an interrupted save, which could not be put right before this open. ",
                            folder, found.unwritable ? "holds" : "may hold") +
                    KeptEarlierFilesText(found.kept));
  for (const std::string& staging : found.unfinished)
    parts.push_back(FormatC(
        "%s holds part of an interrupted save, which could not be put right before this open: the folder cannot be "
        "written now (Possible reason: %s.). The rest of that save is in %s; the first save or open of this folder "
        "that can write there puts the folder back as it was before that save.",
        folder, SystemErrorText(found.unwritable).c_str(), staging.c_str()));
  for (const std::string& staging : found.othersUnseen)
    parts.push_back(FormatC(
        "%s is where another user's save into %s writes its files, and this user cannot look into it: while that "
        "save runs, or if it was interrupted, the folder may hold part of it, and the earlier files it replaced are "
        "kept there until that user's next save or open of the folder.",
        staging.c_str(), folder));
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

std::string LockRefusalText(const LockRefusal& refusal) {
  const char* what = "";
  switch (refusal.kind) {
    case LockRefusal::Kind::kNone:
    case LockRefusal::Kind::kUnopenable:
      return FormatC("%s is a file this user cannot open. Possible reason: %s.", refusal.path.c_str(),
                     SystemErrorText(refusal.error).c_str());
    case LockRefusal::Kind::kNamedPipe: what = "a named pipe"; break;
    case LockRefusal::Kind::kDevice: what = "a device"; break;
    case LockRefusal::Kind::kFolder: what = "a folder"; break;
    case LockRefusal::Kind::kSymbolicLink: what = "a symbolic link"; break;
    case LockRefusal::Kind::kSocket: what = "a socket"; break;
    case LockRefusal::Kind::kNotEmpty: what = "a file with contents"; break;
  }
  return FormatC("%s is %s, not the empty lock file this program makes there; nothing was changed.",
                 refusal.path.c_str(), what);
}

bool SettleInterruptedReplacement(int dirFd, const std::string& staging, const std::string& folder, bool inodesKept,
                                  KeptEarlierFiles& kept, bool* moved) {
  using Why = KeptEarlierFiles::Why;
  // A journal is renamed into place whole and flushed before anything moves: one that cannot be read
  // keeps the folder (and the earlier files it may hold) rather than guess, and says so.
  Journal journal;
  const JournalState state = ReadJournal(dirFd, journal);
  if (state == JournalState::kNone) return true;
  bool settled = false;
  Why why = Why::kUnreadableJournal;
  Step undo;
  if (state == JournalState::kWhole && Completed(journal, staging)) {
    settled = true;
  } else if (state == JournalState::kWhole && AsTheJournalLeftIt(journal, staging, folder, inodesKept)) {
    undo = Undo(journal, staging, folder, inodesKept);
    settled = undo.error == 0;
    why = Why::kUndoRefused;
  } else if (state == JournalState::kWhole) {
    why = Why::kFolderChanged;
  }
  // Only a whole undo puts the folder back as it was: a refused one leaves it to the notice.
  if (moved && settled && undo.moved) *moved = true;
  if (!settled && KeepsEarlierFiles(staging, kept, why)) {
    kept.error = undo.error;
    kept.file = undo.file;
    return false;
  }
  // A staging folder that keeps no earlier file holds nothing the user needs: the new files of the
  // interrupted save that are as it left them go back, and it goes, untold.
  if (!settled && state == JournalState::kWhole && Undo(journal, staging, folder, inodesKept).moved && moved)
    *moved = true;
  if (settled) SyncFolder(folder);
  ::unlinkat(dirFd, StagingFolder::kJournalName, 0);
  return true;
}

InterruptedReplacement LookAtInterruptedReplacement(int dirFd, const std::string& staging, const std::string& folder,
                                                    bool inodesKept) {
  Journal journal;
  switch (ReadJournal(dirFd, journal)) {
    case JournalState::kNone: return InterruptedReplacement::kNone;
    case JournalState::kUnreadable: return InterruptedReplacement::kUnreadable;
    case JournalState::kWhole: break;
  }
  if (Completed(journal, staging)) return InterruptedReplacement::kThrough;
  return AnyMoved(journal, staging, folder, inodesKept) ? InterruptedReplacement::kPart : InterruptedReplacement::kNone;
}

int FolderReplacementLock::Refuse(const std::string& path, LockRefusal::Kind kind, int error) {
  refusal_ = {path, kind, error};
  return error;
}

namespace {

LockRefusal::Kind KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return LockRefusal::Kind::kNamedPipe;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return LockRefusal::Kind::kDevice;
  if (S_ISDIR(mode)) return LockRefusal::Kind::kFolder;
  if (S_ISLNK(mode)) return LockRefusal::Kind::kSymbolicLink;
  if (S_ISSOCK(mode)) return LockRefusal::Kind::kSocket;
  return LockRefusal::Kind::kNone;
}

}  // namespace

int FolderReplacementLock::Acquire(const std::string& folder) { return Take(folder, true); }

int FolderReplacementLock::TryAcquire(const std::string& folder) { return Take(folder, false); }

int FolderReplacementLock::Take(const std::string& folder, bool wait) {
  Release();
  refusal_ = {};
  const std::string path = JoinPath(MadeIn(folder), kFileName);
  // The last holder removes the file; a waiter that then holds the lock of a removed file tries again
  // with the file that is there now.
  for (;;) {
    bool made = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      made = false;
      // Only an empty regular file is the program's lock file; anything else is never opened (a device's
      // open may act) and refuses the save at once.
      struct stat named {};
      if (::lstat(path.c_str(), &named) != 0) {
        if (errno == ENOENT) continue;
        return errno;
      }
      if (const LockRefusal::Kind kind = KindOf(named.st_mode); kind != LockRefusal::Kind::kNone)
        return Refuse(path, kind, EEXIST);
      fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;
      if (fd < 0)
        return Refuse(path, errno == ELOOP ? LockRefusal::Kind::kSymbolicLink : LockRefusal::Kind::kUnopenable, errno);
      struct stat opened {};
      if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size != 0) {
        const LockRefusal::Kind kind = KindOf(opened.st_mode);
        ::close(fd);
        return Refuse(path, kind == LockRefusal::Kind::kNone ? LockRefusal::Kind::kNotEmpty : kind, EEXIST);
      }
    }
    if (fd < 0) return errno;
    if (made) ::fchmod(fd, 0666);  // any user who may save into the folder may wait for it
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A caught signal ends the wait early (EINTR): the wait goes on, and its end is what counts.
    int error;
    while ((error = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0 ? 0 : errno) == EINTR) {
    }
    if (!wait && (error == EAGAIN || error == EACCES)) error = EWOULDBLOCK;  // held by another replacement
    struct stat held {}, named {};
    if (error == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(held.st_mode) &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      path_ = path;
      fd_ = fd;
      return 0;
    }
    ::close(fd);
    if (error != 0) return error;
  }
}

void FolderReplacementLock::Release() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

SeriesReplacement::LogState SeriesReplacement::StateOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
          (long long)st.st_size};
}

// Under the folder's lock: settles the replacements the system ended there and removes the program's
// leftovers; what keeps earlier files is told once per save, beside its outcome.
void SeriesReplacement::SettleFolder() {
  std::vector<KeptEarlierFiles> kept;
  StagingFolder::RemoveAbandoned(folder_, "", &kept);
  for (const KeptEarlierFiles& one : kept)
    if (std::find(kept_.begin(), kept_.end(), one) == kept_.end()) kept_.push_back(one);
}

int SeriesReplacement::Begin(const std::string& folder, std::string_view prefix, const std::string& logName,
                             std::string& failure) {
  Discard();
  folder_ = folder;
  logName_ = logName;
  kept_.clear();
  FolderReplacementLock lock;
  int error = lock.Acquire(folder);
  if (error == 0) {
    SettleFolder();
    logAtBegin_ = StateOf(JoinPath(MadeIn(folder), logName));
    error = staging_.Begin(folder, prefix);
  }
  if (error != 0 && lock.Refusal().kind != LockRefusal::Kind::kNone)
    failure = "Failed to prepare the output folder: " + LockRefusalText(lock.Refusal());
  else if (error != 0)
    failure = FormatC("Failed to prepare the output folder: %s Possible reason: %s.", MadeIn(folder).c_str(),
                      SystemErrorText(error).c_str());
  return error;
}

ReplacementOutcome SeriesReplacement::Commit(const std::function<EarlierSeries()>& listEarlier,
                                             const std::string& newLog) {
  return Commit(listEarlier, newLog.empty() ? std::vector<std::string>{} : std::vector<std::string>{newLog});
}

ReplacementOutcome SeriesReplacement::Commit(const std::function<EarlierSeries()>& listEarlier,
                                             const std::vector<std::string>& newLogs) {
  using Holds = ReplacementOutcome::Holds;
  using Refused = ReplacementOutcome::Step;
  ReplacementOutcome outcome;
  const std::string folder = MadeIn(folder_), staging = staging_.Path();
  const auto refused = [&](Refused step, int error, const std::string& file) {
    outcome.holds = Holds::kEarlierUnmoved;
    outcome.step = step;
    outcome.error = error;
    outcome.file = file;
    outcome.kept = kept_;
    return outcome;
  };
  if (staging.empty()) return refused(Refused::kPrepare, EINVAL, JoinPath(folder, ""));
  FolderReplacementLock lock;
  if (const int error = lock.Acquire(folder_); error != 0) {
    outcome.refusal = lock.Refusal();
    return refused(Refused::kLock, error, folder);
  }
  // A replacement in this folder ended by the system since Begin goes first.
  SettleFolder();
  outcome.kept = kept_;
  if (StateOf(JoinPath(folder, logName_)) != logAtBegin_) outcome.changedLog = JoinPath(folder, logName_);

  Journal journal;
  for (const std::string& name : IncomingNames(staging, newLogs))
    journal.in.push_back({name, IdentityOf(JoinPath(staging, name))});
  // A save that wrote nothing replaces nothing; one whose log is missing is not a whole series.
  if (journal.in.empty()) return outcome;
  const auto incoming = [&](const std::string& name) {
    return std::any_of(journal.in.begin(), journal.in.end(), [&](const JournalEntry& in) { return in.name == name; });
  };
  for (const std::string& log : newLogs)
    if (!log.empty() && !incoming(log)) return refused(Refused::kMove, ENOENT, JoinPath(folder, log));
  const EarlierSeries earlier = listEarlier ? listEarlier() : EarlierSeries{};
  std::set<std::string> aside;
  const auto putAside = [&](const std::string& path) {
    const std::string name = NameOf(path);
    struct stat st {};
    if (name.empty() || ::lstat(JoinPath(folder, name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    if (aside.insert(name).second) journal.aside.push_back({name, IdentityOf(JoinPath(folder, name))});
  };
  if (!earlier.log.empty()) putAside(earlier.log);
  for (const std::string& path : earlier.others) putAside(path);
  for (const JournalEntry& entry : journal.in) {
    // A folder in a new file's place would stop the moves half way: it is found before anything moves.
    if (const std::string to = JoinPath(folder, entry.name); IsFolder(to)) return refused(Refused::kMove, EISDIR, to);
    putAside(entry.name);  // a file the listing missed is kept too, never lost under a new one
  }
  for (const JournalEntry& entry : journal.aside)
    if (entry.name.find('\n') != std::string::npos)
      return refused(Refused::kAside, EINVAL, JoinPath(folder, entry.name));
  outcome.hadEarlier = !journal.aside.empty();

  // The new files reach the disk before any of them is put in place: a power cut after the moves then
  // never finds a new series whose files are empty in place of the earlier one.
  const int dirFd = staging_.FolderFd();
  const bool inodesKept = KeepsInodeNumbers(dirFd);
  int error = SyncFileSystem(dirFd);
  if (error == 0) error = ::mkdirat(dirFd, StagingFolder::kAsideName, 0700) == 0 || errno == EEXIST ? 0 : errno;
  if (error == 0) error = WriteJournal(dirFd, journal);
  if (error != 0) {
    ::unlinkat(dirFd, StagingFolder::kAsideName, AT_REMOVEDIR);
    return refused(Refused::kPrepare, error, JoinPath(folder, ""));
  }

  // The earlier log first: from here on until the new log is in, the folder shows no log.
  Step step;
  Refused refusedStep = Refused::kAside;
  const std::string asideFolder = JoinPath(staging, StagingFolder::kAsideName);
  for (const JournalEntry& entry : journal.aside) {
    const int moved = MoveWithoutReplacing(JoinPath(folder, entry.name), JoinPath(asideFolder, entry.name));
    if (moved != 0 && moved != ENOENT) {
      step = {moved, JoinPath(folder, entry.name)};
      break;
    }
  }
  if (step.error == 0) refusedStep = Refused::kMove;
  for (size_t i = 0; step.error == 0 && i < journal.in.size(); ++i) {
    const std::string& name = journal.in[i].name;
    if (const int moved = MoveWithoutReplacing(JoinPath(staging, name), JoinPath(folder, name)); moved != 0)
      step = {moved, JoinPath(folder, name)};
  }

  if (step.error == 0) {
    // The moves reach the disk before the earlier files are deleted (with the staging folder).
    SyncFileSystem(dirFd);
    ::unlinkat(dirFd, StagingFolder::kJournalName, 0);
    return outcome;
  }
  outcome.step = refusedStep;
  outcome.error = step.error;
  outcome.file = step.file;
  if (const Step undo = Undo(journal, staging, folder, inodesKept); undo.error != 0) {
    outcome.holds = Holds::kEarlierKept;
    outcome.undoError = undo.error;
    outcome.undoFile = undo.file;
    outcome.keptAt = asideFolder;
    return outcome;
  }
  SyncFolder(folder);
  ::unlinkat(dirFd, StagingFolder::kJournalName, 0);
  outcome.holds = Holds::kEarlierAgain;
  return outcome;
}

namespace {

std::string OutcomeText(const ReplacementOutcome& outcome) {
  using Holds = ReplacementOutcome::Holds;
  using Refused = ReplacementOutcome::Step;
  if (outcome.Through())
    return outcome.changedLog.empty()
               ? std::string()
               : FormatC("Another save changed %s while this one ran: this save's files replace it.",
                         outcome.changedLog.c_str());
  const char* action = outcome.step == Refused::kLock      ? "Failed to lock the output folder"
                       : outcome.step == Refused::kPrepare ? "Failed to write in"
                       : outcome.step == Refused::kAside   ? "Failed to move aside"
                                                           : "Failed to move into place";
  if (outcome.step == Refused::kLock && outcome.refusal.kind != LockRefusal::Kind::kNone)
    return std::string(action) + ": " + LockRefusalText(outcome.refusal);
  std::string text = FormatC("%s: %s Possible reason: %s.", action, outcome.file.c_str(),
                             SystemErrorText(outcome.error).c_str());
  switch (outcome.holds) {
    case Holds::kNew:
      break;
    case Holds::kEarlierUnmoved:
      text += " The earlier files stay as they were.";
      break;
    case Holds::kEarlierAgain:
      text += outcome.hadEarlier ? " The earlier files are in place again." : " Nothing of this save is kept.";
      break;
    case Holds::kEarlierKept:
      text += FormatC(
          " The earlier files could not all be put back (%s: %s): they are kept in %s, and the next save into "
          "this folder puts them back.",
          outcome.undoFile.c_str(), SystemErrorText(outcome.undoError).c_str(), outcome.keptAt.c_str());
      break;
  }
  return text;
}

}  // namespace

std::string ReplacementText(const ReplacementOutcome& outcome) {
  std::string text = OutcomeText(outcome);
  if (const std::string kept = KeptEarlierFilesText(outcome.kept); !kept.empty())
    text += (text.empty() ? "" : " ") + kept;
  return text;
}

}  // namespace platform
