// Opening a dataset: loading it in the chosen mode, then the frame, the image-control pane and the view
// brought in step: texts, the point to show, the ROI boxes and the last-used VOI from the log.

#include "dataset/file_names.h"
#include "document/open_failure.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "voi_export/model/voi_list.h"

namespace {

constexpr const char* kTitlePrefix = "Pallaskop - ";

// A box over the image less a margin of a tenth of each size on every side.
IRect InnerBox(int32_t width, int32_t height) {
  const int32_t mx = static_cast<int32_t>(0.1 * width + 0.5);
  const int32_t my = static_cast<int32_t>(0.1 * height + 0.5);
  return {mx, my, width - mx, height - my};
}

}  // namespace

std::string CPallaskopDoc::VolumeStatusText() const {
  const bool inRam = bVolumeInRam && pVolume && !pVolume->IsEmpty();
  return inRam ? "3D(RAM)" : "3D(disk)";
}

int32_t CPallaskopDoc::LoadOpenedDataset(std::string& messages, std::string& title, std::string& status,
                                         int32_t reopen, int32_t centre[3]) {
  int32_t result = kOpenDone;
  if (ViewingMode == kView2D) {
    title = kTitlePrefix + GetFileNamePart(sFileName);
    const bool shown = bOverlay ? services_.overlay->ShowOverlaySlice(*this, -1, messages)
                                : LoadSliceImage(-1, messages, 0, 0, -1, 1) != 0;
    if (!shown) throw OpenFailure{};
  } else {
    if (bCheckIntegrity && dsInfoOrig.nFrames <= 1 && dsInfoOrig.iInconsistent == 0 &&
        dsInfoOrig.iDatasetType <= kDatasetColour) {
      std::string report;
      if (!CheckSeriesConsistency(report)) {
        messages += platform::FormatC("Failed to read for 3D viewing. \n%s", report.c_str());
        throw OpenFailure{};
      }
    }
    if (LoadDatasetInto3D() == 0) throw OpenFailure{};
    if (iSlicesLoaded < iNrSlice) result = kOpenIncomplete;
    status = VolumeStatusText();
    if (iResizeX > 1 || iResizeY > 1 || iResizeZ > 1)
      status += platform::FormatC(iDownsampleMethod ? ":3D resize(%d,%d,%d)" : ":2D resize(%d,%d,%d)", iResizeX,
                                  iResizeY, iResizeZ);
    bShowCoronal = bShowSagittal = 1;
    centre[0] = (iVolWidth - 1) / 2;
    centre[1] = (iVolHeight - 1) / 2;
    centre[2] = (iSlicesLoaded - 1) / 2;
    if (nBins <= 1) iCurFrame = 0;
    else StartOnTheFilesGate();
    title = kTitlePrefix + GetFilePrefix(GetFileNamePart(sFileName), static_cast<int8_t>(nSeqDigits));
    if (!reopen) bFitToScreen = 1;
    if (iAnimationAxis == 3 && nBins < 2) iAnimationAxis = 0;
  }
  if (bShowRefShadow) LoadSprImage(0);
  return result;
}

PaneRoiSetting CPallaskopDoc::OpeningRoi(IRect box) const {
  PaneRoiSetting roi;
  roi.state = iRoiState > 0 ? 1 : -1;
  roi.editable = iRoiState > 0;
  roi.shape = 1;
  roi.outlineOnly = true;
  roi.box = box;
  return roi;
}

