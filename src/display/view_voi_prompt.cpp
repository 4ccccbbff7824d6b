// Typing an ROI or a VOI in numbers, and loading or saving a VOI in a dataset log or a VOI list file.
#include "display/pallaskop_view.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"
#include "document/view_rotation.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/qt/prompt_service.h"
#include "ui/ask_value_dlg.h"
#include "ui/data_range_logic.h"
#include "voi_export/model/voi_list.h"

namespace {

// The chooser's filter: log files and VLF files, each as description|pattern, ended by "||".
constexpr const char* kVoiFilter = "log Files (*.log)|*.log|VLF Files (*.vlf)|*.vlf||";

// Shows "text" + "\nTry again?"; true when the user wants the prompt again.
bool TryAgain(const std::string& problems, QWidget* owner) {
  // Only OK asks for the prompt again. Cancel gives false, which ends the loop in ModifyVoiOrRoi.
  return platform::MessageBox(problems + "\nTry again?", "Attention!", platform::MsgButtons::kOkCancel,
                              platform::MsgIcon::kNone, 1, owner) == platform::kIdOk;
}

// The VOI file next to the dataset: its prefix with ".log".
std::string DefaultVoiFile(const CPallaskopDoc& d) {
  return DatasetPrefix(d.Dataset().sFileName, d.Dataset().nSeqDigits) + ".log";
}

// The physical size of a displayed voxel: resize factor x pixel size, z through the sequence step.
std::array<float, 3> PhysicalPixelSize(const CPallaskopDoc& d) {
  // A sequence step below 1 counts as 1. Example: iResizeX 2 and fPixelSizeX 0.5 give an x size of
  // 1.0.
  const int32_t step = d.Dataset().iSeqStep > 0 ? d.Dataset().iSeqStep : 1;
  return {float(d.Dataset().iResizeX) * d.Dataset().fPixelSizeX, float(d.Dataset().iResizeY) * d.Dataset().fPixelSizeY,
          float(d.Dataset().iResizeZ) * float(step) * d.Dataset().fPixelSizeX};
}

// A chosen file of at least `minimum` characters, or none when the chooser was cancelled.
std::optional<std::string> ChooseVoiFile(const CPallaskopDoc& d, bool save, size_t minimum, QWidget* owner) {
  platform::FileDialogRequest request;
  request.save = save;
  request.defaultExtension = "log";
  request.fileName = DefaultVoiFile(d);
  request.initialFolder = platform::FolderOf(request.fileName);
  request.title = save ? "Keep VOI in a log file or save in a VLF file (*.vlf)"
                       : "Load VOI definition from a log or a VLF file (*.vlf)";
  request.filter = kVoiFilter;
  // The chooser reopens until a path of at least `minimum` characters is chosen: with 5, "a.log"
  // is taken and "a.lo" asks again. Cancel returns none.
  for (;;) {
    const platform::FileDialogResult chosen = platform::ChooseFile(request, owner);
    if (chosen.answer != platform::kIdOk) return std::nullopt;
    if (!chosen.paths.empty() && chosen.paths.front().size() >= minimum) return chosen.paths.front();
  }
}

}  // namespace

// The prompt repeats while a round returns true, that is, while the user chose to try again after
// bad input. It appears only while an ROI or VOI is active, and never in the VOI-only mode; the
// answer is always 0.
platform::LResult CPallaskopView::ModifyVoiOrRoi() {
  if (!doc_ || !frame_) return 0;
  const int32_t mode = doc_->Dataset().ViewingMode;
  if (mode == kView2D || mode == kView2DReg || mode == kView2DFusion) {
    if (pane2D.Model().roi.state >= 1)
      while (ModifyRoi()) {
      }
  } else if (mode == kView3D || mode == kView3DReg || mode == kView3DFusion) {
    if (paneTra.Model().roi.state != 0)
      while (ModifyVoi()) {
      }
  }
  return 0;
}

