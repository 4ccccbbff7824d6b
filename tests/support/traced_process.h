// What a test reads of another process from the system, so that it waits for a state it can see and
// never for a time: where strace's account of a run makes a chosen call (to hold a later run there with
// "inject=<call>:signal=SIGSTOP:when=<number>"), the program that strace runs, and whether a process waits
// for the lock of a file.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace testing_support {

// A call of strace's account: its name and its number among the calls of that name (what strace's "when="
// counts; each name is counted apart). Number 0: no call matched.
struct TracedCall {
  std::string name;
  int number = 0;
};

// The quoted strings of one line of strace's account (the paths of a rename, in their order).
inline std::vector<std::string> QuotedStrings(const std::string& line) {
  std::vector<std::string> quoted;
  for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at)) {
    std::string text;
    for (++at; at < line.size() && line[at] != '"'; ++at) text += line[at] == '\\' && at + 1 < line.size() ? line[++at] : line[at];
    quoted.push_back(text);
    ++at;
  }
  return quoted;
}

// How FindTracedCall numbers and picks calls.
struct TracedCount {
  // Number a call among the calls of its name by its own thread: strace's "when=" counts each thread
  // apart, so this is the number that stops the call wherever the run makes calls of that name in other
  // threads too (as long as none makes as many before it). Otherwise among all of the run, which is the
  // same where one thread makes them all.
  bool perThread = false;
  // A call that failed ("= -1 <error>") may be picked; it is counted either way. A move that a file
  // system refuses before the program makes it another way (a rename without replacing on exFAT) is no
  // step of a save.
  bool failedToo = true;
};

// The `k`-th call in `account` (strace -f -o, the calls of one or more names) whose quoted strings `match`
// accepts. Each call counts once, at its start (a call another thread interrupted is counted by its
// "<unfinished ...>" line, not by its "resumed" one).
inline TracedCall FindTracedCall(const std::string& account, int k,
                                 const std::function<bool(const std::vector<std::string>&)>& match,
                                 const TracedCount& count = {}) {
  std::map<std::string, int> seen;
  std::istringstream lines(account);
  for (std::string line; std::getline(lines, line);) {
    // "<pid> <name>(<arguments>..." ("<pid>  <name>(" when strace pads the pid)
    size_t at = line.find_first_not_of("0123456789 ");
    const size_t open = line.find('(', at);
    if (at == std::string::npos || open == std::string::npos || line.compare(at, 4, "<...") == 0 ||
        line.compare(at, 3, "---") == 0 || line.compare(at, 3, "+++") == 0)
      continue;
    const std::string name = line.substr(at, open - at);
    const int number = ++seen[count.perThread ? line.substr(0, line.find(' ')) + " " + name : name];
    const bool failed = line.find(") = -1 ") != std::string::npos;
    if ((count.failedToo || !failed) && match(QuotedStrings(line)) && --k == 0) return {name, number};
  }
  return {};
}

// For FindTracedCall: a rename of a file from a staging folder (a sub-folder of `folder` whose name
// starts with `stagingPrefix`) to a name that a user sees in `folder`: a step of putting a save in place.
inline std::function<bool(const std::vector<std::string>&)> MovesInto(const std::string& folder,
                                                                     const std::string& stagingPrefix) {
  const std::string into = folder.back() == '/' ? folder : folder + "/", from = into + stagingPrefix;
  return [=](const std::vector<std::string>& paths) {
    if (paths.size() < 2) return false;
    const std::string& source = paths[paths.size() - 2];
    const std::string& target = paths.back();
    return source.rfind(from, 0) == 0 && target.rfind(into, 0) == 0 && target.size() > into.size() &&
           target[into.size()] != '.' && target.find('/', into.size()) == std::string::npos;
  };
}

// The first child of `pid` (strace's -p-less run: the program it started), 0 when it has none.
inline pid_t FirstChildOf(pid_t pid) {
  const std::string children =
      ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  return pid_t(std::atol(children.c_str()));
}

// True when a thread of `pid` waits in fcntl(F_OFD_SETLKW) for a lock on the file `path` (one removed
// since it was opened included), read from /proc/<pid>/task/<tid>/syscall: the call's number and its
// arguments while the thread is blocked in it.
inline bool WaitsForFileLock(pid_t pid, const std::string& path) {
  const std::string process = "/proc/" + std::to_string(pid);
  DIR* tasks = ::opendir((process + "/task").c_str());
  if (!tasks) return false;
  bool waits = false;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::istringstream call(ReadText(process + "/task/" + task->d_name + "/syscall"));
    long number = -1;
    unsigned long fd = 0, command = 0;
    if (!(call >> number >> std::hex >> fd >> command) || number != SYS_fcntl || command != F_OFD_SETLKW) continue;
    char target[4096];
    const ssize_t n = ::readlink((process + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    const std::string file = n > 0 ? std::string(target, size_t(n)) : std::string();
    if (file == path || file == path + " (deleted)") waits = true;
  }
  ::closedir(tasks);
  return waits;
}

// Polls until the child `pid` of this process ends (true, its wait status in `status`) or one of its
// threads waits for the lock of `path` (true, `status` -1); false after `seconds` (a watchdog, a bound
// for a failure, not a time the test counts on).
inline bool EndedOrWaitingForLock(pid_t pid, const std::string& path, int& status, int seconds = 120) {
  status = -1;
  const int ended = int(::syscall(SYS_pidfd_open, pid, 0));  // readable once the child has ended
  bool seen = false;
  for (int polls = 0; !seen && polls < seconds * 100; ++polls) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      seen = true;
      break;
    }
    status = -1;
    seen = WaitsForFileLock(pid, path);
    pollfd wait{ended, POLLIN, 0};
    if (!seen) ::poll(&wait, ended >= 0 ? 1 : 0, 10);
  }
  if (ended >= 0) ::close(ended);
  return seen;
}

}  // namespace testing_support
