#include "platform/series_replacement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace platform {
namespace {

constexpr std::string_view kJournalHead = "Pallaskop replacement 1\n";
constexpr std::string_view kAsideTag = "aside\t", kInTag = "in\t";

std::string MadeIn(const std::string& folder) { return folder.empty() ? std::string(".") : folder; }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Moves `from` to `to` without ever replacing a file: a name that is taken meanwhile stops the move
// (EEXIST) instead of losing what is there. 0 or the errno.
int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: the check and the rename are apart, under the folder's lock.
  if (Exists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int SyncFolder(const std::string& folder) {
  const int fd = ::open(MadeIn(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
  ::close(fd);
  return error;
}

struct Journal {
  std::vector<std::string> aside;  // earlier files, in the order they move aside (log first)
  std::vector<std::string> in;     // new files, in the order they move in (log last)
};

std::string JournalText(const Journal& journal) {
  std::string text(kJournalHead);
  for (const std::string& name : journal.aside) text += std::string(kAsideTag) + name + "\n";
  for (const std::string& name : journal.in) text += std::string(kInTag) + name + "\n";
  return text + "end\n";
}

// The journal of the staging folder `dirFd`; false when it is missing or not written whole.
bool ReadJournal(int dirFd, Journal& journal) {
  const int fd = ::openat(dirFd, StagingFolder::kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, size_t(n));
  }
  ::close(fd);
  if (text.compare(0, kJournalHead.size(), kJournalHead) != 0 || text.size() < 4 ||
      text.compare(text.size() - 4, 4, "end\n") != 0)
    return false;
  size_t at = kJournalHead.size();
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string_view line(text.data() + at, end - at);
    if (line.substr(0, kAsideTag.size()) == kAsideTag) journal.aside.emplace_back(line.substr(kAsideTag.size()));
    if (line.substr(0, kInTag.size()) == kInTag) journal.in.emplace_back(line.substr(kInTag.size()));
  }
  return true;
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
};

// Puts the folder back as it was before the journalled replacement: the new files that moved in go
// back to the staging folder (the log first, so the folder shows no log until the earlier one is back),
// then the earlier files return (the log last). Each move is done only where it is still to be done,
// so an undo ended part way is taken up again by the next one.
Step Undo(const Journal& journal, const std::string& staging, const std::string& folder) {
  const std::string aside = JoinPath(staging, StagingFolder::kAsideName);
  for (auto name = journal.in.rbegin(); name != journal.in.rend(); ++name) {
    const std::string from = JoinPath(folder, *name), to = JoinPath(staging, *name);
    if (Exists(to) || !Exists(from)) continue;
    if (const int error = MoveWithoutReplacing(from, to); error != 0) return {error, from};
  }
  for (auto name = journal.aside.rbegin(); name != journal.aside.rend(); ++name) {
    const std::string from = JoinPath(aside, *name), to = JoinPath(folder, *name);
    if (!Exists(from)) continue;
    if (const int error = MoveWithoutReplacing(from, to); error != 0) return {error, to};
  }
  return {};
}

// The replacement went through once its last new file (the log) moved in.
bool Completed(const Journal& journal, const std::string& staging, const std::string& folder) {
  if (journal.in.empty()) return false;
  return !Exists(JoinPath(staging, journal.in.back())) && Exists(JoinPath(folder, journal.in.back()));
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

bool SettleInterruptedReplacement(int dirFd, const std::string& staging, const std::string& folder) {
  // A journal is renamed into place whole and flushed before anything moves: one that cannot be read
  // keeps the folder (and the earlier files it may hold) rather than guess.
  Journal journal;
  if (!ReadJournal(dirFd, journal)) return false;
  if (!Completed(journal, staging, folder) && Undo(journal, staging, folder).error != 0) return false;
  SyncFolder(folder);
  return ::unlinkat(dirFd, StagingFolder::kJournalName, 0) == 0;
}

int FolderReplacementLock::Acquire(const std::string& folder) {
  Release();
  const std::string path = JoinPath(MadeIn(folder), kFileName);
  // The last holder removes the file; a waiter that then holds the lock of a removed file tries again
  // with the file that is there now.
  for (;;) {
    bool made = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      made = false;
      fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;
    }
    if (fd < 0) return errno;
    if (made) ::fchmod(fd, 0666);  // any user who may save into the folder may wait for it
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A caught signal ends the wait early (EINTR): the wait goes on, and its end is what counts.
    int error;
    while ((error = ::fcntl(fd, F_OFD_SETLKW, &lock) == 0 ? 0 : errno) == EINTR) {
    }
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

int SeriesReplacement::Begin(const std::string& folder, std::string_view prefix, const std::string& logName,
                             std::string& failure) {
  Discard();
  folder_ = folder;
  logName_ = logName;
  FolderReplacementLock lock;
  int error = lock.Acquire(folder);
  if (error == 0) {
    StagingFolder::RemoveAbandoned(folder, "");
    logAtBegin_ = StateOf(JoinPath(MadeIn(folder), logName));
    error = staging_.Begin(folder, prefix);
  }
  if (error != 0)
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
    return outcome;
  };
  if (staging.empty()) return refused(Refused::kPrepare, EINVAL, JoinPath(folder, ""));
  FolderReplacementLock lock;
  if (const int error = lock.Acquire(folder_); error != 0) return refused(Refused::kLock, error, folder);
  // A replacement in this folder ended by the system since Begin goes first.
  StagingFolder::RemoveAbandoned(folder_, "");
  if (StateOf(JoinPath(folder, logName_)) != logAtBegin_) outcome.changedLog = JoinPath(folder, logName_);

  Journal journal;
  journal.in = IncomingNames(staging, newLogs);
  // A save that wrote nothing replaces nothing; one whose log is missing is not a whole series.
  if (journal.in.empty()) return outcome;
  for (const std::string& log : newLogs)
    if (!log.empty() && std::find(journal.in.begin(), journal.in.end(), log) == journal.in.end())
      return refused(Refused::kMove, ENOENT, JoinPath(folder, log));
  const EarlierSeries earlier = listEarlier ? listEarlier() : EarlierSeries{};
  std::set<std::string> aside;
  const auto putAside = [&](const std::string& path) {
    const std::string name = NameOf(path);
    struct stat st {};
    if (name.empty() || ::lstat(JoinPath(folder, name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
    if (aside.insert(name).second) journal.aside.push_back(name);
  };
  if (!earlier.log.empty()) putAside(earlier.log);
  for (const std::string& path : earlier.others) putAside(path);
  for (const std::string& name : journal.in) {
    // A folder in a new file's place would stop the moves half way: it is found before anything moves.
    if (const std::string to = JoinPath(folder, name); IsFolder(to)) return refused(Refused::kMove, EISDIR, to);
    putAside(name);  // a file the listing missed is kept too, never lost under a new one
  }
  for (const std::string& name : journal.aside)
    if (name.find('\n') != std::string::npos) return refused(Refused::kAside, EINVAL, JoinPath(folder, name));
  outcome.hadEarlier = !journal.aside.empty();

  const int dirFd = staging_.FolderFd();
  int error = ::mkdirat(dirFd, StagingFolder::kAsideName, 0700) == 0 || errno == EEXIST ? 0 : errno;
  if (error == 0) error = WriteJournal(dirFd, journal);
  if (error != 0) {
    ::unlinkat(dirFd, StagingFolder::kAsideName, AT_REMOVEDIR);
    return refused(Refused::kPrepare, error, JoinPath(folder, ""));
  }

  // The earlier log first: from here on until the new log is in, the folder shows no log.
  Step step;
  const std::string asideFolder = JoinPath(staging, StagingFolder::kAsideName);
  for (const std::string& name : journal.aside) {
    const int moved = MoveWithoutReplacing(JoinPath(folder, name), JoinPath(asideFolder, name));
    if (moved != 0 && moved != ENOENT) {
      step = {moved, JoinPath(folder, name)};
      break;
    }
  }
  for (size_t i = 0; step.error == 0 && i < journal.in.size(); ++i)
    if (const int moved = MoveWithoutReplacing(JoinPath(staging, journal.in[i]), JoinPath(folder, journal.in[i]));
        moved != 0)
      step = {moved, JoinPath(folder, journal.in[i])};

  if (step.error == 0) {
    SyncFolder(folder);
    ::unlinkat(dirFd, StagingFolder::kJournalName, 0);
    return outcome;
  }
  outcome.step = Refused::kMove;
  outcome.error = step.error;
  outcome.file = step.file;
  if (const Step undo = Undo(journal, staging, folder); undo.error != 0) {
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

std::string ReplacementText(const ReplacementOutcome& outcome) {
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

}  // namespace platform
