/*
 * Backs the rename/copy dialog and the advanced renumbering command. The RenameDialogModel
 * constructor turns a RenameSource into a source prefix, extension, digit count and number range.
 * For a binned dataset it also finds the index segment in front of the digits and the highest
 * number over all bins. The edit methods update the shift, prefix and output folder. Start then
 * plans one RenameRequest per bin, refuses overlaps with the source or non-regular targets,
 * confirms and clears old destination files, and runs every bin behind one progress window.
 * RenameDatasetAdvanced detects the series with DetectSeries, asks for digits, shift, move and
 * destination, warns of existing files and calls RenameDataset.
 */
#include "voi_export/model/rename_dialog_model.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "dataset/file_names.h"
#include "dataset/recognition.h"
#include "dataset/sequence_scan.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace {

// Shown by Start and its checks when the target prefix equals the source prefix, or a planned or
// cleared file is one of the source's files.
constexpr const char* kIdenticalText =
    "Input and output filenames are identical.\nThis will cause file corruption.\nPlease modify either output folder "
    "or prefix.";
// NamedFiles lists at most this many names; for 15 files it shows 12 lines and then "... and 3
// more".
constexpr size_t kNamedFilesShown = 12;

// All-whitespace text gives an empty string; otherwise the span from the first to the last
// non-whitespace character is kept.
std::string Trimmed(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t\r\n") - b + 1);
}

// The segment's text with '?' for each of its digits ("~#????~", "~????~").
std::string WildcardsOf(std::string segment) {
  // The cast to unsigned char keeps std::isdigit defined for bytes above 127; only ASCII digits
  // are replaced.
  for (char& c : segment)
    if (std::isdigit(static_cast<unsigned char>(c))) c = '?';
  return segment;
}

// Each name goes on its own indented line without its folder, so the prompt stays short.
std::string NamedFiles(const std::vector<std::string>& files) {
  std::string text;
  for (size_t i = 0; i < files.size() && i < kNamedFilesShown; ++i) text += "\n   " + platform::NameOf(files[i]);
  if (files.size() > kNamedFilesShown) text += platform::FormatC("\n   ... and %d more", int(files.size() - kNamedFilesShown));
  return text;
}

// The existing files of the destination that a run of `plan` would replace.
void AddReplaced(const RenamePlan& plan, std::vector<std::string>& files) {
  // Companions come before images, and a path already listed is not added again, so a log shared
  // by several bins' plans appears once.
  for (const auto* list : {&plan.companions, &plan.files})
    for (const RenamePair& p : *list)
      if (platform::IsFile(p.to) && std::find(files.begin(), files.end(), p.to) == files.end()) files.push_back(p.to);
}

// Every prompt of this file is captioned "Attention!" and has no icon; the pressed button's id is
// returned for comparison with kIdOk or kIdYes.
int Ask(const std::string& text, platform::MsgButtons buttons, QWidget* owner) {
  return platform::MessageBox(text, "Attention!", buttons, platform::MsgIcon::kNone, 1, owner);
}

}  // namespace

// Only the type values 10, 12 and 16 count as a projection; any other value does not.
bool RenameDialogModel::IsProjection(int32_t type) { return type == 10 || type == 12 || type == 16; }

const char* RenameDialogModel::ProjectionWarning() {
  return "This dataset is a projection dataset. \nIt is recommended to use Tomarex Actions->Resize/Copy Dataset to "
         "rename. \nSo that renamed dataset is guaranteed to be reconstructable. ";
}

