#include "document/launch_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "test_support.h"

namespace {

using testing_support::TempDir;

void MakeExecutable(const std::string& path, const std::string& body) {
  testing_support::WriteText(path, body);
  ::chmod(path.c_str(), 0755);
}

TEST(LaunchProgram, ArgumentsPerProgramAndPathLength) {
  const std::string longPath = "/data/scan/rec0001.tif", seven = "abc.tif", two = "ab", empty;
  struct Row {
    int32_t index;
    const std::string* path;
    const std::string* extra;
    std::vector<std::string> arguments;
  };
  const std::string none = "", one = "x", flags = "/m1 \"/data/a b.vlf\"";
  const Row rows[] = {
      {kLaunchPallaskop, &seven, nullptr, {}},  // shorter than 8: no file argument
      {kLaunchPallaskop, &longPath, nullptr, {longPath}},
      {kLaunchPallaskop, &longPath, &one, {longPath}},  // one character counts as no arguments
      {kLaunchPallaskop, &longPath, &flags, {longPath, "/m1", "/data/a b.vlf"}},
      {kLaunchAnavo, &seven, &none, {seven}},
      {kLaunchAnavo, &longPath, &flags, {longPath, "/m1", "/data/a b.vlf"}},
      {kLaunchAnavo, &two, nullptr, {}},
      {kLaunchRendara, &two, &flags, {}},
      {kLaunchRendara, &longPath, &none, {longPath}},  // given but empty: the file alone
      {kLaunchRendara, &longPath, &flags, {"/m1", "/data/a b.vlf", longPath}},  // switches first
      {kLaunchRendara, &longPath, nullptr, {longPath}},
  };
  for (const Row& r : rows) {
    const LaunchPlan plan = PlanLaunch(r.index, "/opt/tools", r.path, r.extra);
    EXPECT_EQ(plan.arguments, r.arguments) << r.index << " " << *r.path;
  }
  EXPECT_EQ(PlanLaunch(kLaunchRendara, "/opt/tools", &longPath, nullptr).executable, "/opt/tools/Rendara");
  EXPECT_EQ(PlanLaunch(kLaunchPallaskop, "/opt/tools/", &longPath, nullptr).executable, "/opt/tools/Pallaskop");
}

TEST(LaunchProgram, FailuresInTheirOrderWithTheirTexts) {
  TempDir dir;
  const std::string dataset = dir.File("scan0001.tif");
  testing_support::WriteText(dataset, "x");
  const std::string missing = dir.File("gone0001.tif"), pattern = dir.File("scan????.tif");
  std::string messages = "earlier text";
  int calls = 0;
  const ProcessStarter never = [&](const LaunchPlan&, std::string&) { return ++calls, true; };
  EXPECT_EQ(LaunchProgram(messages, 5, dir.Path(), &dataset, nullptr, never), 1u);
  EXPECT_EQ(messages, "Invalid program index.  Possible programs: Pallaskop, Anavo and Rendara. ");
  // A missing dataset is found before the missing program.
  EXPECT_EQ(LaunchProgram(messages, kLaunchRendara, dir.Path(), &missing, nullptr, never), 2u);
  EXPECT_EQ(messages, "Cannot load file.  Reason: file not found: \n" + missing);
  EXPECT_EQ(LaunchProgram(messages, kLaunchRendara, dir.Path(), &pattern, nullptr, never), 3u);
  EXPECT_EQ(messages, "Cannot find Rendara. File not found: \n" + dir.File("Rendara"));
  // A file of the name that cannot be executed is not the program either.
  testing_support::WriteText(dir.File("Anavo"), "data");
  EXPECT_EQ(LaunchProgram(messages, kLaunchAnavo, dir.Path(), &dataset, nullptr, never), 3u);
  EXPECT_EQ(calls, 0);

  MakeExecutable(dir.File("Rendara"), "#!/bin/sh\n");
  const ProcessStarter refusing = [&](const LaunchPlan&, std::string& error) {
    error = "Exec format error";
    return false;
  };
  EXPECT_EQ(LaunchProgram(messages, kLaunchRendara, dir.Path(), &dataset, nullptr, refusing), 4u);
  EXPECT_EQ(messages, "Failed to start Rendara: Exec format error");
  messages = "kept";
  EXPECT_EQ(LaunchProgram(messages, kLaunchRendara, dir.Path(), &dataset, nullptr, never), 0u);
  EXPECT_EQ(messages, "kept");
}

TEST(LaunchProgram, StartsTheRealProgram) {
  TempDir dir;
  const std::string dataset = dir.File("scan0001.tif"), out = dir.File("seen.txt");
  testing_support::WriteText(dataset, "x");
  MakeExecutable(dir.File("Anavo"), "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" +
                                        out + "'\n");
  std::string messages;
  const std::string extra = "-v";
  ASSERT_EQ(LaunchProgram(messages, kLaunchAnavo, dir.Path(), &dataset, &extra), 0u) << messages;
  for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(testing_support::ReadText(out), dataset + "|-v|");
}

}  // namespace
