#include "platform/progress_window.h"

#include <utility>

#include "platform/message_pump.h"

namespace platform {
namespace {

ProgressWindowMaker& Maker() {
  static ProgressWindowMaker maker;
  return maker;
}

// The window without a toolkit: nothing is shown, the program still runs while the operation pumps.
class NoProgressWindow final : public ProgressWindow {
 public:
  void SetTitle(const std::string&) override {}
  void Show() override {}
  void SetText(const std::string&) override {}
  void SetPercent(int) override {}
  bool PumpAndCancelled() override {
    PumpPendingMessages();
    return false;
  }

 private:
  LongOperationScope longOperation_;
};

}  // namespace

ProgressWindowMaker SetProgressWindowMaker(ProgressWindowMaker maker) { return std::exchange(Maker(), std::move(maker)); }

std::unique_ptr<ProgressWindow> MakeProgressWindow(const ProgressRequest& request) {
  if (Maker()) return Maker()(request);
  return std::make_unique<NoProgressWindow>();
}

}  // namespace platform
