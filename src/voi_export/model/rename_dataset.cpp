/*
 * Plans and runs the renaming or copying of a numbered image series together with its log and side
 * files. PlanRename turns a request into source/destination pairs. RunRename refuses a bad step, a
 * destination that is one of the source files, or a target that is not a regular file. It then
 * journals a move, transfers the companions once the first image is due, and transfers the images
 * one by one while the progress callback may stop it. RenameSummary turns one or several outcomes
 * into the user's text, RenameRunsWithProgress runs several requests under one progress window,
 * and ClearingFiles lists a series' files for removal.
 */
#include "voi_export/model/rename_dataset.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <set>
#include <utility>

#include "dataset/file_names.h"
#include "formats/output_file.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/progress_window.h"
#include "platform/prompts.h"

namespace {

// Side files that ClearingFiles collects; SourceFileIds adds them too, so a destination landing on
// one of them is refused.
constexpr const char* kSideFileSuffixes[] = {"_spr.bmp", "_sp2.bmp", "_arc.tif", "_dicom.txt",
                                             "_cfg.txt", "_par.txt", "_VOIList.vlf"};
// The journal's first line; ReadRenameJournal rejects a file that starts otherwise.
constexpr const char* kJournalHeading = "Pallaskop renaming journal";

// kDigitsFourOrMore is read as 4 digits; other counts are used as they are.
int8_t DigitsOf(int32_t digits) { return int8_t(digits == kDigitsFourOrMore ? 4 : digits); }

// Unpadded names carry the number without leading zeros: prefix "bone", 7, "tif" gives
// "bone7.tif". Padded names use the source digit count.
std::string SourceName(const RenameRequest& r, const std::string& prefix, const std::string& ext, int32_t n) {
  if (!r.paddedNames) return platform::FormatC("%s%d.%s", prefix.c_str(), n, ext.c_str());
  return prefix + FormatSequenceIndex(n, DigitsOf(r.sourceDigits), 0) + "." + ext;
}

using FileId = std::pair<dev_t, ino_t>;

// Identity by device and inode, so two spellings of one existing file compare equal; nullopt when
// stat fails, e.g. for a file that does not exist.
std::optional<FileId> IdOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// The files of the source that exist: its images and the companions a run moves or copies, and the
// side files a clearing step would take.
std::set<FileId> SourceFileIds(const RenamePlan& plan) {
  std::set<FileId> ids;
  const auto add = [&](const std::string& path) {
    if (const auto id = IdOf(path)) ids.insert(*id);
  };
  for (const RenamePair& p : plan.files) add(p.from);
  for (const RenamePair& p : plan.companions) add(p.from);
  add(plan.sourcePrefix + ".log");
  for (const char* suffix : kSideFileSuffixes) add(plan.sourcePrefix + suffix);
  return ids;
}

// Returns 0 or an errno value. Only EXDEV falls back to copying, because a plain rename cannot
// cross file systems.
int MoveFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) return errno;
  // Across file systems: the destination is whole before the source goes.
  if (const int error = platform::CopyFile(from, to, true)) return error;
  // When the removal fails, both copies remain and the removal's error is returned.
  return platform::RemoveFile(from);
}

// Records the request and every pair, companions first, one tab-separated pair per line after the
// "files" line that ReadRenameJournal looks for.
std::string JournalText(const RenameRequest& r, const RenamePlan& plan) {
  std::string text = kJournalHeading;
  text += '\n';
  text += platform::FormatC("source\t%s\ndestination\t%s\n", r.source.c_str(), r.destination.c_str());
  text += platform::FormatC("count\t%d\nfirst\t%d\nstep\t%d\nsource digits\t%d\ndestination digits\t%d\n", r.count,
                            r.first, r.step, r.sourceDigits, int(r.destinationDigits));
  text += platform::FormatC("move\t%d\nshift\t%d\ninvert\t%d\npadded names\t%d\n", int(r.move), r.shift,
                            int(r.invert), int(r.paddedNames));
  text += "files\n";
  for (const auto* list : {&plan.companions, &plan.files})
    for (const RenamePair& p : *list) text += p.from + "\t" + p.to + "\n";
  return text;
}

