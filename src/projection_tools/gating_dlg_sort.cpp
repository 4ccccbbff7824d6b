// The sorting pane's gates and sorting: editing the divisions, the output folder, "Sort " behind the
// progress dialog, the sort constraint of an earlier sort's record, and the settings kept, saved and
// loaded. The rules are the core's (gating_gates.h, gating_sort.h, sort_constraint.h, gating_settings.h).
#include <QAbstractButton>
#include <algorithm>
#include <initializer_list>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "document/preferences_store.h"
#include "document/save_sources.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "projection_tools/gating/gating_gates.h"
#include "projection_tools/gating/gating_sort.h"
#include "projection_tools/gating/sort_constraint.h"
#include "projection_tools/gating_dlg.h"
#include "ui/ask_value_dlg.h"
#include "ui/sim_prog_dlg.h"

using platform::FormatC;
using platform::MsgButtons;

namespace {

// Default title of every prompt shown through Ask below, unless the caller passes another.
constexpr const char* kAttention = "Attention!";
// Mode handed to platform::MakeFolder for each sort folder this file creates; octal 0777 asks for
// read, write and search for owner, group and others.
constexpr unsigned kFolderMode = 0777;

// The folder `name` inside `parent`: an existing one whose name differs only in case when there is no
// exact one.
std::string SubFolder(const std::string& parent, const std::string& name) {
  // The exact path wins when it is a folder. Otherwise a case-insensitive match is used only if it
  // is a folder too; failing both, the exact path comes back so that callers create it under the
  // spelling asked for. Example: parent "/d", name "sorted", with only "/d/Sorted" on disk, gives
  // "/d/Sorted".
  const std::string exact = platform::JoinPath(parent, name);
  if (platform::IsFolder(exact)) return exact;
  const std::optional<std::string> other = platform::FindExistingNoCase(exact);
  return other && platform::IsFolder(*other) ? *other : exact;
}

// A prompt of one value row and the given check boxes (unchecked).
void FillOneValuePrompt(CAskValueDlg& ask, const std::string& caption, const std::string& message,
                        const std::string& label, const std::string& value, std::initializer_list<const char*> checks) {
  // Only row 0 of the prompt is used for the value, so callers read the typed text from
  // ask.sValue[0].
  ask.sCaption = caption;
  ask.sMessage = message;
  ask.bShowValue[0] = 1;
  ask.sLabel[0] = label;
  ask.sValue[0] = value;
  // Check boxes are filled in list order, so the n-th string becomes ask.iCheck[n] for the caller.
  size_t i = 0;
  for (const char* check : checks) {
    ask.bShowCheck[i] = 1;
    ask.sCheckText[i++] = check;
  }
}

// Returns the platform's button id, which callers compare against platform::kIdOk, kIdYes, kIdNo
// or kIdCancel.
int Ask(const std::string& text, MsgButtons buttons, const char* title = kAttention) {
  return platform::MessageBox(text, title, buttons);
}

}  // namespace

// A chosen system folder of fewer than two characters counts as unset and the program folder is
// used. Without a document the result is empty.
std::string CGatingDlg::SystemFolder() const {
  if (!doc_) return {};
  const std::string& chosen = doc_->Prefs().sSystemFolder;
  return chosen.size() > 1 ? chosen : doc_->ProgramFolderPath();
}

// Outside list mode, or when ParseTildeIndex finds nothing in the dataset name, the width is 0.
// Otherwise it is the width ParseTildeIndex reports. The result feeds both the source prefix and
// job.frameDigits of a sort.
int32_t CGatingDlg::FrameDigits() const {
  if (!doc_ || !bListMode) return 0;
  uint16_t index = 0;
  int32_t width = 0;
  return ParseTildeIndex(doc_->Dataset().sFileName, &index, nullptr, static_cast<int8_t>(doc_->Dataset().nSeqDigits),
                         &width) != 0
             ? width
             : 0;
}

// ---- gate divisions -----------------------------------------------------------------------------------

