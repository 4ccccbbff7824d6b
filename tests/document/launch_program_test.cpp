/*
 * Tests the launcher of the sibling programs. PlanLaunch turns a program index, a tools folder, a
 * dataset path and an optional switch string into an executable and an argument list.
 * LaunchProgram checks the index, then the dataset, then the program, returning a numbered failure
 * with its message, and otherwise hands the plan to a ProcessStarter; the default starter really
 * starts it. FindProgram locates an executable by index. Real runs use small shell scripts that
 * write their arguments under a temporary name and then move the file into place, so a test
 * polling for the file sees it only when it is complete.
 */
#include "document/launch_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "test_support.h"

namespace {

using testing_support::TempDir;

// Marks the script 0755 so that the launcher's executable checks and a real start both succeed;
// the result of chmod is not checked.
void MakeExecutable(const std::string& path, const std::string& body) {
  testing_support::WriteText(path, body);
  ::chmod(path.c_str(), 0755);
}

// Table test of the argument list alone. Pallaskop drops a path shorter than eight characters,
// while Anavo keeps the seven-character one and drops only the two-character one. A quoted switch
// becomes one word without its quotes, and Rendara takes its switches before the file.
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
      {kLaunchRendara, &longPath, &none, {longPath}},                           // given but empty: the file alone
      {kLaunchRendara, &longPath, &flags, {"/m1", "/data/a b.vlf", longPath}},  // switches first
      {kLaunchRendara, &longPath, nullptr, {longPath}},
  };
  for (const Row& r : rows) {
    // Every row uses the same folder, because only the arguments are compared here.
    const LaunchPlan plan = PlanLaunch(r.index, "/opt/tools", r.path, r.extra);
    EXPECT_EQ(plan.arguments, r.arguments) << r.index << " " << *r.path;
  }
  // The folder with and without a trailing slash both give folder plus program name, with no
  // doubled separator.
  EXPECT_EQ(PlanLaunch(kLaunchRendara, "/opt/tools", &longPath, nullptr).executable, "/opt/tools/Rendara");
  EXPECT_EQ(PlanLaunch(kLaunchPallaskop, "/opt/tools/", &longPath, nullptr).executable, "/opt/tools/Pallaskop");
}

// LaunchProgram returns 1 for a bad index, 2 for a dataset not found, 3 for a program not found
// and 4 for a failed start, and each failure replaces the earlier text in messages.
TEST(LaunchProgram, FailuresInTheirOrderWithTheirTexts) {
  TempDir dir;
  const std::string dataset = dir.File("scan0001.tif");
  testing_support::WriteText(dataset, "x");
  const std::string missing = dir.File("gone0001.tif"), pattern = dir.File("scan????.tif");
  std::string messages = "earlier text";
  int calls = 0;
  // The starter counts its calls and reports success; calls must still be 0 after the three
  // failures, which shows that every check runs before any start.
  const ProcessStarter never = [&](const LaunchPlan&, std::string&) { return ++calls, true; };
  EXPECT_EQ(LaunchProgram(messages, 5, dir.Path(), &dataset, nullptr, never), 1u);
  EXPECT_EQ(messages, "Invalid program index.  Possible programs: Pallaskop, Anavo and Rendara. ");
  // A missing dataset is found before the missing program.
  EXPECT_EQ(LaunchProgram(messages, kLaunchRendara, dir.Path(), &missing, nullptr, never), 2u);
  EXPECT_EQ(messages, "Cannot load file.  Reason: file not found: \n" + missing);
  // The wildcard path is not refused as a dataset, so the next check reports the missing Rendara
  // together with the path it looked for.
  EXPECT_EQ(LaunchProgram(messages, kLaunchRendara, dir.Path(), &pattern, nullptr, never), 3u);
  EXPECT_EQ(messages, "Cannot find Rendara. File not found: \n" + dir.File("Rendara"));
  EXPECT_EQ(calls, 0);
  // A program file that cannot be executed is found, and starting it gives the system's reason.
  testing_support::WriteText(dir.File("Anavo"), "data");
  ::chmod(dir.File("Anavo").c_str(), 0644);
  // With no starter passed, the default one runs, and the system's text for the non-executable
  // file follows the program's name.
  EXPECT_EQ(LaunchProgram(messages, kLaunchAnavo, dir.Path(), &dataset, nullptr), 4u);
  EXPECT_EQ(messages, "Failed to start Anavo: Permission denied");

  MakeExecutable(dir.File("Rendara"), "#!/bin/sh\n");
  // The message is built from whatever error text the starter fills in.
  const ProcessStarter refusing = [&](const LaunchPlan&, std::string& error) {
    error = "Exec format error";
    return false;
  };
  EXPECT_EQ(LaunchProgram(messages, kLaunchRendara, dir.Path(), &dataset, nullptr, refusing), 4u);
  EXPECT_EQ(messages, "Failed to start Rendara: Exec format error");
  // A success returns 0 and leaves the caller's text untouched.
  messages = "kept";
  EXPECT_EQ(LaunchProgram(messages, kLaunchRendara, dir.Path(), &dataset, nullptr, never), 0u);
  EXPECT_EQ(messages, "kept");
}

