#include "ui/ui_services.h"

#include "platform/prompts.h"
#include "platform/qt/qt_services.h"
#include "ui/ask_value_dlg.h"
#include "ui/sim_prog_dlg.h"

namespace {

class DialogProgressWindow final : public platform::ProgressWindow {
 public:
  explicit DialogProgressWindow(const platform::ProgressRequest& request) {
    dialog_.sStopCaption = request.stopCaption;
    dialog_.Create(CSimProgDlg::kTemplateId, request.owner);
  }
  void SetTitle(const std::string& title) override { dialog_.SetWindowText(title); }
  void Show() override {
    dialog_.PlaceProgressDialog(0);
    dialog_.ShowWindow();
  }
  void SetText(const std::string& text) override { dialog_.SetText(text); }
  void SetPercent(int percent) override { dialog_.SetProgressPercent(percent); }
  bool PumpAndCancelled() override { return dialog_.PumpMessages() != 0; }

 private:
  CSimProgDlg dialog_;
};

}  // namespace

std::unique_ptr<platform::ProgressWindow> MakeDialogProgressWindow(const platform::ProgressRequest& request) {
  return std::make_unique<DialogProgressWindow>(request);
}

void InstallUiServices() {
  platform::InstallQtServices();
  platform::SetProgressWindowMaker(MakeDialogProgressWindow);
  platform::SetValuePromptDialog([](platform::ValuePromptRequest& request) {
    return CAskValueDlg::FromRequest(request).RunWindow(request);
  });
}