bool CGatingDlg::EditGateDivisions(int32_t index) {
  // Nothing is prompted unless there is at least one gate and one division per gate.
  if (NrGate < 1 || pGateDivision.size() != static_cast<size_t>(NrGate)) return false;
  const GateDivisionPrompt prompt = MakeGateDivisionPrompt(pGateDivision, index);
  // An index of 1 to NrGate-1 edits that one division within prompt.lower..prompt.upper. Any other
  // index, such as 0, edits the whole set typed as one text.
  const bool one = index >= 1 && index < NrGate;
  CAskValueDlg ask(this);
  FillOneValuePrompt(ask, prompt.caption, prompt.message, prompt.label, prompt.value, {"Divide equally"});
  // The prompt reopens until SetGateDivisions accepts a set or the user cancels. A text that does
  // not parse, or a set that is refused, returns to the prompt rather than failing.
  for (;;) {
    if (ask.DoModal() != platform::kIdOk) return false;
    std::optional<std::vector<float>> divisions;
    // "Divide equally" takes precedence over whatever was typed.
    if (ask.iCheck[0]) {
      divisions = EqualGateDivisionsOfPrompt(NrGate);
    } else if (!one) {
      divisions = ParseAllGateDivisions(ask.sValue[0], NrGate);
    } else if (const std::optional<float> v = ParseOneGateDivision(ask.sValue[0], prompt.lower, prompt.upper)) {
      // The full current set is copied and one entry replaced, so SetGateDivisions always receives
      // NrGate values. Example: 4 gates, index 2, only entry 2 changes.
      divisions = pGateDivision;
      (*divisions)[static_cast<size_t>(index)] = *v;
    }
    if (divisions && SetGateDivisions(NrGate, &*divisions)) return true;  // the statistics follow
  }
}

// ---- the output folder --------------------------------------------------------------------------------

bool CGatingDlg::GetSortOutputFolder(std::string& folder, std::string& reason, bool createSorted, bool createSub,
                                     uint8_t* isDefault) {
  // Outputs are reset first, so every early return leaves an empty folder and isDefault at 1. The
  // true returns with only a reason are how callers learn that no folder could be given; they
  // check folder.size() < 2.
  folder.clear();
  reason.clear();
  if (isDefault) *isDefault = 1;
  if (!doc_) {
    reason = "Null pointer (pDoc)!";
    return true;
  }
  if (!ListReady()) {
    reason = "No valid ROI/curve yet.";
    return true;
  }
  // A folder the user chose is used only while it still exists, and it is never created here.
  if (sOutputDir.size() > 1 && platform::IsFolder(sOutputDir)) {
    folder = sOutputDir;
    if (isDefault) *isDefault = 0;
    return true;
  }
  sOutputDir.clear();  // a chosen folder that is gone falls back to the default
  // The default is <dataset folder>/sorted/<sub>, with each level reusing an existing folder whose
  // name differs only in case.
  const std::string sorted = SubFolder(platform::FolderOf(doc_->Dataset().sFileName), "sorted");
  // An existing folder counts as made. A failed creation records the path in reason and makes the
  // whole call return false.
  const auto make = [&](const std::string& path) {
    if (platform::IsFolder(path) || platform::MakeFolder(path, kFolderMode) == 0) return true;
    reason = FormatC("Failed to create output sub-folder: \n    %s  ", path.c_str());
    return false;
  };
  // With createSorted false the path is still returned even if the "sorted" folder does not exist.
  if (createSorted && !make(sorted)) return false;
  // Example: a lung ROI while a constraint is in use gives "Image-based-lung-dual"; any other ROI
  // type without a constraint gives "Image-based".
  std::string sub = iRoiType == kRoiLung ? "Image-based-lung" : iRoiType == kRoiHeart ? "Image-based-heart" : "Image-based";
  if (ConstraintInUse()) sub += "-dual";
  folder = SubFolder(sorted, sub);
  // With createSub false the path comes back whether or not the sub-folder exists.
  return !createSub || make(folder);
}

void CGatingDlg::OnSortOutputFolder() {
  if (IsBusy()) return;
  std::string folder, reason;
  uint8_t isDefault = 1;
  // Only the "sorted" level is created here. A false return (that level could not be made) skips
  // both questions and goes straight to the folder chooser.
  if (GetSortOutputFolder(folder, reason, true, false, &isDefault)) {
    // No document or no list: nothing to show, so the command ends silently.
    if (folder.size() < 2) return;
    if (isDefault) {
      if (Ask(FormatC("Current output folder is the default folder: \n %s  \n", folder.c_str()) +
                  "Continue to specify a differernt folder?",
              MsgButtons::kOkCancel) != platform::kIdOk)
        return;
    } else {
      const int answer = Ask(FormatC("Current output folder is specified: \n %s\n", folder.c_str()) +
                                 "Do you want to revert to default folder? Otherwise option will be given to specify "
                                 "a differernt folder.",
                             MsgButtons::kYesNoCancel);
      // Yes reverts to the default and ends. Cancel also ends. Only No goes on to the chooser.
      if (answer == platform::kIdYes) sOutputDir.clear();
      if (answer != platform::kIdNo) return;
    }
  }
  platform::FolderRequest request;
  request.title = "Select a directory to keep sorted datasets";
  // The chooser opens on the current folder when it exists, else on the dataset's folder.
  request.initialFolder = folder.size() > 1 && platform::IsFolder(folder)
                              ? folder
                              : (doc_ ? platform::FolderOf(doc_->Dataset().sFileName) : std::string());
  std::optional<std::string> chosen;
  // An empty selection reopens the chooser; a cancel leaves sOutputDir as it was.
  do {
    chosen = platform::ChooseFolder(request, this);
    if (!chosen) return;
  } while (chosen->empty());
  // Stored unchecked; GetSortOutputFolder uses it only while it is still a folder.
  sOutputDir = *chosen;
  Ask(FormatC("\nOutput folder is now changed to: \n%s", sOutputDir.c_str()), MsgButtons::kOk);
}

