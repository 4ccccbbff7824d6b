// The program itself, started as a user starts it, on the X server (xvfb-run in CI).
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "dataset/settings.h"
#include "dataset/version.h"
#include "qt_wait.h"
#include "test_support.h"

namespace {

// True when the X server has a top-level window titled "Pallaskop" with the program's window class: the
// main window (Qt's helper windows carry no class).
bool MainWindowShown() {
  const auto tree = testing_support::RunTool({"xwininfo", "-root", "-tree"});
  return tree.exitCode == 0 && tree.out.find("\"Pallaskop\": (\"Pallaskop\" \"Pallaskop\")") != std::string::npos;
}

// An unknown switch is reported on standard output and the program starts all the same.
TEST(Program, StartsAndShowsItsMainWindow) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_TOOL("xwininfo");
  const std::string program = std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/Pallaskop";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
  if (MainWindowShown()) GTEST_SKIP() << "another Pallaskop window is on this display";

  // The registry (the test's own) says this version ran before, so that no welcome page is opened.
  VersionInfo version{};
  ASSERT_EQ(ReadVersionInfo(&version, nullptr, 3), 1);
  WriteRegString("Pallaskop", "LastLaunch", "Version last launch", version.versionText);

  // Its temporary folder goes below one of the test's own.
  testing_support::TempDir tmp;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.Path()));
  QProcess pallaskop;
  pallaskop.setProcessEnvironment(environment);
  pallaskop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  pallaskop.start(QString::fromStdString(program), {QStringLiteral("/x")});
  ASSERT_TRUE(pallaskop.waitForStarted(10000));
  const bool shown = testing_support::ProcessEventsUntil([&] {
    QThread::msleep(50);
    return MainWindowShown() || pallaskop.state() != QProcess::Running;
  }, 30000) && MainWindowShown();
  EXPECT_TRUE(shown) << "no main window appeared";
  EXPECT_EQ(pallaskop.state(), QProcess::Running) << "the program ended by itself, exit code " << pallaskop.exitCode();
  if (pallaskop.bytesAvailable() == 0) pallaskop.waitForReadyRead(5000);
  EXPECT_EQ(pallaskop.readAllStandardOutput().toStdString(), "Invalid parameter /x\n");
  pallaskop.terminate();
  EXPECT_TRUE(pallaskop.waitForFinished(10000));
}

}  // namespace