// A path of four characters or fewer leaves `found` false: ListLines then returns nothing and
// Start returns true without doing anything.
RenameDialogModel::RenameDialogModel(const RenameSource& s) {
  if (s.path.size() <= 4) return;
  found = true;
  bins = s.bins, currentBin = s.currentBin;
  sourceDigits = s.digits;
  first = s.first, step = s.step;
  // Computed in 64 bits and clamped to int32 so a large step or count cannot overflow; first 1,
  // step 2 and count 5 give 1 + 2*4 = 9.
  last = int32_t(std::clamp<int64_t>(int64_t(s.first) + int64_t(s.step) * (int64_t(s.count) - 1), INT32_MIN, INT32_MAX));
  sourceExtension = GetFileExt(s.path);
  // Digits plus the dot plus the extension are cut from the end: "scan0001.tif" with 4 digits
  // gives 4 + 1 + 3 = 8, leaving the prefix "scan".
  const size_t cut = size_t(sourceDigits == kDigitsFourOrMore ? 4 : sourceDigits) + 1 + sourceExtension.size();
  sourcePrefixPath = s.path.size() > cut ? s.path.substr(0, s.path.size() - cut) : std::string();
  if (bins >= 2) {
    // The index segment in front of the digits, as the file-name convention recognises it: a time bin
    // or list-mode frame, a sub-scan, or a gate tag that ends the prefix.
    const int8_t digits = int8_t(sourceDigits == kDigitsFourOrMore ? 4 : sourceDigits);
    const std::string scan = ScanPrefix(sourcePrefixPath);
    // A scan prefix shorter than the source prefix means a tilde segment: a time bin when
    // ParseTildeIndex accepts the path, else a sub-scan.
    if (scan != sourcePrefixPath) {
      binStyle = ParseTildeIndex(s.path, nullptr, nullptr, digits, nullptr) ? kNameTimeBin : kNameSubScan;
    } else if (const size_t gate = sourcePrefixPath.rfind("~#");
               gate != std::string::npos && gate + 7 == sourcePrefixPath.size() &&
               gate == sourcePrefixPath.find("~#") && ParseGateTag(s.path, nullptr, nullptr, digits)) {
      // A gate tag must be the only "~#" of the prefix and fill exactly its last 7 characters, as
      // in "~#0002~".
      binStyle = kNameGate;
    }
    // With no recognised segment binStyle stays kNamePlain and binTag stays unset here, which
    // Start refuses for two or more bins.
    if (binStyle != kNamePlain) {
      const std::string stem = binStyle == kNameGate ? sourcePrefixPath.substr(0, sourcePrefixPath.size() - 7) : scan;
      binSegment = sourcePrefixPath.substr(stem.size());
      binTag = WildcardsOf(binSegment);
      sourcePrefixPath = stem;
      // The bins may hold more images than the one open (frames of 60, 60 and 50): every bin is copied
      // to its last number.
      for (int32_t bin = 0; bin < bins; ++bin) {
        // A bin whose range scan finds nothing, or whose highest number is not beyond `last`,
        // leaves `last` as it is; `last` only grows.
        int32_t lowest = 0, highest = 0;
        // BinPrefix reads binSegment and binStyle, so it only works once both are set above.
        const std::string file = BinPrefix(sourcePrefixPath, bin) + FormatSequenceIndex(first, digits, 0) + "." +
                                 sourceExtension;
        if (ScanSequenceRange(file, nullptr, nullptr, nullptr, nullptr, &lowest, &highest, digits) > 0 && highest > last)
          last = highest;
      }
    }
  }
  // FolderOf ends with a separator here, so "Renamed" becomes a subfolder beside the source
  // images.
  const std::string folder = platform::FolderOf(sourcePrefixPath);
  outputFolder = folder + "Renamed";
  if (!platform::IsFolder(outputFolder)) platform::MakeFolder(outputFolder, 0777);
  // When the folder could not be made, the source folder itself is used, without its last
  // character (the separator).
  if (!platform::IsFolder(outputFolder)) outputFolder = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
  outputPrefix = platform::NameOf(sourcePrefixPath);
  // Only an 8-digit source keeps 8 output digits; every other digit count, 4+ included, starts at
  // 4.
  outputDigits = uint8_t(sourceDigits == 8 ? 8 : 4);
}

std::vector<std::string> RenameDialogModel::ListLines() const {
  std::vector<std::string> lines;
  if (!found) return lines;
  // The example shows the number 6 at the source digit count, with 4+ shown as 4.
  const int8_t digits = int8_t(sourceDigits == kDigitsFourOrMore ? 4 : sourceDigits);
  lines.push_back(platform::FormatC("Input folder:      %s", platform::FolderOf(sourcePrefixPath).c_str()));
  lines.push_back(platform::FormatC("Input prefix:      %s", platform::NameOf(sourcePrefixPath).c_str()));
  lines.push_back(platform::FormatC("Input format:     %s", sourceExtension.c_str()));
  lines.push_back(platform::FormatC("File digit:            %d (e.g., %s)", int(digits),
                                    FormatSequenceIndex(6, digits, 0).c_str()));
  if (bins > 1) lines.push_back(platform::FormatC("Nr gates:           %d (current: %d)", bins, currentBin));
  lines.push_back(platform::FormatC("File sequence:   [%d, %d], step: %d", first, last, step));
  return lines;
}

