// The frame's host calls that reach the "Image control" pane: its dialog (colour controls, position
// controls, range label) and its SPR side image.
#include "app/main_frame_adapters.h"
#include "display/image_win_ex.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "ui/color_scale.h"

namespace {

// Finds the dialog through the image-control bar; the result is null when that bar is missing or
// is not a CNavBar, so each call below then does nothing, returns false or returns null.
CNavDlg* NavDialog(const CMainFrame& frame) {
  auto* bar = qobject_cast<CNavBar*>(frame.Bar(FramePane::kImageControl));
  return bar ? bar->Dialog() : nullptr;
}

}  // namespace

void CMainFrame::DocAdapter::ClearSprImage(bool keepSettings, bool keepProfileLine) {
  if (CNavDlg* dlg = NavDialog(frame_)) dlg->SprImage()->Model().ClearImage(keepSettings, keepProfileLine);
}

void CMainFrame::DocAdapter::UpdatePositionControls(bool setSliders, int32_t x, int32_t y, int32_t z, int32_t bin) {
  if (CNavDlg* dlg = NavDialog(frame_)) dlg->UpdatePositionControls(setSliders, x, y, z, bin);
}

void CMainFrame::DocAdapter::QuickNavigate(int axis) {
  if (CNavDlg* dlg = NavDialog(frame_)) dlg->QuickNavigate(axis);
}

// Without the pane's dialog this returns false and leaves low and high as they were; otherwise it
// copies the colour bar's current low and high.
bool CMainFrame::DocAdapter::GetColourLimits(int32_t& low, int32_t& high) const {
  const CNavDlg* dlg = NavDialog(frame_);
  if (!dlg) return false;
  low = dlg->ColourBar()->nLow;
  high = dlg->ColourBar()->nHigh;
  return true;
}

// The bitmap is a member of the SPR pane's model, so the pointer comes from the dialog itself and
// is null when there is no dialog.
CDib* CMainFrame::DocAdapter::SprBitmap() {
  CNavDlg* dlg = NavDialog(frame_);
  return dlg ? &dlg->SprImage()->Model().dib : nullptr;
}

void CMainFrame::DocAdapter::SetSprPixelSizes(float x, float y, float z) {
  if (CNavDlg* dlg = NavDialog(frame_)) {
    ImagePaneModel& spr = dlg->SprImage()->Model();
    spr.fPixelSizeX = x, spr.fPixelSizeY = y, spr.fPixelSizeZ = z;
  }
}

// update() asks Qt to schedule a repaint; the SPR pane is not drawn during this call.
void CMainFrame::DocAdapter::RedrawSprPane() {
  if (CNavDlg* dlg = NavDialog(frame_)) dlg->SprImage()->update();
}
