// The view's layout: the inputs of the viewing mode gathered from the document, the computed layout
// applied to the panes, the status texts and the layout size with its scroll centre.
#include <QScrollBar>
#include <cmath>
#include <cstdio>

#include "display/model/view_layout.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"

namespace {

ViewLayoutInput InputsOf(const CPallaskopDoc& d, const CImageWinEx& pane2D) {
  ViewLayoutInput in;
  const bool reading = d.Busy().ReadingFlag.load() != 0, loaded = d.Dataset().b3DLoaded != 0,
             info = d.Dataset().annotation.paneOn == 1;
  in.arrangement = d.Prefs().bAlternativeLayout;
  in.fit = d.Prefs().bFitToScreen != 0;
  in.zoomPercent = d.View().iZoomPercent;
  in.slices = d.Dataset().iNrSlice;
  const int32_t mode = d.Dataset().ViewingMode;
  if (mode == 1) {
    // A file name of three characters or fewer counts as no image, and then the layout is empty.
    in.kind = d.Dataset().sFileName.size() > 3 ? LayoutKind::kSingle : LayoutKind::kEmpty;
    in.width = d.Dataset().iWidth2D;
    in.height = d.Dataset().iHeight2D;
    in.pixelX = d.Dataset().fPixelSize2DX;
    in.pixelY = d.Dataset().fPixelSize2DY;
  } else if (mode == 4 || mode == 6) {
    in.kind = LayoutKind::kSingle;
    // Modes 4 and 6 take their size and pixel size from the 2D pane's bitmap rather than from the
    // dataset.
    const ISize size = pane2D.Model().dib.GetDimensions();
    in.width = size.cx;
    in.height = size.cy;
    in.pixelX = pane2D.Model().fPixelSizeX;
    in.pixelY = pane2D.Model().fPixelSizeY;
  } else {
    in.kind = LayoutKind::kThreeView;
    const bool threeView = mode == 2 || mode == 3;
    // In modes 2 and 3, the transverse pane also shows while reading, but the coronal, sagittal
    // and info panes wait until reading ends. In the other modes, the preferences alone decide.
    in.tra = threeView ? loaded || reading : true;
    in.cor = d.Prefs().bShowCoronal && (threeView ? loaded && !reading : true);
    in.sag = d.Prefs().bShowSagittal && (threeView ? loaded && !reading : true);
    in.info = info && (threeView ? !reading : true);
    if (mode == 3) {
      in.width = d.Dataset().iVoiWidth;
      in.height = d.Dataset().iVoiHeight;
      in.pixelX = d.Dataset().fPixelSizeX;
      in.pixelY = d.Dataset().fPixelSizeY;
      in.pixelZ = d.Dataset().fPixelSizeZ;
    } else {
      in.width = d.Dataset().iVolWidth;
      in.height = d.Dataset().iVolHeight;
      // The pixel size is scaled by the resize factor. For example, a factor of 2 with 0.5 µm
      // pixels gives 1.0.
      in.pixelX = double(d.Dataset().iResizeX) * d.Dataset().fPixelSizeX;
      in.pixelY = double(d.Dataset().iResizeY) * d.Dataset().fPixelSizeY;
      in.pixelZ = double(d.Dataset().iResizeZ) * d.Dataset().fPixelSizeZ;
    }
    // Without a transverse pane, the width is set to 0.
    if (!in.tra) in.width = 0;
  }
  return in;
}

}  // namespace

std::string RotationText(const CPallaskopDoc& d) {
  float alpha = 0, beta = 0, gamma = 0, angle = 0;
  // A quaternion w within 1e-7 of 1 means no rotation, and then there is no text.
  if (std::fabs(d.View().orient.rotation.w - 1.0f) <= 1e-7f) return {};
  char text[80];
  if (d.View().orient.GetInPlaneAngle(&angle) != 0) {
    d.View().orient.GetEulerAngles(alpha, beta, gamma, false);
    // When GetInPlaneAngle returns nonzero, three Euler angles are shown; otherwise one angle is.
    // For example, an in-plane angle of 90 shows "Rot: 270.0".
    platform::FormatCInto(text, sizeof text, "Rot: %.1f,%.1f,%.1f", 360 - alpha, beta, gamma);
  } else {
    platform::FormatCInto(text, sizeof text, "Rot: %.1f", 360 - angle);
  }
  return text;
}

void CPallaskopView::PlacePane(CImageWinEx& pane, const IRect& r) {
  // Client rectangles shifted by the scroll position are the canvas' coordinates.
  const QPoint scroll = ScrollPosition();
  // A reversed or empty rectangle gets a size of 0 instead of a negative one.
  pane.setGeometry(r.left + scroll.x(), r.top + scroll.y(), std::max(0, r.right - r.left),
                   std::max(0, r.bottom - r.top));
}

