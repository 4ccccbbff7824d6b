// Replacing an earlier series (a dataset's images, its log and side files) in a folder that may hold
// other files by a new series written in a staging folder beside it.
//
// At every moment the folder holds the earlier series whole, or the new one whole, or no log at all
// (then it does not open as a whole dataset):
//  - before anything moves, the new files are flushed to the disk (one flush of the file system), and a
//    journal in the staging folder lists the earlier files to move aside and the new files to move in,
//    each with its identity (device, inode, size, modification time), written whole (renamed into place)
//    and flushed;
//  - the earlier log goes aside first, then the earlier images; the new images move in, the new log last;
//    the file system is flushed again before the earlier files are deleted;
//  - a move the system refuses puts everything back (the earlier series whole) and says so;
//  - a replacement ended by the system (a kill, a crash, a power cut) is finished or undone by the next
//    replacement in that folder before it does anything else: from the journal, finished when the new
//    log was already in place, else undone, moving only the files the journal names by their identity
//    (name, size, modification time at the resolution the disk keeps, and the inode number where the
//    file system keeps it; never the device number, which a disk attached again does not keep). A
//    folder changed since (a file put at a journal's name, one copied over a moved file) is left as it
//    is, as is a staging folder whose journal cannot be read: the earlier files stay in the hidden folder
//    and every later save says where (KeptEarlierFiles), until the user removes that folder. A staging
//    folder that keeps no earlier file goes with the next save, untold.
// Replacements in one folder are serialised from the listing of the earlier files to the end of the
// commit (a lock on a hidden file in the folder, removed again by its last holder), and a save that
// finds its output changed by another save since its start says so.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/staging_folder.h"

namespace platform {

// Earlier files of a replacement the system ended that the settling left in its staging folder, and why.
struct KeptEarlierFiles {
  enum class Why {
    kFolderChanged,      // the folder holds files the journal does not know at its names since
    kUnreadableJournal,  // the journal is damaged
    kUndoRefused,        // a move back was refused by the system (`file`, `error`); every later settle tries again
    kEarlierVersion,     // the staging folder was made by an earlier version of the program
    kNotWritable,        // only looked at: the folder cannot be written now (`error`: read-only, no access)
    kOtherUser,          // the staging folder is another user's: only that user's saves and opens settle it
  };
  std::string folder;  // the hidden folder holding them, by its real path
  Why why = Why::kFolderChanged;
  int error = 0;     // kUndoRefused, kNotWritable: the system's reason
  std::string file;  // kUndoRefused: the file the refused move was to put back
  bool operator==(const KeptEarlierFiles&) const = default;
};
// The sentences a save shows for `kept` beside its own outcome ("" for none).
std::string KeptEarlierFilesText(const std::vector<KeptEarlierFiles>& kept);

// Why a folder's lock file could not be taken: the name is held by something that is not the
// program's lock file (nothing of the folder is changed then).
struct LockRefusal {
  enum class Kind { kNone, kNamedPipe, kDevice, kFolder, kSymbolicLink, kSocket, kNotEmpty, kUnopenable };
  std::string path;  // the lock file's path
  Kind kind = Kind::kNone;
  int error = 0;     // the system's reason for kUnopenable
};
// "<path> is a named pipe, ..." for a failure text that starts with what failed.
std::string LockRefusalText(const LockRefusal& refusal);

// What a replacement's commit left in the output folder, and what stopped it: a value the caller acts on,
// worded for the user by ReplacementText only. Every path names a file where it truly is (the file at
// fault in the output folder, the kept earlier files in the staging folder that holds them).
struct ReplacementOutcome {
  enum class Holds {
    kNew,             // the new series is in place (or there was nothing to move)
    kEarlierUnmoved,  // refused before anything moved: the earlier files stay as they were
    kEarlierAgain,    // a move was refused and undone: the earlier files (if any) are in place again
    kEarlierKept,     // the undo was refused too: the earlier files are at `keptAt` until the next save
  };
  // The step that was refused: the folder's lock, the journal, a file's move aside or into place.
  enum class Step { kNone, kLock, kPrepare, kAside, kMove };
  Holds holds = Holds::kNew;
  Step step = Step::kNone;
  int error = 0;                 // the system's errno of the refused step (0 when through)
  std::string file;              // the file (or folder) at fault, named where the user finds it
  bool hadEarlier = false;       // the commit had earlier files to move aside
  int undoError = 0;             // kEarlierKept: the refused step of the undo
  std::string undoFile;          // and the file it was to move
  std::string keptAt;            // kEarlierKept: the folder that holds the earlier files
  std::string changedLog;        // the output's log another save changed while this one ran ("" none)
  LockRefusal refusal;           // kLock: what holds the lock file's name, when that refused it
  std::vector<KeptEarlierFiles> kept;  // interrupted replacements in the folder that keep earlier files

