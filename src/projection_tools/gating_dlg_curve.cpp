// The sorting pane's curve stage: retrieving and processing the intensity curve, showing a window of it in
// the plot, paging and zooming, and saving the curves.
#include <QComboBox>
#include <algorithm>
#include <cstdio>

#include "dataset/file_names.h"
#include "document/pallaskop_doc.h"
#include "formats/curve_file.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "projection_tools/gating/gating_roi_file.h"
#include "projection_tools/gating_dlg.h"
#include "ui/ask_value_dlg.h"
#include "ui/precise_slider.h"
#include "ui/sim_prog_dlg.h"

namespace {

// The curve combo's entries as the save command writes them.
struct CurveExport {
  const char* description;
  const char* name;
};
// Indexed by the curve combo's position 0..4, which OnSaveCurve clamps into this range. The
// description goes into the dialog title, the file and the failure message, and the name into the
// suggested file name.
constexpr CurveExport kExports[5] = {
    {"raw intensity curve", "RawIntensity"},
    {"raw intensity curve with baseline ", "RawBaseIntensity"},
    {"flattened intensity curve", "FlattendIntensity"},
    {"raw and flattened intensity curves", "RawAndFlattendIntensity"},
    {"normalized intensity curve", "NormalizedIntensity"},
};

// Only column 0 is set. The other columns stay value-initialised, so the file holds this one curve
// with no description.
void WriteOneCurve(const std::string& path, const std::vector<float>& curve) {
  CurveColumns<float> columns{};
  columns[0] = curve.data();
  WriteCurveFile(path, 1, static_cast<int32_t>(curve.size()), nullptr, columns, nullptr, 1);
}

// The result has a's length, and where b is shorter the tail stays 0: a={5,7,9}, b={1,2} gives
// {4,5,0}. Raw minus flattened gives the baseline that the plot and the save command show.
std::vector<float> Difference(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> d(a.size());
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) d[i] = a[i] - b[i];
  return d;
}

}  // namespace

