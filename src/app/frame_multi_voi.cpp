/*
 * Adapts the main frame to the automatic multi-VOI task. Document and pane calls pass straight to
 * the frame, and the 3D load of the current dataset goes through FrameOpen with digit count 4.
 */
#include "app/frame_multi_voi.h"

#include "app/main_frame.h"
#include "voi_export/multi_voi_dlg.h"

CPallaskopDoc* FrameMultiVoi::Document() { return frame_.Doc(); }

C3DROIDlg* FrameMultiVoi::MultiVoiPane() {
  auto* bar = dynamic_cast<C3DROIBar*>(frame_.Bar(FramePane::kMultiVoi));
  return bar ? &bar->Dialog() : nullptr;
}

bool FrameMultiVoi::IsMultiVoiPaneVisible() { return frame_.IsPaneVisible(FramePane::kMultiVoi); }

void FrameMultiVoi::ShowMultiVoiPane(bool show) { frame_.ShowPane(FramePane::kMultiVoi, show); }

bool FrameMultiVoi::LoadFor3D(std::string& messages, bool ask) {
  return frame_.Open().LoadDatasetFor3D(messages, std::string(), 1, 1, 1, 1, ask, 4);
}
