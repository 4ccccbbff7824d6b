/*
 * Adapts CSimProgDlg to the platform::ProgressWindow interface with a delayed first appearance,
 * then installs it as the progress window, together with the Qt services and the CAskValueDlg
 * value prompt. Show only sets a deadline. Each later Show or PumpAndCancelled checks that
 * deadline, so the dialog appears only after the request's delay has passed while the work keeps
 * pumping.
 */
#include "ui/ui_services.h"

#include <chrono>
#include <optional>

#include "platform/prompts.h"
#include "platform/qt/qt_services.h"
#include "ui/ask_value_dlg.h"
#include "ui/sim_prog_dlg.h"

namespace {

class DialogProgressWindow final : public platform::ProgressWindow {
 public:
  explicit DialogProgressWindow(const platform::ProgressRequest& request) : showDelay_(request.showDelay) {
    dialog_.sStopCaption = request.stopCaption;
    dialog_.Create(CSimProgDlg::kTemplateId, request.owner);
    // The taskbar entry follows from the start, also while the dialog waits to appear.
    dialog_.StartProgress(platform::MainTaskbarOwner(), true);
  }
  void SetTitle(const std::string& title) override { dialog_.SetWindowText(title); }
  void Show() override {
    // A second Show keeps the first deadline, so repeated calls cannot push the appearance later.
    if (showAt_) return;
    showAt_ = Clock::now() + showDelay_;
    ShowWhenDue();
  }
  void SetText(const std::string& text) override { dialog_.SetText(text); }
  void SetPercent(int percent) override { dialog_.SetProgressPercent(percent); }
  bool PumpAndCancelled() override {
    ShowWhenDue();
    return dialog_.PumpMessages() != 0;
  }
  std::chrono::milliseconds ShowDelay() const override { return showDelay_; }

 private:
  using Clock = std::chrono::steady_clock;

  // The hidden dialog costs nothing to keep up to date; only a shown one is laid out, painted and mapped.
  void ShowWhenDue() {
    // Example: with a 500 ms delay, pumps at 200 ms and 400 ms return here; the first pump at or
    // after 500 ms places and shows the dialog, and shown_ ends every later check.
    if (shown_ || !showAt_ || Clock::now() < *showAt_) return;
    shown_ = true;
    dialog_.PlaceProgressDialog(0);
    dialog_.ShowWindow();
  }

  CSimProgDlg dialog_;
  std::chrono::milliseconds showDelay_;
  std::optional<Clock::time_point> showAt_;
  bool shown_ = false;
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
