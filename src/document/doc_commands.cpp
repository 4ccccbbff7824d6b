// The document's commands: opening through the open dialog, the value unit of read-outs, and the
// enabling of the 3D-distance commands. (Dropped files are opened by the frame, which prepares every
// open: app/frame_open.h.)

#include "dataset/file_names.h"
#include "dataset/sequence_scan.h"
#include "document/doc_access.h"
#include "document/open_dialog_logic.h"
#include "document/pallaskop_doc.h"
#include "platform/message_pump.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace {

bool IsTif(const std::string& path) { return platform::EqualsNoCase(GetFileExt(path), "tif"); }

}  // namespace

bool CPallaskopDoc::OpenDatasetWithDialog(std::string& messages, int32_t force2D) {
  CheckNotInHostCall("OpenDatasetWithDialog");
  messages.clear();
  // An open while workers run or a progress pump is on the stack would free the data they work on.
  if (ReadingFlag.load() != 0 || WorkerBusy.load() != 0 || platform::LongOperationRunning()) {
    messages += "It is already busy reading.";
    return false;
  }
  const std::string initialFile = sFileName.size() >= 4 && platform::IsFile(sFileName) ? sFileName : std::string();
  iRgbToGray = iRgbToGrayPref;
  OpenDialogLogic dialog;
  dialog.pRgbToGray = &iRgbToGray;
  dialog.bAveraging3D = iDownsampleMethod;
  dialog.bAutoLoad3D = bAutoLoad3D;
  dialog.bShadow3D = bShadow3D;
  dialog.iVoxelBudget = uint64_t(std::max(iDownsampleLimitX, 1)) * uint64_t(std::max(iDownsampleLimitY, 1)) *
                        uint64_t(std::max(iDownsampleLimitZ, 1));
  dialog.bAlwaysDownsample = bAlwaysDownsample;
  QWidget* owner = host_ ? host_->MainWindow() : nullptr;
  dialog.owner = owner;
  dialog.InitDialog();

  platform::FileDialogRequest request;
  request.title = OpenDialogLogic::Title();
  request.initialFolder = sLatestDir;
  request.fileName = initialFile;
  request.filter = OpenDialogLogic::Filter();
  request.filterIndex = 1;
  std::function<platform::FileDialogResult()> interactive;
  if (showOpenDialog) interactive = [&] { return showOpenDialog(dialog, request); };
  std::string path;
  for (;;) {
    const platform::FileDialogResult result = platform::ChooseFile(request, interactive, owner);
    if (result.answer != platform::kIdOk || result.paths.empty()) {
      messages += "File opening is aborted/cancelled.";
      return false;
    }
    path = result.paths.front();
    if (GetFileNamePart(path).empty()) continue;
    // A chooser without the panel (or a script) leaves the examination of the file to the logic.
    dialog.FileOk(path);
    break;
  }

  const bool as2D = force2D || dialog.IsOpenAs2D();
  if (dialog.bResize) {
    dialog.GetResizeFactors(&iResizeX, &iResizeY, &iResizeZ);
    iDownsampleMethod = dialog.bAveraging3D;
  } else {
    iResizeX = iResizeY = iResizeZ = 1;
  }
  if (!CloseDataset(1, 1, 0)) {
    messages += "It is already busy reading.";
    return false;
  }
  bool keepWindow = true;
  if (dialog.fPreviewMax > dialog.fPreviewMin) {
    fWindowHigh = dialog.fPreviewMax;
    fWindowLow = 0;
    // The preview saw one image; a series' window comes from all of its images.
    if (dialog.nImages > 1 && IsTif(path)) keepWindow = false;
  }
  // The dialog's count: 0 for a single file (a multi-frame DICOM "movie.dcm" is named after itself, not as
  // a series numbered in its last four characters). A file the dialog could not examine gets the count of
  // its name, as a dropped file does.
  const int8_t digits = dialog.bSelectionValid ? dialog.Digits() : DetectDigitCount(path);
  const int32_t result = OpenDataset(path.c_str(), as2D ? -1 : 1, 0, digits, keepWindow, true);
  return result == kOpenDone || result == kOpenIncomplete;
}

// ---- value units ----

namespace {

void ApplyValueUnit(CPallaskopDoc& doc, int32_t unit) {
  MutableView(doc).ValueUnit = unit;
  if (doc.HasView()) doc.ShowDisplayChange(kDisplayValueMapping);
  if (doc.HasFrame()) doc.ShowDisplayChange(kDisplayRangeLabel);
}

}  // namespace

void CPallaskopDoc::OnValueUnitAttenuation() { ApplyValueUnit(*this, kUnitAttenuation); }
void CPallaskopDoc::OnValueUnitHounsfield() { ApplyValueUnit(*this, kUnitHounsfield); }
void CPallaskopDoc::OnValueUnitGrey() { ApplyValueUnit(*this, kUnitGrey); }

CommandState CPallaskopDoc::OnUpdateValueUnitAttenuation() const {
  // Offered exactly where the values have the unit's mapping.
  const bool enable = GetAttenuationMapping(nullptr, nullptr, true, nullptr, nullptr);
  return {enable, ValueUnit == kUnitAttenuation};
}

CommandState CPallaskopDoc::OnUpdateValueUnitHounsfield() const {
  const bool enable = GetHounsfieldMapping(nullptr, nullptr, true, nullptr, nullptr);
  return {enable, ValueUnit == kUnitHounsfield};
}

CommandState CPallaskopDoc::OnUpdateValueUnitGrey() const {
  const bool composed = ShowsComposedOverlay();
  const bool enable = (b3DLoaded && !bRgbVolume) || (ViewingMode == kView2D && !composed);
  return {enable, ValueUnit == kUnitGrey};
}

void CPallaskopDoc::OnAddDistancePoint() { services_.voi->OnAddDistancePoint(*this); }
void CPallaskopDoc::OnViewDistancePoints() { services_.voi->OnViewDistancePoints(*this); }

CommandState CPallaskopDoc::OnUpdateDistancePoints() const {
  bool enable = b3DLoaded && WorkerBusy.load() == 0 && ReadingFlag.load() == 0;
  if (ViewingMode == kView3DVoi && fInPlaneAngle > 0.001f) enable = false;
  return {enable, false};
}
