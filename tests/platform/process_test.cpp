#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "test_support.h"

namespace {

using testing_support::TempDir;

// Waits for a file that another process writes; the limit only stops a broken test.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(path);
}

TEST(StartDetachedProcess, RunsTheProgramWithItsArgumentsAndLeavesNoChild) {
  TempDir dir;
  const std::string script = dir.File("record args"), out = dir.File("args.txt");
  testing_support::WriteText(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" '" + out + "'\n");
  ::chmod(script.c_str(), 0755);
  std::string error;
  ASSERT_TRUE(platform::StartDetachedProcess(script, {"/data/my scan0001.tif", "-x", ""}, &error)) << error;
  ASSERT_TRUE(WaitForFile(out));
  EXPECT_EQ(testing_support::ReadText(out), "/data/my scan0001.tif|-x||");
  // The program was handed to init: nothing is left for this process to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(StartDetachedProcess, ReportsWhyAProgramCouldNotRun) {
  TempDir dir;
  const std::string plain = dir.File("not executable");
  testing_support::WriteText(plain, "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);
  std::string error;
  EXPECT_FALSE(platform::StartDetachedProcess(dir.File("missing"), {}, &error));
  // The system's neutral wording, whatever the user's language.
  EXPECT_EQ(error, "No such file or directory");
  // Without any execute bit not even root may run it.
  EXPECT_FALSE(platform::StartDetachedProcess(plain, {}, &error));
  EXPECT_EQ(error, "Permission denied");
}

TEST(SplitCommandArguments, BlanksSeparateQuotesGroup) {
  const std::pair<const char*, std::vector<std::string>> rows[] = {
      {"", {}},
      {"   ", {}},
      {"/m1 /C", {"/m1", "/C"}},
      {"  -a\t-b  ", {"-a", "-b"}},
      {"\"/data/my scan\" -x", {"/data/my scan", "-x"}},
      {"pre\"fix mid\"dle", {"prefix middle"}},
      {"\"\"", {""}},
  };
  for (const auto& [text, words] : rows) EXPECT_EQ(platform::SplitCommandArguments(text), words) << text;
}

}  // namespace