// ---- "Sort " ----------------------------------------------------------------------------------------

void CGatingDlg::SortListmodeByCurve() {
  // The busy scope lasts for the rest of the call, covering every prompt and the progress loop
  // below.
  if (IsBusy()) return;
  const BusyScope busy(*this);
  // A curve stage of 0 leaves nothing to sort.
  if (!doc_ || !ListReady() || iCurveStage == 0) return;
  const int32_t gates = NrGate;
  std::string folder, reason;
  // Both folder levels are created here. A returned folder shorter than two characters also stops
  // the sort, with the reason shown.
  if (!GetSortOutputFolder(folder, reason, true, true, nullptr) || folder.size() < 2) {
    Ask(reason, MsgButtons::kOk);
    return;
  }
  bool lstOnly = false;
  // The LST-only choice is offered only for a lung ROI with fewer than 3 gates. No sorts into an
  // LST only, Yes sorts fully, Cancel stops.
  if (gates < 3 && iRoiType == kRoiLung) {
    const int answer = Ask(
        FormatC("Listmode data will be sorted into %d bins. Results will be saved in: \n %s \n", gates, folder.c_str()) +
            "A LST file containing sort information will be generated before actual sorting. \n"
            "This file can be used later, e.g., for dual-gating. In this case, the sorted data files are not strictly "
            "necessary. \n\nDo you want to continue sorting after the LST file is generated?\n",
        MsgButtons::kYesNoCancel);
    if (answer == platform::kIdCancel) return;
    lstOnly = answer == platform::kIdNo;
  }
  const DatasetState& data = doc_->Dataset();
  const int32_t frameDigits = FrameDigits();
  // The output prefix is the output folder joined with the file-name part of the source prefix, so
  // sorted files keep the dataset's naming.
  const std::string source = SortSourcePrefix(data.sFileName, data.nSeqDigits, frameDigits, bListMode != 0);
  const std::string outPrefix = platform::JoinPath(folder, platform::NameOf(source));
  // The sort takes the normalised curve: below the processed stage it is retrieved and processed first.
  if (iCurveStage < 3) {
    // Images per cycle come from the ROI type and are passed only when at least 2. Example: a lung
    // ROI with iBreathCycleImages 1 passes 0; an ROI that is neither lung nor heart always passes
    // 0.
    const int32_t perCycle = iRoiType == kRoiLung ? iBreathCycleImages : iRoiType == kRoiHeart ? iHeartCycleImages : 0;
    const int32_t result = RetrieveIntensityCurve(reason, iCurveStage < 2, true, true, perCycle >= 2 ? perCycle : 0);
    // Results at or above kCurveCancelled end without a message. Only 0 switches the gating stage.
    // Any other result is reported as a failure.
    if (result >= kCurveCancelled) return;
    if (result == 0) SwitchGatingStage(-1, true, true);
    // Even a result of 0 must leave stage 3 and a non-empty normalised curve, or the sort is
    // refused.
    if (result > 0 || iCurveStage < 3 || pNormalizedCurve.empty()) {
      Ask(reason + "\nFailed with intensity curve retrieving/process. Cannot proceed with sorting.", MsgButtons::kOk);
      return;
    }
  }
  const GatingRoiList& list = *List();
  SortJob job;
  job.datasetPath = data.sFileName;
  job.outPrefix = outPrefix;
  job.curve = pNormalizedCurve;
  job.gates = gates;
  // Every gate is written; none is disabled by this command.
  job.gateEnabled.assign(static_cast<size_t>(gates), 1);
  job.divisions = pGateDivision;
  job.positions = list.NrPosition;
  job.frames = list.NrFrame;
  job.frameDigits = frameDigits;
  // Output files use the same sequence-digit width as the source.
  job.sourceDigits = job.outputDigits = data.nSeqDigits;
  job.lstOnly = lstOnly;
  job.listMode = bListMode != 0;
  // List mode carries no rotation step; otherwise the step of the acquisition record is passed.
  job.rotationStep = bListMode ? 0.0f : data.acqRecord.rotationStep;
  const SaveSources sources = doc_->SourcesOfSaves();
  SortFileOps files;
  files.copy = [](const std::string& from, const std::string& to) { return platform::CopyFile(from, to, true) == 0; };
  // Lets the sort ask whether a path is one the document's saves read from. It captures `sources`
  // by reference, which lives until this function returns.
  files.isSourceFile = [&sources](const std::string& path) { return sources.HitsFile(path); };

  SortReport report;
  int32_t views = 0;
  {
    // The progress dialog closes before the summary shows.
    CSimProgDlg dialog;
    dialog.Create(CSimProgDlg::kTemplateId, doc_->Host() ? doc_->Host()->MainWindow() : nullptr);
    dialog.StartProgress(platform::MainTaskbarOwner(), true);
    dialog.PlaceProgressDialog(0);
    dialog.ShowWindow();
    // A negative percent leaves the bar, and empty text leaves the text. The callback returns true
    // while PumpMessages reports 0, and the sort is given this as its progress callback.
    const GatingProgress progress = [&](int32_t percent, const std::string& text) {
      if (percent >= 0) dialog.SetProgressPercent(percent);
      if (!text.empty()) dialog.SetText(text);
      return dialog.PumpMessages() == 0;
    };
    // The view count returned here, with the report and the reason, decides which summary below is
    // shown.
    views = SortListmodeIntoBins(job, files, progress, reason, &report);
  }

  // With p positions, views == p is a complete sort. views > p marks a user cancel with views - p
  // - 1 views done. Example: p = 360 and views = 421 report 60 views done.
  const int32_t p = list.NrPosition;
  const std::string& where = folder;
  std::string summary;
  if (report.kept) {
    // Nothing of this sort was kept: the folder holds what it held before, an earlier sort whole.
    const std::string kept = FormatC("The files already in %s are kept as they were: nothing of this sort has been "
                                     "written. ",
                                     where.c_str());
    // Even a cancel is told as "kept as they were" when the report says nothing of this sort was
    // written.
    summary = views > p ? FormatC("User cancel. %d views done. ", views - p - 1) + kept
                        : "The sort could not be completed. " + kept;
    if (!reason.empty()) summary += "\n" + reason;
  } else if (views == p && !lstOnly) {
    summary = FormatC("Data have been sorted into %d gates and are saved in folder: %s ", gates, where.c_str());
    if (report.unfilled > 0)
      summary += FormatC("\nHowever, there are %d empty bins. More info: \n%s", report.unfilled, reason.c_str());
    // A projection that could not be read or written is in no gate: the summary says so and names them.
    if (report.unsorted > 0)
      summary += FormatC("\nHowever, %d of %d projections could not be sorted and are in no gate: \n%s", report.unsorted,
                         p, reason.c_str());
    // Any other failure (a gate's log that could not be edited) is told as well.
    if (report.unfilled == 0 && report.unsorted == 0 && !reason.empty())
      summary += "\nHowever, not everything could be written: \n" + reason;
  } else if (views > p) {
    // Unlike the kept case above, files of this sort may remain in the folder.
    summary = FormatC("User cancel. %d views done. Partial output might have been left in: %s ", views - p - 1,
                      where.c_str());
  } else if (lstOnly && views == 0 && reason.empty()) {
    // An LST-only run counts as a success only when it returns 0 views and no reason.
    summary = FormatC("Sorting info has been recorded in a LST file in folder: %s ", where.c_str());
  } else {
    // Any other count is a failure; partial data are mentioned only when at least one view was
    // written.
    summary = FormatC("Something went wrong during sorting: only %d views instead of %d are sorted and saved. ", views, p);
    if (views >= 1) summary += FormatC("\nPartial data have been written to: %s", where.c_str());
    if (!reason.empty()) summary += "\n" + reason;
  }
  // Removals and the report's notice are appended whatever branch built the summary.
  if (report.removed > 0)
    summary += FormatC("\n%d files of the earlier sort into this folder have been removed.", report.removed);
  if (!report.notice.empty()) summary += "\n" + report.notice;
  Ask(summary, MsgButtons::kOk);
}

