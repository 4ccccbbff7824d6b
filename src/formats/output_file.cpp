#include "formats/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/shared_file.h"

namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;
constexpr size_t kFirstBufferBytes = size_t{64} << 10;
// Rows of at least this much in all go to the disk without a copy: the copy into the buffer (and the
// buffer of that size, new for every file) would cost more than the kernel's walk over the rows.
constexpr size_t kGatheredRowsBytes = kFirstBufferBytes;

// Every failure notes its errno for the failure lines that name the system's reason.
int Failed(int error) {
  platform::SetLastWriteError(error);
  return platform::CauseFromErrno(error);
}

[[noreturn]] void ThrowErrno(int error, const std::string& path) {
  platform::SetLastWriteError(error);
  throw platform::FileException{platform::CauseFromErrno(error), error, path};
}

// A new file without a name in `folder`, open for reading (NameTemporary copies it) and writing, with the
// mode a new file gets there; -1 where the file system has no such files or the process cannot name them
// later (no /proc).
int CreateUnnamed(const std::string& folder) {
  static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
  return canLink ? ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666) : -1;
}

// Gives the file without a name open on `fd` the name `path`; 0 or the errno (EEXIST: the name is taken).
int LinkUnnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) platform::RemoveFile(temporary_);
  if (hold_ >= 0) ::close(hold_);
}

void OutputFile::HoldTemporary() {
  if (hold_ >= 0) ::close(hold_);
  hold_ = ::dup(fd_);
}

int OutputFile::Create() {
  // A link stays a link: the new file takes the place of the file it names.
  if (const int error = platform::ResolveWriteTarget(path_, target_)) return Failed(error);
  struct stat target {};
  const bool exists = ::stat(target_.c_str(), &target) == 0;
  if (exists) {
    if (S_ISDIR(target.st_mode)) {
      platform::SetLastWriteError(EISDIR);
      return platform::kCauseAccessDenied;
    }
    if (const int error = platform::WriteAccessError(target_)) return Failed(error);
    if (!S_ISREG(target.st_mode)) {
      // A named pipe or a device is written as it stands: replacing it would take it from its reader.
      pipeGuard_.emplace();
      fd_ = platform::OpenInPlaceTarget(target_);
      if (fd_ < 0) {
        const int error = errno;
        pipeGuard_.reset();
        return Failed(error);
      }
      inPlace_ = true;
      return platform::kCauseNone;
    }
  }
  const std::string folder = platform::FolderOf(target_);
  // Created with the mode a new file gets, so only a replaced file's mode needs setting at the end.
  if (!exists) {
    fd_ = CreateUnnamed(folder.empty() ? "." : folder);
    unnamed_ = fd_ >= 0;
    if (unnamed_) {
      platform::RemoveLeftoverTemps(folder.empty() ? "." : folder, platform::NameOf(target_));
      return platform::kCauseNone;
    }
  }
  fd_ = platform::CreateSiblingTemp(folder.empty() ? "." : folder, platform::NameOf(target_), temporary_);
  if (fd_ < 0) return Failed(errno);
  HoldTemporary();
  return platform::kCauseNone;
}

// The bytes written so far go to a named temporary file beside the target, which then replaces it as any
// existing file is replaced.
void OutputFile::NameTemporary() {
  const std::string folder = platform::FolderOf(target_);
  const int named = platform::CreateSiblingTemp(folder.empty() ? "." : folder, platform::NameOf(target_), temporary_);
  if (named < 0) ThrowErrno(errno, path_);
  const int error = platform::CopyFileBytes(fd_, 0, -1, named);
  ::close(fd_);
  fd_ = named;
  unnamed_ = false;
  HoldTemporary();
  if (error) ThrowErrno(error, path_);
}

void OutputFile::Write(const void* data, size_t bytes) {
  if (buffer_.size() + bytes > kBufferBytes) FlushBuffer();
  if (bytes >= kBufferBytes) {
    WriteToDisk(data, bytes);
    return;
  }
  // A file written in a few small pieces (a header before copied rows) keeps a small buffer, which the
  // heap hands out without a mapping of its own.
  if (buffer_.size() + bytes > buffer_.capacity())
    buffer_.reserve(buffer_.capacity() == 0 ? std::max(bytes, kFirstBufferBytes) : kBufferBytes);
  const auto* p = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), p, p + bytes);
}

