// A call that may wait for ever (an open of a named pipe that nobody writes) run where a wait shows as a
// failure instead of a hung test: `body` runs in a forked child with a watchdog (SIGALRM after
// `seconds`, far beyond what the call takes when it does not wait), and its text comes back through a
// pipe. The child leaves with _exit, so it runs no test-framework code.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace testing_support {

struct ChildOutcome {
  bool ended = false;  // false when the watchdog ended the child (or it could not be started)
  std::string text;    // what `body` returned
};

inline ChildOutcome RunWatched(const std::function<std::string()>& body, unsigned seconds = 60) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::alarm(seconds);
    const std::string text = body();
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(channel[1], text.data() + done, text.size() - done);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) done += size_t(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  ChildOutcome outcome;
  char chunk[4096];
  for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    outcome.text.append(chunk, size_t(n));
  }
  ::close(channel[0]);
  int status = 0;
  if (child > 0)
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  outcome.ended = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

}  // namespace testing_support
