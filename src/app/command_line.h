// The program's command line: its switches, the dataset file it names and the usage text of "/?".
//
// Words are read in order. On this system a path also begins with '/', so a word with a leading '/'
// is a file name when it names an existing file or folder, or when it cannot be one of the switches
// and looks like a path (a second '/', or a wildcard); a word with a leading '-' is always a switch.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the parser asks of the file system (tests give their own).
class FileSystemProbe {
 public:
  virtual ~FileSystemProbe() = default;
  // A regular file that this process can open for reading.
  virtual bool OpensForReading(const std::string& path) const = 0;
  // A file or folder of that name exists.
  virtual bool Exists(const std::string& path) const = 0;
  // The full path of the first file that matches the pattern ('?' and '*' in its last component,
  // letters without case, in name order), if any.
  virtual std::optional<std::string> FirstMatch(const std::string& pathPattern) const = 0;
  // The folder relative names are resolved against.
  virtual std::string WorkingFolder() const = 0;
};

// The probe over the real file system.
std::unique_ptr<FileSystemProbe> MakeFileSystemProbe();

class CPallaskopCommandLine {
 public:
  std::string fileName;     // the last file name given, resolved (see ParseFileName)
  int helpRequested = 0;    // "/?"
  int multiVoiMode = 0;     // 0 none, 1 "/m0", 2 "/m1"
  std::string vlfPath;      // the text after "m0" or "m1", case kept
  int idleFlag = 0;         // "/idle": no further effect
  int iconFlag = 0;         // "/icon": start minimised
  int exitFlag = 0;         // "/c": exit after a successful automatic task
  int digitCount = 0;       // "/n<d>", 0 to 8; 0 when absent
  // One "Invalid parameter %s\n" line per word that was not understood, as standard output gets them.
  std::vector<std::string> outputLines;

  // Reads the words (without the program name) in order.
  void ParseWords(const std::vector<std::string>& words, const FileSystemProbe& probe);
  // One word, with its leading '/' or '-' removed when `isSwitch`.
  void ParseParam(std::string_view word, bool isSwitch, const std::string& asTyped, const FileSystemProbe& probe);

 private:
  void ParseSwitch(std::string_view word, const std::string& asTyped);
  void ParseFileName(const std::string& path, const std::string& asTyped, const FileSystemProbe& probe);
  void Invalid(const std::string& asTyped);
};

// The text that "/?" shows.
std::string UsageText();
