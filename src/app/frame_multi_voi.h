// What the automatic multi-VOI task asks of the main frame (voi_export/auto_multi_voi.h).
#pragma once

#include "voi_export/auto_multi_voi.h"

class CMainFrame;

class FrameMultiVoi : public AutoMultiVoiFrame {
 public:
  explicit FrameMultiVoi(CMainFrame& frame) : frame_(frame) {}
  CPallaskopDoc* Document() override;
  C3DROIDlg* MultiVoiPane() override;
  bool IsMultiVoiPaneVisible() override;
  void ShowMultiVoiPane(bool show) override;
  bool LoadFor3D(std::string& messages, bool ask) override;

 private:
  CMainFrame& frame_;
};