  bool Through() const { return error == 0; }
  // A commit that went through has something to say beside its success (ReplacementText): another save
  // changed the output meanwhile, or interrupted replacements in the folder keep earlier files.
  bool HasNotice() const { return !changedLog.empty() || !kept.empty(); }
};

// The one text of a replacement's outcome: when it failed, the refused step with the file, the system's
// reason and what the folder holds now; when it went through, the notice that another save changed the
// output meanwhile, or ""; either way followed by what interrupted replacements keep (`kept`).
std::string ReplacementText(const ReplacementOutcome& outcome);

// The files of the earlier series in the output folder (paths or names; only their names count).
struct EarlierSeries {
  std::string log;                  // its log ("" when it has none)
  std::vector<std::string> others;  // its images and side files
};

class SeriesReplacement {
 public:
  SeriesReplacement() = default;
  SeriesReplacement(const SeriesReplacement&) = delete;
  SeriesReplacement& operator=(const SeriesReplacement&) = delete;

  // Under the folder's lock: finishes or undoes the replacements in `folder` that were ended by the
  // system, removes the abandoned staging folders this program made there, and makes a fresh staging
  // folder named `prefix` and six letters or digits (see StagingFolder). `logName` is the name of the
  // output's log in `folder`: its state now is what Commit compares to find a change by another save.
  // 0 or the errno; `failure` then says what failed.
  int Begin(const std::string& folder, std::string_view prefix, const std::string& logName, std::string& failure);

  // Where the new series is written ("" before Begin).
  const std::string& StagingPath() const { return staging_.Path(); }
  // `text` with every path in the staging folder naming the file in the output folder instead: for the
  // caller's own messages about files it wrote there, never for ReplacementText, whose paths are right.
  std::string AsPublished(std::string text) const { return staging_.AsPublished(std::move(text)); }

  // Moves every file written into the staging folder into the output folder in place of the earlier
  // series that `listEarlier` returns (called under the folder's lock), `newLog` (a name in the staging
  // folder, "" for none) last. A file of the output folder that a new file would replace and that the
  // listing does not name is kept aside and put back on failure in the same way. The outcome says what
  // the folder holds afterwards (ReplacementText words it). A staging folder without files replaces
  // nothing (done); files without the named log are not a whole series (ENOENT, nothing moved).
  ReplacementOutcome Commit(const std::function<EarlierSeries()>& listEarlier, const std::string& newLog);
  // The same for an output of several datasets, each with its log (the gated datasets of a sort and its
  // record): every other file moves in first, then `newLogs` in their order, and the replacement is
  // through once the last of them is in. (The earlier logs go aside first when the listing names them
  // first: `log`, then the others at the front of `others`.)
  ReplacementOutcome Commit(const std::function<EarlierSeries()>& listEarlier, const std::vector<std::string>& newLogs);

  // The interrupted replacements in the folder whose earlier files Begin or Commit left where they are
  // (Commit's outcome carries them too; a save that fails before its commit shows these).
  const std::vector<KeptEarlierFiles>& Kept() const { return kept_; }

  // Removes the staging folder with what is still in it (after a successful or failed Commit, or
  // instead of one). A staging folder that still holds earlier files a refused undo could not put back
  // is left, unlocked, for the next save to put them back.
  void Discard() { staging_.Discard(); }

 private:
  struct LogState {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    long long mtimeNs = 0, size = 0;
    bool operator==(const LogState&) const = default;
  };
  static LogState StateOf(const std::string& path);
  void SettleFolder();