// Shows the first destination number, not the shift itself.
std::string RenameDialogModel::ShiftText() const { return platform::FormatC("%d", first + shift); }

// The shift is kept as the difference from `first`. With first 1 and last 500, a value of 9600
// puts the last number at 10099 > 9999, so the digits switch to 8 and the notice is returned. They
// are never switched back to 4.
std::optional<std::string> RenameDialogModel::ShiftEdited(int32_t value) {
  shift = value - first;
  if (int64_t(value) + last - first > 9999 && outputDigits < 8) {
    outputDigits = 8;
    return std::string("Current file digit is not sufficient for the shifted sequence numbers. \nSwitch automatically "
                       "to 8-digit.\n");
  }
  return std::nullopt;
}

// Blank input keeps the previous prefix; the returned prefix is what the edit field should show.
std::string RenameDialogModel::PrefixEdited(const std::string& text) {
  const std::string trimmed = Trimmed(text);
  if (!trimmed.empty()) outputPrefix = trimmed;
  return outputPrefix;
}

// A trailing separator is dropped; a folder of three characters or fewer is rejected and
// outputFolder stays unchanged.
bool RenameDialogModel::FolderChosen(const std::string& chosenFile) {
  std::string folder = platform::FolderOf(chosenFile);
  if (folder.size() > 1 && platform::IsPathSeparator(folder.back())) folder.pop_back();
  if (folder.size() <= 3) return false;
  outputFolder = folder;
  return true;
}

std::string RenameDialogModel::Target() const { return platform::JoinPath(outputFolder, outputPrefix); }

// Builds a bin's file name at number 0 and strips the number and extension again, leaving the
// prefix with that bin's segment.
std::string RenameDialogModel::BinPrefix(const std::string& prefix, int32_t bin) const {
  const int8_t digits = int8_t(sourceDigits == kDigitsFourOrMore ? 4 : sourceDigits);
  const std::string name = BuildSequenceFileName(prefix + binSegment, sourceExtension, 0, SequenceNameStyle(binStyle),
                                                 uint16_t(bin), uint16_t(bins), digits);
  return StripSequenceAndExt(name, 0, digits);
}

// The source names the series with one '?' per digit. With first 1, last 9 and step 2, count is
// (9-1)/2 + 1 = 5; a step below 1 gives count 0, which Start refuses first through
// CheckRenameStep.
RenameRequest RenameDialogModel::RequestForBin(int32_t bin) const {
  const std::string wildcards(size_t(sourceDigits == kDigitsFourOrMore ? 4 : sourceDigits), '?');
  RenameRequest r;
  if (bins < 2) {
    r.source = sourcePrefixPath + wildcards + "." + sourceExtension;
    r.destination = Target();
  } else {
    r.source = BinPrefix(sourcePrefixPath, bin) + wildcards + "." + sourceExtension;
    r.destination = BinPrefix(Target(), bin);
  }
  r.count = step >= 1 ? (last - first) / step + 1 : 0;
  r.first = first, r.step = step;
  r.sourceDigits = sourceDigits;
  r.destinationDigits = outputDigits;
  r.move = false;
  r.shift = shift, r.invert = invert;
  r.paddedNames = true;
  return r;
}

