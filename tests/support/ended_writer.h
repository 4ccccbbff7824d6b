// A writer ended by the system part-way: `write` runs in a child process under a file-size limit of
// `bytes` with SIGXFSZ's default action, so the first write past the limit ends the child there (no
// core file), as the system ends a program, and whatever it had made stays as it was.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

namespace testing_support {

// True when the child was ended by the limit.
inline bool EndedAtTheSizeLimit(rlim_t bytes, const std::function<void()>& write) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    write();
    ::_exit(0);
  }
  if (child < 0) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

}  // namespace testing_support
