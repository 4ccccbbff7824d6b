// A real fault at one rename of a writer: `body` runs in a forked child that strace watches (attached
// before the body starts, every thread followed), and the child's n-th rename (rename, renameat or
// renameat2, counted over all its threads) is answered as `fault` says: "signal=SIGKILL" ends the child
// there, as the system ends a program; "error=EIO" (or another errno name) fails that one rename with it.
// Nothing in the child is replaced: the writers make their own system calls. PK_STRACE_LOG names a file
// for strace's account of the renames (the last run's), to see which step a failing run was ended at.
#pragma once

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <functional>
#include <string>

#include "test_support.h"

namespace testing_support {

struct RenameFaultOutcome {
  bool started = false;  // strace attached and the body ran
  int status = 0;        // the child's wait status
  bool Killed() const { return started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
  bool Exited(int code) const { return started && WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// The body's result is the child's exit code.
inline RenameFaultOutcome RunWithRenameFault(int n, const std::string& fault, const std::function<int()>& body) {
  RenameFaultOutcome outcome;
  int go[2], err[2];
  if (::pipe2(go, O_CLOEXEC) != 0) return outcome;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(go[0]);
    ::close(go[1]);
    return outcome;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);  // where the system restricts tracing
    ::close(go[1]);
    char c = 0;
    ssize_t got;
    while ((got = ::read(go[0], &c, 1)) < 0 && errno == EINTR) {
    }
    ::_exit(got == 1 ? body() : 120);
  }
  ::close(go[0]);
  const std::string pid = std::to_string(child);
  const std::string injection = "inject=rename,renameat,renameat2:" + fault + ":when=" + std::to_string(n);
  const char* argv[] = {"strace", "-f", "-o", getenv("PK_STRACE_LOG") ? getenv("PK_STRACE_LOG") : "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                        injection.c_str(), "-p", pid.c_str(), nullptr};
  const pid_t tracer = ::fork();
  if (tracer == 0) {
    ::dup2(err[1], 2);
    ::execvp("strace", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(err[1]);
  // strace says "Process <pid> attached" on its standard error once it watches the child.
  std::string said;
  char buf[512];
  bool attached = false;
  while (!attached) {
    const ssize_t got = ::read(err[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    said.append(buf, size_t(got));
    attached = said.find("attached") != std::string::npos;
  }
  if (attached && ::write(go[1], "g", 1) == 1) outcome.started = true;
  ::close(go[1]);
  if (!attached) ::kill(child, SIGKILL);
  while (::read(err[0], buf, sizeof buf) > 0) {
  }
  ::close(err[0]);
  while (::waitpid(child, &outcome.status, 0) < 0 && errno == EINTR) {
  }
  int tracerStatus = 0;
  while (::waitpid(tracer, &tracerStatus, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

}  // namespace testing_support
