// Opening a saved dataset in another program of the tool chain: another instance of this program, the
// analysis program Anavo or the volume renderer Rendara, each an executable file of its name (see
// FindProgram). The program is started as an independent process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum LaunchProgramIndex : int32_t { kLaunchPallaskop = 2, kLaunchAnavo = 3, kLaunchRendara = 4 };

// What would be started: the executable and its arguments (without argv[0]).
struct LaunchPlan {
  std::string executable;
  std::vector<std::string> arguments;
};

// Starts a plan; false with the system's text of the failure.
using ProcessStarter = std::function<bool(const LaunchPlan& plan, std::string& error)>;

// 0 started; 1 invalid index; 2 the dataset file does not exist; 3 the executable does not exist; 4 it
// could not be started. On failure `messages` is replaced by the reason. `datasetPath` and `extra` may
// be null (absent); the dataset path may hold wildcards. `start` defaults to a detached process.
uint32_t LaunchProgram(std::string& messages, int32_t programIndex, const std::string& programFolder,
                       const std::string* datasetPath, const std::string* extra, const ProcessStarter& start = {});

// The executable of a program: this program is the running executable; Anavo and Rendara are looked for
// in `folder`, then beside this program, then in the folders of PATH, each time the exact name first
// and then the name in any case. Empty when none is found.
std::string FindProgram(int32_t index, const std::string& folder);

// The arguments for a program index (2, 3 or 4) and the executable as named in `folder` (the name a
// failure reports), without any file checks.
LaunchPlan PlanLaunch(int32_t programIndex, const std::string& programFolder, const std::string* datasetPath,
                      const std::string* extra);
