// A real fault at one rename of a writer: `body` runs in a forked child that strace watches (attached
// before the body starts, every thread followed), and the child's n-th rename (rename, renameat or
// renameat2, counted over all its threads) is answered as `fault` says: "signal=SIGKILL" ends the child
// there, as the system ends a program; "error=EIO" (or another errno name) fails that one rename with it.
// Nothing in the child is replaced: the writers make their own system calls. PK_STRACE_LOG names a file
// for strace's account of the renames (the last run's), to see which step a failing run was ended at.
// The same child can be held (SIGSTOP) at a chosen call while the test does something else, and a run's
// renames read from strace's account to choose that call (traced_process.h).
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
#include <vector>

#include "test_support.h"
#include "traced_process.h"

namespace testing_support {

struct RenameFaultOutcome {
  bool started = false;  // strace attached and the body ran
  int status = 0;        // the child's wait status
  bool Killed() const { return started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
  bool Exited(int code) const { return started && WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// `body` in a forked child under strace with `options` (the calls to trace, an injection, an account
// file); the body's result is the child's exit code. Start returns once strace watches the child and the
// body has been let go; `Said` reads strace's standard error (its account, unless "-o" sends it elsewhere)
// until `text` appears or strace ends; Finish waits for both.
class TracedChild {
 public:
  TracedChild() = default;
  TracedChild(const TracedChild&) = delete;
  TracedChild& operator=(const TracedChild&) = delete;
  ~TracedChild() {
    if (child_ > 0 && !finished_) ::kill(child_, SIGKILL);
    Finish();
  }

  bool Start(const std::vector<std::string>& options, const std::function<int()>& body) {
    int go[2], err[2];
    if (::pipe2(go, O_CLOEXEC) != 0) return false;
    if (::pipe2(err, O_CLOEXEC) != 0) {
      ::close(go[0]);
      ::close(go[1]);
      return false;
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);  // where the system restricts tracing
      ::close(go[1]);
      char c = 0;
      ssize_t got;
      while ((got = ::read(go[0], &c, 1)) < 0 && errno == EINTR) {
      }
      ::_exit(got == 1 ? body() : 120);
    }
    ::close(go[0]);
    const std::string pid = std::to_string(child_);
    std::vector<const char*> argv = {"strace", "-f"};
    for (const std::string& option : options) argv.push_back(option.c_str());
    for (const char* end : {"-p", pid.c_str()}) argv.push_back(end);
    argv.push_back(nullptr);
    tracer_ = ::fork();
    if (tracer_ == 0) {
      ::dup2(err[1], 2);
      ::execvp("strace", const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    ::close(err[1]);
    err_ = err[0];
    // strace says "Process <pid> attached" on its standard error once it watches the child.
    const bool attached = Said("attached");
    if (attached && ::write(go[1], "g", 1) == 1) started_ = true;
    ::close(go[1]);
    if (!attached) ::kill(child_, SIGKILL);
    return started_;
  }

  bool Said(const std::string& text) {
    char buf[512];
    while (said_.find(text) == std::string::npos) {
      const ssize_t got = err_ >= 0 ? ::read(err_, buf, sizeof buf) : 0;
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      said_.append(buf, size_t(got));
    }
    return true;
  }

  pid_t Pid() const { return child_; }

  RenameFaultOutcome Finish() {
    RenameFaultOutcome outcome;
    if (finished_) return outcome_;
    finished_ = true;
    if (err_ >= 0) {
      char buf[512];
      while (::read(err_, buf, sizeof buf) > 0) {
      }
      ::close(err_);
    }
    if (child_ > 0)
      while (::waitpid(child_, &outcome.status, 0) < 0 && errno == EINTR) {
      }
    int tracerStatus = 0;
    if (tracer_ > 0)
      while (::waitpid(tracer_, &tracerStatus, 0) < 0 && errno == EINTR) {
      }
    outcome.started = started_;
    return outcome_ = outcome;
  }

 private:
  pid_t child_ = -1, tracer_ = -1;
  int err_ = -1;
  bool started_ = false, finished_ = false;
  std::string said_;
  RenameFaultOutcome outcome_;
};

constexpr const char* kRenameCalls = "rename,renameat,renameat2";

inline RenameFaultOutcome RunWithRenameFault(int n, const std::string& fault, const std::function<int()>& body) {
  const char* log = getenv("PK_STRACE_LOG");
  TracedChild child;
  child.Start({"-o", log ? log : "/dev/null", "-e", std::string("trace=") + kRenameCalls, "-e",
               std::string("inject=") + kRenameCalls + ":" + fault + ":when=" + std::to_string(n)},
              body);
  return child.Finish();
}

// `body` run in a forked child under strace, which ends it (SIGKILL) at `call`, as the system ends a program.
inline RenameFaultOutcome RunKilledAt(const TracedCall& call, const std::function<int()>& body) {
  TracedChild child;
  child.Start({"-o", "/dev/null", "-e", "trace=" + call.name, "-e",
               "inject=" + call.name + ":signal=SIGKILL:when=" + std::to_string(call.number)},
              body);
  return child.Finish();
}

// strace's account of the renames that `body` makes, run in a forked child ("" when strace could not watch it).
inline std::string RenamesOf(const std::function<int()>& body, const std::string& account) {
  TracedChild child;
  if (!child.Start({"-o", account, "-e", std::string("trace=") + kRenameCalls}, body)) return {};
  child.Finish();
  std::string text = ReadText(account);
  ::unlink(account.c_str());
  return text;
}

// Starts `body` in `child` and holds it (SIGSTOP, injected by strace) at `call`: true once it is held,
// false when it ended without coming there. SIGCONT to child.Pid() lets it go on.
inline bool HoldAt(TracedChild& child, const TracedCall& call, const std::function<int()>& body) {
  return child.Start({"-e", "trace=" + call.name, "-e",
                      "inject=" + call.name + ":signal=SIGSTOP:when=" + std::to_string(call.number)},
                     body) &&
         child.Said("--- stopped by SIGSTOP ---");
}

// Two runs of one output at once: `first` in a child held at `call` (SIGSTOP, injected by strace), then
// `second` in a plain forked child until it ends or waits for the lock of the file `lock`; then the first
// goes on and both are waited for.
struct OverlappedRuns {
  bool held = false;          // the first came to `call`
  bool secondWaited = false;  // the second waited for the lock while the first was held
  int firstStatus = -1, secondStatus = -1;  // wait statuses
  static bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

inline OverlappedRuns RunWhileHeld(const TracedCall& call, const std::function<int()>& first,
                                   const std::function<int()>& second, const std::string& lock) {
  OverlappedRuns runs;
  TracedChild held;
  runs.held = HoldAt(held, call, first);
  if (!runs.held) return runs;
  const pid_t child = ::fork();
  if (child == 0) ::_exit(second());
  if (child < 0) return runs;
  int status = -1;
  const bool seen = EndedOrWaitingForLock(child, lock, status);
  runs.secondWaited = seen && status == -1;
  if (!seen) ::kill(child, SIGKILL);  // neither ended nor waited: a failure, not to hang the test
  ::kill(held.Pid(), SIGCONT);
  runs.firstStatus = held.Finish().status;
  if (status == -1)
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  runs.secondStatus = status;
  return runs;
}

}  // namespace testing_support
