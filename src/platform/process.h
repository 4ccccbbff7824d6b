// Starting other programs. A program is started from an argument vector, never through a shell, and is
// not watched afterwards: it is not this process's child, so it leaves no zombie behind and outlives us.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Starts `path` with the arguments (argv[0] is the path) in the caller's folder and environment. True
// once the program runs; false with the system's English text of the failure (e.g. "Permission denied") when it
// could not be executed.
bool StartDetachedProcess(const std::string& path, const std::vector<std::string>& arguments, std::string* error);

// Splits a command-line tail into words as the command lines of the tool chain are read: blanks separate
// words, double quotes group blanks into a word and are removed.
std::vector<std::string> SplitCommandArguments(std::string_view text);

}  // namespace platform
