#include "platform/call_checks.h"

#include <utility>

namespace platform {

namespace {
// User-interface thread only, as the calls it checks.
CallCheckReporter reporter;
}  // namespace

CallCheckReporter SetCallCheckReporter(CallCheckReporter report) { return std::exchange(reporter, std::move(report)); }

bool CallChecksOn() { return static_cast<bool>(reporter); }

void ReportCallCheck(const std::string& failure) {
  if (reporter) reporter(failure);
}

}  // namespace platform
