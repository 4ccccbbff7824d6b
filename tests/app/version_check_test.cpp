/*
 * Tests the version-string helpers: reading up to four numeric fields after optional "Version:"
 * prefixes, comparing two strings field by field, and the launch check. That check calls a welcome
 * callback and stores the program's version only when the stored value is missing, unreadable or
 * older.
 */
#include "app/version_check.h"

#include <gtest/gtest.h>

#include <string>

#include "dataset/settings.h"
#include "platform/registry_store.h"

namespace {

TEST(VersionCheck, ParseVersionStringReadsUpToFourFields) {
  struct Case {
    const char* text;
    int count;
    int fields[4];
  };
  // The rows show the prefix matched regardless of case and more than once, parsing stopping at
  // the first field that is not a number, and a sign or blanks before a number accepted.
  const Case cases[] = {
      {"Version: 1.2.3", 3, {1, 2, 3, 0}},
      {"VERSION: 10.20.30.40", 4, {10, 20, 30, 40}},
      {"version:version: 2.5", 2, {2, 5, 0, 0}},
      {"1.2.3.4.5", 4, {1, 2, 3, 4}},
      {"Version: 1.x.3", 1, {1, 0, 0, 0}},
      {"", 0, {0, 0, 0, 0}},
      {"Release 1.2", 0, {0, 0, 0, 0}},
      {"Version: -1. 7", 2, {-1, 7, 0, 0}},
  };
  for (const Case& c : cases) {
    // Preset to 9, so the rows show that fields beyond those read are set back to 0.
    int fields[4] = {9, 9, 9, 9};
    EXPECT_EQ(ParseVersionString(c.text, fields), c.count) << c.text;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fields[i], c.fields[i]) << c.text << " field " << i;
  }
}

TEST(VersionCheck, CompareVersionStringsStopsAtTheFirstDifference) {
  struct Case {
    const char* first;
    const char* second;
    int n;
    int result;
  };
  // Result 1 means the second is newer, -1 the first is newer, 0 equal in the first n fields, and
  // 2 that either string has fewer than n fields.
  const Case cases[] = {
      {"Version: 1.2.3", "Version: 1.2.4", 3, 1},
      {"Version: 1.3.0", "Version: 1.2.9", 3, -1},
      {"Version: 1.2.3", "Version: 1.2.3", 3, 0},
      {"Version: 1.2.3.7", "Version: 1.2.3.1", 3, 0},
      {"Version: 2.0.0", "Version: 1.9.9", 3, -1},
      {"Version: 1.5", "Version: 1.5.0", 3, 2},
      {"", "Version: 1.5.0", 3, 2},
      {"Version: 1.5", "Version: 1.6", 2, 1},
      {"1.2.3.4", "1.2.3.5", 9, 1},  // n above 4 compares four fields
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareVersionStrings(c.first, c.second, c.n), c.result) << c.first << " / " << c.second;
}

TEST(VersionCheck, WelcomePageAfterAnUpdateOnly) {
  struct Case {
    const char* stored;  // null: no value
    const char* own;     // null: the program's version cannot be read
    bool shown;
  };
  const Case cases[] = {
      {nullptr, "Version: 1.2.3", true},
      {"Version: 1.2.3", "Version: 1.2.3", false},
      {"Version: 1.3.0", "Version: 1.2.3", false},
      {"Version: 1.2.2", "Version: 1.2.3", true},
      {"Version: 1.5", "Version: 1.2.3", true},
      {"garbage", "Version: 1.2.3", true},
      {nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    // Each row writes its stored value first, so no row depends on the one before it.
    WriteRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, c.stored);
    int shown = 0;
    EXPECT_EQ(CheckLaunchVersion(c.own, [&] { ++shown; }), c.shown) << (c.stored ? c.stored : "(none)");
    EXPECT_EQ(shown, c.shown ? 1 : 0);
    char stored[128] = {};
    ReadRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, "(none)", stored, 127);
    const std::string expected = c.shown ? c.own : (c.stored ? c.stored : "(none)");
    EXPECT_EQ(stored, expected) << (c.stored ? c.stored : "(none)");
  }
}

}  // namespace