int32_t CGatingDlg::RetrieveIntensityCurve(std::string& reason, bool retrieve, bool process, bool progress,
                                           int32_t imagesPerCycle) {
  reason.clear();
  // Needs a document, a ready ROI list and at least the ROI stage (iCurveStage 1). Any reason text
  // starts empty because it was cleared above.
  if (!doc_ || !ListReady() || iCurveStage < 1) {
    reason += "Not loaded properly.\n";
    return 1;
  }
  if (doc_->Host()) doc_->Host()->StopAnimation(0);
  // The constraint question comes before any progress dialog. Cancelling it returns
  // kCurveCancelled with "User cancel" in the reason.
  if (!DefineRequiredConstraint(reason, progress)) return kCurveCancelled;
  // Retrieval is forced when either curve is missing or the raw curve's first sample is below 1,
  // even if the caller asked only to process.
  retrieve = retrieve || pRawCurve.empty() || pNormalizedCurve.empty() || pRawCurve.front() < 1.0f;
  // The dialog is always created but only shown with `progress`. Without it, the ask callback
  // ignores the dialog and never stops the work.
  CSimProgDlg dialog;
  dialog.Create(CSimProgDlg::kTemplateId, doc_->Host() ? doc_->Host()->MainWindow() : nullptr);
  if (progress) {
    dialog.StartProgress(platform::MainTaskbarOwner(), true);
    dialog.PlaceProgressDialog(0);
    dialog.SetText(retrieve && process ? "Retrieve and process intensity curve. Please wait ... "
                   : retrieve          ? "Retrieve intensity curve. Please wait ... "
                                       : "Process intensity curve. Please wait ... ");
    dialog.ShowWindow();
  }
  wndCurve.SetGateLevelDisplay(false, true, false, true);
  // In list mode the dataset's file name must parse with a tilde index before anything is read.
  // Otherwise the call fails with 1 and the curves are untouched.
  if (bListMode) {
    uint16_t index = 0;
    int32_t width = 0;
    if (!ParseTildeIndex(doc_->Dataset().sFileName, &index, nullptr, static_cast<int8_t>(doc_->Dataset().nSeqDigits),
                         &width)) {
      reason += platform::FormatC("Failed to obtain # digits for frame from given filename: \n %s \n ",
                                  doc_->Dataset().sFileName.c_str());
      return 1;
    }
  }
  // Returns true to go on. A negative percent or an empty text leaves that part of the dialog as
  // it was, and any nonzero result from pumping the messages stops the job.
  const GatingProgress ask = [&](int32_t percent, const std::string& text) {
    if (!progress) return true;
    if (percent >= 0) dialog.SetProgressPercent(percent);
    if (!text.empty()) dialog.SetText(text);
    return dialog.PumpMessages() == 0;
  };
  const std::string prefix = Prefix();
  // Clamped to 0..2 because it indexes the ROI intensity and description file-name tables.
  const int32_t type = std::clamp(iRoiType, 0, 2);

  if (retrieve) {
    // The old curves are freed first, with the constraint kept. A failed retrieval therefore
    // leaves no curve, while iCurveStage is not lowered here.
    ResetCurves(true, true, true);
    // The retrieval reads its own copy of the list: the pane is busy, but the view may still move the ROI.
    const GatingRoiList list = *List();
    const WindowReader read = [&](int32_t p, int32_t k, const IPoint& origin, const ISize& size, uint16_t* window,
                                  std::string& why) {
      return doc_->ReadGatingProjection(p, k, bListMode != 0, &origin, &size, window, why);
    };
    std::vector<float> sums;
    const int32_t failures = RetrieveRoiSums(list, read, ask, sums, reason);
    // A nonzero failure count is returned as the result, so the caller sees 1 or more and reports
    // it.
    if (failures) return failures;
    fRawRangeMin = 0;
    // The raw curve's fixed plot range runs from 0 to the value SubtractCurveMinimum returns.
    fRawRangeMax = SubtractCurveMinimum(sums);
    pRawCurve = sums;
    pCurveA = pCurveB = pRawCurve;
    // Stage 2 means a raw curve exists. Processing, OnCurveSelect's raw view and the save command
    // depend on it.
    iCurveStage = 2;
    UpdateGatingControls();
    WriteOneCurve(prefix + kRoiIntensityNames[type], pRawCurve);
    std::string ignored;
    // After a continuous scan's retrieval the file says so in place of the gates.
    WriteGatingRoiFile(prefix + kRoiDescriptionNames[type], list, bListMode != 0, pGateDivision, ignored);
    curveType_->setCurrentIndex(0);
    ShowCurveWindow(true, false);
  }
  // With `process` false the job ends after retrieval with 0, still at stage 2.
  if (!process) return 0;
  if (pRawCurve.empty() || iCurveStage < 2) {
    reason += "The intensity curve is not yet retrieved.\n ";
    return 1;
  }
  CurveProcessingInput in;
  in.positions = Positions();
  in.frames = Frames();
  in.listMode = bListMode != 0;
  in.roiType = iRoiType;
  in.imagesPerCycle = imagesPerCycle;
  // A stored E of the scan wins. Without one, E is derived from the raw curve's length and the
  // acquisition's rotation range.
  in.expectedPerCycle = expectedPerCycle > 0 ? expectedPerCycle
                                             : ImagesPerCycle(static_cast<int32_t>(pRawCurve.size()),
                                                              doc_->Dataset().acqRecord.rotationRange);
  // The constraint is handed on only when in use and exactly as long as the raw curve. Otherwise
  // processing runs unconstrained without a word.
  in.excluded = ConstraintInUse() && pExcluded.size() == pRawCurve.size() ? &pExcluded : nullptr;
  // The raw curve with the baseline, then with the flattened curve, each on the raw curve's fixed range.
  const CurveStepShown shown = [&](int32_t step, const ProcessedCurves& sofar) {
    pCurveA = pRawCurve;
    pCurveB = step == 1 ? sofar.baseline : sofar.flattened;
    // The flattened curve and its range are stored already at step 2, so they remain even when a
    // later step fails.
    if (step == 2) {
      pFlattenedCurve = sofar.flattened;
      fFlatRangeMin = sofar.flatMin;
      fFlatRangeMax = sofar.flatMax;
    }
    curveType_->setCurrentIndex(step == 1 ? 1 : 3);
    UpdateGatingControls();
    ShowCurveWindow(true, true);
  };
  ProcessedCurves out;
  const int32_t result = ProcessIntensityCurve(pRawCurve, in, ask, out, reason, shown);
  // On failure the stage stays 2 and the normalized curve keeps its old contents.
  if (result) return result;
  pFlattenedCurve = out.flattened;
  fFlatRangeMin = out.flatMin;
  fFlatRangeMax = out.flatMax;
  pNormalizedCurve = out.normalized;
  pCurveA = pNormalizedCurve;
  WriteOneCurve(prefix + "ROI_NormalizedCurve.csv", pNormalizedCurve);
  // Stage 3 means processed. Only then do the baseline, flattened and normalized views and their
  // saving work.
  iCurveStage = 3;
  UpdateGatingControls();
  // The gate statistics need the normalized curve, so they come after it is stored.
  ComputeGateStatistics(true);
  curveType_->setCurrentIndex(4);
  wndCurve.SetGateLevelDisplay(true, true, true, false);
  ShowCurveWindow(true, false);
  return 0;
}

