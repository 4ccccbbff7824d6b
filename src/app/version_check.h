// Version texts ("Version: 1.2.3") and the check at start-up that shows the welcome page once after
// the program was installed or updated.
#pragma once

#include <functional>

// Reads up to four numbers "%d.%d.%d.%d" from the text after removing every "version:" (in any case);
// the fields not read are 0. Returns the number of fields read.
int ParseVersionString(const char* text, int fields[4]);

// Over the first n fields (at most 4): 1 when `first` is older than `second`, -1 when newer, 0 when
// equal, 2 when either gives fewer than n fields.
int CompareVersionStrings(const char* first, const char* second, int n);

// The registry value that remembers the version of the last start.
inline constexpr const char* kLastLaunchSection = "LastLaunch";
inline constexpr const char* kLastLaunchValue = "Version last launch";

// With the running program's version text (null when it cannot be read, which does nothing): when the
// version stored at the last start is missing, unreadable or older, shows the welcome page and stores
// this version. Returns whether the page was asked for.
bool CheckLaunchVersion(const char* ownVersionText, const std::function<void()>& showWelcomePage);
