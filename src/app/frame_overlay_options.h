// The overlay dialog of "Change Image-overlay Options ..." (32883): the document's set-up, layers and
// slice in, the dialog's set-up and answer out.
#pragma once

#include "app/frame_view_commands.h"

class CMainFrame;

class FrameOverlayOptions : public IOverlayOptionsDialog {
 public:
  explicit FrameOverlayOptions(CMainFrame& frame) : frame_(frame) {}
  bool Run(const OverlayOptionsRequest& request, OverlayOptionsResult& result) override;

 private:
  CMainFrame& frame_;
};