bool CGatingDlg::DefineRequiredConstraint(std::string& reason, bool progress) {
  using platform::MsgButtons;
  // Asks only when a progress job runs, the Constrain box is checked and nothing is loaded. In
  // every other case it passes at once.
  if (!progress || !ConstrainChecked() || !pExcluded.empty()) return true;
  const int answer = platform::MessageBox("Constraint is required, but not defined.\nDo you want to load an LST file as "
                                          "constraints? \nOtherwise no constraint will be applied. \n",
                                          "Attention", MsgButtons::kYesNoCancel);
  // "Yes" loads a file. If that fails or yields an empty constraint, OK continues without one and
  // Cancel aborts. "No" continues without one, and any other answer aborts.
  if (answer == platform::kIdYes) {
    std::string why;
    if ((LoadSortConstraint(why) != 0 || pExcluded.empty()) &&
        platform::MessageBox("Failed to define constraints. Continue anyway? ", "Attention", MsgButtons::kOkCancel) ==
            platform::kIdCancel) {
      reason += "\nUser cancel. ";
      return false;
    }
  } else if (answer != platform::kIdNo) {
    reason += "\nUser cancel. ";
    return false;
  }
  // The label is refreshed even when no constraint ended up loaded.
  Control(kGcConstraintLabel)->setProperty("text", QString::fromStdString(sExcludedText));
  UpdateGatingControls();
  return true;
}

void CGatingDlg::OnGetCurve() {
  if (IsBusy() || !doc_) return;
  int32_t result = 0;
  std::string reason;
  {
    const BusyScope busy(*this);
    // The busy scope disables the controls for the whole job and re-enables them on every return
    // path inside this block.
    ResetCurves(true, true, true);
    const int32_t perCycle = iRoiType == kRoiLung ? iBreathCycleImages : iRoiType == kRoiHeart ? iHeartCycleImages : 0;
    // Counts below 2 are passed as 0. A stored 1 therefore has the same effect as none, and other
    // ROI types always pass 0.
    result = RetrieveIntensityCurve(reason, true, true, true, perCycle >= 2 ? perCycle : 0);
    // Success moves to the curve stage with the sliders set and the view refreshed. Any failure
    // falls back to the ROI stage.
    if (result < 1) SwitchGatingStage(-1, true, true);
    else SwitchGatingStage(1, false, false);
  }
  // Shown after the busy scope has ended, so the controls are enabled again behind the message.
  // Only results 1..999 are reported here.
  if (result >= 1 && result <= 999)
    platform::MessageBox(reason + "\nFailed with intensity curve retrieving.", "Attention!", platform::MsgButtons::kOk);
}

bool CGatingDlg::ReprocessIntensityCurve(std::string& reason) {
  reason.clear();
  if (IsBusy()) {
    reason = "Failed: is busy.";
    return false;
  }
  int32_t result = 0;
  {
    const BusyScope busy(*this);
    // Below stage 2 there is no raw curve, so the curves are reset and retrieval is requested.
    // Otherwise the stored raw curve is only processed again.
    if (iCurveStage < 2) ResetCurves(true, true, true);
    const int32_t perCycle = iRoiType == kRoiLung ? iBreathCycleImages : iRoiType == kRoiHeart ? iHeartCycleImages : 0;
    // Here a count of 1 is passed on, whereas OnGetCurve passes 0 for it.
    result = RetrieveIntensityCurve(reason, iCurveStage < 2, true, true, perCycle >= 1 ? perCycle : 0);
    if (result == 0) SwitchGatingStage(-1, true, true);
    else SwitchGatingStage(1, false, false);
  }
  // Only results 1..999 give false. Any other nonzero result still returns true.
  if (result >= 1 && result <= 999) {
    reason += "\nFailed with intensity curve retrieving/processing.";
    return false;
  }
  return true;
}