// One round of the ROI prompt; true to show it again.
bool CPallaskopView::ModifyRoi() {
  CRoi& roi = pane2D.Model().roi;
  const int32_t h2 = roi.imageHeight;
  // The ROI rectangle counts y from the top, the prompt from the bottom. Example: height 256 and
  // rect left 20, top 10, right 70, bottom 60 give offset (20, 196) and dimension (50, 50).
  const int32_t x = roi.rect.left, y = h2 - roi.rect.bottom;
  const int32_t w = roi.rect.right - roi.rect.left, h = roi.rect.bottom - roi.rect.top;
  CAskValueDlg ask(this);
  const bool gating = doc_ && doc_->View().bGatingEdit;
  ask.sCaption = gating ? "ROI for gating: size will be adpated for all" : "Modify ROI manually";
  ask.sMessage = platform::FormatC("The ROI is defined on matrix (X x Y): %d x %d", roi.imageWidth, h2);
  ask.bShowValue[0] = ask.bShowValue[1] = 1;
  ask.sLabel[0] = platform::FormatC("ROI offset (%d, %d) ", x, y);
  ask.sValue[0] = platform::FormatC("%d  %d", x, y);
  ask.sLabel[1] = platform::FormatC("ROI dimension (%d %d) ", w, h);
  ask.sValue[1] = platform::FormatC("%d  %d", w, h);
  if (ask.DoModal() != platform::kIdOk) return false;
  // ReadRoiPrompt gets the shown offset and size along with the typed texts. Any problem it lists
  // leads to the retry question.
  const PromptReading r = ReadRoiPrompt(ask.sValue[0], ask.sValue[1], {x, y}, {w, h});
  if (!r.problems.empty()) return TryAgain(r.problems, this);
  // Written as given: a box partly or wholly outside the image is drawn clipped.
  roi.rect = {r.offset[0], h2 - r.offset[1] - r.size[1], r.offset[0] + r.size[0], h2 - r.offset[1]};
  if (doc_->Dataset().ViewingMode == kView2DReg || doc_->Dataset().ViewingMode == kView2DFusion) registration_->UpdateViewRoi(true);
  // A gating ROI goes back into the document's list, and the gating display is refreshed only when
  // that write-back succeeds.
  if (gating && doc_->WriteBackGatingRoi(roi.rect)) doc_->Services().projection->UpdateGatingDisplay(*doc_, 1);
  viewport()->update();
  pane2D.repaint();
  UpdateSelectionStatus(0);
  return false;
}

