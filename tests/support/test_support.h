// Shared test helpers: temporary folders, files as bytes, and running independent tools (Python with
// numpy/scipy, libtiff's tools, ImageMagick, dcmtk) as oracles. Tools are looked up where Debian puts
// them; a test whose tool is missing skips with a message (scripts/test.sh installs them all).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A fresh folder below $TMPDIR (or /tmp), removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // path_ + "/" + name
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Sets an environment variable for the object's lifetime, then restores it (or removes it again).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// A fresh folder that TMPDIR names for the object's lifetime: code that takes the system's temporary
// folder uses it. Like that folder it is open to every user (sticky), so that a test that runs code as
// another user reaches its own folders below it.
class PrivateTempFolder {
 public:
  PrivateTempFolder();
  const std::string& Path() const { return dir_.Path(); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// A short name for a folder whatever the length of its path: /proc/<pid>/fd/<n> of a descriptor that the
// object holds open. A socket's address holds at most 107 bytes, so tests bind and reach sockets in their
// (deep) temporary folders through it; other processes of the user resolve it as well.
class ShortFolderName {
 public:
  explicit ShortFolderName(const std::string& folder);
  ~ShortFolderName();
  ShortFolderName(const ShortFolderName&) = delete;
  ShortFolderName& operator=(const ShortFolderName&) = delete;
  const std::string& Path() const { return path_; }
  // path_ + "/" + name
  std::string File(std::string_view name) const;

 private:
  int fd_ = -1;
  std::string path_;
};

// A small tmpfs (size as mount takes it, e.g. "1m") mounted in a fresh folder, for full-disk tests;
// unmounted when the object goes. Mounting needs root: elsewhere Mounted() is false and Why() says why.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return path_; }
  const std::string& Why() const { return why_; }

 private:
  TempDir dir_;
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void WriteBytes(const std::string& path, const void* data, size_t size);
void WriteText(const std::string& path, std::string_view text);

struct ToolResult {
  int exitCode = -1;  // -1 when the tool could not be started
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs argv[0] (a path or a name looked up on PATH) with the arguments; `input` goes to its standard input.
ToolResult RunTool(const std::vector<std::string>& argv, std::string_view input = {});
bool ToolAvailable(const std::string& name);

// The Python of the distribution (never the first python3 on PATH, which may lack the packages).
inline constexpr const char* kPython = "/usr/bin/python3";
// True when /usr/bin/python3 imports every module named.
bool PythonHasModules(const std::vector<std::string>& modules);
// Runs a Python script given as text with the arguments.
ToolResult RunPython(std::string_view script, const std::vector<std::string>& args = {});

// The argument of tests that need a tool: GTEST_SKIP with a message when it is missing.
#define PK_REQUIRE_TOOL(name)                                                                 \
  do {                                                                                        \
    if (!::testing_support::ToolAvailable(name)) GTEST_SKIP() << "tool not installed: " << (name); \
  } while (0)
#define PK_REQUIRE_PYTHON(...)                                                                  \
  do {                                                                                          \
    if (!::testing_support::PythonHasModules({__VA_ARGS__}))                                    \
      GTEST_SKIP() << "python modules not installed: " #__VA_ARGS__;                            \
  } while (0)

// Runs body(0) .. body(count - 1) at once, each in a forked child process, and waits for all of them;
// true when every child returned true. Children leave with _exit, so they run no test-framework code.
bool RunInChildProcesses(int count, const std::function<bool(int index)>& body);

// The peak address space of this process in KiB (VmPeak), -1 when it cannot be read; a forked child
// starts counting at its size at the fork.
int64_t PeakAddressSpaceKib();
// Limits this process's address space to what it maps now and `moreBytes` beyond (RLIMIT_AS): for a
// forked child that must show it never makes room for a large block. False when the limit is refused.
bool LimitAddressSpaceGrowth(size_t moreBytes);

// Exports PALLASKOP_SOURCE_DIR and PALLASKOP_BINARY_DIR (the tree the tests were built from) unless the
// environment has them already. Both test mains call it first.
void ExportBuildFolders();

// The folder that keeps pictures the tests take for a person to look at: <PALLASKOP_BINARY_DIR>/screenshots,
// made when missing, "/" + name appended. Pictures go there, never into the temporary folder.
std::string ScreenshotPath(std::string_view name);

// Set by the Qt test main when a test program that needs the X server started without a display.
inline constexpr const char* kNoDisplayVariable = "PALLASKOP_TEST_NO_DISPLAY";

// The locale under which the tests run: a comma-decimal one when the machine has it.
const char* CommaDecimalLocale();

}  // namespace testing_support
