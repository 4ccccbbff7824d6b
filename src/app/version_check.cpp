/*
 * Parses version texts into up to four integer fields and compares two texts field by field. At
 * start-up it compares the version stored in the registry with the running one, to show the
 * welcome page once per newer version.
 */
#include "app/version_check.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "dataset/settings.h"
#include "platform/numbers.h"

int ParseVersionString(const char* text, int fields[4]) {
  std::string lower = text ? text : "";
  // Lowercasing first lets every spelling of "Version:" be removed before the numbers are read.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string_view marker = "version:";
  for (size_t at = lower.find(marker); at != std::string::npos; at = lower.find(marker, at))
    lower.erase(at, marker.size());
  std::fill(fields, fields + 4, 0);
  std::string_view rest = lower;
  int count = 0;
  // Example: "1.2.3" fills 1, 2, 3, 0 and returns 3. A text without a dot after a number, or with
  // no digits after the dot, stops the count there.
  for (; count < 4; ++count) {
    if (count > 0) {
      if (rest.empty() || rest.front() != '.') break;
      rest.remove_prefix(1);
    }
    size_t consumed = 0;
    const int32_t value = platform::ParseInt32(rest, &consumed);
    if (consumed == 0) break;
    fields[count] = value;
    rest.remove_prefix(consumed);
  }
  return count;
}

int CompareVersionStrings(const char* first, const char* second, int n) {
  n = std::min(n, 4);
  int a[4];
  int b[4];
  // Too few fields on either side gives 2 before any field is compared, so an unreadable text
  // never counts as older or newer.
  if (ParseVersionString(first, a) < n || ParseVersionString(second, b) < n) return 2;
  for (int i = 0; i < n; ++i) {
    if (a[i] < b[i]) return 1;
    if (a[i] > b[i]) return -1;
  }
  return 0;
}

bool CheckLaunchVersion(const char* ownVersionText, const std::function<void()>& showWelcomePage) {
  if (!ownVersionText) return false;
  char stored[128] = {};
  ReadRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, "", stored, sizeof stored - 1);
  const int comparison = CompareVersionStrings(stored, ownVersionText, 3);
  // An empty stored value reads no fields and gives 2, so a first start is greeted the same way as
  // an update. A stored version that is equal or newer gives 0 or -1 and shows nothing.
  if (comparison != 1 && comparison != 2) return false;
  // Stored before the page is shown: a box saying that the page could not be opened waits for the user,
  // and a program ended meanwhile must not greet the same version again at every start.
  WriteRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, ownVersionText);
  showWelcomePage();
  return true;
}
