// Entry point of the Qt tests: a QApplication (offscreen unless the environment chooses a platform; the
// OpenGL tests' build of it uses the X server), every prompt answered by the test or failing it, a
// private registry store and temporary folder, and a comma-decimal locale for everything but LC_NUMERIC,
// as the program runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>

#include "platform/qt/prompt_service.h"
#include "platform/qt/qt_services.h"
#include "platform/call_checks.h"
#include "test_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing_support::ExportBuildFolders();
  testing_support::TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  // What the tests and the code under test put into the temporary folder (the program's own subfolder,
  // page files, the instances a test starts) goes when the tests end, passed or failed.
  const testing_support::PrivateTempFolder temp;
  // Instances started by a test find only the test's own instances.
  ::setenv("XDG_RUNTIME_DIR", config.Path().c_str(), 1);
#ifdef PALLASKOP_TEST_QPA_PLATFORM
  // The OpenGL tests need the X server; without one they start offscreen and skip themselves
  // (testing_support::kNoDisplayVariable) instead of aborting in Qt's start-up.
  if (std::getenv("DISPLAY")) {
    ::setenv("QT_QPA_PLATFORM", PALLASKOP_TEST_QPA_PLATFORM, 1);
  } else {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv(testing_support::kNoDisplayVariable, "1", 1);
  }
#else
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
  if (std::setlocale(LC_ALL, testing_support::CommaDecimalLocale()))
    ::setenv("LC_ALL", testing_support::CommaDecimalLocale(), 1);
  QApplication app(argc, argv);
  platform::InstallQtServices();
  std::setlocale(LC_NUMERIC, "C");
  // A prompt that no test queued an answer for fails the test that asked it instead of blocking.
  platform::SetPromptFailureReporter([](const std::string& failure) { ADD_FAILURE() << failure; });
  // The document entered, or an event fired, from inside one of the document's host calls fails the test.
  platform::SetCallCheckReporter([](const std::string& failure) { ADD_FAILURE() << failure; });
  return RUN_ALL_TESTS();
}