// Returns false when the user must change something or cancels; every refusal comes before any
// file is deleted or written.
bool RenameDialogModel::Start(QWidget* owner, const std::function<void(int32_t)>& fileDone) {
  if (!found) return true;
  using platform::MsgButtons;
  if (const std::string why = CheckRenameStep(step); !why.empty()) {
    Ask(why, MsgButtons::kOk, owner);
    return false;
  }
  if (bins >= 2 && binTag.empty()) {
    Ask(platform::FormatC("The file names of this dataset (%s) hold no gate, time-bin or sub-scan index in front of "
                          "the sequence number, so its %d bins cannot be renamed or copied here.\nNo file is "
                          "changed.",
                          platform::NameOf(sourcePrefixPath).c_str(), bins),
        MsgButtons::kOk, owner);
    return false;
  }
  const std::string target = Target();
  const int32_t runs = bins >= 2 ? bins : 1;
  // What clearing would delete, less what a killed earlier move put there (the journal's destinations,
  // the only copy of those images now).
  std::set<std::string> spared;
  std::vector<RenamePlan> plans;
  for (int32_t bin = 0; bin < runs; ++bin) {
    plans.push_back(PlanRename(RequestForBin(bin)));
    // Destinations are canonicalised so that spared and cleared paths compare equal however they
    // are spelled.
    for (const RenamePair& p : ReadRenameJournal(RenameJournalPath(plans.back())))
      spared.insert(platform::CanonicalPath(p.to));
  }
  // For a binned dataset the tag limits clearing to images that carry a bin segment after the
  // target prefix.
  std::vector<std::string> found = ClearingFiles(target, sourceExtension, bins >= 2 ? binTag : std::string());
  for (const RenamePlan& plan : plans) AddReplaced(plan, found);
  std::vector<std::string> clearing;
  for (const std::string& f : found)
    if (!spared.count(platform::CanonicalPath(f))) clearing.push_back(f);
  // The clearing list is checked too, so deleting a source file is refused as well as overwriting
  // one.
  const bool hits = std::any_of(plans.begin(), plans.end(), [&](const RenamePlan& p) { return RenameHitsSource(p, clearing); });
  // The prefix comparison ignores case.
  if (platform::EqualsNoCase(target, sourcePrefixPath) || hits) {
    Ask(kIdenticalText, MsgButtons::kOk, owner);
    return false;
  }
  // A pipe or device where a file would be cleared or written stays as it is: nothing is done.
  for (const RenamePlan& plan : plans)
    if (const std::string why = NonRegularTargetText(plan, clearing); !why.empty()) {
      Ask(why, MsgButtons::kOk, owner);
      return false;
    }
  // Files are removed only after OK and before any run starts; whether each removal succeeded is
  // not checked.
  if (!clearing.empty()) {
    const std::string text = "Files with same prefix in the destination folder are found.  \nALL related files will "
                             "be removed first. \n" +
                             NamedFiles(clearing) + "\n\nContinue?";
    if (Ask(text, MsgButtons::kOkCancel, owner) != platform::kIdOk) return false;
    for (const std::string& f : clearing) platform::RemoveFile(f);
  }
  std::vector<RenameRequest> requests;
  for (int32_t bin = 0; bin < runs; ++bin) requests.push_back(RequestForBin(bin));
  // All bins share one progress window; the summary box has no owner window.
  Ask(RenameSummary(RenameRunsWithProgress(requests, fileDone)), MsgButtons::kOk, nullptr);
  return true;
}

// ---- the advanced command ----

namespace {

// For prefix "a_", format "%04d", n 12 and ext "tif" the result is "a_0012.tif".
std::string SeriesFile(const std::string& prefix, const char* format, int32_t n, const std::string& ext) {
  return prefix + platform::FormatC(format, n) + "." + ext;
}

// The series of `file` as recognition finds it with `digits` digits: first number and image count.
std::pair<int32_t, int32_t> Series(const std::string& file, int8_t digits) {
  DatasetInfo info{};
  std::string messages;
  // A missing file or a failed recognition gives {0, 0}, so callers test the image count for more
  // than one.
  if (!platform::IsFile(file) || !IdentifyDataset(file, &info, messages, 0, nullptr, nullptr, nullptr, digits, 0))
    return {0, 0};
  return {info.iFirstSeq, info.iTotalSeq};
}

int32_t ParseValue(const std::string& text) { return platform::ParseInt32(text); }

}  // namespace

AdvancedSeries DetectSeries(const RenameSource& s) {
  // A step below 1 is taken as 1.
  AdvancedSeries a{s.path, s.digits, s.first, s.count, s.step < 1 ? 1 : s.step};
  const std::string ext = GetFileExt(s.path);
  const int64_t last = int64_t(a.first) + int64_t(a.step) * (a.count - 1);
  // A 4-digit series ending within 10 steps of 10000 becomes 4+ even if no continuation is found.
  // With first 9900, step 1 and count 100, g = 10001 and the 5-digit file "prefix10001.ext" is
  // recognised; its images are added to the count.
  if (a.digits == 4 && last >= 10000 - 10 * int64_t(a.step)) {
    a.digits = kDigitsFourOrMore;
    int64_t g = a.first + int64_t(a.step) * (a.count + 1);
    while (g < 10000) g += a.step;
    const auto [from, images] = Series(SeriesFile(StripSequenceAndExt(s.path, 0, 4), "%04d", int32_t(g), ext), 5);
    if (images > 1) a.count += images;
  } else if (a.digits == 5 && a.first > 9999 && a.first <= 10000 + 10 * int64_t(a.step)) {
    int64_t g = a.first - a.step;
    while (g > 10000) g -= a.step;
    const std::string prefix = StripSequenceAndExt(s.path, 0, 5);
    const auto [from, images] = Series(SeriesFile(prefix, "%04d", int32_t(g), ext), 4);
    if (images > 1) {
      a.first = from;
      a.count += images;
      a.digits = kDigitsFourOrMore;
      a.path = SeriesFile(prefix, "%4d", from, ext);
    }
  }
  return a;
}