void CGatingDlg::OnCycleImages() {
  if (IsBusy()) return;
  // Missing counts are seeded from E: it is clamped to 1..16 and truncated for breathing, and a
  // quarter of that, clamped to 1..6, is used for the heart. For example, E 12.7 gives 12 and 3,
  // and E 0 gives 1 and 1.
  if (iBreathCycleImages < 1 || iHeartCycleImages < 1) {
    const int32_t e = static_cast<int32_t>(std::clamp(expectedPerCycle, 1.0, 16.0));
    iBreathCycleImages = e;
    iHeartCycleImages = std::clamp(e / 4, 1, 6);
  }
  // Other ROI types have no cycle count to edit.
  if (iRoiType != kRoiLung && iRoiType != kRoiHeart) return;
  const bool lung = iRoiType == kRoiLung;
  int32_t& stored = lung ? iBreathCycleImages : iHeartCycleImages;
  // A stored count below 2 is offered as 0, matching what OnGetCurve passes for it.
  const int32_t current = stored < 2 ? 0 : stored;
  CAskValueDlg ask(this);
  ask.sCaption = "Trouble with baseline or normalisation?";
  ask.sMessage = platform::FormatC(lung ? "Input: roughly how many images per breath(%d)?"
                                        : "Input: roughly how many images per heart beat(%d)?",
                                   current);
  ask.bShowValue[0] = 1;
  ask.sLabel[0] = "Number of images per cycle";
  ask.sValue[0] = platform::FormatC("%d", current);
  if (ask.DoModal() != platform::kIdOk) return;
  size_t used = 0;
  const int32_t value = platform::ParseInt32(ask.sValue[0], &used);
  // A non-number, a value below 1 or the shown value leaves everything unchanged. With a stored 1
  // shown as 0, typing 1 still goes on and stores 1.
  if (used == 0 || value < 1 || value == current) return;
  // From stage 2 on, a raw curve exists, so the change is applied at once. Earlier it only takes
  // effect at the next retrieval.
  const bool now = iCurveStage > 1;
  const std::string question = platform::FormatC(
      now ? "Number of images per cycle will be changed: %d -> %d.  \nRe-processing the curves will occur "
            "immediately.\nOK?"
          : "Number of images per cycle will be changed: %d -> %d.  \nThis will be valid when retreiving/processing "
            "the curves.\nOK?",
      current, value);
  if (platform::MessageBox(question, "Attention", platform::MsgButtons::kOkCancel) != platform::kIdOk) return;
  // Writes through the reference into the lung or heart member chosen above.
  stored = value;
  std::string reason;
  if (now && !ReprocessIntensityCurve(reason))
    platform::MessageBox(reason, "Attention!", platform::MsgButtons::kOk);
}

// ---- the curve window ---------------------------------------------------------------------------------

void CGatingDlg::ShowCurve(int32_t slot, const std::vector<float>& values) {
  CCurve& curve = wndCurve.set.aCurves[static_cast<size_t>(slot)];
  curve.FreePoints();
  const int64_t frames = Frames();
  // The window counts positions, and each position holds Frames() samples. With start 2, width 3,
  // 10 frames and 45 values, first is 20 and count is min(30, 25), which is 25.
  const int64_t first = int64_t{view.start} * frames;
  const int64_t count = std::min<int64_t>(int64_t{view.width} * frames, static_cast<int64_t>(values.size()) - first);
  // A window starting past the curve's end leaves the slot empty.
  if (count < 1) return;
  curve.AllocatePoints(static_cast<int32_t>(count), false);
  std::copy(values.begin() + first, values.begin() + first + count, curve.pY);
  // The x values are the samples' indices in the whole curve, so the axis keeps its numbering
  // while paging.
  curve.SetLinearX(static_cast<int32_t>(count), static_cast<float>(first), static_cast<float>(first + count - 1));
  std::snprintf(curve.szLabel1, CCurve::kLabelSize, "%s", "Pixel");  // a curve without x values of its own
}

