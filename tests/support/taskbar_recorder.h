// The desktop's taskbar replaced by a recording stand-in while the object lives: what each taskbar
// object that the progress dialogs make is asked, in order ("normal", "value 40/100", "flash", "none",
// "released"), and the window it was asked for.
#pragma once

#include <QWidget>
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/taskbar_progress.h"

namespace testing_support {

class TaskbarRecorder {
 public:
  using Calls = std::vector<std::string>;

  TaskbarRecorder() {
    previous_ = platform::SetTaskbarFactory([this]() -> std::unique_ptr<platform::TaskbarProgress> {
      objects_.emplace_back();
      return std::make_unique<Recording>(objects_.back(), window_);
    });
  }
  ~TaskbarRecorder() { platform::SetTaskbarFactory(std::move(previous_)); }
  TaskbarRecorder(const TaskbarRecorder&) = delete;
  TaskbarRecorder& operator=(const TaskbarRecorder&) = delete;

  // One entry per taskbar object made, in the order they were made.
  const std::deque<Calls>& Objects() const { return objects_; }
  QWidget* Window() const { return window_; }
  void Clear() {
    objects_.clear();
    window_ = nullptr;
  }

  // The last percentage an object was given; -1 for none.
  static int LastValue(const Calls& calls) {
    int last = -1;
    for (const std::string& call : calls)
      if (call.rfind("value ", 0) == 0) last = std::stoi(call.substr(6));
    return last;
  }
  static bool Has(const Calls& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

 private:
  class Recording : public platform::TaskbarProgress {
   public:
    Recording(Calls& calls, QWidget*& window) : calls_(calls), window_(window) {}
    ~Recording() override { calls_.push_back("released"); }
    void SetState(QWidget* window, State state) override {
      window_ = window;
      calls_.push_back(state == State::kNormal ? "normal" : "none");
    }
    void SetValue(QWidget*, uint64_t completed, uint64_t total) override {
      calls_.push_back("value " + std::to_string(completed) + "/" + std::to_string(total));
    }
    void Flash(QWidget* window) override {
      window_ = window;
      calls_.push_back("flash");
    }

   private:
    Calls& calls_;
    QWidget*& window_;
  };

  std::deque<Calls> objects_;
  QWidget* window_ = nullptr;
  platform::TaskbarFactory previous_;
};

}  // namespace testing_support