// ---- the sort constraint ------------------------------------------------------------------------------

void CGatingDlg::DropSortConstraint() {
  // The file, the marks, the text and the excluded bins are always cleared together, so later
  // checks on any one of them agree.
  pExcluded.clear();
  sConstraintFile.clear();
  sExcludedText.clear();
  aExcludedBins.clear();
  // The box never stays checked with nothing behind it.
  if (auto* box = static_cast<QAbstractButton*>(Control(kGcConstrain))) {
    // The box is unchecked with its signals blocked, so the change emits nothing to the box's
    // handlers.
    const QSignalBlocker quiet(box);
    box->setChecked(false);
  }
}

// A missing box, or one hidden from this dialog, counts as unchecked.
bool CGatingDlg::ConstrainChecked() const {
  const auto* box = static_cast<const QAbstractButton*>(Control(kGcConstrain));
  return box && box->isVisibleTo(this) && box->isChecked();
}

// Dropping first means every failure leaves no constraint, including an earlier one. Returns 0
// when loaded, the codes of ReadSortConstraint otherwise, and 10 after an exception.
int32_t CGatingDlg::LoadSortConstraint(std::string& reason) {
  reason.clear();
  DropSortConstraint();
  // The handlers that call this are Qt slots, which no exception may leave (a failed allocation of the
  // marks, of the record's keys): it ends the load like any other failure, with nothing loaded.
  try {
    return ReadSortConstraint(reason);
  } catch (...) {
    DropSortConstraint();
    reason += "\nUnknown exception caught. ";
    return 10;
  }
}

