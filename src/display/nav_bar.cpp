#include "display/nav_bar.h"

#include <QCloseEvent>

#include "display/nav_dlg.h"

CNavBar::CNavBar(QWidget* parent) : CSizingControlBarCF(parent), dialog_(new CNavDlg(nullptr)) {
  dwSizingStyle = (dwSizingStyle | kSizingResizeChild) &
                  ~(kSizingEdgeLeft | kSizingEdgeRight | kSizingEdgeTop | kSizingEdgeBottom);
  setWidget(dialog_);
}

CNavBar::~CNavBar() = default;

void CNavBar::closeEvent(QCloseEvent* event) { event->ignore(); }
