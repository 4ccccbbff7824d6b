// The one way the document waits: every sleep of its interrupt routines goes through DocSleep, so that
// tests replace the clock with a recorder and no test depends on timing.
#pragma once

#include <functional>

using DocSleeper = std::function<void(int milliseconds)>;

void DocSleep(int milliseconds);
// Installs `sleeper` (empty: the real sleep) and returns the one it replaces.
DocSleeper SetDocSleeper(DocSleeper sleeper);
