// Copying a file into place and making folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/open_for_reading.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

namespace platform {

namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int CopyFileBytes(int in, int64_t offset, int64_t bytes, int out) {
  const auto left = [&] { return bytes < 0 ? int64_t{1} << 30 : std::min<int64_t>(bytes, int64_t{1} << 30); };
  while (bytes != 0) {
    loff_t at = offset;
    const ssize_t n = ::copy_file_range(in, &at, out, nullptr, size_t(left()), 0);
    if (n > 0) {
      offset += n;
      if (bytes > 0) bytes -= n;
      continue;
    }
    if (n == 0) return bytes < 0 ? 0 : ENODATA;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM) return errno;
    break;  // not offered between these two files: copy by hand from where it stopped
  }
  if (bytes == 0) return 0;
  std::vector<char> buffer(size_t{1} << 20);
  while (bytes != 0) {
    const ssize_t got = ::pread(in, buffer.data(), size_t(std::min<int64_t>(left(), int64_t(buffer.size()))), offset);
    if (got == 0) return bytes < 0 ? 0 : ENODATA;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
    }
    offset += got;
    if (bytes > 0) bytes -= got;
  }
  return 0;
}

unsigned NewFileMode() noexcept {
  unsigned mode = 0644;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 0;
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        mode = 0666 & ~mask;
        break;
      }
    std::fclose(status);
  }
  return mode;
}

int CopyFile(const std::string& from, const std::string& to, bool overwrite) {
  std::string target;
  if (const int error = ResolveWriteTarget(to, target)) return error;
  // A source that is not a regular file (a named pipe, /dev/zero) could hold the copy for good or
  // never end it: it is refused (EINVAL, EISDIR for a folder) without waiting.
  Descriptor in;
  struct stat source {};
  in.fd = OpenForReading(from, &source);
  if (in.fd < 0) return errno;

  // Device and inode tell every way of naming the source (its path spelt otherwise, a symbolic or a hard
  // link) from another file; a target that does not exist cannot be the source.
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists) {
    if (old.st_dev == source.st_dev && old.st_ino == source.st_ino) return EINVAL;
    if (!overwrite) return EEXIST;
    if (S_ISDIR(old.st_mode)) return EISDIR;
    if (const int error = WriteAccessError(target)) return error;
  } else if (errno != ENOENT) {
    return errno;
  }

  const std::string folder = FolderOf(target);
  std::string temporary;
  Descriptor out;
  if (exists && !S_ISREG(old.st_mode)) {
    // A named pipe or a device is written as it stands, never replaced.
    const PipeSignalGuard pipe;
    out.fd = OpenInPlaceTarget(target);
    if (out.fd < 0) return errno;
    int error = CopyFileBytes(in.fd, 0, -1, out.fd);
    if (::close(std::exchange(out.fd, -1)) != 0 && error == 0) error = errno;
    return error;
  }
  // Created with the mode a new file gets, so only a replaced file's mode needs setting.
  out.fd = CreateSiblingTemp(folder.empty() ? "." : folder, NameOf(target), temporary);
  if (out.fd < 0) return errno;
  Descriptor hold{::dup(out.fd)};  // the temporary stays held until it is renamed or removed
  int error = CopyFileBytes(in.fd, 0, -1, out.fd);
  if (error == 0 && exists) error = CopyOwnerAndMode(out.fd, old);
  if (::close(std::exchange(out.fd, -1)) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    // Removed while only the hold is open, which keeps another writer of the name from taking the
    // temporary for a leftover until it is gone; the hold is closed at once, so that a FUSE driver
    // (exFAT, NTFS) drops the hidden file it keeps for a removed file while it is open.
    ::unlink(temporary.c_str());
    ::close(std::exchange(hold.fd, -1));
  }
  return error;
}

int MakeFolder(const std::string& path, unsigned mode) {
  if (path.empty()) return ENOENT;
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 &&
        errno != EEXIST)
      return errno;
    if (slash == std::string::npos) break;
  }
  // A name taken by something else: a symbolic link loop or a link to nowhere is told by the system's
  // reason, any other file as "not a folder".
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace platform
