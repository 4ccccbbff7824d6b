// A named pipe made by a test (mkfifo) with a reader that has it open before anything writes into it, so
// that a writer's open never finds it without a reader, and reads on its own thread whatever is written
// until the last writer closes it (or leaves after `leaveAfter` bytes, as a reader that goes away).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

inline bool IsNamedPipe(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Makes the named pipe `path`; false when the system refuses.
inline bool MakeNamedPipe(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

class PipeReader {
 public:
  explicit PipeReader(const std::string& path, size_t leaveAfter = std::numeric_limits<size_t>::max())
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), leaveAfter_(leaveAfter) {
    if (fd_ >= 0 && ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) thread_ = std::thread([this] { Read(); });
  }
  ~PipeReader() { Finish(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  bool Open() const { return thread_.joinable(); }
  // Called once the writers are done: takes what they left in the pipe and gives every byte read (also
  // when no writer ever came).
  const std::vector<uint8_t>& Finish() {
    if (thread_.joinable()) {
      [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
      thread_.join();
    }
    for (int& fd : {std::ref(fd_), std::ref(wake_[0]), std::ref(wake_[1])}) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    return bytes_;
  }

 private:
  // Reads what is there; false at the end of the pipe (or after leaveAfter_ bytes, the pipe then closed).
  bool Drain() {
    uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) return false;
      bytes_.insert(bytes_.end(), chunk, chunk + n);
      if (bytes_.size() >= leaveAfter_) {
        ::close(fd_);
        fd_ = -1;
        return false;
      }
    }
  }
  void Read() {
    for (;;) {
      // Before the first writer comes the pipe reports nothing (no hang-up), so this waits.
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
      if (!Drain() || (p[1].revents & POLLIN)) return;
    }
  }

  int fd_;
  int wake_[2] = {-1, -1};
  size_t leaveAfter_;
  std::vector<uint8_t> bytes_;
  std::thread thread_;
};

}  // namespace testing_support
