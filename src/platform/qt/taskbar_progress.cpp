/*
 * Makes the taskbar progress objects and remembers the window that owns them.
 * CreateTaskbarProgress uses a replaceable factory (tests install one) and otherwise builds a
 * LauncherEntryProgress on the session bus. That object keeps the last state and fraction, and
 * each SetState or SetValue sends both again as one signal. Flash does not use the bus; it goes
 * through QApplication::alert. When no bus can be reached, the object is built on a connection
 * that was never opened, so Emit drops every update.
 */
#include "platform/qt/taskbar_progress.h"

#include <QApplication>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A function-local static, so it exists on first use from any caller; when empty, the desktop
// object is made.
TaskbarFactory& Factory() {
  static TaskbarFactory factory;
  return factory;
}

std::unique_ptr<TaskbarProgress> CreateDesktopTaskbar() {
  // Asking Qt for the session bus without one would make libdbus try to start a bus of its own.
  if (SessionBusAvailable())
    return std::make_unique<LauncherEntryProgress>(QDBusConnection::sessionBus(),
                                                   LauncherEntryProgress::DefaultAppUri());
  // A connection named but never opened is not connected, so Emit returns before sending anything.
  return std::make_unique<LauncherEntryProgress>(QDBusConnection(QStringLiteral("pk-no-bus")),
                                                 LauncherEntryProgress::DefaultAppUri());
}

TaskbarOwner*& MainOwner() {
  static TaskbarOwner* owner = nullptr;
  return owner;
}

}  // namespace

void SetMainTaskbarOwner(TaskbarOwner* owner) { MainOwner() = owner; }
TaskbarOwner* MainTaskbarOwner() { return MainOwner(); }

std::unique_ptr<TaskbarProgress> CreateTaskbarProgress() {
  // An empty std::function tests false, so with no factory set the desktop object is made.
  return Factory() ? Factory()() : CreateDesktopTaskbar();
}

TaskbarFactory SetTaskbarFactory(TaskbarFactory factory) {
  // The old factory is moved out so the caller can reinstall it later.
  TaskbarFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

bool SessionBusAvailable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat info {};
  // The per-user bus listens on <runtime>/bus; a file there that is not a socket does not count.
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

LauncherEntryProgress::LauncherEntryProgress(QDBusConnection bus, QString appUri)
    : bus_(std::move(bus)), appUri_(std::move(appUri)) {}

QString LauncherEntryProgress::ObjectPath() { return QStringLiteral("/org/pallaskop/LauncherEntry"); }

QString LauncherEntryProgress::DefaultAppUri() {
  QString name = QGuiApplication::desktopFileName();
  if (name.isEmpty()) name = QStringLiteral("pallaskop");
  if (!name.endsWith(QLatin1String(".desktop"))) name += QLatin1String(".desktop");
  return QStringLiteral("application://") + name;
}

void LauncherEntryProgress::SetState(QWidget*, State state) {
  state_ = state;
  // Leaving progress resets the fraction, so a later kNormal starts from zero instead of showing
  // an old value.
  if (state == State::kNoProgress) progress_ = 0.0;
  Emit(state == State::kNormal);
}

void LauncherEntryProgress::SetValue(QWidget*, uint64_t completed, uint64_t total) {
  if (total == 0) return;
  // A zero total is ignored, which avoids a division by zero. A count past the total is clamped to
  // 1.0; 3 of 4 gives 0.75.
  progress_ = completed >= total ? 1.0 : static_cast<double>(completed) / static_cast<double>(total);
  // As on other desktops, giving a value shows the progress when no state was set.
  if (state_ == State::kNoProgress) state_ = State::kNormal;
  Emit(true);
}

void LauncherEntryProgress::Flash(QWidget* window) {
  // A timeout of 0 keeps the alert until the window becomes active.
  if (window) QApplication::alert(window, 0);
}

void LauncherEntryProgress::Emit(bool visible) {
  // Each signal carries the launcher URI and a map with both the fraction and the visibility, so a
  // listener always sees the full state.
  if (!bus_.isConnected()) return;
  QDBusMessage signal =
      QDBusMessage::createSignal(ObjectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), progress_);
  properties.insert(QStringLiteral("progress-visible"), visible);
  signal << appUri_ << properties;
  bus_.send(signal);
}

}  // namespace platform