// One round of the VOI prompt; true to show it again.
bool CPallaskopView::ModifyVoi() {
  CPallaskopDoc& d = *doc_;
  const VoiFrame f = CurrentVoiFrame();
  const VoiRects r = CurrentVoiRects();
  const std::array<int32_t, 3> resize{d.Dataset().iResizeX, d.Dataset().iResizeY, d.Dataset().iResizeZ};
  // The prompt shows full-resolution voxels counted from the bottom in y and z: displayed values
  // times the resize factors. Example: height 128, transaxial bottom 100 and iResizeY 2 give a y
  // offset of 56.
  const std::array<int32_t, 3> offset{r.tra.left * resize[0], (f.height - r.tra.bottom) * resize[1],
                                      (f.depth - r.cor.bottom) * resize[2]};
  const std::array<int32_t, 3> size{(r.tra.right - r.tra.left) * resize[0], (r.tra.bottom - r.tra.top) * resize[1],
                                    (r.cor.bottom - r.cor.top) * resize[2]};
  // Load and save are offered in every mode except plain 3D while the multi-VOI pane is shown.
  const bool fileChoices = d.Dataset().ViewingMode != kView3D || !frame_->IsPaneVisible(FramePane::kMultiVoi);
  CAskValueDlg ask(this);
  ask.sCaption = "Modify VOI, or save-to/load-from file";
  ask.sMessage = platform::FormatC("VOI is defined on (XxYxZ): %dx%dx%d", f.width * resize[0], f.height * resize[1],
                                   f.depth * resize[2]);
  ask.bShowValue[0] = ask.bShowValue[1] = 1;
  ask.sLabel[0] = platform::FormatC("VOI offset (%d, %d, %d) ", offset[0], offset[1], offset[2]);
  ask.sValue[0] = platform::FormatC("%d  %d  %d", offset[0], offset[1], offset[2]);
  ask.sLabel[1] = platform::FormatC("VOI dimension (%d %d %d) ", size[0], size[1], size[2]);
  ask.sValue[1] = platform::FormatC("%d  %d  %d", size[0], size[1], size[2]);
  if (fileChoices) {
    ask.bShowCheck[0] = ask.bShowCheck[1] = 1;
    ask.sCheckText[0] = "Load VOI from a file";
    ask.sCheckText[1] = "Save VOI in a file";
    ask.bExclusive12 = 1;
  }
  if (ask.DoModal() != platform::kIdOk) return false;
  // Every mode other than plain 3D is handled through the registration records and panes.
  const bool registration = d.Dataset().ViewingMode != kView3D;
  // A ticked load is tried before a save. Either one ends the round without reading the typed
  // values.
  if (fileChoices && ask.iCheck[0]) {
    std::string messages;
    if (registration) d.Services().registration3D->LoadRegistrationRecord(d, messages);
    else LoadVoiFromFile();
    return false;
  }
  if (fileChoices && ask.iCheck[1]) {
    std::string messages;
    if (registration) d.Services().registration3D->KeepRegistrationRecord(d, messages);
    else SaveVoiToFile();
    return false;
  }
  const PromptReading typed = ReadVoiPrompt(ask.sValue[0], ask.sValue[1], offset, size);
  if (!typed.problems.empty()) return TryAgain(typed.problems, this);
  std::array<int32_t, 3> o{}, s{};
  for (size_t i = 0; i < 3; ++i) {
    const int32_t factor = resize[i] > 0 ? resize[i] : 1;
    // Dividing by the resize factor truncates: a typed 57 with factor 2 gives 28. A factor below 1
    // counts as 1.
    o[i] = typed.offset[i] / factor;
    s[i] = typed.size[i] / factor;
  }
  // Written as given, like the ROI of a single image.
  paneTra.Model().roi.rect = {o[0], f.height - o[1] - s[1], o[0] + s[0], f.height - o[1]};
  paneCor.Model().roi.rect = {o[0], f.depth - o[2] - s[2], o[0] + s[0], f.depth - o[2]};
  paneSag.Model().roi.rect = {o[2], f.height - o[1] - s[1], o[2] + s[2], f.height - o[1]};
  // In registration modes the registration pane takes over the boxes. Otherwise the ROI states are
  // set again and the document's VOI follows the selection.
  if (registration) {
    registration_->UpdateViewVois(true);
  } else {
    ApplyRoiStateRule();
    d.Services().voi->UpdateVoiFromSelection(d, -1, false);
  }
  UpdateSelectionStatus(0);
  return false;
}