void CGatingDlg::SetCurveRangeForSelection() {
  CurveSet& set = wndCurve.set;
  const float x0 = static_cast<float>(view.start * Frames());
  const float x1 = x0 + static_cast<float>(view.width * Frames());
  // Any unexpected combo index keeps the fixed range 0..100.
  float y0 = 0, y1 = 100;
  set.bFixedRange = 1;
  switch (curveType_->currentIndex()) {
    case 0:
    case 1:
    case 3:
      y0 = fRawRangeMin;
      y1 = fRawRangeMax;
      break;
    case 2:
      y0 = fFlatRangeMin;
      y1 = fFlatRangeMax;
      break;
    // The normalized curve uses an automatic range.
    case 4: set.bFixedRange = 0; break;
    default: break;
  }
  // A flat or unset range is widened, so 0..0 becomes 0..1.
  if (!(y1 > y0)) y1 = y0 + 1;
  set.fFixedRange = {x0, x1, y0, y1};
  set.SetCurveRange(set.bFixedRange == 0, &x0, &x1, &y0, &y1);
}

void CGatingDlg::ShowCurveWindow(bool slot0, bool slot1) {
  // The window is clamped to the current position count before any slot is filled.
  view = ClampCurveWindow(view, Positions());
  if (slot0) ShowCurve(0, pCurveA);
  else wndCurve.set.aCurves[0].FreePoints();
  if (slot1) ShowCurve(1, pCurveB);
  else wndCurve.set.aCurves[1].FreePoints();
  // The markers follow the slots because they are computed from slot 0's points. The range and
  // sliders then follow the clamped window.
  ShowRotationStepMarkers();
  SetCurveRangeForSelection();
  wndCurve.set.bChanged = 1;
  SetSliders();
  wndCurve.update();
}

void CGatingDlg::ShowRotationStepMarkers() {
  CCurve& markers = wndCurve.cvEvents;
  markers.FreePoints();
  wndCurve.nEventStyle = iStepLineMode;
  wndCurve.bShowEvents = bShowRotationSteps;
  const CCurve& shown = wndCurve.set.aCurves[0];
  // No markers without a ready list, a mode in 1..4 or points in slot 0.
  if (!ListReady() || iStepLineMode < 1 || iStepLineMode > 4 || !shown.HasPoints()) return;
  const std::vector<float> x =
      RotationStepMarkers(shown.nPoints, static_cast<int32_t>(view.start * Frames()), Frames());
  // A nonzero result from AllocatePoints leaves the marker curve empty.
  if (x.empty() || markers.AllocatePoints(static_cast<int32_t>(x.size()), true) != 0) return;
  std::copy(x.begin(), x.end(), markers.pY);  // the plot marks the y values as x positions
}

void CGatingDlg::OnShowRotationSteps(bool on) {
  if (IsBusy()) return;
  // Only the display flag changes, and the markers themselves are not recomputed.
  bShowRotationSteps = on ? 1 : 0;
  wndCurve.bShowEvents = bShowRotationSteps;
  wndCurve.update();
}

void CGatingDlg::OnCurveSelect() {
  if (IsBusy() || iCurveStage < 1 || iCurveStage > 3 || !ListReady()) return;
  // Gate lines stay off for every view except the normalized one, which turns them on below.
  wndCurve.SetGateLevelDisplay(false, true, false, false);
  const int32_t selection = curveType_->currentIndex();
  // The raw view needs stage 2, while the others need stage 3. At stage 2, selecting 3 therefore
  // clears both slots.
  if (selection == 0 && iCurveStage >= 2) {
    pCurveA = pRawCurve;
    return ShowCurveWindow(true, false);
  }
  if (iCurveStage >= 3) {
    switch (selection) {
      case 1:
        pCurveA = pRawCurve;
        pCurveB = Difference(pRawCurve, pFlattenedCurve);
        return ShowCurveWindow(true, true);
      case 2:
        pCurveA = pFlattenedCurve;
        return ShowCurveWindow(true, false);
      case 3:
        pCurveA = pRawCurve;
        pCurveB = pFlattenedCurve;
        return ShowCurveWindow(true, true);
      case 4:
        pCurveA = pNormalizedCurve;
        wndCurve.SetGateLevelDisplay(true, true, true, false);
        return ShowCurveWindow(true, false);
      default: break;
    }
  }
  ShowCurveWindow(false, false);
}

