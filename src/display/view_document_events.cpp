// What the view does on the document's events: it pulls the point, the bin and the settings it shows
// from the document.
#include "display/click_timing.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"

namespace {
constexpr uint32_t kBinLabelColour = 0xB4B4B4B4u;
constexpr DocPane kThreePanes[3] = {DocPane::kTra, DocPane::kCor, DocPane::kSag};
}  // namespace

void CPallaskopView::BusyChanged(bool busy) { LockPaneInput(!busy, true, true, true, true); }

void CPallaskopView::SlicesCut(int32_t mask) {
  const CPallaskopDoc& d = *doc_;
  const ViewState& v = d.View();
  for (int i = 0; i < 3; ++i)
    if (mask & (1 << i)) ShowCutSlice(kThreePanes[i]);
  ClickTiming::Instance().SlicesCut();
  SetPaneCrossHair(DocPane::kTra, v.iPoiX, v.iPoiY);
  SetPaneCrossHair(DocPane::kCor, v.iPoiX, v.iPoiZ);
  SetPaneCrossHair(DocPane::kSag, v.iPoiZ, v.iPoiY);
  SetPaneSliceIndex(DocPane::kTra, v.iPoiZ);
  SetPaneSliceIndex(DocPane::kCor, v.iPoiY);
  SetPaneSliceIndex(DocPane::kSag, v.iPoiX);
  if (d.View().bSmoothOn && !d.Dataset().bRgbVolume)
    for (int i = 0; i < 3; ++i)
      if (mask & (1 << i)) ApplyPaneFilter(kThreePanes[i]);
  if (v.iRoiState != 0 && d.Dataset().ViewingMode == kView3D) ShowVoiStates();
}

// The pane takes the document's slice for display conversion; a colour pane then applies the colour limits.
void CPallaskopView::ShowCutSlice(DocPane pane) {
  const CutSlice s = doc_->CutSliceOf(pane);
  if (!SetPaneImageData(pane, s.data, s.width, s.height, s.screenRows, s.bytesPerSample, s.low, s.high, s.transposed,
                        s.gamma))
    return;
  if (PaneShowsColour(pane) && s.colourLimits) ApplyPaneContrast(pane, s.colourLow, s.colourHigh, 50);
}

void CPallaskopView::ShowVoiStates() {
  const ViewState& v = doc_->View();
  IRect traRoi{}, sagRoi{};
  int32_t traHeight = 0, sagHeight = 0;
  const bool hasTra = GetPaneRoiFrame(DocPane::kTra, traRoi, traHeight);
  const bool hasSag = GetPaneRoiFrame(DocPane::kSag, sagRoi, sagHeight);
  const bool insideZ = hasSag && sagRoi.left < v.iPoiZ && v.iPoiZ < sagRoi.right;
  const bool insideY = hasTra && traHeight - traRoi.bottom - 1 < v.iPoiY && v.iPoiY < traHeight - traRoi.top - 1;
  const bool insideX = hasTra && traRoi.left < v.iPoiX && v.iPoiX < traRoi.right;
  SetPaneRoiState(DocPane::kTra, insideZ ? 1 : -1);
  SetPaneRoiState(DocPane::kCor, insideY ? 1 : -1);
  SetPaneRoiState(DocPane::kSag, insideX ? 1 : -1);
}

// Only the first eight gates have labels; the label shows only when the dataset names its gates. The
// information pane names the gate shown, which the document renames right after this event: marked now,
// it is painted with the three views.
void CPallaskopView::BinChanged(int32_t bin) {
  if (paneInfo.isVisible()) paneInfo.update();
  if (doc_->Dataset().sChannelLabels[0].size() <= 1) return;
  SetPaneOverlayText(DocPane::kTra, 0, doc_->ChannelLabelOfHeldBin(bin), kBinLabelColour);
}

void CPallaskopView::DisplayChanged(int32_t what) {
  if (what & kDisplayPanesReset) ResetPanes();
  if (what & kDisplayLayout) LayoutPanes();
  if (what & kDisplayViewRepaint) InvalidateAll();
  if (what & kDisplayInfoPane) RedrawInfoPane();
  if (what & kDisplayColourType)
    for (DocPane pane : {DocPane::kTra, DocPane::kCor, DocPane::kSag, DocPane::k2D})
      SetPaneColorType(pane, doc_->View().iColorType);
  // A volume moved to 8-bit pages: the panes' sources become 8-bit before a gamma palette is rebuilt and
  // the values are mapped again.
  if (what & kDisplaySources8)
    for (DocPane pane : kThreePanes) AllocPaneSource(pane, 8);
  if (what & kDisplaySources16)
    for (DocPane pane : kThreePanes) AllocPaneSource(pane, 16);
  if (what & kDisplayPalette) RebuildPalettes();
  if (what & kDisplaySources8) ApplyValueMapping(false);
  if (what & kDisplayValueMapping) ApplyValueMapping(true);
  if (what & kDisplayRoiState) {
    ApplyDisplaySettings();
    UpdateSelectionStatus(0);
  }
  if (what & kDisplayProfileCleared) ClearProfile(true);
}

void CPallaskopView::RebuildPalettes() {
  const ViewState& v = doc_->View();
  const ViewState::PaneColourScale& scale = v.paneColourScale;
  for (DocPane pane : {DocPane::kTra, DocPane::kCor, DocPane::kSag, DocPane::k2D}) {
    if (!(scale.panes & PaneMaskOf(pane))) continue;
    SetPaneColorMap(pane, v.iColorLow, v.iColorHigh, scale.type, scale.gamma);
    if (PaneShowsColour(pane)) ApplyPaneContrast(pane, v.iColorLow, v.iColorHigh, 50);
  }
}

// The status line shows the single image's ROI: it follows every ROI the document hands to the 2D pane
// (the sorting's ROI moving with the benchmark step among them).
void CPallaskopView::PaneRoisSet(int32_t panes) {
  for (DocPane pane : {DocPane::kTra, DocPane::kCor, DocPane::kSag, DocPane::k2D}) {
    if (!(panes & PaneMaskOf(pane))) continue;
    const PaneRoiSetting& roi = doc_->View().paneRois[size_t(pane)];
    if (roi.stateOnly) SetPaneRoiState(pane, roi.state);
    else SetPaneRoi(pane, roi);
  }
  const int32_t mode = doc_->Dataset().ViewingMode;
  if ((panes & PaneMaskOf(DocPane::k2D)) && (mode == kView2D || mode == kView2DReg || mode == kView2DFusion))
    UpdateSelectionStatus(0);
}

// A close empties the panes of a released volume, with their read-outs, and clears the profile line.
void CPallaskopView::DatasetClosed(int32_t what) {
  if (what & kClosedProfile) ClearProfile(true);
  if (what & kClosedImages) EmptyPanes(false);
}

// A distance read-out, when there is one, stands in status pane 2 instead of the selection status.
// The three panes are painted now, in one pass: a repaint paints everything marked in the window, so
// repainting each pane in turn painted the second and the third pane again.
void CPallaskopView::PointMoved(bool, bool redrawNow) {
  if (DistanceReadout(*doc_).size() < 3) UpdateSelectionStatus(-1);
  if (!redrawNow) return;
  for (DocPane pane : kThreePanes) RedrawPane(pane, false);
  for (DocPane pane : kThreePanes) {
    CImageWinEx* shown = Pane(pane);
    if (shown && shown->isVisible()) {
      shown->repaint();
      return;
    }
  }
}
