/*
 * Registers the 3D navigation pane with the frame's pane table and builds it as a sizing bar whose
 * widget is a CNavGLdlg. Hiding the bar resets that dialog's navigator before the base class hides
 * it.
 */
#include "display/navigator/nav_gl_bar.h"

#include "display/navigator/img_gl_win.h"
#include "display/navigator/nav_gl_dlg.h"
#include "document/document_host.h"
#include "ui/pane_table.h"

void RegisterNavigatorPane(PaneTable& table) {
  table.Add({BarId(FramePane::kNavigation3D), kPaneNavigation3D, {0, 0}, PaneDock::kLeftRight,
             [](QMainWindow& frame) -> CSizingControlBarCF* { return new CNavGLBar(&frame); }});
}

CNavGLBar::CNavGLBar(QWidget* parent, bool withoutGL)
    : CSizingControlBarCF(parent), dialog_(new CNavGLdlg(nullptr, withoutGL)) {
  // The resize-child flag is added and all four edge flags are cleared.
  dwSizingStyle = (dwSizingStyle | kSizingResizeChild) &
                  ~(kSizingEdgeLeft | kSizingEdgeRight | kSizingEdgeTop | kSizingEdgeBottom);
  setWidget(dialog_);
}

CNavGLBar::~CNavGLBar() = default;

void CNavGLBar::OnHideBar(bool floating) {
  dialog_->Navigator()->ResetNavigator(false);
  CSizingControlBarCF::OnHideBar(floating);
}