// Returns 0 once a constraint is set. It returns 1 when the dataset is not ready or a prompt was
// cancelled, 2 when the user gave up after an invalid file, and 3 when the file dialog was
// cancelled. The constraint fields are written only on the path that returns 0.
int32_t CGatingDlg::ReadSortConstraint(std::string& reason) {
  const int32_t positions = Positions(), frames = Frames();
  // The product is taken in 64 bits so large counts cannot wrap; a zero or negative count of
  // either gives less than 1.
  if (!doc_ || !ListReady() || int64_t{positions} * frames < 1) {
    reason = "\nNo valid listmode loaded.";
    return 1;
  }
  const std::string dataset = doc_->Dataset().sFileName;
  platform::FileDialogRequest request;
  request.defaultExtension = "lst";
  request.title = "Open an LST file containing phase info as sorting constraints";
  request.filter = "Constraint LST file (*.lst)|*.lst||";
  // Opens in sorted/Image-based-lung next to the dataset when it exists, the folder a lung sort
  // without a constraint writes to. Otherwise the dialog starts on the dataset's file name.
  const std::string lungFolder = SubFolder(SubFolder(platform::FolderOf(dataset), "sorted"), "Image-based-lung");
  if (platform::IsFolder(lungFolder)) request.initialFolder = lungFolder;
  else request.fileName = dataset;
  std::string path;
  SortRecordFile record;
  // Loops until CheckSortRecord returns an empty text. A path that is not a file keeps the "No
  // valid file selected" reason.
  for (;;) {
    const platform::FileDialogResult chosen = platform::ChooseFile(request, this);
    if (chosen.answer != platform::kIdOk || chosen.paths.empty()) return 3;
    path = chosen.paths.front();
    std::string why = "\nNo valid file selected.";
    if (platform::IsFile(path)) {
      record = ReadSortRecordFile(path);
      why = CheckSortRecord(record, bListMode != 0, positions, frames);
      if (why.empty()) break;
    }
    if (Ask("Invalid file selected. possible reason: " + FormatC("%s. \nTry again? \n", why.c_str()),
            MsgButtons::kOkCancel) != platform::kIdOk) {
      reason += "\nUser cancel.";
      return 2;
    }
  }
  // Thresholds and the default excluded bins both come from the record read above.
  const std::vector<float> w = ConstraintThresholds(record);
  std::vector<int32_t> excluded = DefaultExcludedBins(record.bins);
  // No keeps the default exclusion, Yes opens the bin prompt, and Cancel ends with code 1.
  const int answer = Ask(DefaultExclusionText(w) + "\nDo you want to modify?", MsgButtons::kYesNoCancel);
  if (answer == platform::kIdCancel) {
    reason += "\nCancelled.";
    return 1;
  }
  if (answer == platform::kIdYes) {
    const BinChoicePrompt prompt = MakeBinChoicePrompt(w, excluded);
    CAskValueDlg ask(this);
    FillOneValuePrompt(ask, prompt.caption, prompt.message, prompt.label, prompt.value,
                       {"Exclude last bin", "Exclude first bin"});
    for (;;) {
      if (ask.DoModal() != platform::kIdOk) {
        reason += "\nCancelled.";
        return 1;
      }
      // The check boxes override the typed list. Bins are numbered from 1 here. Example: a record
      // of 8 bins with "Exclude last bin" gives {8}; "Exclude first bin" always gives {1}.
      if (ask.iCheck[0]) excluded = {record.bins};
      else if (ask.iCheck[1]) excluded = {1};
      else if (const std::optional<std::vector<int32_t>> bins = ParseExcludedBins(ask.sValue[0], record.bins))
        excluded = *bins;
      else if (Ask("Invalid bin numbers. Possible reason: out of range of repeating bin index?\nTry again?",
                   MsgButtons::kOkCancel) == platform::kIdOk)
        continue;
      else {
        reason += "\nCancelled.";
        return 1;
      }
      break;
    }
  }
  // The constraint fields are set only after every prompt has succeeded.
  pExcluded = MarkExcludedProjections(record, w, excluded, bListMode != 0, positions, frames);
  aExcludedBins = excluded;
  sExcludedText = ExcludedBinsText(w, excluded);
  sConstraintFile = path;
  Ask(FormatC("Constraint file is loaded successfully.  \nIt contains %d bins. %s.", record.bins,
              sExcludedText.c_str()),
      MsgButtons::kOk);
  return 0;
}