// A thrown failure without an error number becomes EIO, so a failed write never returns 0.
int WriteJournal(const std::string& path, const std::string& text) {
  try {
    OutputFile file(path);
    if (const int error = file.Create()) return error;
    file.Write(text.data(), text.size());
    file.Commit();
    return 0;
  } catch (const platform::FileException& e) {
    return e.error ? e.error : EIO;
  }
}

// `name` is `prefixName`, exactly `digits` digits, '.', `extension`; letters compared without case.
bool IsSeriesName(const std::string& name, const std::string& prefixName, const std::string& extension, int digits) {
  // Example: prefix "bone", 4 digits, "tif": "BONE0012.TIF" has length 4+4+1+3 = 12 and matches,
  // while "bone12.tif" fails on its length.
  const size_t at = prefixName.size(), d = size_t(digits);
  if (name.size() != at + d + 1 + extension.size()) return false;
  if (!platform::EqualsNoCase(std::string_view(name).substr(0, at), prefixName)) return false;
  for (size_t i = at; i < at + d; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return name[at + d] == '.' && platform::EqualsNoCase(std::string_view(name).substr(at + d + 1), extension);
}

bool IsBinSeriesName(const std::string& name, const std::string& prefixName, const std::string& binTag,
                     const std::string& extension, int digits) {
  // The prefix, the bin tag ('?' a digit) and then the number: the tag is checked, the rest as a series name.
  const size_t at = prefixName.size(), n = binTag.size();
  // A name shorter than prefix plus tag cannot match; the check also keeps the tag loop inside the
  // string.
  if (name.size() < at + n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[at + i];
    if (binTag[i] == '?' ? !std::isdigit(static_cast<unsigned char>(c)) : c != binTag[i]) return false;
  }
  // The series check is given the name's own leading part as prefix, so it tests only digits, dot
  // and extension. The real prefix is then compared without case, while tag letters are compared
  // exactly.
  return IsSeriesName(name, name.substr(0, at + n), extension, digits) &&
         platform::EqualsNoCase(std::string_view(name).substr(0, at), prefixName);
}

}  // namespace

// Source prefix is the source path minus its digits, dot and extension. With 4 digits and "tif",
// "/d/bone0012.tif" loses 8 characters and gives "/d/bone". A path no longer than that gives an
// empty prefix, which RunRename refuses.
RenamePlan PlanRename(const RenameRequest& r) {
  RenamePlan plan;
  plan.extension = GetFileExt(r.source);
  const size_t cut = size_t(DigitsOf(r.sourceDigits)) + plan.extension.size() + 1;
  plan.sourcePrefix = r.source.size() > cut ? r.source.substr(0, r.source.size() - cut) : std::string();
  const int64_t step = r.step < 1 ? 1 : r.step;
  // Example: first 10, step 2, count 5 gives last 18. The clamp keeps a huge count from wrapping.
  plan.last = int32_t(std::clamp<int64_t>(r.first + step * (int64_t(r.count) - 1), INT32_MIN, INT32_MAX));
  // The log, the archive TIFF and the "_spr" file with the series' extension keep their suffix and
  // follow the destination prefix.
  for (const std::string& suffix : {std::string(".log"), std::string("_arc.tif"), "_spr." + plan.extension})
    plan.companions.push_back({plan.sourcePrefix + suffix, r.destination + suffix, -1});
  // A frame or sub-scan of a scan has no log of its own: the scan's log describes it.
  if (const std::string scan = ScanPrefix(plan.sourcePrefix); scan != plan.sourcePrefix)
    plan.companions.push_back({scan + ".log", ScanPrefix(r.destination) + ".log", -1, true});
  for (int64_t i = 0; i < r.count; ++i) {
    const int64_t n = r.first + i * step;
    // Inverting maps n to last - n + first (10 becomes 18, 12 becomes 16), and the shift is added
    // afterwards: with shift 5, 10 goes to 23.
    const int64_t to = (r.invert ? (plan.last - n) + r.first : n) + int64_t(r.shift);
    if (to < 0 || to > INT32_MAX || n > INT32_MAX) continue;  // a number before 0 has no destination
    plan.files.push_back({SourceName(r, plan.sourcePrefix, plan.extension, int32_t(n)),
                          r.destination + FormatSequenceIndex(int32_t(to), int8_t(r.destinationDigits), 0) + "." +
                              plan.extension,
                          int32_t(n)});
  }
  return plan;
}

