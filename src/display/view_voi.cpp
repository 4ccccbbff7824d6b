// The VOI as the ROIs of the three orthogonal panes: keeping them together after the user changed one,
// setting them from a VOI, deciding which is editable, and the selection text of the status bar. The
// rules are display/model/voi_selection.h.
#include "display/pallaskop_view.h"
#include "document/document_host.h"
#include "document/pallaskop_doc.h"

namespace {

bool RegistrationVoiMode(int32_t mode) { return mode == kView3DReg || mode == kView3DFusion; }
bool SingleImageMode(int32_t mode) { return mode == kView2D || mode == kView2DReg || mode == kView2DFusion; }

// Without a dataset the VOI boxes are those of the volume closed last: they are told only while the
// transaxial pane still shows that volume, never once a close or a refused open emptied it.
bool ShowsAnImage(const CImageWinEx& pane) { return pane.Model().GetImageSize(nullptr); }

}  // namespace

VoiFrame CPallaskopView::CurrentVoiFrame() const {
  const CRoi& tra = paneTra.Model().roi;
  return {tra.imageWidth, tra.imageHeight, paneCor.Model().roi.imageHeight};
}

VoiRects CPallaskopView::CurrentVoiRects() const {
  return {paneTra.Model().roi.rect, paneCor.Model().roi.rect, paneSag.Model().roi.rect};
}

void CPallaskopView::SetRoiRects(const VoiRects& rects) {
  paneTra.Model().roi.SetRect(rects.tra);
  paneCor.Model().roi.SetRect(rects.cor);
  paneSag.Model().roi.SetRect(rects.sag);
}

void CPallaskopView::ApplyRoiStateRule() {
  const CPallaskopDoc& d = *doc_;
  if (RegistrationVoiMode(d.Dataset().ViewingMode)) return;  // the registration pane keeps its own boxes
  const std::array<int32_t, 3> states =
      RoiStates(d.View().iRoiState, d.View().iPoiX, d.View().iPoiY, d.View().iPoiZ, CurrentVoiRects(),
                CurrentVoiFrame().height);
  CImageWinEx* panes[3] = {&paneTra, &paneCor, &paneSag};
  for (size_t i = 0; i < 3; ++i) panes[i]->Model().roi.SetState(states[i], 1, nullptr, nullptr);
  viewport()->update();
  for (CImageWinEx* pane : panes) pane->repaint();
}

platform::LResult CPallaskopView::SyncRoiRects(int32_t paneType) {
  if (!doc_) return 0;
  CPallaskopDoc& d = *doc_;
  const int32_t changed = paneType % 10;
  if (IsThreePaneMode(d.Dataset().ViewingMode) && paneTra.Model().roi.state != 0) {
    // The reference point: the point of interest, or the registration pane's cursor while that pane holds
    // images; the VOI-only mode keeps its boxes as they are.
    if (d.Dataset().ViewingMode == kView3DVoi) return 0;
    const bool registration = RegistrationVoiMode(d.Dataset().ViewingMode);
    const RegistrationPaneState reg = registration_->State(3);
    if (registration && !reg.active) return 0;
    const VoiFrame f = CurrentVoiFrame();
    const ViewState& v = d.View();
    const std::array<int32_t, 3> p = registration ? reg.cursor : std::array<int32_t, 3>{v.iPoiX, v.iPoiY, v.iPoiZ};
    const bool inside = p[0] >= 0 && p[0] < f.width && p[1] >= 0 && p[1] < f.height && p[2] >= 0 && p[2] < f.depth;
    const CRoi& cor = paneCor.Model().roi;
    const CRoi& sag = paneSag.Model().roi;
    const bool agree = cor.imageWidth == f.width && sag.imageHeight == f.height && sag.imageWidth == f.depth;
    if (!inside || !agree) return 0;
    SetRoiRects(FollowChangedRect(changed, CurrentVoiRects(), f.depth));
    if (registration) {
      registration_->UpdateViewVois(true);
    } else {
      ApplyRoiStateRule();
      d.Services().voi->UpdateVoiFromSelection(d, -1, true);
    }
  }
  // A sorting ROI moved on a benchmark step goes back into the document's list; the pane then shows the
  // ROI as the list holds it (clipped into the image).
  if (SingleImageMode(d.Dataset().ViewingMode) && d.View().bGatingEdit && d.WriteBackGatingRoi(pane2D.Model().roi.rect))
    d.Services().projection->UpdateGatingDisplay(d, 1);
  UpdateSelectionStatus(changed);
  return 0;
}

void CPallaskopView::SetVoiRects(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t z0, int32_t z1) {
  if (!doc_) return;
  if (IsThreePaneMode(doc_->Dataset().ViewingMode)) {
    if (paneTra.Model().roi.state == 0) return;
    SetRoiRects(RectsFromVoi({x0, x1, y0, y1, z0, z1}, CurrentVoiFrame()));
    if (RegistrationVoiMode(doc_->Dataset().ViewingMode)) registration_->UpdateViewVois(true);
    else ApplyRoiStateRule();
  }
  UpdateSelectionStatus(0);
}

void CPallaskopView::UpdateSelectionStatus(int32_t type) {
  if (!doc_ || !frame_) return;
  const CPallaskopDoc& d = *doc_;
  std::string text;
  if (SingleImageMode(d.Dataset().ViewingMode)) {
    const CRoi& roi = pane2D.Model().roi;
    if (roi.state > 0) text = RoiStatusText(roi.rect, roi.imageHeight);
  } else if (((d.Dataset().ViewingMode == kView3D || d.Dataset().ViewingMode == kView3DVoi) && d.View().iRoiState > 0) ||
             (RegistrationVoiMode(d.Dataset().ViewingMode) && !registration_->State(3).voiOff) ||
             (d.Dataset().ViewingMode == kViewNone && ShowsAnImage(paneTra))) {
    text = VoiStatusText(type, CurrentVoiRects(), CurrentVoiFrame(), paneSag.Model().roi.imageHeight,
                         {d.Dataset().iResizeX, d.Dataset().iResizeY, d.Dataset().iResizeZ});
  }
  frame_->SetStatusText(2, text);
}
