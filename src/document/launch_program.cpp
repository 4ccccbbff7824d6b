#include "document/launch_program.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

const char* ProgramName(int32_t index) {
  switch (index) {
    case kLaunchPallaskop: return "Pallaskop";
    case kLaunchAnavo: return "Anavo";
    case kLaunchRendara: return "Rendara";
    default: return nullptr;
  }
}

// A program file need not be executable to be found: starting one that is not reports the system's
// reason ("Permission denied") instead of a missing program.
bool IsProgramFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RunningExecutable() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The program file of the name in the folder: the exact name first, then the name in any case.
std::string ExecutableIn(const std::string& folder, const char* name) {
  if (folder.empty()) return {};
  const std::optional<std::string> found = platform::FindExistingNoCase(platform::JoinPath(folder, name));
  return found && IsProgramFile(*found) ? *found : std::string();
}

// The folders a sibling program is looked for in: the configured one, the one of this program, then PATH.
std::vector<std::string> SearchFolders(const std::string& folder) {
  std::vector<std::string> folders{folder, platform::FolderOf(RunningExecutable())};
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    if (colon != 0) folders.emplace_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

bool DatasetExists(const std::string* path) {
  return path && !path->empty() && !platform::FindFiles(*path).empty();
}

// Extra words count only from two characters on, as a lone character never carried a switch.
std::vector<std::string> ExtraWords(const std::string* extra) {
  return extra && extra->size() >= 2 ? platform::SplitCommandArguments(*extra) : std::vector<std::string>{};
}

}  // namespace

std::string FindProgram(int32_t index, const std::string& folder) {
  const char* name = ProgramName(index);
  if (!name) return {};
  if (index == kLaunchPallaskop) {
    const std::string self = RunningExecutable();
    return IsProgramFile(self) ? self : std::string();
  }
  for (const std::string& candidate : SearchFolders(folder))
    if (std::string found = ExecutableIn(candidate, name); !found.empty()) return found;
  return {};
}

LaunchPlan PlanLaunch(int32_t index, const std::string& folder, const std::string* datasetPath,
                      const std::string* extra) {
  LaunchPlan plan;
  const char* name = ProgramName(index);
  if (!name) return plan;
  plan.executable = platform::JoinPath(folder, name);
  const size_t length = datasetPath ? datasetPath->size() : 0;
  std::vector<std::string>& args = plan.arguments;
  switch (index) {
    case kLaunchPallaskop:
      if (length >= 8) {
        args.push_back(*datasetPath);
        for (std::string& w : ExtraWords(extra)) args.push_back(std::move(w));
      }
      break;
    case kLaunchAnavo:
      if (length >= 3) {
        args.push_back(*datasetPath);
        for (std::string& w : ExtraWords(extra)) args.push_back(std::move(w));
      }
      break;
    case kLaunchRendara:
      // Rendara takes its switches before the file.
      if (length >= 3) {
        if (extra) args = platform::SplitCommandArguments(*extra);
        args.push_back(*datasetPath);
      }
      break;
  }
  return plan;
}

uint32_t LaunchProgram(std::string& messages, int32_t index, const std::string& folder,
                       const std::string* datasetPath, const std::string* extra, const ProcessStarter& start) {
  const char* name = ProgramName(index);
  if (!name) {
    messages = "Invalid program index.  Possible programs: Pallaskop, Anavo and Rendara. ";
    return 1;
  }
  if (!DatasetExists(datasetPath)) {
    messages = platform::FormatC("Cannot load file.  Reason: file not found: \n%s",
                                 datasetPath ? datasetPath->c_str() : "");
    return 2;
  }
  LaunchPlan plan = PlanLaunch(index, folder, datasetPath, extra);
  const std::string executable = FindProgram(index, folder);
  if (executable.empty()) {
    messages = platform::FormatC("Cannot find %s. File not found: \n%s", name, plan.executable.c_str());
    return 3;
  }
  plan.executable = executable;
  std::string error;
  const bool started = start ? start(plan, error)
                             : platform::StartDetachedProcess(plan.executable, plan.arguments, &error);
  if (!started) {
    messages = platform::FormatC("Failed to start %s: %s", name, error.c_str());
    return 4;
  }
  return 0;
}