// Empty text means the step is accepted.
std::string CheckRenameStep(int32_t step) {
  return step < 1 ? platform::FormatC("Invalid sequence step: %d.", step) : std::string();
}

// A destination hits the source when it exists as one of the source files (same device and inode)
// or canonicalises to the path of a source image. alsoChanged paths are tested the same way.
bool RenameHitsSource(const RenamePlan& plan, const std::vector<std::string>& alsoChanged) {
  const std::set<FileId> sources = SourceFileIds(plan);
  std::set<std::string> canonical;
  for (const RenamePair& p : plan.files) canonical.insert(platform::CanonicalPath(p.from));
  const auto hits = [&](const std::string& path) {
    const auto id = IdOf(path);
    if (id && sources.count(*id)) return true;
    const std::string c = platform::CanonicalPath(path);
    // A path that cannot be canonicalised never counts as a hit through this test.
    return !c.empty() && canonical.count(c) != 0;
  };
  for (const auto* list : {&plan.companions, &plan.files})
    for (const RenamePair& p : *list)
      if (hits(p.to)) return true;
  return std::any_of(alsoChanged.begin(), alsoChanged.end(), hits);
}

namespace {

const char* FileKindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

}  // namespace

// Returns the first refusal found, companions before images before alsoChanged. A path that does
// not exist passes.
std::string NonRegularTargetText(const RenamePlan& plan, const std::vector<std::string>& alsoChanged) {
  // stat only: opening a pipe to look at it would wait for a reader.
  const auto refusal = [](const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
    return platform::FormatC("Cannot rename/copy onto %s: it is %s, not a regular file.\nNo file is changed.",
                             path.c_str(), FileKindOf(st.st_mode));
  };
  for (const auto* list : {&plan.companions, &plan.files})
    for (const RenamePair& p : *list)
      if (std::string why = refusal(p.to); !why.empty()) return why;
  for (const std::string& path : alsoChanged)
    if (std::string why = refusal(path); !why.empty()) return why;
  return {};
}

// The journal lies beside the source series, named by its prefix.
std::string RenameJournalPath(const RenamePlan& plan) { return plan.sourcePrefix + "_renaming.txt"; }

// Returns nothing for an unreadable file, a wrong first line or a read error. Lines up to "files"
// are skipped, lines without a tab are ignored, and every pair gets number -1.
std::vector<RenamePair> ReadRenameJournal(const std::string& path) {
  std::vector<RenamePair> pairs;
  try {
    platform::TextFile file;
    if (file.Open(path, platform::OpenMode::kRead) != 0) return pairs;
    std::string line;
    bool first = true, inFiles = false;
    while (file.ReadLine(line)) {
      if (first && line != kJournalHeading) return {};
      first = false;
      if (!inFiles) {
        inFiles = line == "files";
        continue;
      }
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) pairs.push_back({line.substr(0, tab), line.substr(tab + 1), -1});
    }
  } catch (const platform::FileException&) {
    return {};
  }
  return pairs;
}

// Maps errno to the codes shown in the messages. Permission and read-only become 5, which Transfer
// words as "access denied"; a missing file becomes 2 and a full disk 112. Other values pass
// unchanged.
int32_t RenameErrorCode(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOENT: return 2;
    case ENOSPC: return 112;
    default: return error;
  }
}

