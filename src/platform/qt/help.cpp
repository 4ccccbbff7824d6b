#include "platform/qt/help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "platform/paths.h"
#include "platform/prompts.h"

namespace platform {
namespace {

HelpRecorder* recorder = nullptr;
std::vector<std::string> unshown;

bool PlatformHasUser() {
  const QString name = QGuiApplication::platformName();
  return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

}  // namespace

std::string HelpFolder() { return JoinPath(QCoreApplication::applicationDirPath().toStdString(), "help"); }

bool ShowHelpTopic(std::string_view topic, QWidget*) {
  // A run that nobody watches opens no browser in the middle of a desktop.
  if (PromptsUnattended()) return false;
  const std::string page = JoinPath(HelpFolder(), topic);
  if (!IsFile(page)) return false;
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(page));
  if (recorder) {
    recorder->shown_.push_back(url.toString().toStdString());
    return true;
  }
  if (!PlatformHasUser()) {
    unshown.push_back(url.toString().toStdString());
    return true;
  }
  return QDesktopServices::openUrl(url);
}

HelpRecorder::HelpRecorder() : outer_(recorder) { recorder = this; }

HelpRecorder::~HelpRecorder() { recorder = outer_; }

const std::vector<std::string>& UnshownHelpPages() { return unshown; }

}  // namespace platform
