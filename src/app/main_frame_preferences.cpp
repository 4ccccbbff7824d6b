// The main frame's preference commands and the scale bar of status pane 6.
#include <QLabel>
#include <cmath>
#include <exception>

#include "app/annotation_dlg.h"
#include "app/main_frame.h"
#include "app/option_dlg.h"
#include "app/pane_static.h"
#include "app/pk_pref_dlg.h"
#include "app/pref_layout_dlg.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "document/preferences_store.h"
#include "platform/qt/modal_dialog.h"

namespace {

// Status pane that hosts the scale bar.
constexpr int kScaleBarPane = 6;

// NaN and infinities become 0, so the show test in UpdateScaleBar fails for them.
float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

// The viewing preferences applied to the document and, through its host, to the view.
class FrameViewingTarget : public ViewingTarget {
 public:
  FrameViewingTarget(CMainFrame& frame, CPallaskopDoc& doc) : frame_(frame), doc_(doc) {}

  // The argument is ignored, and without a view nothing happens.
  void ApplyDisplaySettings(int32_t) override {
    if (CPallaskopView* view = frame_.View()) view->ApplyDisplaySettings();
  }
  void LayoutPanes() override {
    if (CPallaskopView* view = frame_.View()) view->LayoutPanes();
  }
  void RefreshViews() override {
    // Without a loaded 3D volume only the document's title is refreshed.
    if (doc_.Dataset().b3DLoaded == 0) {
      doc_.UpdateTitle(1, doc_.View().iCurSeq, 0, 0, -1, 1);
      return;
    }
    // The views are refreshed only when the worker could be interrupted; the navigator is
    // invalidated either way.
    if (doc_.InterruptAndWait(3, 1)) {
      doc_.InvalidateViews(kRefreshAll);
      // Re-applies the current point of interest so that the cursor is drawn again after the
      // refresh.
      doc_.SetPointOfInterest(doc_.View().iPoiX, doc_.View().iPoiY, doc_.View().iPoiZ, 0, 255, 0);
      if (CPallaskopView* view = frame_.View()) view->InvalidateAll();
    }
    InvalidateNavigator();
  }
  void InvalidateNavigator() override { frame_.RedrawNavigator(); }
  void LoadSprImage(bool drop) override { doc_.LoadSprImage(drop); }
  void ShowNavigatorPane() override { frame_.ShowPane(FramePane::kNavigation3D, true); }
  void SavePreferences() override { ::SavePreferences(doc_, false); }
  void StoreImmediate(int32_t crossHair, int32_t showFrame, int32_t viewLabels, int32_t altLayout) override {
    // All four values are written in one EditPrefs call.
    doc_.EditPrefs([&](Preferences& p) {
      p.iCrossHairType = crossHair;
      p.bShowImageFrame = showFrame;
      p.iViewLabels = viewLabels;
      p.bAlternativeLayout = altLayout;
    });
  }

 private:
  CMainFrame& frame_;
  CPallaskopDoc& doc_;
};

class FrameAnnotationHost : public AnnotationHost {
 public:
  FrameAnnotationHost(CMainFrame& frame, CPallaskopDoc& doc) : frame_(frame), doc_(doc) {}

  void RefreshAnnotationLayout() override {
    // The remark lines just applied stay; they are not read back from the log.
    doc_.UpdateAnnotationInfo(false, true);
    if (CPallaskopView* view = frame_.View()) view->LayoutPanes();
  }
  void RepaintViews() override {
    // Does nothing while the document has no view.
    if (!doc_.HasView()) return;
    doc_.SetColorScale(-10, -1, -1, -1);
    if (CPallaskopView* view = frame_.View()) view->InvalidateAll();
    frame_.RedrawNavigator();
  }
  void RedrawView() override {
    if (CPallaskopView* view = frame_.View()) view->InvalidateAll();
  }

 private:
  CMainFrame& frame_;
  CPallaskopDoc& doc_;
};

}  // namespace

void CMainFrame::UpdateScaleBar(double zoom, double pixelSize, bool hide) {
  // Created on first use; its lookup returns the status pane widget for a valid index and null
  // otherwise.
  if (!scaleBar_)
    scaleBar_ = new CPaneStatic(
        [this](int pane) -> QWidget* {
          return pane >= 0 && pane < int(statusPanes_.size()) ? statusPanes_[size_t(pane)] : nullptr;
        },
        this);
  scaleBar_->CreateInStatusPane(kScaleBarPane, "");
  // The pane keeps floats; a value that is not finite as a float counts as 0: the pane is drawn empty.
  const float z = FiniteOrZero(float(zoom)), p = FiniteOrZero(float(pixelSize));
  // Shown only when not hidden and both values are positive; zoom 2 with a NaN pixel size gives
  // p=0, so the bar is hidden.
  const bool show = !hide && z > 0 && p > 0;
  if (scaleBar_->bCreated) {
    // When the bar is hidden, the previous zoom and pixel size stay in the pane.
    if (show) {
      scaleBar_->fZoom = z;
      scaleBar_->fPixelSize = p;
    }
    scaleBar_->bShown = show ? 1 : 0;
    scaleBar_->repaint();
  }
  if (!doc_) return;
  const AnnotationBlock& block = doc_->Dataset().annotation;
  // The document is told only when some annotation switch is on; hiding passes zeros, otherwise
  // the pixel size comes first and the zoom second.
  if (block.paneOn != 0 || block.onViews != 0 || block.on2D != 0) doc_->SetScaleBar(hide ? 0.0f : p, hide ? 0.0f : z);
}

void CMainFrame::FitScaleBarToStatusPane() {
  if (scaleBar_) scaleBar_->FitToStatusPane();
}

void CMainFrame::OnPreferencesViewing() {
  // The animation is given up to 1000 ms to stop before the dialog opens.
  StopAnimation(1000);
  if (!doc_) return;
  FrameViewingTarget target(*this, *doc_);
  RunViewingPreferencesDialog(*doc_, target, this);
}

void CMainFrame::OnPreferencesLoadSave() {
  if (!doc_) return;
  StopAnimation(1000);
  // Only exceptions derived from std::exception are caught here; any other exception propagates.
  try {
    RunLoadSavePreferencesDialog(*doc_, this);
  } catch (const std::exception&) {
    // A failure inside the command ends it; what was applied stays.
  }
}

void CMainFrame::OnPreferencesLayout() {
  // The three callbacks let the dialog resize a status pane, reset all their widths and redraw the
  // frame at once.
  StatusPaneSizing sizing{[this](int pane, int delta) { return ResizeStatusPane(pane, delta); },
                          [this] { return ResetStatusPaneWidths(); }, [this] { RedrawNow(); }};
  CPrefLayoutDlg dialog(sizing, this);
  platform::ExecDialog(dialog);
}

void CMainFrame::OnPreferencesAnnotation() {
  // The annotation dialog waits at most 100 ms for the animation to stop.
  StopAnimation(100);
  if (!doc_) return;
  FrameAnnotationHost host(*this, *doc_);
  RunAnnotationSettingsDialog(*doc_, host, this);
}
