// Renaming, copying and renumbering the files of a dataset, without the toolkit. A run moves or copies
// the companion files and then the numbered images one by one, reporting each file to a progress
// callback that may stop it; the summary says what was done and which files failed.
//
// No path destroys the source: a destination that is one of the source's own files (by canonical path,
// or by device and inode) refuses the whole run before anything changes. A move is a rename(2), or
// across file systems a complete copy followed by deleting the source; before the first move the whole
// plan is written beside the source as a journal ("<source prefix>_renaming.txt"), so that a run killed
// midway leaves every file under its old or its new name plus the record of what was meant. Running the
// same request again finishes the work (sources already moved are skipped) and removes the journal.
// Nor is anything written onto a destination that is not a regular file (a named pipe, a device, a
// folder): such a run is refused before anything changes, and the file is never opened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The digit count that stands for "four or more digits" ('-'), counted as 4.
inline constexpr int32_t kDigitsFourOrMore = '-';

struct RenameRequest {
  std::string source;       // any file name of the source series: prefix, sequence digits, extension
  std::string destination;  // destination folder and prefix, without digits or extension
  int32_t count = 0;        // sequence positions
  int32_t first = 0;
  int32_t step = 1;
  int32_t sourceDigits = 4;  // kDigitsFourOrMore counts as 4
  uint8_t destinationDigits = 4;
  bool move = false;
  int32_t shift = 0;  // added to each destination number
  bool invert = false;
  bool paddedNames = true;  // source numbers zero-padded to the source digits
};

struct RenamePair {
  std::string from;
  std::string to;
  int32_t number = -1;  // the source sequence number; -1 for a companion file
  // The log of the scan whose frame or sub-scan the series is, shared with the scan's other series: a
  // move copies it, and removes it only once no image of the scan is left beside it.
  bool shared = false;
};

struct RenamePlan {
  std::string sourcePrefix;  // folder and prefix of the source images
  std::string extension;
  int32_t last = 0;                   // the last source number
  // Log, "_arc.tif", "_spr.<ext>"; for a frame or sub-scan of a scan ("scan~0001~", "scan~01~") then
  // the scan's log ("scan.log"), named after the destination without its segment.
  std::vector<RenamePair> companions;
  std::vector<RenamePair> files;  // one per sequence position with a destination number of 0 or more
};
RenamePlan PlanRename(const RenameRequest& request);

// "Invalid sequence step: %d." for a step below 1, else empty.
std::string CheckRenameStep(int32_t step);
// Whether a destination of the plan, or one of `alsoChanged` (files a clearing step would delete), is a
// file of the source: an image, the log or a companion.
bool RenameHitsSource(const RenamePlan& plan, const std::vector<std::string>& alsoChanged = {});
// The refusal when a destination of the plan, or one of `alsoChanged`, exists and is not a regular file
// (looked at, never opened), naming it and what it is; empty when there is none.
std::string NonRegularTargetText(const RenamePlan& plan, const std::vector<std::string>& alsoChanged = {});

// The journal's path and its pairs (empty when there is none or it cannot be read).
std::string RenameJournalPath(const RenamePlan& plan);
std::vector<RenamePair> ReadRenameJournal(const std::string& path);

// The error code a failure reports: EACCES, EPERM and EROFS give 5, ENOENT 2, ENOSPC 112, any other
// errno itself.
int32_t RenameErrorCode(int error);

struct RenameCallbacks {
  // Before each file: the source number and the percent done; false stops the run before that file.
  std::function<bool(int32_t number, int32_t percent)> progress;
  // After each file moved or copied, with the count done so far (tests use it to kill the process).
  std::function<void(int32_t done)> fileDone;
};

struct RenameOutcome {
  // Sequence positions from the first number to the last one done, or 0 when nothing was done.
  int32_t result = 0;
  int32_t failures = 0;  // images and companions that could not be moved or copied
  bool refused = false;  // nothing was changed
  std::string summary;
  // What the summary is made of, so that the runs of a binned dataset's bins tell one summary.
  int32_t first = 0;
  int32_t firstDone = -1;       // the first source number done, -1 when none was
  int32_t lastDone = -1;        // the last source number done, -1 when none was
  std::string lastDestination;  // the whole path of the last image written
  std::string failureLines;     // one line per failure, each starting with a line break
  bool stopped = false;         // Stop ended the run
  bool started = true;          // false: an earlier run of the same copy was stopped before this one
  bool move = false;
  int32_t done = 0;             // images moved or copied
  std::string destination;      // the destination prefix of the run
  std::string sourceSeries;     // the source's image names, the sequence digits as '?'
};
// A run moves or copies the companions ("%s.log", "%s_arc.tif", "%s_spr.<ext>") and then the images; the
// companions go once the first image is due, so a run stopped before its first image leaves them too.
// A companion, like an image, replaces an existing destination file (a move only where the file may be
// written), and one that cannot be moved or copied is a failure of the summary, named after its file.
RenameOutcome RunRename(const RenameRequest& request, const RenameCallbacks& callbacks = {});

// The summary of one run, or of the runs of a binned dataset's bins in order: "Done between file %d and
// %d. Destination: \n%s " with the whole path of the last image written; the failures after "with
// failures in betweeen."; "Failed to rename/copy any file. " when nothing was done, followed by the
// failures, or by the reason that none was tried (no file of the series found, or Stop) - never "Done"
// with nothing done. After a Stop that came once files were done: that it was stopped, how many files
// were copied (moved) and, with several runs, which of each run's numbers. A refused run's own text.
std::string RenameSummary(const std::vector<RenameOutcome>& runs);

// The files that clearing the destination prefix `stem` deletes: its images of 4 and 8 digits with
// `extension` (without regard to case), its log and side files ("_spr.<extension>" among them). With a
// `binTag` (the index segment of a binned dataset's names, '?' for each of its digits, as "~#????~"),
// the images are those whose names carry such a segment after `stem`.
std::vector<std::string> ClearingFiles(const std::string& stem, const std::string& extension,
                                       const std::string& binTag = {});

// RunRename behind a progress window captioned "Rename to: %s" or "Copy to: %s" with the destination's
// name, whose Stop ends the run before the next file. `fileDone` as in RenameCallbacks.
RenameOutcome RenameWithProgress(const RenameRequest& request, const std::function<void(int32_t done)>& fileDone = {});
// The runs of one copy (the bins of a binned dataset) in order behind one progress window, captioned
// after each run's destination in turn: a Stop ends the whole copy, and the runs not started are
// reported as such (`started` false).
std::vector<RenameOutcome> RenameRunsWithProgress(const std::vector<RenameRequest>& requests,
                                                  const std::function<void(int32_t done)>& fileDone = {});
// RenameWithProgress; with `showResult` the summary is shown in an "Attention!" box. Returns the
// outcome's result.
int32_t RenameDataset(const RenameRequest& request, bool showResult,
                      const std::function<void(int32_t done)>& fileDone = {});
