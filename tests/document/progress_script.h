// A scripted progress window for document tests: every window the code under test makes is recorded
// (title, Stop caption, texts, percentages, pumps), and the user presses Stop at a chosen pump. Like the
// program's window, it marks a long operation while it exists and lets the program run when pumped.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_pump.h"
#include "platform/progress_window.h"

class ProgressScript {
 public:
  struct Window {
    std::string title, stopCaption;
    bool shown = false;
    std::vector<std::string> texts;
    std::vector<int> percents;
    int pumps = 0;
  };

  // Stop is pressed at the `stopAtPump`-th pump of each window (1: the first) and stays pressed; 0: never.
  // With `inWindow` (1: the first window made) Stop is pressed in that window only. The windows say they
  // stay hidden for `showDelay` after Show (the program's wait before a window appears).
  explicit ProgressScript(int stopAtPump = 0, int inWindow = 0,
                          std::chrono::milliseconds showDelay = std::chrono::milliseconds(0))
      : stopAtPump_(stopAtPump) {
    previous_ = platform::SetProgressWindowMaker([this, inWindow, showDelay](const platform::ProgressRequest& request) {
      windows_.push_back(Window{});
      windows_.back().stopCaption = request.stopCaption;
      const bool stops = inWindow == 0 || int(windows_.size()) == inWindow;
      return std::make_unique<Scripted>(windows_.back(), stops ? stopAtPump_ : 0, showDelay, whenStopped_);
    });
  }
  ~ProgressScript() { platform::SetProgressWindowMaker(std::move(previous_)); }
  ProgressScript(const ProgressScript&) = delete;
  ProgressScript& operator=(const ProgressScript&) = delete;

  const std::deque<Window>& Windows() const { return windows_; }
  // Runs `look` at the pump where Stop is pressed, before the code under test learns of it: what the
  // user sees at that moment.
  void WhenStopped(std::function<void()> look) { whenStopped_ = std::move(look); }

 private:
  class Scripted final : public platform::ProgressWindow {
   public:
    Scripted(Window& record, int stopAtPump, std::chrono::milliseconds showDelay,
             const std::function<void()>& whenStopped)
        : record_(record), stopAtPump_(stopAtPump), showDelay_(showDelay), whenStopped_(whenStopped) {}
    void SetTitle(const std::string& title) override { record_.title = title; }
    void Show() override { record_.shown = true; }
    void SetText(const std::string& text) override { record_.texts.push_back(text); }
    void SetPercent(int percent) override { record_.percents.push_back(percent); }
    bool PumpAndCancelled() override {
      platform::PumpPendingMessages();
      ++record_.pumps;
      if (stopAtPump_ > 0 && record_.pumps == stopAtPump_ && whenStopped_) whenStopped_();
      return stopAtPump_ > 0 && record_.pumps >= stopAtPump_;
    }
    std::chrono::milliseconds ShowDelay() const override { return showDelay_; }

   private:
    Window& record_;
    int stopAtPump_;
    std::chrono::milliseconds showDelay_;
    const std::function<void()>& whenStopped_;
    platform::LongOperationScope longOperation_;
  };

  int stopAtPump_;
  std::deque<Window> windows_;  // a deque: the windows keep their records while more are made
  std::function<void()> whenStopped_;
  platform::ProgressWindowMaker previous_;
};
