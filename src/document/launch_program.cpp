#include "document/launch_program.h"

#include <sys/stat.h>
#include <unistd.h>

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

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool DatasetExists(const std::string* path) {
  return path && !path->empty() && !platform::FindFiles(*path).empty();
}

// Extra words count only from two characters on, as a lone character never carried a switch.
std::vector<std::string> ExtraWords(const std::string* extra) {
  return extra && extra->size() >= 2 ? platform::SplitCommandArguments(*extra) : std::vector<std::string>{};
}

}  // namespace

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
  const LaunchPlan plan = PlanLaunch(index, folder, datasetPath, extra);
  if (!IsExecutableFile(plan.executable)) {
    messages = platform::FormatC("Cannot find %s. File not found: \n%s", name, plan.executable.c_str());
    return 3;
  }
  std::string error;
  const bool started = start ? start(plan, error)
                             : platform::StartDetachedProcess(plan.executable, plan.arguments, &error);
  if (!started) {
    messages = platform::FormatC("Failed to start %s: %s", name, error.c_str());
    return 4;
  }
  return 0;
}