void CGatingDlg::OnConstrain(bool checked) {
  // The box is used here without a null check, unlike in DropSortConstraint.
  auto* box = static_cast<QAbstractButton*>(Control(kGcConstrain));
  // While busy, the click is undone by restoring the box's previous state.
  if (IsBusy()) {
    box->setChecked(!checked);
    return;
  }
  std::string reason;
  if (checked) {
    // The earlier constraint is offered only when its marks exist and both its file and text are
    // longer than 4 characters. Yes keeps it and returns before the label and controls are
    // refreshed.
    if (!pExcluded.empty() && sConstraintFile.size() > 4 && sExcludedText.size() > 4 &&
        Ask(FormatC("Previous defined constraint is: %s,   defined from file: \n%s\n\nDo you want to use it?",
                    sExcludedText.c_str(), sConstraintFile.c_str()),
            MsgButtons::kYesNo, "Attention") == platform::kIdYes)
      return;
    // A failed load leaves the box unchecked and, through LoadSortConstraint, no constraint at
    // all.
    if (LoadSortConstraint(reason) != 0) {
      Ask(FormatC("No constraint loaded. Possible reason: \n %s ", reason.c_str()), MsgButtons::kOk, "Warning");
      box->setChecked(false);
    }
  } else {
    // Outside curve stages 1 to 3, unchecking drops the constraint at once, so the question below
    // is not asked.
    if (iCurveStage < 1 || iCurveStage > 3) DropSortConstraint();
    if (!pExcluded.empty()) {
      std::string text = FormatC("Constrain condition has been loaded from file: \n %s.\n", sConstraintFile.c_str()) +
                         "The following bins specified in this file are excluded: ";
      // At most 8 bins are listed, each shown one lower than stored. Example: stored bin 1 is
      // shown as 0.
      for (size_t i = 0; i < aExcludedBins.size() && i < 8; ++i) text += FormatC("%d ", aExcludedBins[i] - 1);
      text += "\n\nDo you want to remove this constraint?\n";
      // No re-checks the box and keeps the constraint; Yes drops it.
      if (Ask(text, MsgButtons::kYesNo, "Warning") == platform::kIdNo) box->setChecked(true);
      else DropSortConstraint();
    }
  }
  // The label shows the exclusion text, which is empty once the constraint is dropped.
  Control(kGcConstraintLabel)->setProperty("text", QString::fromStdString(sExcludedText));
  UpdateGatingControls();
  // When a curve stage is set, the curve is reprocessed under the new constraint and any failure
  // is shown.
  if (bCurveStage && !ReprocessIntensityCurve(reason)) Ask(reason, MsgButtons::kOk);
}

// Declining keeps the earlier constraint. Otherwise the reload starts by dropping it, so a failed
// or cancelled reload leaves none.
void CGatingDlg::OnModifyConstraint() {
  if (IsBusy()) return;
  if (!pExcluded.empty() && sConstraintFile.size() >= 5 && sExcludedText.size() >= 5 &&
      Ask(FormatC("Previous defined constraint is: %s, \n defined from file: \n%s\n\nDo you want to re-load or load "
                  "from a different file?",
                  sExcludedText.c_str(), sConstraintFile.c_str()),
          MsgButtons::kYesNo, "Attention") == platform::kIdNo)
    return;
  std::string reason;
  if (LoadSortConstraint(reason) != 0) {
    Ask(FormatC("No constraint loaded. Possible reason: \n %s ", reason.c_str()), MsgButtons::kOk, "Warning");
    static_cast<QAbstractButton*>(Control(kGcConstrain))->setChecked(false);
  }
  Control(kGcConstraintLabel)->setProperty("text", QString::fromStdString(sExcludedText));
  UpdateGatingControls();
}

// ---- settings -----------------------------------------------------------------------------------------