namespace {

// Moves or copies one file of the plan; the failure line ("" on success). `what` names the file in it
// ("file 12", "file bone.log").
std::string Transfer(bool move, const RenamePair& p, const std::string& what) {
  int error = 0;
  if (move) {
    // When moving, an existing destination is checked for write access first, so a destination
    // that cannot be replaced fails before the source is touched.
    if (platform::PathExists(p.to) && (error = platform::WriteAccessError(p.to)) != 0) {
      const int32_t code = RenameErrorCode(error);
      return code == 5 ? platform::FormatC("\nFailed to clear for %s: access denied", what.c_str())
                       : platform::FormatC("\nFailed to clear for %s: error code %d", what.c_str(), code);
    }
    if ((error = MoveFile(p.from, p.to)) != 0)
      return platform::FormatC("\nFailed to move %s: error code %d", what.c_str(), RenameErrorCode(error));
  } else if ((error = platform::CopyFile(p.from, p.to, true)) != 0) {
    return platform::FormatC("\nFailed to copy %s: error code %d", what.c_str(), RenameErrorCode(error));
  }
  return {};
}

// Whether an image of the scan `scan` (folder and name, without a segment) is left in its folder: a
// frame's or sub-scan's file of `digits` digits and extension `ext`.
bool ScanImagesLeft(const std::string& scan, const std::string& ext, int8_t digits) {
  // Only names containing '~' are examined. A file counts when its extension matches, it has a
  // sequence number of `digits` digits, and its prefix is longer than the scan name with a
  // ScanPrefix equal to it. An empty folder means the current one.
  const std::string folder = platform::FolderOf(scan), name = platform::NameOf(scan);
  for (const platform::FoundFile& f : platform::FindFiles(folder.empty() ? std::string(".") : folder, "*~*")) {
    if (f.isFolder || !platform::EqualsNoCase(GetFileExt(f.name), ext) || GetSequenceNumber(f.name, digits) < 0) continue;
    const std::string prefix = GetFilePrefix(f.name, digits);
    if (prefix.size() > name.size() && platform::EqualsNoCase(ScanPrefix(prefix), name)) return true;
  }
  return false;
}

}  // namespace

// The step, empty-prefix, source-hit and non-regular checks each set `refused` with the summary
// and return before any file is changed.
RenameOutcome RunRename(const RenameRequest& r, const RenameCallbacks& callbacks) {
  RenameOutcome outcome;
  outcome.first = r.first;
  outcome.move = r.move;
  outcome.destination = r.destination;
  if (std::string why = CheckRenameStep(r.step); !why.empty()) {
    outcome.refused = true;
    outcome.summary = why;
    return outcome;
  }
  const RenamePlan plan = PlanRename(r);
  outcome.sourceSeries = plan.sourcePrefix + std::string(size_t(DigitsOf(r.sourceDigits)), '?') + "." + plan.extension;
  if (plan.sourcePrefix.empty() || RenameHitsSource(plan)) {
    outcome.refused = true;
    outcome.summary = "Input and output filenames are identical.\nThis will cause file corruption.\nPlease modify "
                      "either output folder or prefix.";
    return outcome;
  }
  const std::string journal = RenameJournalPath(plan);
  // When moving, the journal's own path must be a regular file or absent too.
  if (std::string why = NonRegularTargetText(plan, r.move ? std::vector<std::string>{journal} : std::vector<std::string>{});
      !why.empty()) {
    outcome.refused = true;
    outcome.summary = std::move(why);
    return outcome;
  }
  // Only moves are journalled. The journal is removed at the end, so a run killed meanwhile leaves
  // it with every pair.
  if (r.move) {
    if (const int error = WriteJournal(journal, JournalText(r, plan))) {
      outcome.refused = true;
      outcome.summary = platform::FormatC("Failed to write %s: error code %d", journal.c_str(), RenameErrorCode(error));
      return outcome;
    }
  }

  // The companions go with the images: a log left behind would pair the moved images with whatever log
  // the destination holds. They go once the first image is due, so that a Stop before it (the user's
  // Stop ends the whole copy, the bins not yet begun included) leaves no log of images never copied.
  // A destination is written once: the series' own log before the scan's, where both take one name.
  std::set<std::string> written;
  std::vector<const RenamePair*> shared;
  bool companionsDone = false;
  const auto transferCompanions = [&] {
    companionsDone = true;
    for (const RenamePair& p : plan.companions) {
      // Missing companions are skipped. An already written destination is skipped, so the series'
      // own log, listed first, wins over the scan's log of the same name.
      if (!platform::IsFile(p.from) || written.count(p.to)) continue;
      // The scan's log stays with the scan's other frames: copied now, removed after the move if none is left.
      if (const std::string text = Transfer(r.move && !p.shared, p, "file " + platform::NameOf(p.from)); !text.empty()) {
        outcome.failureLines += text;
        ++outcome.failures;
        continue;
      }
      written.insert(p.to);
      if (p.shared && r.move) shared.push_back(&p);
    }
  };

  int32_t done = 0;
  for (const RenamePair& p : plan.files) {
    // The 11th failure ends the run before the next file.
    if (outcome.failures > 10) break;
    // Percent comes from the position in the series: number 18 with first 10, step 2 and count 5
    // is index 4, i.e. 80%.
    const int64_t index = (int64_t(p.number) - r.first) / (r.step < 1 ? 1 : r.step);
    const int32_t percent = r.count > 0 ? int32_t(100 * index / r.count) : 0;
    // A stop on the very first file leaves the companions untransferred.
    if (callbacks.progress && !callbacks.progress(p.number, percent)) {
      outcome.stopped = true;
      break;
    }
    if (!companionsDone) transferCompanions();
    // A missing image is neither a failure nor counted as done.
    if (!platform::IsFile(p.from)) continue;  // a gap, or a file a killed run moved already
    if (const std::string text = Transfer(r.move, p, platform::FormatC("file %d", p.number)); !text.empty()) {
      outcome.failureLines += text;
      ++outcome.failures;
      continue;
    }
    // firstDone and lastDone hold source numbers, not destination numbers.
    if (outcome.firstDone < 0) outcome.firstDone = p.number;
    outcome.lastDone = p.number;
    outcome.lastDestination = p.to;
    outcome.done = ++done;
    if (callbacks.fileDone) callbacks.fileDone(done);
  }
  // Covers a plan without images: the companions still go unless the run was stopped.
  if (!companionsDone && !outcome.stopped) transferCompanions();
  // The scan's log leaves the source only when no frame image of the scan remains; a failed
  // removal is ignored.
  for (const RenamePair* p : shared)
    if (!ScanImagesLeft(ScanPrefix(plan.sourcePrefix), plan.extension, DigitsOf(r.sourceDigits)))
      platform::RemoveFile(p->from);

  outcome.summary = RenameSummary({outcome});
  if (outcome.lastDone >= 0)
    outcome.result = int32_t((int64_t(outcome.lastDone) - r.first) / (r.step < 1 ? 1 : r.step) + 1);
  // Removed after failures and stops too, since the run ended on its own.
  if (r.move) platform::RemoveFile(journal);
  return outcome;
}

