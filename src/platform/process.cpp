#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// The system's text of an error in its neutral (English) form, whatever the user's language.
std::string ErrorText(int error) {
  const char* text = ::strerrordesc_np(error);
  return text ? text : "Unknown error " + std::to_string(error);
}

// Child side: writes errno to the pipe when exec fails. Only async-signal-safe calls after fork.
[[noreturn]] void ExecOrReport(const char* path, char* const argv[], int reportFd) {
  ::execv(path, argv);
  const int error = errno;
  [[maybe_unused]] ssize_t n = ::write(reportFd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

bool StartDetachedProcess(const std::string& path, const std::vector<std::string>& arguments, std::string* error) {
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(path);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (error) *error = ErrorText(errno);
    return false;
  }
  // Fork twice: the intermediate child exits at once, so the program is adopted by init and never
  // becomes our zombie.
  const pid_t child = ::fork();
  if (child < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    if (error) *error = ErrorText(e);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) ExecOrReport(path.c_str(), argv.data(), report[1]);
    if (grandchild < 0) {
      const int e = errno;
      [[maybe_unused]] ssize_t n = ::write(report[1], &e, sizeof e);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without data when exec succeeded (close-on-exec), or carries the exec's errno.
  int execError = 0;
  ssize_t n;
  while ((n = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == sizeof execError) {
    if (error) *error = ErrorText(execError);
    return false;
  }
  return true;
}

std::vector<std::string> SplitCommandArguments(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace platform