GatingSettings CGatingDlg::CurrentSettings() const {
  // Without a list the defaults are shape 0, interval level 2 and sizes 0. Any shape other than 1
  // is stored as 0. Sizes are pixels times pixel size. Example: 40 px at 0.25 mm gives 10 mm.
  GatingSettings s;
  const GatingRoiList* list = List();
  s.roiShape = list && list->iShape == 1 ? 1 : 0;
  s.intervalLevel = list ? list->iIntervalLevel : 2;
  s.widthMm = list ? static_cast<float>(list->iRoiWidth) * list->fPixelSize : 0.0f;
  s.heightMm = list ? static_cast<float>(list->iRoiHeight) * list->fPixelSize : 0.0f;
  s.gates = NrGate;
  s.divisions = pGateDivision;
  s.showRotationSteps = bShowRotationSteps;
  s.lockRange = bLockCurveRange;
  s.showStatistics = bShowGateStatistics;
  return s;
}

bool CGatingDlg::FormatGatingSettings(std::string& text) const {
  text.clear();
  if (!doc_ || !ListReady()) return false;
  const GatingSettings s = CurrentSettings();
  // The interval level is clamped to 0..4 before indexing kGatingIntervals. Example: a level of 7
  // uses entry 4.
  text = ::FormatGatingSettings(s, doc_->EngineeringMode(),
                                kGatingIntervals[static_cast<size_t>(std::clamp(s.intervalLevel, 0, 4))]);
  return true;
}

bool CGatingDlg::StoreGatingSettings() {
  if (!doc_ || !ListReady()) {
    Ask("Not yet ready to save settings.", MsgButtons::kOk);
    return false;
  }
  const GatingSettings s = CurrentSettings();
  // The interval level is written to the preferences only in engineering mode; otherwise the
  // stored level stays.
  const bool advanced = doc_->EngineeringMode();
  doc_->EditPrefs([&](Preferences& p) {
    GatingPreferences& g = p.gating;
    g.roiShape = s.roiShape;
    if (advanced) g.intervalLevel = s.intervalLevel;
    g.gateCount = s.gates;
    // All divisions are zeroed first so entries past the gate count keep no older values. At most
    // kMaxGates are copied.
    std::fill(std::begin(g.gateDivision), std::end(g.gateDivision), 0.0f);
    for (int32_t i = 0; i < s.gates && i < kMaxGates; ++i) g.gateDivision[i] = s.divisions[static_cast<size_t>(i)];
    g.roiWidthMm = s.widthMm;
    g.roiHeightMm = s.heightMm;
    g.curveShowRotationStep = s.showRotationSteps;
    g.curveLockRange = s.lockRange;
    g.curveShowGateStatistics = s.showStatistics;
  });
  return true;
}

void CGatingDlg::OnKeepSettings() {
  if (IsBusy()) return;
  std::string summary;
  if (!FormatGatingSettings(summary)) {
    Ask("Not yet ready to save settings.", MsgButtons::kOk);
    return;
  }
  // The backup file sits in the system folder chosen above, or the program folder.
  const std::string backup = platform::JoinPath(SystemFolder(), "PK_ImagebasedSort_bkup.ini");
  if (Ask("Current settings will be saved as default (registry). \n\n" + summary +
              FormatC("Previous default settings will be kept in %s. \nIf needed, you can load this saved settings "
                      "back (available in advanced mode).",
                      backup.c_str()) +
              "\n\nContinue to save?",
          MsgButtons::kOkCancel) != platform::kIdOk)
    return;
  // The previous defaults go to the backup first; when they cannot be kept the defaults stay as they are.
  if (!SaveGatingPreferences(*doc_, backup)) {
    Ask(FormatC("Failed writing file: %s. \n", backup.c_str()), MsgButtons::kOk);
    return;
  }
  // The one-argument save runs only when the settings could be stored into the preferences.
  if (StoreGatingSettings()) SaveGatingPreferences(*doc_);
}