void CPallaskopDoc::FinishOpening(bool succeeded, int32_t reopen, const std::string& title, const std::string& status,
                                  const int32_t centre[3]) {
  UpdateAnnotationInfo(false, false);
  host_->SetStatusText(3, "");
  host_->SetStatusText(1, status);
  host_->SetFrameTitle(title);
  ShowDisplayChange(kDisplayControls);
  ShowDisplayChange(kDisplayPanesReset);
  // A failed open leaves no dataset: there is nothing to show or to box, and the position controls
  // name no position.
  if (!succeeded) {
    host_->UpdatePositionControls(false, -1, -1, -1, -1);
    return;
  }
  if (ViewingMode == kView2D) {
    UpdateTitle(0, -1, 0, 0, -1, 1);
    bFitToScreen = 1;
    SetPaneRoi(DocPane::k2D, OpeningRoi(InnerBox(iWidth2D, iHeight2D)));
    ShowDisplayChange(kDisplayLayout);
    return;
  }
  if (bAutoGLWindow && bShowCoronal && bShowSagittal) host_->ShowPane(FramePane::kNavigation3D, true);
  InvalidateViews(kRefreshAll);
  ShowOpeningPoint(centre);
  ShowDisplayChange(kDisplayNavigator);
  if (!reopen) {
    bFitToScreen = 1;
    ShowDisplayChange(kDisplayLayout);
  }
  SetOrthogonalVoiBoxes();
  RestoreVoiFromLog();
}

// The views are cut at the centre as a click there would cut them, by the document itself: the point goes
// through no window, so nothing re-enters the document while it opens.
void CPallaskopDoc::ShowOpeningPoint(const int32_t centre[3]) {
  if (!HasView()) return;
  if (CutsOwnVolume()) {
    host_->StopAnimation(0);
    SetPointOfInterest(centre[0], centre[1], centre[2], 1, 255, 1);
    return;
  }
  switch (ViewingMode) {
    case kView3DReg:
    case kView3DFusion:
      // The registration pane shows its views there (and keeps the point it clamps as the document's).
      SetRegistrationPoint(centre[0], centre[1], centre[2]);
      ShowDisplayChange(kDisplayRegistrationPoint);
      break;
    default: break;
  }
}

// The fused volume of an overlay loaded in 3D is the document's own, as any volume loaded in 3D.
bool CPallaskopDoc::CutsOwnVolume() const {
  return ViewingMode == kView3D || ViewingMode == kView3DVoi ||
         (ViewingMode == kView3DFusion && bOverlay && b3DLoaded);
}

void CPallaskopDoc::SetOrthogonalVoiBoxes() {
  SetPaneRoi(DocPane::kTra, OpeningRoi(InnerBox(iVolWidth, iVolHeight)));
  SetPaneRoi(DocPane::kCor, OpeningRoi(InnerBox(iVolWidth, iNrSlice)));
  SetPaneRoi(DocPane::kSag, OpeningRoi(InnerBox(iNrSlice, iVolHeight)));
}

// The VOI the user last chose for this dataset, stored in its log in micrometres with y and z counted
// from the bottom edge of the panes. Taken only when it fits the volume now loaded.
void CPallaskopDoc::RestoreVoiFromLog() {
  const std::string log = StripSequenceAndExt(sFileName, 0, static_cast<int8_t>(nSeqDigits)) + ".log";
  if (!platform::IsFile(log)) return;
  const float pixel[3] = {fPixelSizeX * iResizeX, fPixelSizeY * iResizeY, fPixelSizeX * iResizeZ * iSeqStep};
  int32_t origin[3], size[3], dims[3];
  const auto read = [&](int kind) {
    // A record of fewer than nine values leaves these as they are, and they refuse it below.
    for (int axis = 0; axis < 3; ++axis) origin[axis] = -1, size[axis] = 0, dims[axis] = 0;
    std::string messages;
    return services_.voi->ReadVoiFromLog(messages, log, pixel, origin, size, dims, nullptr, kind);
  };
  if (!read(kVoiLogGeneral) && !read(kVoiLogRegistration)) return;
  const int32_t W = iVolWidth, H = iVolHeight, D = iNrSlice;
  const int32_t full[3] = {W, H, D};
  // An empty or inverted box from a damaged log is refused like one that does not fit.
  if (!LoggedVoiFits(origin, size, dims, full)) return;
  const auto [x0, y0, z0] = origin;
  const auto [sx, sy, sz] = size;
  SetPaneRoi(DocPane::kTra, OpeningRoi({x0, H - (y0 + sy), x0 + sx, H - y0}));
  SetPaneRoi(DocPane::kCor, OpeningRoi({x0, D - (z0 + sz), x0 + sx, D - z0}));
  SetPaneRoi(DocPane::kSag, OpeningRoi({z0, H - (y0 + sy), z0 + sz, H - y0}));
}