// Reads a VOI record from a log or VLF file, checks it against the displayed volume, may adopt its
// rotation, then sets the three rectangles. Returns true only when they were set.
bool CPallaskopView::LoadVoiFromFile() {
  CPallaskopDoc& d = *doc_;
  const std::optional<std::string> path = ChooseVoiFile(d, false, 5, this);
  if (!path) return false;
  const std::array<float, 3> pixel = PhysicalPixelSize(d);
  int32_t origin[3] = {}, size[3] = {}, dims[3] = {};
  OrientationFrame loaded;
  std::string reason;
  bool read = false;
  // Both readers are given the physical voxel size and fill the origin, size, dimensions and the
  // record's frame; on failure, `reason` says why.
  switch (VoiFileKindOf(*path)) {
    case VoiFileKind::kList:
      read = d.Services().voi->ReadVoiFromListFile(d, reason, *path, pixel.data(), origin, size, dims, &loaded, 0);
      break;
    case VoiFileKind::kLog:
      read = d.Services().voi->ReadVoiFromLog(reason, *path, pixel.data(), origin, size, dims, &loaded, 0);
      break;
    case VoiFileKind::kOther: reason = "Only log and vlf files are accepted"; break;
  }
  const VoiFrame f = CurrentVoiFrame();
  LoadedVoiCheck check;
  if (read) {
    // Checks the record's dimensions against the displayed frame, and compares whether the
    // record's frame and the current frame are rotated.
    check = CheckLoadedVoi({dims[0], dims[1], dims[2]}, f, IsFrameRotated(loaded), IsFrameRotated(d.View().orient));
    // The box within the record's own dimensions, as the open checks it (in 64 bits): a damaged record
    // may hold any 32-bit numbers, and the rectangles are computed from their sums.
    if (check.error.empty() && !LoggedVoiFits(origin, size, dims, dims))
      check.error = "the VOI lies outside the image dimensions in the VOI record";
  }
  // A read failure reports the reader's reason and a failed check reports its error; nothing is
  // changed.
  if (!read || !check.error.empty()) {
    platform::MessageBox(platform::FormatC("Failed to load VOI from file: %s. \nPossible reason: %s.\n",
                                           platform::NameOf(*path).c_str(),
                                           (read ? check.error : reason).c_str()),
                         "Error!", platform::MsgButtons::kOk, platform::MsgIcon::kError, 1, this);
    return false;
  }
  // Remarks are warnings the user may accept; Cancel leaves the view as it is.
  if (!check.remarks.empty() &&
      platform::MessageBox(check.remarks + "Continue?", "Attention!", platform::MsgButtons::kOkCancel,
                           platform::MsgIcon::kNone, 1, this) != platform::kIdOk)
    return false;
  // A record with its own rotation sets that frame, with lParam 100 for a tilted frame and 0
  // otherwise. The previous frame goes in as `replaced`, so RotateImageView carries points from it
  // and can fall back to it.
  if (check.rotationRemark) {
    const OrientationFrame replaced = d.View().orient;
    d.SetOrientation(loaded);
    RotateImageView(0, IsFrameTilted(loaded) ? 100 : 0, &replaced);
  }
  // The rectangles come from the record's origin and size, scaled by the factor the check found.
  SetRoiRects(RectsFromLoadedVoi({origin[0], origin[1], origin[2]}, {size[0], size[1], size[2]}, check.factor, f));
  ApplyRoiStateRule();
  UpdateSelectionStatus(0);
  return true;
}

// Writes the current VOI in the record format its extension selects, with the physical voxel size,
// and with the frame only when it is rotated. A failure is shown and false is returned.
bool CPallaskopView::SaveVoiToFile() {
  CPallaskopDoc& d = *doc_;
  const std::optional<std::string> path = ChooseVoiFile(d, true, 5, this);
  if (!path) return false;
  const VoiFrame f = CurrentVoiFrame();
  const VoiOriginSize voi = VoiForSaving(CurrentVoiRects(), f.height);
  const int32_t dims[3] = {f.width, f.height, f.depth};
  const std::array<float, 3> pixel = PhysicalPixelSize(d);
  const OrientationFrame* rotation = IsFrameRotated(d.View().orient) ? &d.View().orient : nullptr;
  std::string reason;
  const VoiFileKind kind = VoiFileKindOf(*path);
  bool written = false;
  if (kind == VoiFileKind::kList)
    written = d.Services().voi->WriteVoiFile(d, reason, *path, pixel.data(), voi.origin.data(), voi.size.data(), dims,
                                              rotation);
  else if (kind == VoiFileKind::kLog)
    written = d.Services().voi->WriteVoiToLog(reason, *path, pixel.data(), voi.origin.data(), voi.size.data(), dims,
                                               rotation, 0);
  else
    reason = "\nOnly log and vlf files are accepted.";  // never a list file over an image or other file
  // The log case names the given log file in its message. Other failures, including an unknown
  // extension, use the general text with the reason.
  if (!written) {
    const char* lead = kind == VoiFileKind::kLog ? "Failed saving voi in the given log file. Possible reason: \n"
                                                 : "Failed saving voi. Possible reason: \n";
    platform::MessageBox(std::string(lead) + reason + "\n", "Attention!", platform::MsgButtons::kOk,
                         platform::MsgIcon::kNone, 1, this);
  }
  return written;
}