void CGatingDlg::OnSaveSettingsAs() {
  if (IsBusy()) return;
  if (!doc_) {
    Ask("Not yet ready to save.", MsgButtons::kOk);
    return;
  }
  std::string summary;
  if (!FormatGatingSettings(summary)) {
    Ask("Not yet ready.", MsgButtons::kOk);
    return;
  }
  // Both the backup and the proposed user file go to the system folder.
  const std::string folder = SystemFolder();
  const std::string backup = platform::JoinPath(folder, "PK_ImagebasedSort_bkup.ini");
  if (Ask(std::string("The current settings will be saved in a user-specified ini file. \n") +
              "Note:   current settings will be automatically kept as default (registry) as well.\n" +
              FormatC("As usual:   previous default settings will be backuped in\n        %s.\n\n", backup.c_str()) +
              "Current settings --- \n" + FormatC("%s\n\nContinue?", summary.c_str()),
          MsgButtons::kOkCancel) != platform::kIdOk)
    return;
  platform::FileDialogRequest request;
  request.save = true;
  request.fileName = platform::JoinPath(folder, "PK_Imagebased_usr.ini");
  request.initialFolder = folder;
  request.title = "Save as default, and also in an ini file";
  request.filter = "Ini file (*.ini)|*.ini||";
  request.defaultExtension = "ini";
  std::string chosen;
  // An empty path reopens the dialog; a cancel ends with nothing written.
  do {
    const platform::FileDialogResult result = platform::ChooseFile(request, this);
    if (result.answer != platform::kIdOk || result.paths.empty()) return;
    chosen = result.paths.front();
  } while (chosen.empty());
  // The order is: backup of the previous defaults, then the new settings into the preferences,
  // then the user file. The user file therefore holds the new settings, and a failed backup stops
  // everything before.
  if (!SaveGatingPreferences(*doc_, backup)) {
    Ask(FormatC("Failed writing file: %s. \n", backup.c_str()), MsgButtons::kOk);
    return;
  }
  if (!StoreGatingSettings()) {
    Ask("Not yet ready to save.", MsgButtons::kOk);
    return;
  }
  if (!SaveGatingPreferences(*doc_, chosen)) Ask(FormatC("Failed writing file: %s. \n", chosen.c_str()), MsgButtons::kOk);
}

bool CGatingDlg::LoadGatingSettings(const std::string& path, std::string& reason) {
  if (!doc_ || !ListReady()) {
    reason += "Not ready. \n";
    return false;
  }
  GatingSettings loaded;
  std::string text;
  // `text` receives the readable summary shown in the prompts below. A read failure has already
  // added to `reason`.
  if (!ReadGatingSettingsFile(path, doc_->EngineeringMode(), loaded, text, reason)) return false;
  const GatingRoiList& list = *List();
  // Differing settings need confirmation. Identical settings are announced and then applied
  // anyway, since the code continues after the OK.
  if (GatingSettingsChanged(loaded, CurrentSettings(), list.fPixelSize)) {
    if (Ask(text + "\n\nContinue to load and then apply to current scan?", MsgButtons::kOkCancel) != platform::kIdOk)
      return false;
  } else {
    Ask(text + "\n\nThe settings in the specified ini file are identical to current settings. Ignore.",
        MsgButtons::kOk);
  }
  // Gates the pane cannot take (none, or equal neighbours) apply nothing.
  if (!SetGateDivisions(loaded.gates, &loaded.divisions)) {
    reason += "Inconsistent get number and available gate divisions. \n";
    return false;
  }
  // Flags and their check boxes are set together so the boxes show what the flags hold.
  bShowRotationSteps = loaded.showRotationSteps;
  bLockCurveRange = loaded.lockRange;
  bShowGateStatistics = loaded.showStatistics;
  static_cast<QAbstractButton*>(Control(kGcShowRotationSteps))->setChecked(bShowRotationSteps != 0);
  static_cast<QAbstractButton*>(Control(kGcLockRange))->setChecked(bLockCurveRange != 0);
  static_cast<QAbstractButton*>(Control(kGcShowGateStatistics))->setChecked(bShowGateStatistics != 0);
  // A copy of the list is reshaped: first resampled to the loaded interval level, then resized in
  // millimetres. It is then handed to the document, which replaces the current ROIs.
  GatingRoiList next = list;
  next.iShape = loaded.roiShape;
  ResampleGatingRoiList(next, loaded.intervalLevel);
  ResizeGatingRoi(next, loaded.widthMm, loaded.heightMm);
  doc_->SetGatingRois(next);
  // The curve stage flag is cleared after the ROIs change, before the controls are refreshed.
  bCurveStage = 0;
  UpdateGatingControls();
  ShowGatingRoi(true);
  return true;
}

void CGatingDlg::OnLoadSettings() {
  if (!doc_) {
    Ask("Not yet ready to load settings.", MsgButtons::kOk);
    return;
  }
  platform::FileDialogRequest request;
  // The name is the "*.ini" pattern within the system folder, so the dialog lists ini files there.
  request.fileName = platform::JoinPath(SystemFolder(), "*.ini");
  request.initialFolder = SystemFolder();
  request.title = "Load settings from an ini file";
  request.filter = "Ini file (*.ini)|*.ini||";
  const platform::FileDialogResult result = platform::ChooseFile(request, this);
  if (result.answer != platform::kIdOk || result.paths.empty() || result.paths.front().empty()) return;
  std::string reason;
  if (!LoadGatingSettings(result.paths.front(), reason))
    Ask("Failed loading. Possible error:\n" + reason, MsgButtons::kOk);
}
