/*
 * Turns a help topic into a file in the help folder beside the executable, then opens it in the
 * desktop's browser or only records its URL. ShowHelpTopic checks these cases in order: an
 * unattended run, a missing file, an active HelpRecorder, then whether the Qt platform has a user.
 * Each HelpRecorder constructor makes itself the current recorder and each destructor restores the
 * one it replaced, so recorders must end in reverse order of creation.
 */
#include "platform/qt/help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"

namespace platform {
namespace {

// The innermost live recorder, or null; only this one collects URLs.
HelpRecorder* recorder = nullptr;
// Only appended to here; nothing in this file clears it.
std::vector<std::string> unshown;

bool PlatformHasUser() {
  const QString name = QGuiApplication::platformName();
  return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

}  // namespace

std::string HelpFolder() { return JoinPath(QCoreApplication::applicationDirPath().toStdString(), "help"); }

bool ShowHelpTopic(std::string_view topic, QWidget* owner) {
  // A run that nobody watches opens no browser in the middle of a desktop.
  if (PromptsUnattended()) return false;
  const std::string page = JoinPath(HelpFolder(), topic);
  const auto cannotOpen = [&](const char* why) {
    MessageBox(FormatC("The help could not be opened: %s.\nThe page is: %s", why, page.c_str()), "Attention!",
               MsgButtons::kOk, MsgIcon::kWarning, 1, owner);
    return false;
  };
  if (!IsFile(page)) return cannotOpen("the page is missing");
  const QUrl url = QUrl::fromLocalFile(QString::fromStdString(page));
  // A recorder is checked before the platform, so a test on the offscreen platform finds the URL
  // in Shown() and not in UnshownHelpPages().
  if (recorder) {
    recorder->shown_.push_back(url.toString().toStdString());
    return true;
  }
  if (!PlatformHasUser()) {
    unshown.push_back(url.toString().toStdString());
    return true;
  }
  if (!QDesktopServices::openUrl(url)) return cannotOpen("no program to show web pages was found");
  return true;
}

HelpRecorder::HelpRecorder() : outer_(recorder) { recorder = this; }

HelpRecorder::~HelpRecorder() { recorder = outer_; }

const std::vector<std::string>& UnshownHelpPages() { return unshown; }

}  // namespace platform
