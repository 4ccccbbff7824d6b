#include <QApplication>
#include <clocale>

#include "app/main_frame.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Numbers in files are written locale-free; keep the C runtime's number format fixed as well.
  std::setlocale(LC_NUMERIC, "C");
  CMainFrame frame;
  frame.show();
  return app.exec();
}