// Uses the default starter. The test polls up to 1000 times at 10 ms, about ten seconds, because
// the started program runs on its own after LaunchProgram returns.
TEST(LaunchProgram, StartsTheRealProgram) {
  TempDir dir;
  const std::string dataset = dir.File("scan0001.tif"), out = dir.File("seen.txt");
  testing_support::WriteText(dataset, "x");
  MakeExecutable(dir.File("Anavo"),
                 "#!/bin/sh\nprintf '%s|' \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  std::string messages;
  const std::string extra = "-v";
  ASSERT_EQ(LaunchProgram(messages, kLaunchAnavo, dir.Path(), &dataset, &extra), 0u) << messages;
  for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Anavo gets the dataset first, then the switch, and printf ends each with '|'.
  EXPECT_EQ(testing_support::ReadText(out), dataset + "|-v|");
}

// A stand-in program that writes its argument vector, NUL-separated, to `out` (complete or not at all).
void MakeArgvRecorder(const std::string& path, const std::string& out) {
  MakeExecutable(path,
                 "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
}

// Waits up to about ten seconds, then splits the text into NUL-ended words. It removes the file so
// that the next row waits for fresh output rather than reading this one.
std::vector<std::string> WaitForArgv(const std::string& out) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string text = testing_support::ReadText(out);
  std::vector<std::string> words;
  // Text after the last NUL would be dropped, but printf ends every word, the last one included,
  // with a NUL.
  for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    words.push_back(text.substr(start, end - start));
  std::filesystem::remove(out);
  return words;
}

// Compares the whole argv, argv[0] included. An exact match for the odd name, with its blanks,
// quotes, $( ) and leading '-', shows that no shell split or expanded it.
TEST(LaunchProgram, StartedProgramsReceiveTheirArgumentVectors) {
  TempDir dir;
  const std::string out = dir.File("argv.bin");
  const std::string anavo = dir.File("Anavo"), rendara = dir.File("Rendara");
  MakeArgvRecorder(anavo, out);
  MakeArgvRecorder(rendara, out);
  // Blanks, quotes and a leading "-" in a dataset path travel as one word, never through a shell.
  const std::string plain = dir.File("scan0001.tif"), odd = dir.File("-a \"b\" $(c) 0001.tif");
  testing_support::WriteText(plain, "x");
  testing_support::WriteText(odd, "x");
  const std::string none, flags = "-v \"two words\"";
  struct Row {
    int32_t index;
    const std::string* path;
    const std::string* extra;
    std::vector<std::string> argv;
  };
  const Row rows[] = {
      {kLaunchAnavo, &plain, nullptr, {anavo, plain}},
      {kLaunchAnavo, &odd, &flags, {anavo, odd, "-v", "two words"}},
      {kLaunchRendara, &plain, &none, {rendara, plain}},
      {kLaunchRendara, &odd, &flags, {rendara, "-v", "two words", odd}},
      {kLaunchRendara, &odd, nullptr, {rendara, odd}},
  };
  for (const Row& r : rows) {
    std::string messages;
    ASSERT_EQ(LaunchProgram(messages, r.index, dir.Path(), r.path, r.extra), 0u) << messages;
    // Both scripts write the same file, so each row must consume and delete it before the next
    // launch.
    EXPECT_EQ(WaitForArgv(out), r.argv) << *r.path;
  }
  // The launcher forks twice: nothing it started is left as this process's child.
  int status = 0;
  // -1 with ECHILD means this process has no child left, neither running nor unreaped.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Pallaskop resolves to the running executable. The other programs come from the configured
// folder, the running executable's folder or PATH, and an absent program or an unknown index gives
// an empty string.
TEST(LaunchProgram, FindsProgramsInFolderBesideThisProgramAndOnPath) {
  TempDir folder, onPath;
  // This program is the running executable, whatever folder is configured.
  EXPECT_EQ(FindProgram(kLaunchPallaskop, folder.Path()), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(FindProgram(kLaunchAnavo, folder.Path()), "");
  EXPECT_EQ(FindProgram(7, folder.Path()), "");

  MakeExecutable(onPath.File("Rendara"), "#!/bin/sh\n");
  {
    // Neither the nonexistent entry nor the empty one between the colons yields a match, so the
    // search reaches onPath.
    testing_support::ScopedEnv path("PATH", "/nonexistent::" + onPath.Path());
    EXPECT_EQ(FindProgram(kLaunchRendara, folder.Path()), onPath.File("Rendara"));
    // The configured folder comes first, in any case when the exact name is missing.
    MakeExecutable(folder.File("rendara"), "#!/bin/sh\n");
    // onPath still holds the exact name, yet the folder's file is returned, so the folder is
    // searched first.
    EXPECT_EQ(FindProgram(kLaunchRendara, folder.Path()), folder.File("rendara"));
  }
  // Writes into the test binary's own folder. The ASSERT refuses to overwrite an existing file
  // there, and the file is removed before the check so that a failed check leaves nothing behind.
  const std::string beside = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Anavo").string();
  ASSERT_FALSE(std::filesystem::exists(beside));
  MakeExecutable(beside, "#!/bin/sh\n");
  const std::string found = FindProgram(kLaunchAnavo, folder.Path());
  std::filesystem::remove(beside);
  EXPECT_EQ(found, beside);
}

}  // namespace