void CPallaskopView::LayoutPanes() {
  if (!doc_ || !frame_) return;
  if (doc_->Dataset().ViewingMode == 0) {
    // Nothing is open (also after a failed open): no pane, no zoom and no scale bar are left showing.
    UpdatePaneVisibility();
    ShowZoomRotationStatus("", "", true, 0, 0);
    return;
  }
  // Any exception ends the layout silently, before OnUpdate, so part of the geometry may already
  // be applied.
  try {
    CPallaskopDoc& d = *doc_;
    frame_->FitScaleBarToStatusPane();
    ViewLayoutInput in = InputsOf(d, pane2D);
    const QSize client = ClientSize();
    in.client = ISize{client.width(), client.height()};
    const QPoint scroll = ScrollPosition();
    in.scroll = IPoint{scroll.x(), scroll.y()};
    const ViewLayout layout = ComputeViewLayout(in);
    // An invalid layout changes neither the zoom nor the window size.
    if (!layout.valid) return;
    if (in.kind == LayoutKind::kEmpty) {
      d.SetFitToScreen(true);
      ShowZoomRotationStatus("", "", true, 0, 0);
    } else {
      // The computed zoom is written back, because with fit-to-screen the layout chooses it.
      d.SetZoomPercent(layout.zoomPercent);
      if (in.kind == LayoutKind::kSingle) {
        PlacePane(pane2D, layout.single);
      } else {
        if (in.tra) PlacePane(paneTra, layout.tra);
        if (in.cor) PlacePane(paneCor, layout.cor);
        if (in.sag) PlacePane(paneSag, layout.sag);
        if (in.info) PlacePane(paneInfo, layout.info);
      }
      // The zoom and the scale bar speak of the images shown: the 3D registration's panes keep their
      // places without views (a side picked again, a refused pre-load) and show neither.
      const int32_t mode = d.Dataset().ViewingMode;
      if ((mode == kView3DReg || mode == kView3DFusion) && !PaneHasImage(DocPane::kTra)) {
        ShowZoomRotationStatus("", "", true, 0, 0);
      } else {
        char zoom[32];
        platform::FormatCInto(zoom, sizeof zoom, "Zoom %d%%", d.View().iZoomPercent);
        ShowZoomRotationStatus(zoom, RotationText(d), true, d.View().iZoomPercent, in.pixelX);
      }
    }
    const ISize size = layout.size;
    // The scroll centre changes only when the new size exceeds the client. If the old size also
    // did, the centre is kept as a fraction of the old size. For example, an 800 client, width
    // 1600 and scroll 800 give (400 + 800) / 1600 = 0.75. Otherwise the centre is set to the
    // middle.
    if (size.cx != d.View().iWindowW || size.cy != d.View().iWindowH) {
      const bool clientSmallerThanNew = client.width() < size.cx || client.height() < size.cy;
      const bool clientSmallerThanOld = client.width() < d.View().iWindowW || client.height() < d.View().iWindowH;
      if (clientSmallerThanNew) {
        if (clientSmallerThanOld) {
          const QPoint s = ScrollPosition();
          d.SetScrollCentre(
              client.width() < d.View().iWindowW ? float(client.width() / 2 + s.x()) / float(d.View().iWindowW) : 0.5f,
              client.height() < d.View().iWindowH ? float(client.height() / 2 + s.y()) / float(d.View().iWindowH)
                                                  : 0.5f);
        } else {
          d.SetScrollCentre(0.5f, 0.5f);
        }
      }
      // A zero size is stored as 1, so the division by the window size above never divides by
      // zero.
      d.SetWindowSize(size.cx == 0 ? 1 : size.cx, size.cy == 0 ? 1 : size.cy);
    }
    // Runs even when the size did not change, so the canvas is repainted after every layout.
    OnUpdate();
  } catch (...) {
  }
}

void CPallaskopView::OnUpdate() {
  if (!doc_) return;
  const CPallaskopDoc& d = *doc_;
  // The size is clamped to QWIDGETSIZE_MAX, so a huge layout cannot exceed what a widget may have.
  const QSize total(std::min(d.View().iWindowW, QWIDGETSIZE_MAX), std::min(d.View().iWindowH, QWIDGETSIZE_MAX));
  if (total != canvas_->size()) {
    canvas_->resize(total);
    const QSize client = ClientSize();
    QPoint target(0, 0);
    if (total.width() > client.width() || total.height() > client.height())
      target = QPoint(std::max(0, int(double(total.width()) * d.View().fScrollCentreX - client.width() / 2)),
                      std::max(0, int(double(total.height()) * d.View().fScrollCentreY - client.height() / 2)));
    // The panes sit on the canvas at places that do not depend on the scroll position.
    ScrollTo(target);
  }
  canvas_->update();
}

void CPallaskopView::ShowZoomRotationStatus(const std::string& zoomText, const std::string& rotationText,
                                            bool updateScaleBar, int32_t zoomPercent, double pixelSizeX) {
  if (!frame_) return;
  // Status pane 5 holds the zoom text and pane 4 the rotation text.
  frame_->SetStatusText(5, zoomText);
  frame_->SetStatusText(4, rotationText);
  if (!updateScaleBar) return;
  // The panes' scale bars follow the frame's: the annotation block keeps its zoom and pixel size.
  const bool shown = zoomPercent > 0 && pixelSizeX > 0;
  // The scale bar shows only when both the zoom and the pixel size are positive. For example, 250
  // % becomes a factor of 2.5. When it is hidden, the document receives zeros.
  if (doc_) doc_->SetScaleBar(shown ? float(pixelSizeX) : 0.0f, shown ? float(zoomPercent * 0.01) : 0.0f);
  if (shown)
    frame_->UpdateScaleBar(zoomPercent * 0.01, pixelSizeX);
  else
    frame_->HideScaleBar();
}
