/*
 * Implements the Save-VOI command's host over the main frame. View calls go to the central widget
 * when it is a CPallaskopView and do nothing otherwise. Pane and animation calls go to the frame.
 * The 3D reload and the early animation stop go through the frame's FrameOpen. RunOptionsDialog
 * wires the dialog's hooks so that option edits show as VOI rectangles in the view, and the output
 * choice passes through the document's save confirmation.
 */
#include "app/frame_save_voi.h"

#include "app/main_frame.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/modal_dialog.h"
#include "voi_export/save_voi_option_dlg.h"

// Null when the central widget is missing or is some other widget.
CPallaskopView* FrameSaveVoiHost::View() const { return dynamic_cast<CPallaskopView*>(frame_.centralWidget()); }

bool FrameSaveVoiHost::AnimationRunning() { return frame_.AnimationRunning(); }

void FrameSaveVoiHost::StopAnimation() { frame_.StopAnimation(0); }

void FrameSaveVoiHost::StopAnimationBeforeOpen() { frame_.Open().StopAnimationBeforeOpen(); }

bool FrameSaveVoiHost::VoiBoxes(IRect& transaxial, int32_t& transaxialHeight, IRect& coronal,
                                int32_t& coronalHeight) {
  const CPallaskopView* view = View();
  // False without a view or when either pane gives no frame. The coronal pane is not asked once
  // the transaxial one fails.
  return view && view->GetPaneRoiFrame(DocPane::kTra, transaxial, transaxialHeight) &&
         view->GetPaneRoiFrame(DocPane::kCor, coronal, coronalHeight);
}

void FrameSaveVoiHost::ApplyDisplaySettings() {
  if (CPallaskopView* view = View()) view->ApplyDisplaySettings();
}

void FrameSaveVoiHost::SetVoiRects(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t z0, int32_t z1) {
  if (CPallaskopView* view = View()) view->SetVoiRects(x0, x1, y0, y1, z0, z1);
}

bool FrameSaveVoiHost::IsMultiVoiPaneVisible() { return frame_.IsPaneVisible(FramePane::kMultiVoi); }

void FrameSaveVoiHost::HideMultiVoiPane() { frame_.ShowPane(FramePane::kMultiVoi, false); }

bool FrameSaveVoiHost::RunOptionsDialog(voi::SaveVoiOptions& options, voi::SaveVoiOkHost& okHost) {
  CPallaskopDoc* doc = frame_.Doc();
  CSaveVOIOptionDlg::Hooks hooks;
  // Each axis runs from its offset to offset plus size; offset 10 with size 20 gives 10 to 30.
  hooks.applyToView = [this](const voi::SaveVoiOptions& o) {
    SetVoiRects(o.offset[0], o.offset[0] + o.size[0], o.offset[1], o.offset[1] + o.size[1], o.offset[2],
                o.offset[2] + o.size[2]);
  };
  hooks.chooseOutput = [this, doc, &options](std::string& path) {
    // Prefix checked, gamma taken as applied, no notes, and 16-bit TIFF only for 16-bit data (kind 2).
    const int32_t kind = options.bytesPerPixel == 3 ? 0 : options.bytesPerPixel;
    // A Yes to the prefix question deletes nothing: the files it listed go with the save's commit.
    ReplacedFiles listed;
    // Without a document, choosing an output fails and `path` is left as it was.
    if (!doc || !doc->ConfirmSaveImageOptions(&frame_, "Select output folder and file name", path, options.outputType,
                                              kind, 1, 1, 1, 0, &listed))
      return false;
    // The listed files move into the options, so the save can replace them when it commits.
    options.replacing = std::move(listed);
    return true;
  };
  CSaveVOIOptionDlg dialog(options, okHost, hooks, &frame_);
  return platform::ExecDialog(dialog) == QDialog::Accepted;
}

void FrameSaveVoiHost::ReloadFor3D() { frame_.Open().OnLoadFor3D(); }

void FrameSaveVoiHost::RedrawFrame() { frame_.repaint(); }

QWidget* FrameSaveVoiHost::Owner() { return &frame_; }