void OutputFile::CopyFrom(int fd, int64_t offset, int64_t bytes) {
  FlushBuffer();
  if (fd_ < 0) ThrowErrno(EBADF, path_);
  if (const int error = platform::CopyFileBytes(fd, offset, bytes, fd_)) ThrowErrno(error, path_);
}

void OutputFile::WriteRows(const uint8_t* first, int64_t step, int64_t count, size_t rowBytes) {
  if (count <= 0 || rowBytes == 0) return;
  if (uint64_t(count) * rowBytes < kGatheredRowsBytes) {
    for (int64_t row = 0; row < count; ++row) Write(first + row * step, rowBytes);
    return;
  }
  // The buffered bytes go first, in the same calls as the rows.
  std::vector<struct iovec> pieces;
  pieces.reserve(size_t(count) + 1);
  if (!buffer_.empty()) pieces.push_back({buffer_.data(), buffer_.size()});
  for (int64_t row = 0; row < count; ++row)
    pieces.push_back({const_cast<uint8_t*>(first + row * step), rowBytes});
  WriteGathered(pieces);
  buffer_.clear();
}

void OutputFile::WriteGathered(std::vector<struct iovec>& pieces) {
  if (fd_ < 0) ThrowErrno(EBADF, path_);
  const size_t most = size_t(std::max<long>(::sysconf(_SC_IOV_MAX), 1));
  for (size_t next = 0; next < pieces.size();) {
    const size_t batch = std::min(most, pieces.size() - next);
    const ssize_t n = ::writev(fd_, pieces.data() + next, int(batch));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path_);
    }
    if (n == 0) ThrowErrno(ENOSPC, path_);
    // A short write leaves the rest of a piece for the next call.
    for (size_t done = size_t(n); done > 0 && next < pieces.size();) {
      const size_t take = std::min(done, pieces[next].iov_len);
      pieces[next].iov_base = static_cast<uint8_t*>(pieces[next].iov_base) + take;
      pieces[next].iov_len -= take;
      done -= take;
      if (pieces[next].iov_len == 0) ++next;
    }
    while (next < pieces.size() && pieces[next].iov_len == 0) ++next;
  }
}

void OutputFile::FlushBuffer() {
  if (buffer_.empty()) return;
  WriteToDisk(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void OutputFile::WriteToDisk(const void* data, size_t bytes) {
  if (fd_ < 0) ThrowErrno(EBADF, path_);
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd_, p, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, path_);
    }
    p += n;
    bytes -= size_t(n);
  }
}

void OutputFile::Commit() {
  FlushBuffer();
  if (inPlace_) {
    const int closed = ::close(fd_);
    const int closeError = errno;
    fd_ = -1;
    pipeGuard_.reset();
    if (closed != 0) ThrowErrno(closeError, path_);
    return;
  }
  if (unnamed_) {
    const int error = LinkUnnamed(fd_, target_);
    if (error == 0) {
      unnamed_ = false;
      const int closed = ::close(fd_);
      const int closeError = errno;
      fd_ = -1;
      if (closed != 0) {
        ::unlink(target_.c_str());  // the bytes may not all have reached the file
        ThrowErrno(closeError, path_);
      }
      return;
    }
    // Another file took the name meanwhile: it is replaced, as a file that was there from the start.
    if (error != EEXIST) ThrowErrno(error, path_);
    NameTemporary();
  }
  struct stat target {};
  if (::stat(target_.c_str(), &target) == 0)
    if (const int error = platform::CopyOwnerAndMode(fd_, target)) ThrowErrno(error, path_);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) ThrowErrno(errno, path_);
  if (const int cause = platform::RenameFile(temporary_, target_)) {
    const int error = errno;  // the rename's own
    platform::SetLastWriteError(error);
    throw platform::FileException{cause, error, path_};
  }
  temporary_.clear();
  ::close(hold_);
  hold_ = -1;
}
