// Progress on the program's taskbar entry, and drawing the user's attention to the main window.
//
// On a Linux desktop the progress travels as the freedesktop launcher-entry signal
// (com.canonical.Unity.LauncherEntry.Update) on the session bus; docks and panels that follow it show a
// bar on the program's launcher. Without a session bus the progress goes nowhere. Attention is
// QApplication::alert, which works with or without a bus.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace platform {

class TaskbarProgress {
 public:
  enum class State { kNoProgress, kNormal };

  virtual ~TaskbarProgress() = default;
  virtual void SetState(QWidget* window, State state) = 0;
  virtual void SetValue(QWidget* window, uint64_t completed, uint64_t total) = 0;
  // Marks the window as wanting attention (the taskbar entry flashes until the user turns to it).
  virtual void Flash(QWidget* window) = 0;
};

// A window that owns the taskbar object its progress dialogs share: the main frame. The object exists
// only while a progress dialog uses it.
class TaskbarOwner {
 public:
  virtual ~TaskbarOwner() = default;
  // The window whose taskbar entry shows the progress and that is flashed.
  virtual QWidget* TaskbarWindow() = 0;

  std::unique_ptr<TaskbarProgress> pTaskbarList;
};

// The program's main window, owner of the taskbar progress of every progress dialog: the main frame
// names itself while it exists. Null without one (a dialog then shows no taskbar progress).
void SetMainTaskbarOwner(TaskbarOwner* owner);
TaskbarOwner* MainTaskbarOwner();

// Makes a taskbar object; null when none can be made.
std::unique_ptr<TaskbarProgress> CreateTaskbarProgress();

// Replaces how CreateTaskbarProgress makes its objects (tests record what the dialogs do); an empty
// factory restores the desktop one. Returns the previous factory (empty for the desktop one).
using TaskbarFactory = std::function<std::unique_ptr<TaskbarProgress>()>;
TaskbarFactory SetTaskbarFactory(TaskbarFactory factory);

// True when a session bus can be reached without starting one (an address in the environment or the
// per-user bus socket of the runtime folder).
bool SessionBusAvailable();

// The desktop taskbar object: launcher-entry signals on `bus` (when connected) for `appUri`
// ("application://<desktop file name>.desktop").
class LauncherEntryProgress : public TaskbarProgress {
 public:
  LauncherEntryProgress(QDBusConnection bus, QString appUri);
  void SetState(QWidget* window, State state) override;
  void SetValue(QWidget* window, uint64_t completed, uint64_t total) override;
  void Flash(QWidget* window) override;

  // The object path the signal is emitted from.
  static QString ObjectPath();
  // The URI of this program's launcher: its desktop file name, "pallaskop" when the application sets none.
  static QString DefaultAppUri();

 private:
  void Emit(bool visible);

  QDBusConnection bus_;
  QString appUri_;
  State state_ = State::kNoProgress;
  double progress_ = 0.0;
};

}  // namespace platform