void RenameDatasetAdvanced(const RenameSource& source, QWidget* owner) {
  using platform::MsgButtons;
  // Paths of three characters or fewer are ignored without a message.
  if (source.path.size() <= 3) return;
  if (const std::string why = CheckRenameStep(source.step); !why.empty()) {
    Ask(why, MsgButtons::kOk, owner);
    return;
  }
  AdvancedSeries a = DetectSeries(source);
  int32_t b = a.first, n = a.count, s = a.step;
  int32_t d = a.digits;
  bool padded = true;
  std::string text = "This function is provided to modify the number of digits in the sequence numbers to be TarVolt "
                     "software compatible.";
  text += "\nHowever, you can also use it to rename/copy a dataset or shift the sequence number. \n";
  if (d == 4) {
    text += platform::FormatC("\nThe current dataset is a normal 4-digit dataset from %d to %d with step %d.\n", b,
                              b + s * (n - 1), s);
  } else if (d == kDigitsFourOrMore) {
    text += platform::FormatC("\nThe current dataset is a 4+ digit dataset from %d to %d with step %d, ", b,
                              b + s * (n - 1), s);
    text += "\nIt is not correctly recognized by TarVolt software. \n";
  } else if (d == 8) {
    text += platform::FormatC("\nThe current dataset is a 8-digit dataset from %d to %d with step %d. \n", b,
                              b + s * (n - 1), s);
  } else {
    platform::ValuePromptRequest q;
    q.caption = "The sequence in current dataset is not standard. ";
    q.message = "Please specify.";
    const char* labels[] = {"Number of digit in given dataset", "Starting sequence (%d)", "Last sequence", "Sequence step"};
    // Each label is formatted with b, though only the second one has a "%d".
    for (int i = 0; i < 4; ++i) q.showValue[size_t(i)] = true, q.label[size_t(i)] = platform::FormatC(labels[i], b);
    q.value = {platform::FormatC("%d", d), platform::FormatC("%d", b), platform::FormatC("%d", b + s * (n - 1)),
               platform::FormatC("%d", s)};
    q.showCheck[0] = true, q.checkText[0] = "Zero-padded to same number of digits", q.check[0] = 1;
    // Asks again until the values are valid or the dialog is cancelled. The count is (step + last
    // - start) / step and must be at least 2; start 1, last 9 and step 2 give 5.
    for (;;) {
      if (platform::AskValues(q) != platform::kIdOk) return;
      const int32_t digits = ParseValue(q.value[0]), start = ParseValue(q.value[1]), lastValue = ParseValue(q.value[2]),
                    stepValue = ParseValue(q.value[3]);
      if (stepValue >= 1 && start >= 0 && (int64_t(stepValue) + lastValue - start) / stepValue >= 2 &&
          IsValidDigitCount(digits)) {
        d = digits, b = start, s = stepValue, n = int32_t((int64_t(stepValue) + lastValue - start) / stepValue);
        padded = q.check[0] != 0;
        break;
      }
    }
  }
  text += "\nPlease note: the default action is to copy the whole dataset, which may take significant time and "
          "requires more disk space. Renaming is much faster than copying, however, there is a small risk of "
          "corrupting your original dataset.\n";
  // Kept so that the later warning about existing destination files repeats the same explanation.
  const std::string explanation = text;
  if (Ask(text + "\nContinue with this function?", MsgButtons::kOkCancel, owner) != platform::kIdOk) return;

  const std::string ext = GetFileExt(a.path);
  // The prefix is cut with the digit count confirmed above, 4+ counting as 4.
  const std::string prefix = StripSequenceAndExt(a.path, 0, int8_t(d == kDigitsFourOrMore ? 4 : d));
  platform::ValuePromptRequest q;
  q.caption = "Rename/copy/shift the current dataset";
  q.message = !padded ? platform::FormatC("Current prefix: %s, no zero-padding in sequence number",
                                          platform::NameOf(prefix).c_str())
              : d == kDigitsFourOrMore
                  ? platform::FormatC("Current prefix: %s, sequence: 4+", platform::NameOf(prefix).c_str())
                  : platform::FormatC("Current prefix: %s, sequence: %d", platform::NameOf(prefix).c_str(), d);
  q.showValue[0] = q.showValue[1] = true;
  q.label[0] = platform::FormatC("Sequence length in output (preferred: 4, 8): %d", 8);
  q.label[1] = platform::FormatC("Shift the sequence by (up: +; down: -): %d", 0);
  q.value[0] = "8", q.value[1] = "0";
  q.showCheck[0] = true, q.checkText[0] = "Rename, do not copy";
  int32_t outputDigits = 8, shift = 0;
  for (;;) {
    if (platform::AskValues(q) != platform::kIdOk) return;
    outputDigits = ParseValue(q.value[0]), shift = ParseValue(q.value[1]);
    // An invalid digit count simply shows the dialog again.
    if (!IsValidDigitCount(outputDigits)) continue;
    // u is the first destination number; with b 1 and shift -3 it is -2, and the first 2 files are
    // not written, since only destination numbers of 0 or more get a file.
    const int64_t u = int64_t(b) + shift;
    if (u < 0 && Ask(platform::FormatC("With given shift, start sequence would be negative: the first %d file(s) will "
                                       "be lost.",
                                       int(-u)) +
                         "\nDo you want to continue?",
                     MsgButtons::kYesNo, owner) != platform::kIdYes)
      continue;
    // Four output digits cannot hold a last destination number of 10000 or more.
    if (outputDigits == 4 && u + int64_t(s) * (n - 1) >= 10000) {
      Ask("With given shift and output digit, the last sequence(s) cann't be contained.\nPlease increase digit to 8, or "
          "reduce the shift.",
          MsgButtons::kOk, owner);
      continue;
    }
    break;
  }
  const bool move = q.check[0] != 0;

  RenameRequest r;
  r.source = a.path, r.count = n, r.first = b, r.step = s, r.sourceDigits = d;
  r.destinationDigits = uint8_t(outputDigits), r.move = move, r.shift = shift, r.invert = false;
  r.paddedNames = padded;
  platform::FileDialogRequest chooser;
  chooser.title = "Select destination folder and fill in prefix (no sequence numbers, no file ext)";
  chooser.filter = "All Files (*.*)|*.*||";
  chooser.initialFolder = platform::FolderOf(prefix);
  chooser.fileName = prefix;
  chooser.mustExist = false;  // the destination prefix is new
  for (;;) {
    const platform::FileDialogResult chosen = platform::ChooseFile(chooser, owner);
    if (chosen.answer != platform::kIdOk || chosen.paths.empty()) return;
    std::string path = chosen.paths.front();
    if (path.size() <= 3) continue;
    // A trailing "_" is appended, so "/d/new" becomes the prefix "/d/new_".
    if (path.back() != '_') path += '_';
    r.destination = path;
    // The chosen name as given, and with its "_", must both stay clear of the source's files.
    if (platform::EqualsNoCase(chosen.paths.front(), prefix) || platform::EqualsNoCase(path, prefix) ||
        RenameHitsSource(PlanRename(r))) {
      Ask("Please specify a different prefix or folder. \nIt is not safe to rename/copy using the same file name.",
          MsgButtons::kOk, owner);
      continue;
    }
    break;
  }
  // Every file of the destination that the run would replace or mix with the new dataset: its images,
  // its log and side files, not only the images of the output digits.
  std::vector<std::string> existing = ClearingFiles(r.destination, ext);
  AddReplaced(PlanRename(r), existing);
  std::string report;
  int32_t ranges[8];
  // A return value of 0 from ListDatasetFiles is taken to mean that images of the output digits
  // exist under the destination.
  const bool images = ListDatasetFiles(r.destination.c_str(), report, false, ranges, int8_t(outputDigits), nullptr) == 0;
  if (images || !existing.empty()) {
    std::string warning = explanation;
    warning += platform::FormatC("\nFiles  %s%s.%s", r.destination.c_str(),
                                 std::string(size_t(outputDigits), '?').c_str(), ext.c_str());
    warning += "\npossibly exist (maybe partial dataset). It will be overwritten. ";
    warning += NamedFiles(existing);
    warning += "\nTo avoid confusion, it is however recommended to use a free prefix, or remove the existing files "
               "manually first. ";
    warning += "\nContinue? ";
    if (Ask(warning, MsgButtons::kOkCancel, owner) != platform::kIdOk) return;
  }
  // Runs behind the progress window and shows the summary, since showResult is true.
  RenameDataset(r, true);
}
