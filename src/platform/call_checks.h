// Checks of how the program's parts call each other (a window entering the document from inside one of
// the document's own calls, say), for the tests: installing a reporter turns them on, and the test mains
// make every report a test failure. Without a reporter nothing is checked and nothing is reported.
#pragma once

#include <functional>
#include <string>

namespace platform {

using CallCheckReporter = std::function<void(const std::string& failure)>;
// Returns the previous reporter; an empty one turns the checks off.
CallCheckReporter SetCallCheckReporter(CallCheckReporter report);
bool CallChecksOn();
// Hands a failed check to the reporter (nothing when the checks are off).
void ReportCallCheck(const std::string& failure);

}  // namespace platform