// The first refused run's text wins. Otherwise failures and counts are summed; `first` comes from
// the first run and `last` is the highest number done. The destination is taken from the last run
// that did a file.
std::string RenameSummary(const std::vector<RenameOutcome>& runs) {
  if (runs.empty()) return {};
  for (const RenameOutcome& run : runs)
    if (run.refused) return run.summary;
  int32_t failures = 0, last = -1, done = 0;
  std::string lines, destination;
  bool stopped = false;
  for (const RenameOutcome& run : runs) {
    failures += run.failures;
    lines += run.failureLines;
    done += run.done;
    stopped = stopped || run.stopped;
    if (run.lastDone >= 0) {
      last = std::max(last, run.lastDone);
      destination = run.lastDestination;
    }
  }
  const int32_t first = runs.front().first;
  if (last < 0) {
    // Nothing done: the failure lines, the user's stop, or a series with no file found.
    if (failures > 0) return "Failed to rename/copy any file. \n" + lines;
    return "Failed to rename/copy any file. \n" +
           (stopped ? std::string("\nUser interruption. ")
                    : platform::FormatC("\nNo file of %s was found.", runs.front().sourceSeries.c_str()));
  }
  if (stopped) {
    std::string text = platform::FormatC("Stopped by the user: %d file(s) %s", done, runs.front().move ? "moved" : "copied");
    // One run shows its range. Several runs list each destination, with "none" for runs that did
    // nothing, skipped ones included.
    if (runs.size() == 1) {
      text += platform::FormatC(", between file %d and %d.", runs.front().firstDone, last);
    } else {
      text += ".";
      for (const RenameOutcome& run : runs)
        text += run.lastDone < 0 ? platform::FormatC("\n   %s: none", platform::NameOf(run.destination).c_str())
                                 : platform::FormatC("\n   %s: files %d to %d", platform::NameOf(run.destination).c_str(),
                                                     run.firstDone, run.lastDone);
    }
    if (failures > 0) text += "\nFailures:" + lines;
    return text + platform::FormatC("\nDestination: \n%s ", destination.c_str());
  }
  if (failures == 0)
    return platform::FormatC("Done between file %d and %d. Destination: \n%s ", first, last, destination.c_str());
  return platform::FormatC("Done between file %d and %d with failures in betweeen. \n%s", first, last, lines.c_str());
}

