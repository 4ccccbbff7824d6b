// Replacing an earlier series (a dataset's images, its log and side files) in a folder that may hold
// other files by a new series written in a staging folder beside it.
//
// At every moment the folder holds the earlier series whole, or the new one whole, or no log at all
// (then it does not open as a whole dataset):
//  - before anything moves, a journal in the staging folder lists the earlier files to move aside and
//    the new files to move in, written whole (renamed into place) and flushed;
//  - the earlier log goes aside first, then the earlier images; the new images move in, the new log last;
//  - a move the system refuses puts everything back (the earlier series whole) and says so;
//  - a replacement ended by the system (a kill, a crash, a power cut) is finished or undone by the next
//    replacement in that folder before it does anything else: from the journal, finished when the new
//    log was already in place, else undone.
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
  // `text` with every path in the staging folder naming the file in the output folder instead.
  std::string AsPublished(std::string text) const { return staging_.AsPublished(std::move(text)); }

  // Moves every file written into the staging folder into the output folder in place of the earlier
  // series that `listEarlier` returns (called under the folder's lock), `newLog` (a name in the staging
  // folder, "" for none) last. A file of the output folder that a new file would replace and that the
  // listing does not name is kept aside and put back on failure in the same way. Returns 0, or the errno
  // of the first refused step; `failure` then names the file, the system's reason and what the folder
  // holds now ("The earlier files are in place again." or where they are kept until the next save puts
  // them back). A staging folder without files replaces nothing (0); files without the named log are
  // not a whole series (ENOENT, nothing moved).
  int Commit(const std::function<EarlierSeries()>& listEarlier, const std::string& newLog, std::string& failure);
  // The same for an output of several datasets, each with its log (the gated datasets of a sort and its
  // record): every other file moves in first, then `newLogs` in their order, and the replacement is
  // through once the last of them is in. (The earlier logs go aside first when the listing names them
  // first: `log`, then the others at the front of `others`.)
  int Commit(const std::function<EarlierSeries()>& listEarlier, const std::vector<std::string>& newLogs,
             std::string& failure);

  // Set by Commit when the output's log changed after Begin (another save replaced it meanwhile): a
  // sentence to show beside the success ("" otherwise).
  const std::string& Notice() const { return notice_; }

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

  std::string folder_, logName_, notice_;
  LogState logAtBegin_;
  StagingFolder staging_;
};

// The replacement's lock on `folder`: blocks until no other replacement in the folder holds it.
class FolderReplacementLock {
 public:
  FolderReplacementLock() = default;
  ~FolderReplacementLock() { Release(); }
  FolderReplacementLock(const FolderReplacementLock&) = delete;
  FolderReplacementLock& operator=(const FolderReplacementLock&) = delete;
  // 0 or the errno.
  int Acquire(const std::string& folder);
  // Removes the lock file (a waiting holder then makes a new one) and lets go.
  void Release();

  static constexpr const char* kFileName = ".pallaskop-replacing";

 private:
  std::string path_;
  int fd_ = -1;
};

// Finishes or undoes the interrupted replacement journalled in the staging folder `staging` (open as
// `dirFd`, its lock held by the caller). True when the folder holds no journal afterwards, so that the
// staging folder may go.
bool SettleInterruptedReplacement(int dirFd, const std::string& staging, const std::string& folder);

}  // namespace platform
