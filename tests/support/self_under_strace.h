// The running test, run again by this test binary as a child under strace with `inject` (a kill or an
// error at the n-th call of a rename) or without, its folder handed over in the environment variable
// `variable`.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace testing_support {

// This test binary and the filter that runs the running test alone: a child's command line ({} when the
// binary cannot be named).
inline std::vector<std::string> ThisTestCommand() {
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return {self, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
}

// strace's account of the renames goes to `account`, else to the file PK_STRACE_LOG names (the last
// run's); an empty `inject` runs the test as it is.
inline ToolResult RunThisTestUnderStrace(const char* variable, const std::string& folder, const std::string& inject,
                                         const std::string& account = {}) {
  const ScopedEnv child(variable, folder);
  const std::vector<std::string> command = ThisTestCommand();
  if (command.empty()) return {};
  const char* log = std::getenv("PK_STRACE_LOG");
  std::vector<std::string> args{"strace", "-f", "-qq", "-o", !account.empty() ? account : log ? log : "/dev/null",
                                "-e", "trace=rename,renameat,renameat2"};
  if (!inject.empty()) args.insert(args.end(), {"-e", "inject=" + inject});
  args.insert(args.end(), command.begin(), command.end());
  return RunTool(args);
}

}  // namespace testing_support
