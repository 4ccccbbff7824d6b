// Entry point of the toolkit-free tests. Every test runs with a private registry store (XDG_CONFIG_HOME
// points into a fresh folder), a private temporary folder (TMPDIR) and under a comma-decimal locale, so
// that a locale-dependent number anywhere in a file format shows up as a failure; a prompt that no test
// queued an answer for fails the test that asked it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/prompts.h"
#include "platform/call_checks.h"
#include "test_support.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  testing_support::ExportBuildFolders();
  testing_support::TempDir config;
  ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  // What the tests and the code under test put into the temporary folder goes when the tests end,
  // passed or failed.
  const testing_support::PrivateTempFolder temp;
  if (!std::setlocale(LC_ALL, testing_support::CommaDecimalLocale()))
    std::fprintf(stderr, "note: locale %s is not installed; tests run in the C locale\n",
                 testing_support::CommaDecimalLocale());
  platform::SetPromptFailureReporter([](const std::string& failure) { ADD_FAILURE() << failure; });
  // The document entered, or an event fired, from inside one of the document's host calls fails the test.
  platform::SetCallCheckReporter([](const std::string& failure) { ADD_FAILURE() << failure; });
  return RUN_ALL_TESTS();
}
