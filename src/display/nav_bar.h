// CNavBar: the "Image control" docking pane. It hosts the CNavDlg, whose size follows the bar's, and
// swallows a close request sent to its own window (a floating bar's frame); its caption's close box
// hides it as every pane bar does.
#pragma once

#include "ui/sizing_control_bar_cf.h"

class CNavDlg;
class PaneTable;

inline constexpr const char* kPaneImageControl = "Image control";

// Adds the image-control pane to the frame's pane table.
void RegisterImageControlPane(PaneTable& table);

class CNavBar : public CSizingControlBarCF {
  Q_OBJECT

 public:
  explicit CNavBar(QWidget* parent = nullptr);
  ~CNavBar() override;

  CNavDlg* Dialog() const { return dialog_; }

 private:
  CNavDlg* dialog_;
};