void CGatingDlg::OnCurveZoomIn() {
  if (IsBusy()) return;
  view = ZoomCurveIn(view, iZoomStep, Positions());
  // Zooming and paging keep whichever slots currently hold points, so a two-curve view stays
  // two-curve.
  ShowCurveWindow(wndCurve.set.aCurves[0].HasPoints(), wndCurve.set.aCurves[1].HasPoints());
}

void CGatingDlg::OnCurveZoomOut() {
  if (IsBusy()) return;
  view = ZoomCurveOut(view, iZoomStep, Positions());
  ShowCurveWindow(wndCurve.set.aCurves[0].HasPoints(), wndCurve.set.aCurves[1].HasPoints());
}

void CGatingDlg::OnCurvePageRight() {
  if (IsBusy()) return;
  view = PageCurveRight(view, Positions());
  ShowCurveWindow(wndCurve.set.aCurves[0].HasPoints(), wndCurve.set.aCurves[1].HasPoints());
}

void CGatingDlg::OnCurvePageLeft() {
  if (IsBusy()) return;
  view = PageCurveLeft(view, Positions());
  ShowCurveWindow(wndCurve.set.aCurves[0].HasPoints(), wndCurve.set.aCurves[1].HasPoints());
}

void CGatingDlg::OnCurveSlider(bool first) {
  if (IsBusy()) return;
  // Both slider positions and the first slider's maximum decide the new window. With the range
  // locked, the window's width is passed on as locked.
  view = MoveCurveSlider(view, first, firstSlider_->value(), lastSlider_->value(), firstSlider_->maximum(),
                         bLockCurveRange != 0);
  ShowCurveWindow(wndCurve.set.aCurves[0].HasPoints(), wndCurve.set.aCurves[1].HasPoints());
}

void CGatingDlg::OnSaveCurve() {
  if (IsBusy() || !doc_) return;
  if (iCurveStage < 1 || iCurveStage > 3) {
    platform::MessageBox("No curve is available.", "Attention!", platform::MsgButtons::kOk);
    return;
  }
  const int32_t selection = std::clamp(curveType_->currentIndex(), 0, 4);
  const CurveExport& e = kExports[selection];
  std::vector<std::vector<float>> curves;
  switch (selection) {
    case 0: curves = {pRawCurve}; break;
    // The baseline is recomputed as raw minus flattened, just as the plot shows it.
    case 1: curves = {pRawCurve, Difference(pRawCurve, pFlattenedCurve)}; break;
    case 2: curves = {pFlattenedCurve}; break;
    case 3: curves = {pRawCurve, pFlattenedCurve}; break;
    default: curves = {pNormalizedCurve}; break;
  }
  // Every column must match the raw length. At stage 2 the flattened curve is empty, so selections
  // 1..3 return here without a message.
  const size_t n = pRawCurve.size();
  for (const auto& c : curves)
    if (c.size() != n || n < 1) return;  // nothing written without the curves asked for
  platform::FileDialogRequest request;
  request.save = true;
  request.title = platform::FormatC("Save %s in a text/curve file (*.csv)", e.description);
  // The suggested name is the prefix, the curve's name and ".csv" joined by underscores and a dot.
  request.fileName = platform::FormatC("%s_%s.%s", Prefix().c_str(), e.name, "csv");
  request.filter = "Text/curve file (*.csv)|*.csv||";
  request.defaultExtension = "csv";
  const platform::FileDialogResult chosen = platform::ChooseFile(request, this);
  if (chosen.answer != platform::kIdOk || chosen.paths.empty() || chosen.paths.front().empty()) return;
  CurveColumns<float> columns{};
  // The columns follow the order listed above, with the raw curve first in the two-curve files.
  for (size_t i = 0; i < curves.size(); ++i) columns[i] = curves[i].data();
  if (!WriteCurveFile(chosen.paths.front(), 1, static_cast<int32_t>(n), nullptr, columns, e.description, 1))
    platform::MessageBox(platform::FormatC("Failed to save %s in curve file: %s", e.description,
                                           chosen.paths.front().c_str()),
                         "Attention!", platform::MsgButtons::kOk);
}
