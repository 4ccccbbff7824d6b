/*
 * Registers the image-control pane in the frame's pane table and builds its bar, which carries a
 * CNavDlg as its widget.
 */
#include "display/nav_bar.h"


#include "display/nav_dlg.h"
#include "document/document_host.h"
#include "ui/pane_table.h"

void RegisterImageControlPane(PaneTable& table) {
  table.Add({BarId(FramePane::kImageControl), kPaneImageControl, {0, 0}, PaneDock::kLeftRight,
             [](QMainWindow& frame) -> CSizingControlBarCF* { return new CNavBar(&frame); }});
}

CNavBar::CNavBar(QWidget* parent) : CSizingControlBarCF(parent), dialog_(new CNavDlg(nullptr)) {
  // The child dialog follows the bar's size, and all four sizing-edge bits are cleared.
  dwSizingStyle = (dwSizingStyle | kSizingResizeChild) &
                  ~(kSizingEdgeLeft | kSizingEdgeRight | kSizingEdgeTop | kSizingEdgeBottom);
  setWidget(dialog_);
}

CNavBar::~CNavBar() = default;
