#include "display/navigator/nav_gl_bar.h"

#include "display/navigator/img_gl_win.h"
#include "display/navigator/nav_gl_dlg.h"

CNavGLBar::CNavGLBar(QWidget* parent, bool withoutGL)
    : CSizingControlBarCF(parent), dialog_(new CNavGLdlg(nullptr, withoutGL)) {
  dwSizingStyle = (dwSizingStyle | kSizingResizeChild) &
                  ~(kSizingEdgeLeft | kSizingEdgeRight | kSizingEdgeTop | kSizingEdgeBottom);
  setWidget(dialog_);
}

CNavGLBar::~CNavGLBar() = default;

void CNavGLBar::OnHideBar(bool floating) {
  dialog_->Navigator()->ResetNavigator(false);
  CSizingControlBarCF::OnHideBar(floating);
}