  std::string folder_, logName_;
  std::vector<KeptEarlierFiles> kept_;
  LogState logAtBegin_;
  StagingFolder staging_;
};

// The replacement's lock on `folder`: blocks until no other replacement in the folder holds it. Only an
// empty regular file at kFileName is taken for the lock file: anything else there (a named pipe, a device,
// a folder, a symbolic link, a socket, a file with contents, one this user cannot open) refuses at once.
class FolderReplacementLock {
 public:
  FolderReplacementLock() = default;
  ~FolderReplacementLock() { Release(); }
  FolderReplacementLock(const FolderReplacementLock&) = delete;
  FolderReplacementLock& operator=(const FolderReplacementLock&) = delete;
  // 0 or the errno; Refusal() then tells when the lock file's name was held by something else.
  int Acquire(const std::string& folder);
  // The same without waiting: EWOULDBLOCK while another replacement holds it.
  int TryAcquire(const std::string& folder);
  // Removes the lock file (a waiting holder then makes a new one) and lets go.
  void Release();
  const LockRefusal& Refusal() const { return refusal_; }

  static constexpr const char* kFileName = ".pallaskop-replacing";

 private:
  int Refuse(const std::string& path, LockRefusal::Kind kind, int error);
  int Take(const std::string& folder, bool wait);

  std::string path_;
  int fd_ = -1;
  LockRefusal refusal_;
};

// Finishes or undoes the interrupted replacement journalled in the staging folder `staging` (open as
// `dirFd`, its lock held by the caller), comparing inode numbers only when `inodesKept`. True when the
// staging folder may go: it holds no journal afterwards, or it keeps no earlier file; otherwise `kept`
// says where the earlier files stay and why. `moved` (when given) is set when files moved and the folder
// is as it was before the interrupted replacement or as it left it whole.
bool SettleInterruptedReplacement(int dirFd, const std::string& staging, const std::string& folder, bool inodesKept,
                                  KeptEarlierFiles& kept, bool* moved = nullptr);

// What the interrupted replacement journalled in `staging` (open as `dirFd`) left in `folder`, looked at
// without changing anything: nothing of it (no journal, or nothing moved yet), the new series whole (it
// went through: only its staging folder is left), part of it (files moved, the new log not in), or a
// journal that cannot be read.
enum class InterruptedReplacement { kNone, kThrough, kPart, kUnreadable };
InterruptedReplacement LookAtInterruptedReplacement(int dirFd, const std::string& staging, const std::string& folder,
                                                    bool inodesKept);

// What an open found of the program's interrupted saves in the folder of the dataset it opens, after
// putting right what it could (SettleBeforeOpen).
struct FolderAtOpen {
  std::string folder;                      // as the open names it
  bool putRight = false;                   // an interrupted save was undone or finished: files moved
  bool saveUnderWay = false;               // another running save holds the folder's lock: nothing touched
  std::vector<KeptEarlierFiles> kept;      // interrupted saves whose earlier files stay where they are
  std::vector<std::string> unfinished;     // staging folders of interrupted saves that keep no earlier file
                                           // but left files in the folder that cannot be written now
  std::vector<std::string> othersUnseen;   // staging folders of another user this user cannot look into
  int unwritable = 0;                      // why the folder could not be settled (EROFS, EACCES), or 0
  LockRefusal refusal;                     // what holds the lock file's name, when that refused the settle
  bool HasNotice() const {
    return saveUnderWay || !kept.empty() || !unfinished.empty() || !othersUnseen.empty();
  }
};

// Before a dataset of `folder` is recognised: under the folder's lock, finishes or undoes the program's
// interrupted saves there exactly as the next save into the folder does (SeriesReplacement::Begin), and
// removes its abandoned staging folders. It never waits: a folder whose lock a running save holds is
// left to that save. A folder that cannot be written is only looked at, as are other users' staging
// folders. A folder without hidden folders costs one listing of its entries and changes nothing.
FolderAtOpen SettleBeforeOpen(const std::string& folder);
// What an open says of `found` before it shows the dataset ("" for nothing): where the earlier files of
// an interrupted save are kept (KeptEarlierFilesText), that the folder holds part of that save, or that
// a save into it is under way.
std::string FolderAtOpenText(const FolderAtOpen& found);

// True when the staging folder `staging` keeps earlier files (its hidden folder of earlier files holds
// any); `kept` then names that folder by its real path, with `why`.
bool KeepsEarlierFiles(const std::string& staging, KeptEarlierFiles& kept, KeptEarlierFiles::Why why);

}  // namespace platform
