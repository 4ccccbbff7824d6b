// Driving the program's windows in Qt tests as a person would, at the moment the code under test shows
// or polls them: a dialog is answered once it is shown, Stop is pressed from a pump of the operation
// that offers it. Nothing here waits for elapsed time, so a test's outcome does not depend on how fast
// the machine is.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/message_pump.h"

namespace testing_support {

// Runs `action` at every pump of the program's messages (platform::PumpPendingMessages: the polls of a
// progress window, of a registration run, of a job), in the idle pass that closes the pump. It takes the
// place of the program's idle handler while it lives; one at a time.
class AtEveryPump {
 public:
  explicit AtEveryPump(std::function<void()> action) { platform::SetIdleHandler([action](int) { action(); }); }
  ~AtEveryPump() { platform::SetIdleHandler({}); }
  AtEveryPump(const AtEveryPump&) = delete;
  AtEveryPump& operator=(const AtEveryPump&) = delete;
};

// The modal window that keeps a person's input from `window`, by the toolkit's rule, or null: the top
// modal window blocks every window but itself and those it is an ancestor of (parents and transient
// parents included); one modal to its own window only blocks that window and the window's ancestors.
inline QWidget* ModalBlocking(QWidget* window) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !window) return nullptr;
  const QWindow* blocker = modal->windowHandle();
  const QWindow* blocked = window->window()->windowHandle();
  if (!blocker || !blocked) return modal;
  if (blocker == blocked || blocker->isAncestorOf(blocked, QWindow::IncludeTransients)) return nullptr;
  if (modal->windowModality() == Qt::WindowModal && !blocked->isAncestorOf(blocker, QWindow::IncludeTransients))
    return nullptr;
  return modal;
}

// Presses the Stop button of a shown progress window when `when` says so. Asked once at every pump while
// a window with an enabled Stop is shown, with the window's text and the number of such pumps so far;
// every text such a window shows is kept, as it is set. Stop is pressed once, and only as a person could
// press it: a Stop that a modal window blocks (ModalBlocking) is not pressed, and that fails the test.
class StopPresser {
 public:
  explicit StopPresser(std::function<bool(const std::string& text, int pass)> when)
      : when_(std::move(when)), pump_([this] { Check(); }) {}
  StopPresser(const StopPresser&) = delete;
  StopPresser& operator=(const StopPresser&) = delete;

  bool Pressed() const { return pressed_; }
  int Passes() const { return passes_; }
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  void Check() {
    std::vector<QPushButton*> stops;
    for (QWidget* window : QApplication::topLevelWidgets())
      for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->window() == window && b->text() == "Stop" && b->isVisible() && b->isEnabled()) stops.push_back(b);
    for (QPushButton* b : stops) {
      auto* text = b->window()->findChild<QLineEdit*>();
      if (text && !watched_.contains(text)) {
        watched_.insert(text);
        texts_.push_back(text->text().toStdString());
        QObject::connect(text, &QLineEdit::textChanged, &context_,
                         [this](const QString& t) { texts_.push_back(t.toStdString()); });
      }
      if (pressed_ || refused_) continue;
      ++passes_;
      if (when_(text ? text->text().toStdString() : std::string(), passes_)) {
        if (QWidget* modal = ModalBlocking(b)) {
          refused_ = true;
          ADD_FAILURE() << "Stop of \"" << b->window()->windowTitle().toStdString()
                        << "\" cannot be pressed: the modal window \"" << modal->windowTitle().toStdString()
                        << "\" blocks it";
          continue;
        }
        b->click();
        pressed_ = true;
      }
    }
  }
  std::function<bool(const std::string&, int)> when_;
  QObject context_;
  QSet<QLineEdit*> watched_;
  std::vector<std::string> texts_;
  int passes_ = 0;
  bool pressed_ = false;
  bool refused_ = false;
  AtEveryPump pump_;
};

// Acts on a window as a person does once it is up: every time a top-level widget of type W (for which
// `which` holds, when given) is shown, `act` runs on it from the event loop right after the show; for a
// modal dialog, from inside its own loop. A window that is gone by then is skipped.
template <class W>
class WhenShown : public QObject {
 public:
  explicit WhenShown(std::function<void(W&)> act, std::function<bool(W&)> which = {})
      : act_(std::move(act)), which_(std::move(which)) {
    qApp->installEventFilter(this);
  }
  ~WhenShown() override { qApp->removeEventFilter(this); }

  // How many times `act` has run.
  int Acted() const { return acted_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    W* window = widget->isWindow() ? dynamic_cast<W*>(widget) : nullptr;
    if (!window || (which_ && !which_(*window))) return false;
    QMetaObject::invokeMethod(
        this,
        [this, shown = QPointer<QWidget>(widget)] {
          if (!shown || !shown->isVisible()) return;
          ++acted_;
          act_(*dynamic_cast<W*>(shown.data()));
        },
        Qt::QueuedConnection);
    return false;
  }

 private:
  std::function<void(W&)> act_;
  std::function<bool(W&)> which_;
  int acted_ = 0;
};

}  // namespace testing_support
