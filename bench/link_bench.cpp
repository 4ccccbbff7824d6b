// Following a cursor between running instances: the time from one instance moving its point (its record
// broadcast over the instance channel) until every other instance has applied it, median over 1000
// moves, with 2 and 4 instances. The followers are processes of tools/link_peer.cpp (the frame's link
// code over a stand-in document) that acknowledge each applied point with one datagram. The reference
// is a bare round trip of 176 bytes over the same kind of socket to a process that echoes them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/instance_link.h"
#include "document_bench_main.h"
#include "link_fake_document.h"
#include "platform/qt/instance_channel.h"

extern char** environ;

namespace {

constexpr int kMoves = 1000;
constexpr int32_t kSession = 424242;
constexpr int kAckWaitMs = 2000;

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self(path, n > 0 ? size_t(n) : 0);
  return self.substr(0, self.rfind('/'));
}

int ListenOn(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool Readable(int fd, int limitMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, limitMs) == 1;
}

// The leader's instance and its followers in a runtime folder of their own.
class Session {
 public:
  explicit Session(int followers) {
    char folder[] = "/tmp/pallaskop_bench_link_XXXXXX";
    runtime_ = ::mkdtemp(folder) ? folder : "";
    const std::string ackPath = runtime_ + "/ack.sock";
    const int ack = ListenOn(ackPath);
    if (runtime_.empty() || ack < 0) return;
    auto channel = std::make_unique<platform::InstanceChannel>(runtime_ + "/pallaskop");
    if (!channel->IsOpen()) return;
    link_.SetChannel(std::move(channel));
    doc_.Enable(kSession);
    for (int i = 0; i < followers; ++i) Spawn(ackPath);
    for (int i = 0; i < followers && Readable(ack, 10000); ++i) acks_.push_back(::accept4(ack, nullptr, nullptr, SOCK_CLOEXEC));
    ::close(ack);
    // Every follower is listening once the leader finds its socket.
    for (int i = 0; i < 1000 && link_.Channel()->PeerCount() < followers; ++i) ::usleep(10000);
    ready_ = int(acks_.size()) == followers && link_.Channel()->PeerCount() == followers;
  }
  ~Session() {
    for (int fd : acks_) ::close(fd);
    for (int fd : inputs_) ::close(fd);  // a follower ends at the end of its input
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    if (!runtime_.empty()) std::system(("rm -rf '" + runtime_ + "'").c_str());
  }
  bool Ready() const { return ready_; }

  // Moves the point and waits until every follower has applied it; false when one never does.
  bool Move(int i) {
    doc_.UserMoves(1 + i % 50, 2 + i % 40, 3 + i % 30, link_);
    for (int fd : acks_) {
      char byte = 0;
      if (!Readable(fd, kAckWaitMs) || ::recv(fd, &byte, 1, 0) != 1) return false;
    }
    return true;
  }

 private:
  void Spawn(const std::string& ackPath) {
    const std::string program = ProgramFolder() + "/link_peer";
    const std::string code = std::to_string(kSession);
    std::vector<std::string> words = {program, "--code", code, "--ack", ackPath};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_, "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
      pids_.push_back(pid);
      inputs_.push_back(input[1]);
    } else {
      ::close(input[1]);
    }
    ::close(input[0]);
    posix_spawn_file_actions_destroy(&actions);
  }

  std::string runtime_;
  QObject window_;
  FakeLinkDocument doc_;
  InstanceLink link_{doc_, &window_};
  std::vector<int> acks_;
  std::vector<pid_t> pids_;
  std::vector<int> inputs_;  // the followers' standard input
  bool ready_ = false;
};

void BM_CursorFollow(benchmark::State& state) {
  Session session(int(state.range(0)) - 1);
  if (!session.Ready()) {
    state.SkipWithError("the followers did not start (is link_peer built beside this program?)");
    return;
  }
  for (int i = 0; i < 20; ++i) session.Move(i);  // warm the peers' paths
  std::vector<double> seconds;
  for (auto _ : state) {
    seconds.clear();
    for (int i = 0; i < kMoves; ++i) {
      const auto start = Clock::now();
      if (!session.Move(i)) {
        state.SkipWithError("a follower did not apply a move");
        return;
      }
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  state.counters["median_s"] = Median(seconds);
}
BENCHMARK(BM_CursorFollow)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SocketRoundTrip(benchmark::State& state) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  const pid_t echo = ::fork();
  if (echo == 0) {
    ::close(pair[0]);
    uint8_t buffer[176];
    ssize_t n;
    while ((n = ::recv(pair[1], buffer, sizeof buffer, 0)) > 0) ::send(pair[1], buffer, size_t(n), MSG_NOSIGNAL);
    _exit(0);
  }
  ::close(pair[1]);
  uint8_t record[176] = {};
  std::vector<double> seconds;
  for (auto _ : state) {
    seconds.clear();
    for (int i = 0; i < kMoves; ++i) {
      record[120] = uint8_t(i);
      const auto start = Clock::now();
      ::send(pair[0], record, sizeof record, 0);
      if (::recv(pair[0], record, sizeof record, 0) != ssize_t(sizeof record)) break;
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  ::close(pair[0]);
  ::waitpid(echo, nullptr, 0);
  if (seconds.empty()) {
    state.SkipWithError("the echo process did not answer");
    return;
  }
  state.counters["median_s"] = Median(seconds);
}
BENCHMARK(BM_SocketRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunDocumentBenchmarks(argc, argv); }
