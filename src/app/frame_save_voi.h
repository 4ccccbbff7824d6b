// What the Save-VOI command asks of the main frame and its view (voi_export/save_voi_command.h).
#pragma once

#include "voi_export/save_voi_command.h"

// Only pointers and references to these two types are used in this header, so forward declarations
// suffice.
class CMainFrame;
class CPallaskopView;

// Holds the frame by reference and forwards to it, so the frame must outlive the host.
class FrameSaveVoiHost : public SaveVoiCommandHost {
 public:
  explicit FrameSaveVoiHost(CMainFrame& frame) : frame_(frame) {}
  bool AnimationRunning() override;
  void StopAnimation() override;
  void StopAnimationBeforeOpen() override;
  // True only while the frame's central widget is a CPallaskopView.
  bool HasView() override { return View() != nullptr; }
  bool VoiBoxes(IRect& transaxial, int32_t& transaxialHeight, IRect& coronal, int32_t& coronalHeight) override;
  void ApplyDisplaySettings() override;
  void SetVoiRects(int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t z0, int32_t z1) override;
  bool IsMultiVoiPaneVisible() override;
  void HideMultiVoiPane() override;
  bool RunOptionsDialog(voi::SaveVoiOptions& options, voi::SaveVoiOkHost& okHost) override;
  void ReloadFor3D() override;
  void RedrawFrame() override;
  QWidget* Owner() override;

 private:
  // Every view call of the host goes through this cast.
  CPallaskopView* View() const;
  CMainFrame& frame_;
};