// Lists files in the stem's folder named as a 4- or 8-digit series (or bin series when a tag is
// given), then the log and side files found by case-insensitive lookup. Empty when the folder or
// name is empty or the folder does not exist.
std::vector<std::string> ClearingFiles(const std::string& stem, const std::string& extension,
                                       const std::string& binTag) {
  std::vector<std::string> files;
  const std::string folder = platform::FolderOf(stem);
  const std::string prefixName = platform::NameOf(stem);
  if (folder.empty() || prefixName.empty() || !platform::IsFolder(folder)) return files;
  for (const platform::FoundFile& f : platform::FindFiles(folder, "*")) {
    if (f.isFolder) continue;
    for (int digits : {4, 8})
      if (!binTag.empty() ? IsBinSeriesName(f.name, prefixName, binTag, extension, digits)
                          : IsSeriesName(f.name, prefixName, extension, digits)) {
        files.push_back(platform::JoinPath(folder, f.name));
        // A file matching both digit counts is listed once.
        break;
      }
  }
  const auto add = [&](const std::string& path) {
    if (const auto found = platform::FindExistingNoCase(path); found && platform::IsFile(*found))
      files.push_back(*found);
  };
  add(stem + ".log");
  for (const char* suffix : kSideFileSuffixes) add(stem + suffix);
  // For BMP the "_spr" file is already among the side file suffixes, so it is not added twice.
  if (!platform::EqualsNoCase(extension, "bmp")) add(stem + "_spr." + extension);  // the companion a run writes
  return files;
}

// One request goes through the multi-run path, which always returns one outcome for it.
RenameOutcome RenameWithProgress(const RenameRequest& request, const std::function<void(int32_t done)>& fileDone) {
  return RenameRunsWithProgress({request}, fileDone).front();
}

std::vector<RenameOutcome> RenameRunsWithProgress(const std::vector<RenameRequest>& requests,
                                                  const std::function<void(int32_t done)>& fileDone) {
  std::vector<RenameOutcome> outcomes;
  if (requests.empty()) return outcomes;
  const auto caption = [](const RenameRequest& r) {
    return platform::FormatC(r.move ? "Rename to: %s" : "Copy to: %s", platform::NameOf(r.destination).c_str());
  };
  // One window serves every run; only its title changes per request.
  auto progress = platform::MakeProgressWindow({});
  progress->SetTitle(caption(requests.front()));
  progress->Show();
  progress->SetText("Please wait:    ");
  progress->SetPercent(0);
  RenameCallbacks callbacks;
  callbacks.progress = [&](int32_t number, int32_t percent) {
    // A cancel makes the callback return false, and RunRename then stops.
    if (progress->PumpAndCancelled()) return false;
    progress->SetPercent(percent);
    progress->SetText(platform::FormatC("Please wait:   busy at file %d, %d%% done", number, percent));
    return true;
  };
  callbacks.fileDone = fileDone;
  bool stopped = false;
  for (const RenameRequest& r : requests) {
    // Later requests get an unstarted outcome, so outcomes stay aligned with requests.
    if (stopped) {  // the user's Stop ends the whole copy, not one bin of it
      RenameOutcome skipped;
      skipped.first = r.first, skipped.move = r.move, skipped.destination = r.destination, skipped.started = false;
      outcomes.push_back(std::move(skipped));
      continue;
    }
    progress->SetTitle(caption(r));
    outcomes.push_back(RunRename(r, callbacks));
    stopped = outcomes.back().stopped;
  }
  return outcomes;
}

// The summary is shown only on request; the returned result is RunRename's position count.
int32_t RenameDataset(const RenameRequest& request, bool showResult, const std::function<void(int32_t done)>& fileDone) {
  const RenameOutcome outcome = RenameWithProgress(request, fileDone);
  if (showResult) platform::MessageBox(outcome.summary, "Attention!", platform::MsgButtons::kOk);
  return outcome.result;
}
