#include "app/main_frame.h"

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Pallaskop"));
  resize(1024, 768);
}
