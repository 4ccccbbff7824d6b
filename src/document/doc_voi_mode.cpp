// "VOI Viewing Mode": between the down-sampled overview of the whole volume (mode 2) and a VOI at full
// resolution around the point of interest (mode 3).
#include <cmath>

#include "document/pallaskop_doc.h"
#include "platform/numbers.h"

namespace {

// The VOI's origin along one axis: centred on the point, kept inside the full size.
int32_t VoiOrigin(int32_t coordinate, int32_t voiSize, int32_t fullSize) {
  int32_t origin = coordinate < voiSize / 2 - 1 ? 0 : coordinate - voiSize / 2 + 1;
  if (fullSize < voiSize + origin) origin = fullSize - voiSize;
  return origin;
}

}  // namespace

bool CPallaskopDoc::VoiModeAllowed() const {
  return b3DLoaded && iResizeX * iResizeY * iResizeZ > 1 && std::fabs(orient.rotation.w - 1.0f) < 1e-6f;
}

CommandState CPallaskopDoc::OnUpdateVoiViewingMode() const {
  bool ok = VoiModeAllowed() && ReadingFlag.load() == 0 && WorkerBusy.load() == 0;
  if (bVolumeInRam && pVolume && !pVolume->IsEmpty()) ok = false;
  else if (LinkOn && linkOwn.SessionCode > 100) ok = false;
  return {ok, ok && ViewingMode == kView3DVoi};
}

void CPallaskopDoc::CloseVoiPages() {
  try {
    memSecond.CloseMapping();
    for (int32_t i = 0; pMemBins2 && i < nMemBins2; ++i) pMemBins2[i].CloseMapping();
  } catch (...) {
    host_->Beep(4000, 20);
  }
}

// The same point in the volume of the mode just switched to: the position controls show it, then the
// document cuts the views there itself (the controls follow on PointMoved). A coordinate outside the
// volume shown keeps the current one.
void CPallaskopDoc::MoveToSwitchedPoint(int32_t x, int32_t y, int32_t z, int32_t bin) {
  const bool voi = ViewingMode == kView3DVoi;
  const auto inside = [](int32_t v, int32_t size) { return v >= 0 && v <= size - 1; };
  if (!inside(x, voi ? iVoiWidth : iVolWidth)) x = iPoiX;
  if (!inside(y, voi ? iVoiHeight : iVolHeight)) y = iPoiY;
  if (!inside(z, voi ? iVoiDepth : iNrSlice)) z = iPoiZ;
  host_->UpdatePositionControls(true, x, y, z, bin);
  InvalidateViews(kRefreshAll);
  // A busy document keeps the refresh pending.
  if (SetPointOfInterest(x, y, z, 1, 255, 0) == 0) InvalidateViews(kRefreshAll);
}

// A rotated volume is refused before anything changes, so the VOI is never cut from a rotated point.
void CPallaskopDoc::OnVoiViewingMode() {
  CheckNotInHostCall("OnVoiViewingMode");
  if (!VoiModeAllowed() || !HasFrame() || !HasView()) return;
  iRoiState = 0;
  PaneRoiSetting hidden;
  hidden.state = 0;
  hidden.stateOnly = true;
  for (DocPane pane : {DocPane::kTra, DocPane::kCor, DocPane::kSag}) SetPaneRoi(pane, hidden);
  ShowDisplayChange(kDisplayProfileCleared);
  if (ViewingMode != kView3D && ViewingMode != kView3DVoi) return;
  if (services_.shell->StopLinkSession(*this, true) != 0) return;
  ViewingMode = ViewingMode == kView3DVoi ? kView3D : kView3DVoi;
  ViewsToRefresh = 7;
  const int32_t bin = nBins < 2 ? -1 : iCurFrame;

  if (ViewingMode == kView3D) {
    CloseVoiPages();
    ShowDisplayChange(kDisplayPanesReset);
    MoveToSwitchedPoint((iPoiX + iVoiOriginX) / iResizeX, (iPoiY + iVoiOriginY) / iResizeY,
                        (iPoiZ + iVoiOriginZ) / iResizeZ, bin);
    std::string status = VolumeStatusText();
    if (iResizeY >= 2) status += platform::FormatC(iDownsampleMethod ? ":3D resize(%d)" : ":2D resize(%d)", iResizeY);
    host_->SetStatusText(1, status);
    ShowDisplayChange(kDisplayViewRepaint);
    return;
  }

  SetReadingState(1);
  const int32_t x = iPoiX * iResizeX, y = iPoiY * iResizeY, z = iPoiZ * iResizeZ;
  iVoiOriginX = VoiOrigin(x, iVoiWidth, iSrcWidth);
  iVoiOriginY = VoiOrigin(y, iVoiHeight, iSrcHeight);
  iVoiOriginZ = VoiOrigin(z, iVoiDepth, iSeqCount);
  // A later bin that loads short would leave the bins after it blank while the VOI counts as loaded:
  // that ends the mode as if nothing had loaded.
  bool complete = true;
  for (int32_t b = 0; b < nBins; ++b) {
    iVoiSlicesLoaded = LoadBin(b);
    if (iVoiSlicesLoaded < iVoiDepth) {
      complete = b == 0;
      break;
    }
  }
  SetReadingState(0);
  if (complete && iVoiSlicesLoaded > 0) {
    ShowDisplayChange(kDisplayPanesReset);
    MoveToSwitchedPoint(x - iVoiOriginX, y - iVoiOriginY, z - iVoiOriginZ, bin);
    host_->SetStatusText(1, platform::FormatC("VOI at (%d, %d,%d)", iVoiOriginX, iVoiOriginY, iVoiOriginZ));
  } else {
    ViewingMode = kView3D;
    iVoiSlicesLoaded = 0;
    CloseVoiPages();
  }
  ShowDisplayChange(kDisplayViewRepaint);
}
