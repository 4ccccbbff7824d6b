#include "app/main_frame.h"

#include <QAction>
#include <QMenuBar>

#include "app/pallaskop_app.h"

namespace {

// The command of the About box.
constexpr int kAppAboutCommand = 57664;

}  // namespace

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Pallaskop"));
  resize(1024, 768);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* about = help->addAction(QStringLiteral("&About Pallaskop..."));
  about->setData(kAppAboutCommand);
  connect(about, &QAction::triggered, this, [] {
    if (CPallaskopApp* app = CPallaskopApp::Instance()) app->OnAppAbout();
  });
}
