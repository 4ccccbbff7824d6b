/*
 * Opens a path without blocking, judges the open descriptor with fstat and keeps it only for a
 * regular file; the text helpers instead stat the path to tell a user why it could not be read.
 */
#include "platform/open_for_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"

namespace platform {

int OpenForReading(const std::string& path, struct ::stat* opened) {
  struct stat st;
  int fd;
  do {
    // O_NONBLOCK lets opening a named pipe with no writer return at once; the loop retries an open
    // cut short by a signal.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Only a special file fails a reading open so: a socket, or a device without its driver.
    if (errno == ENXIO || errno == ENODEV) errno = EINVAL;
    return -1;
  }
  int error = 0;
  if (::fstat(fd, &st) != 0) error = errno;
  else if (S_ISDIR(st.st_mode)) error = EISDIR;
  else if (!S_ISREG(st.st_mode)) error = EINVAL;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    // Set after close, which could otherwise overwrite errno.
    errno = error;
    return -1;
  }
  if (opened) *opened = st;
  return fd;
}

std::string NonRegularFileText(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  const char* kind = S_ISFIFO(st.st_mode)                        ? "a named pipe"
                     : S_ISSOCK(st.st_mode)                      ? "a socket"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                     : S_ISDIR(st.st_mode)                       ? "a folder"
                                                                 : "a special file";
  return std::string(kind) + ", not a regular file";
}

std::string UnreachableFileText(const std::string& path) {
  struct stat st;
  // ENOENT and ENOTDIR mean no file at all; other stat failures, such as ELOOP, are reported.
  if (path.empty() || ::stat(path.c_str(), &st) == 0 || errno == ENOENT || errno == ENOTDIR) return {};
  return SystemErrorText(errno);
}

std::string ReasonWithFileKind(const std::string& reason, const std::string& file) {
  std::string kind = NonRegularFileText(file);
  if (kind.empty()) kind = UnreachableFileText(file);
  return kind.empty() ? reason : reason + " (" + kind + ")";
}

}  // namespace platform
