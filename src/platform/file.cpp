/*
 * Wraps POSIX descriptors for the program's file code. CauseFromErrno turns errno values into the
 * cause codes that FileException and the open and whole-file functions carry. File owns one
 * descriptor, and its read and write loops retry on EINTR and throw on any other error. TextFile
 * buffers over a File: output gets a CR before each LF, and input is split on LF with a preceding
 * CR dropped. ReadWholeFile and WriteWholeFile catch the exceptions and return the cause instead.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>
#include <utility>

#include "platform/open_for_reading.h"
#include "platform/paths.h"

namespace platform {

int CauseFromErrno(int error) noexcept {
  // Any errno not listed becomes kCauseGeneric; 0 gives kCauseNone.
  switch (error) {
    case 0: return kCauseNone;
    case ENOENT: return kCauseFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kCauseBadPath;
    case EMFILE:
    case ENFILE: return kCauseTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return kCauseAccessDenied;
    case EISDIR:
    case EBADF: return kCauseInvalidFile;
    case ESPIPE:
    case EOVERFLOW: return kCauseBadSeek;
    case EIO: return kCauseHardIO;
    case ETXTBSY:
    case EBUSY: return kCauseSharingViolation;
    case EAGAIN:
    case EDEADLK: return kCauseLockViolation;
    case EFBIG:  // the file system cannot hold a file this large
    case ENOSPC:
    case EDQUOT: return kCauseDiskFull;
    default: return kCauseGeneric;
  }
}

// In English whatever the user's locale, as every other text of the program's messages.
std::string SystemErrorText(int error) {
  // The C locale is made once for all threads; if newlocale fails, the standard library's generic
  // message is used.
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  return c ? std::string(::strerror_l(error, c)) : std::generic_category().message(error);
}

namespace {
// Each thread has its own value, so one thread's write failure does not replace another's.
thread_local int tLastWriteError = 0;
}  // namespace

int LastWriteError() noexcept { return tLastWriteError; }
void SetLastWriteError(int error) noexcept { tLastWriteError = error; }

File::~File() { Close(); }

// The source is left at -1, so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this check, self-assignment would close the descriptor it then keeps.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int File::Open(const std::string& path, OpenMode mode) {
  struct stat opened;
  return Open(path, mode, &opened);
}

int File::Open(const std::string& path, OpenMode mode, struct ::stat* opened) {
  // Closing first means any failure below leaves the object closed, whatever it held before.
  Close();
  if (path.empty()) return kCauseFileNotFound;
  if (mode == OpenMode::kRead) {
    const int fd = OpenForReading(path, opened);
    if (fd < 0) {
      // A folder opens read-only on Linux; the file functions expect a failure as on Windows.
      if (errno == EISDIR) return kCauseAccessDenied;
      return errno == EINVAL ? kCauseInvalidFile : CauseFromErrno(errno);
    }
    fd_ = fd;
    path_ = path;
    return kCauseNone;
  }
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case OpenMode::kRead: break;
    case OpenMode::kReadWrite: flags |= O_RDWR; break;
    case OpenMode::kCreate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::kCreateReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case OpenMode::kOpenOrCreate: flags |= O_WRONLY | O_CREAT; break;
  }
  // An existing file without write permission bits stays unchanged also for root, as a file with the
  // read-only attribute does on Windows; opening a missing file for writing creates it.
  const int refusal = WriteAccessError(path);
  // ENOENT and ENOTDIR are let through so that open itself reports the missing path, or creates
  // the file where the mode has O_CREAT.
  if (refusal != 0 && refusal != ENOENT && refusal != ENOTDIR) return CauseFromErrno(refusal);
  int fd;
  do {
    // 0666 is narrowed by the process umask.
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return CauseFromErrno(errno);
  // Opened without waiting for a named pipe's reader; written, it blocks as any other file.
  int error = 0;
  // Any failure after open closes the new descriptor, so the object never keeps it; a folder is
  // reported as access denied, as in the read path.
  if (::fstat(fd, opened) != 0) error = errno;
  else if (S_ISDIR(opened->st_mode)) error = EISDIR;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    return error == EISDIR ? kCauseAccessDenied : CauseFromErrno(error);
  }
  fd_ = fd;
  path_ = path;
  return kCauseNone;
}

void File::OpenOrThrow(const std::string& path, OpenMode mode) {
  const int cause = Open(path, mode);
  // The errno slot is 0 because only the mapped cause is known here.
  if (cause != kCauseNone) throw FileException{cause, 0, path};
}

void File::Close() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void File::Throw(int error) const { throw FileException{CauseFromErrno(error), error, path_}; }

size_t File::Read(void* data, size_t bytes) {
  if (fd_ < 0) Throw(EBADF);
  auto* p = static_cast<char*>(data);
  size_t done = 0;
  // Short reads are continued, so fewer than `bytes` comes back only at the end of the file.
  while (done < bytes) {
    const ssize_t n = ::read(fd_, p + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Throw(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool File::ReadExact(void* data, size_t bytes) { return Read(data, bytes) == bytes; }

size_t File::ReadAt(void* data, size_t bytes, int64_t offset) {
  if (fd_ < 0) Throw(EBADF);
  if (offset < 0) Throw(EINVAL);
  auto* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < bytes) {
    // pread leaves the file position unchanged, so ReadAt can be mixed with Read.
    const ssize_t n = ::pread(fd_, p + done, bytes - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Throw(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void File::Write(const void* data, size_t bytes) {
  if (fd_ < 0) Throw(EBADF);
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  // Partial writes are continued until every byte is written.
  while (done < bytes) {
    const ssize_t n = ::write(fd_, p + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Throw(errno);
    }
    done += static_cast<size_t>(n);
  }
}

void File::WriteAt(const void* data, size_t bytes, int64_t offset) {
  if (fd_ < 0) Throw(EBADF);
  if (offset < 0) Throw(EINVAL);
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pwrite(fd_, p + done, bytes - done, offset + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Throw(errno);
    }
    done += static_cast<size_t>(n);
  }
}

int64_t File::Seek(int64_t offset, int whence) {
  if (fd_ < 0) Throw(EBADF);
  const off_t pos = ::lseek(fd_, offset, whence);
  // Every lseek failure is reported as a bad seek, with its errno kept.
  if (pos < 0) throw FileException{kCauseBadSeek, errno, path_};
  return pos;
}

int64_t File::Position() const {
  if (fd_ < 0) Throw(EBADF);
  const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) throw FileException{kCauseBadSeek, errno, path_};
  return pos;
}

int64_t File::Length() const {
  if (fd_ < 0) Throw(EBADF);
  struct stat st;
  if (::fstat(fd_, &st) != 0) Throw(errno);
  return st.st_size;
}

void File::SetLength(int64_t length) {
  if (fd_ < 0) Throw(EBADF);
  if (::ftruncate(fd_, length) != 0) Throw(errno);
}

void File::Flush() {
  if (fd_ < 0) Throw(EBADF);
  // EINVAL and EROFS mean the descriptor does not support syncing, and they are ignored.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) Throw(errno);
}

TextFile::~TextFile() {
  try {
    Close();
  } catch (const FileException&) {
    // A destructor cannot report; callers that must know call Close first.
  }
}

void TextFile::Close() {
  if (file_.IsOpen() && !out_.empty()) {
    // The buffer is emptied before the write, so if the write throws, a later Close such as the
    // destructor's does not write the same bytes again and still closes the file.
    std::string pending;
    pending.swap(out_);
    file_.Write(pending.data(), pending.size());
  }
  file_.Close();
  in_.clear();
  inPos_ = 0;
  eof_ = false;
}

void AppendTextMode(std::string& out, std::string_view text) {
  // Room is reserved for one extra CR per eight characters; the text a, LF, b becomes a, CR, LF,
  // b.
  out.reserve(out.size() + text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
}

void TextFile::WriteString(std::string_view text) {
  AppendTextMode(out_, text);
  // The buffer is written out once it reaches 64 KiB; a smaller remainder waits for the next write
  // or for Close.
  if (out_.size() >= 1 << 16) {
    file_.Write(out_.data(), out_.size());
    out_.clear();
  }
}

bool TextFile::FillBuffer() {
  if (eof_) return false;
  // Dropping the consumed prefix keeps in_ to the unread text plus the new chunk; once eof_ is
  // set, every later call returns false without reading.
  in_.erase(0, inPos_);
  inPos_ = 0;
  char chunk[1 << 14];
  const size_t n = file_.Read(chunk, sizeof chunk);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  in_.append(chunk, n);
  return true;
}

bool TextFile::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    const size_t nl = in_.find('\n', inPos_);
    if (nl != std::string::npos) {
      size_t end = nl;
      // A CR is dropped only inside the current line, so CR LF and LF endings read the same.
      if (end > inPos_ && in_[end - 1] == '\r') --end;
      line.assign(in_, inPos_, end - inPos_);
      inPos_ = nl + 1;
      return true;
    }
    // At the end of the file, the text after the last LF comes back as a final line, and false
    // comes only when nothing is left, so a file ending in LF gives no empty last line.
    if (!FillBuffer()) {
      if (inPos_ >= in_.size()) return false;
      line.assign(in_, inPos_, std::string::npos);
      inPos_ = in_.size();
      return true;
    }
  }
}

int ReadWholeFile(const std::string& path, std::string& contents) {
  contents.clear();
  File f;
  if (const int cause = f.Open(path, OpenMode::kRead)) return cause;
  try {
    const int64_t length = f.Length();
    // The buffer is sized to the length fstat reported, then cut to what was read if the file
    // shrank.
    contents.resize(static_cast<size_t>(length));
    contents.resize(f.Read(contents.data(), contents.size()));
    // The file may have grown since fstat; take the rest as well.
    char chunk[4096];
    for (size_t n; (n = f.Read(chunk, sizeof chunk)) > 0;) contents.append(chunk, n);
  } catch (const FileException& e) {
    // On failure, contents is left empty.
    contents.clear();
    return e.cause;
  }
  return kCauseNone;
}

int WriteWholeFile(const std::string& path, std::string_view contents) {
  File f;
  // kCreate truncates an existing file; f closes the file when it goes out of scope.
  if (const int cause = f.Open(path, OpenMode::kCreate)) return cause;
  try {
    f.Write(contents.data(), contents.size());
  } catch (const FileException& e) {
    return e.cause;
  }
  return kCauseNone;
}

}  // namespace platform
