/*
 * Turns the program's command-line words into settings: help, exit, idle and icon flags, a
 * multi-VOI mode with an optional list path, a sequence digit count and one data file name.
 * ParseWords classifies each word as a switch or a path, ParseSwitch and ParseFileName record it,
 * and each unusable word adds an "Invalid parameter" line to outputLines. File checks go through a
 * FileSystemProbe, whose real form queries the disk, so tests can supply their own. UsageText
 * builds the help text.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/numbers.h"
#include "platform/paths.h"

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// Whether the text after a leading '/' reads as one of the program's switches.
bool LooksLikeSwitch(std::string_view afterSlash) {
  const std::string w = Lower(afterSlash);
  if (w == "?" || w == "c" || w == "idle" || w == "icon") return true;
  if (w.rfind("m0", 0) == 0 || w.rfind("m1", 0) == 0) return true;
  // Any other word of two or more letters starting with 'm' or 'n' and holding no further '/' is a
  // switch, so "m0/home/a/list.vlf" counts through the prefix test above while "mdata/x" does not.
  return w.size() >= 2 && (w[0] == 'm' || w[0] == 'n') && w.find('/', 1) == std::string::npos;
}

bool LooksLikePath(std::string_view afterSlash) {
  return afterSlash.find_first_of("/?*") != std::string_view::npos;
}

class RealFileSystemProbe : public FileSystemProbe {
 public:
  // Readable means a regular file that access grants read permission on.
  bool OpensForReading(const std::string& path) const override {
    return platform::IsFile(path) && ::access(path.c_str(), R_OK) == 0;
  }
  bool Exists(const std::string& path) const override { return platform::PathExists(path); }
  std::optional<std::string> FirstMatch(const std::string& pathPattern) const override {
    for (const platform::FoundFile& found : platform::FindFiles(std::string_view(pathPattern)))
      if (!found.isFolder) return platform::FolderOf(pathPattern) + found.name;
    return std::nullopt;
  }
  std::string WorkingFolder() const override {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
  }
};

}  // namespace

std::unique_ptr<FileSystemProbe> MakeFileSystemProbe() { return std::make_unique<RealFileSystemProbe>(); }

void CPallaskopCommandLine::ParseWords(const std::vector<std::string>& words, const FileSystemProbe& probe) {
  for (const std::string& word : words) {
    if (word.empty()) continue;
    // A leading '-' always marks a switch, and a word not starting with '/' is always a file name,
    // taken relative to the working folder.
    if (word[0] == '-') {
      ParseParam(std::string_view(word).substr(1), true, word, probe);
    } else if (word[0] != '/') {
      ParseParam(word, false, word, probe);
    } else if (probe.Exists(word)) {
      ParseParam(word, false, word, probe);
    } else {
      const std::string_view afterSlash = std::string_view(word).substr(1);
      const bool isSwitch = LooksLikeSwitch(afterSlash) || !LooksLikePath(afterSlash);
      ParseParam(isSwitch ? afterSlash : std::string_view(word), isSwitch, word, probe);
    }
  }
}

void CPallaskopCommandLine::ParseParam(std::string_view word, bool isSwitch, const std::string& asTyped,
                                       const FileSystemProbe& probe) {
  if (isSwitch) {
    ParseSwitch(word, asTyped);
    return;
  }
  std::string path(word);
  // A non-switch word is never empty here, since ParseWords skips empty words.
  if (path[0] != '/') path = platform::JoinPath(probe.WorkingFolder(), path);
  ParseFileName(path, asTyped, probe);
}

void CPallaskopCommandLine::ParseSwitch(std::string_view word, const std::string& asTyped) {
  const std::string w = Lower(word);
  if (w.size() == 1) {
    if (w == "?") {
      helpRequested = 1;
    } else if (w == "c") {
      exitFlag = 1;
    } else {
      Invalid(asTyped);
    }
  } else if (w == "idle") {
    idleFlag = 1;
  } else if (w == "icon") {
    iconFlag = 1;
  } else if (w.size() >= 2 && w[0] == 'm') {
    // Only "m0" and "m1" set the mode, to 1 and 2.
    if (w[1] == '0') multiVoiMode = 1;
    if (w[1] == '1') multiVoiMode = 2;
    // The path keeps its case: on this system another case names another file.
    if (word.size() > 2) vlfPath = std::string(word.substr(2));
  } else if (w.size() >= 2 && w[0] == 'n') {
    // "n4" sets four digits; a count outside 0..8, such as "n9", is reported invalid and leaves
    // digitCount unchanged.
    const int32_t digits = platform::ParseInt32(std::string_view(w).substr(1));
    if (digits >= 0 && digits <= 8) {
      digitCount = digits;
    } else {
      Invalid(asTyped);
    }
  } else {
    Invalid(asTyped);
  }
}

// A file that opens for reading is kept as it is; otherwise the first file matching it (a name may hold
// "????" for an unspecified sequence number) takes its place; otherwise it is kept and reported.
void CPallaskopCommandLine::ParseFileName(const std::string& path, const std::string& asTyped,
                                          const FileSystemProbe& probe) {
  // The path is stored before any check, so an unreadable, unmatched name stays as fileName; a
  // later file word replaces an earlier one.
  fileName = path;
  if (probe.OpensForReading(path)) return;
  if (const std::optional<std::string> match = probe.FirstMatch(path)) {
    fileName = *match;
    return;
  }
  Invalid(asTyped);
}

void CPallaskopCommandLine::Invalid(const std::string& asTyped) {
  // The word is reported as typed, prefix included, one line per invalid word.
  outputLines.push_back("Invalid parameter " + asTyped + "\n");
}

std::string UsageText() {
  const std::string indent = "     ";
  // Each help line below is indented by five spaces.
  std::string text = "Pallaskop [FILENAME] [/Idle] [/m0[vlfFile]]  [/?]";
  text += "\n\nWhere\n";
  for (const char* line : {
           "FILENAME full path name. It may contain ???? or ???????? to indicate unspecified file sequence.\n",
           "/Idle Just start up. Unless other actions are specified. \n",
           "/Icon Start up in minimized (icon) form.\n",
           "/n Number of digit in file sequences\n",
           "/m0 Start up multi-VOI procedure, but do not save VOI's yet\n",
           "/m1 Start up multi-VOI procedure; load default VOI list; if successful, save VOI's \n",
           "/m0[vlfFile] or /m1[vlfFile] start up multi-VOI procedure; load given VOI list(vlf file); if "
           "successful, save VOI's in case of /m1 \n",
           "/C  Exit. This will only be executed if an automatic procedure has been specified. E.g., save "
           "multi-VOI's. \n",
           "/? Request for help info as shown here. Ignore all other arguments. \n",
       })
    text += indent + line;
  text += "\nAttention: \n";
  text += indent +
          "When specify filename or folder, please put it within \"\" sign, otherwise error will occur if white "
          "space(s) is part of the path.   ";
  text += indent + "E.g., /m0\"\\\\C\\Tarvolt\\My folder\\My VOI List.vlf\"\n";
  return text;
}
