#include "platform/shared_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/file.h"
#include "platform/paths.h"

namespace platform {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return fd_; }
  bool ok() const noexcept { return fd_ >= 0; }
  void Reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() noexcept { return std::exchange(fd_, -1); }
  // Closes and reports the error of close (a late write error on some file systems).
  int Close() noexcept {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

int Lock(int fd, int operation) noexcept {
  while (::flock(fd, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Opens without blocking on a FIFO or device that a hostile path may name, then insists on a regular file.
int OpenRegular(const std::string& path, int access, Fd& fd, struct stat& st) {
  Fd opened(::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!opened.ok()) return errno;
  if (::fstat(opened.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // O_NONBLOCK has no effect on regular files; it may stay.
  fd.Reset(opened.Release());
  return 0;
}

// Reads the file of the size `size` that fstat gave (more when it has grown since).
int ReadAll(int fd, int64_t size, std::string& contents) {
  contents.clear();
  contents.resize(static_cast<size_t>(size));
  size_t done = 0;
  for (;;) {
    if (done == contents.size()) contents.resize(contents.size() + 4096);  // the file may have grown
    const ssize_t n = ::pread(fd, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      contents.clear();
      return error;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  contents.resize(done);
  return 0;
}

int WriteAll(int fd, const std::string& data, int64_t offset) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

namespace {

// Temporaries get one of these suffixes, the first not held by a living writer; so a later write of the
// same name finds an earlier writer's leftovers by name.
constexpr int kFixedTemps = 8;

std::string TempPath(const std::string& folder, const std::string& name, const std::string& suffix) {
  // A name near the length limit keeps room for the point and the suffix.
  return (folder == "/" ? std::string() : folder) + "/." + name.substr(0, 200) + ".~" + suffix;
}

std::string FixedSuffix(int slot) { return std::string(5, '0') + static_cast<char>('0' + slot); }

// Takes the lock of the temporary just made on `fd`; false when a cleaner took the file for a leftover
// before the lock was ours and removed it (the creator then makes another).
bool HoldNew(int fd) {
  if (Lock(fd, LOCK_EX) != 0) return true;  // a file system without locks: nobody can take it
  struct stat st {};
  return ::fstat(fd, &st) != 0 || st.st_nlink > 0;
}

// Removes `path` when it is a regular file that no writer holds; true when it is gone.
bool RemoveIfAbandoned(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.ok()) return errno == ENOENT;
  struct stat held {};
  // Only a regular file of this user: another user's file of the name in a shared folder stays.
  if (::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) return false;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;  // a living writer's
  // The name may have moved on meanwhile (renamed into place, made anew): only this file goes.
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0) return errno == ENOENT;
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

int CreateHeld(const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (HoldNew(fd)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void RemoveLeftoverTemps(const std::string& folder, const std::string& name) {
  for (int slot = 0; slot < kFixedTemps; ++slot) RemoveIfAbandoned(TempPath(folder, name, FixedSuffix(slot)));
}

int CreateSiblingTemp(const std::string& folder, const std::string& name, std::string& tempPath) {
  for (int slot = 0; slot < kFixedTemps; ++slot) {
    tempPath = TempPath(folder, name, FixedSuffix(slot));
    int fd = CreateHeld(tempPath);
    int error = fd < 0 ? errno : 0;
    // A leftover in the way goes; a living writer's stays, and the next suffix is tried.
    if (error == EEXIST && RemoveIfAbandoned(tempPath)) {
      fd = CreateHeld(tempPath);
      error = fd < 0 ? errno : 0;
    }
    if (fd >= 0) {
      RemoveLeftoverTemps(folder, name);
      return fd;
    }
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  // Every fixed suffix is held: as many writers of this name at once are given random ones.
  static std::atomic<uint64_t> counter{0};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      suffix.push_back(kChars[(seed >> 33) % (sizeof kChars - 1)]);
    }
    tempPath = TempPath(folder, name, suffix);
    const int fd = CreateHeld(tempPath);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int OpenInPlaceTarget(const std::string& target) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) return -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {  // the name was given to a file meanwhile
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return fd.Release();
}

PipeSignalGuard::PipeSignalGuard() {
  sigset_t pipe, pending, old;
  ::sigemptyset(&pipe);
  ::sigaddset(&pipe, SIGPIPE);
  wasPending_ = ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
  wasBlocked_ = ::sigismember(&old, SIGPIPE) == 1;
}

PipeSignalGuard::~PipeSignalGuard() {
  sigset_t pipe, pending;
  ::sigemptyset(&pipe);
  ::sigaddset(&pipe, SIGPIPE);
  // The signal a broken pipe raised meanwhile is taken off before the mask is given back.
  if (!wasPending_ && ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1) {
    const timespec now{0, 0};
    ::sigtimedwait(&pipe, nullptr, &now);
  }
  if (!wasBlocked_) ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

int CopyOwnerAndMode(int fd, const struct stat& old) {
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not allowed for others' files; keep at least the group where we belong to it.
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  return SetFileMode(fd, old.st_mode & 07777);
}

int SetFileMode(int fd, unsigned mode) {
  if (::fchmod(fd, static_cast<mode_t>(mode)) == 0) return 0;
  // Only a file system that keeps no owners or modes of its own refuses the mode of a file this process
  // made (exFAT, FAT: every file shows the mounting user as its owner and the mount's mode): what it
  // cannot hold is dropped, as the kernel's FAT driver does. Any other error stays a failure.
  return errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP ? 0 : errno;
}

namespace {

int ReplaceByRename(const std::string& folder, const std::string& target, const struct stat* old,
                    const std::string& data) {
  std::string tempPath;
  Fd temp(CreateSiblingTemp(folder, NamePart(target), tempPath));
  if (!temp.ok()) return errno;
  const Fd hold(::dup(temp.get()));  // the temporary stays held until it is renamed or removed
  int error = old ? CopyOwnerAndMode(temp.get(), *old) : 0;
  if (!error) error = WriteAll(temp.get(), data, 0);
  const int closeError = temp.Close();
  if (!error) error = closeError;
  if (!error && ::rename(tempPath.c_str(), target.c_str()) != 0) error = errno;
  if (error) ::unlink(tempPath.c_str());
  return error;
}

// Rewrites the open file under an exclusive lock. Growing files get their space first, so that a full
// disk fails before any byte changes; a failed write puts the old bytes back.
int RewriteInPlace(int fd, const std::string& old, const std::string& data) {
  if (const int error = Lock(fd, LOCK_EX)) return error;
  if (data.size() > old.size() && ::fallocate(fd, 0, 0, static_cast<off_t>(data.size())) != 0) {
    const int error = errno;
    if (error != EOPNOTSUPP && error != ENOSYS) {
      [[maybe_unused]] const int ignored = ::ftruncate(fd, static_cast<off_t>(old.size()));
      return error;
    }
  }
  if (const int error = WriteAll(fd, data, 0)) {
    WriteAll(fd, old, 0);
    [[maybe_unused]] const int ignored = ::ftruncate(fd, static_cast<off_t>(old.size()));
    return error;
  }
  return ::ftruncate(fd, static_cast<off_t>(data.size())) == 0 ? 0 : errno;
}

}  // namespace

int ResolveWriteTarget(const std::string& path, std::string& target) {
  target = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
    if (n < 0) return errno;
    const std::string destination(link, static_cast<size_t>(n));
    if (!destination.empty() && destination.front() == '/') {
      target = destination;
    } else {
      const size_t slash = target.rfind('/');
      target = slash == std::string::npos ? destination : target.substr(0, slash + 1) + destination;
    }
  }
  return ELOOP;
}

int ReadSharedFile(const std::string& path, std::string& contents, struct stat* opened) {
  contents.clear();
  Fd fd;
  struct stat st;
  if (const int error = OpenRegular(path, O_RDONLY, fd, st)) return error;
  if (opened) *opened = st;
  // Only in-place rewrites take the file's own lock; a renamed replacement never needs waiting for.
  Lock(fd.get(), LOCK_SH);
  return ReadAll(fd.get(), st.st_size, contents);
}

namespace {

int EditFile(const std::string& path, const SharedFileEditor& editor) {
  std::string target;
  if (const int error = ResolveWriteTarget(path, target)) return error;
  const std::string folder = FolderPart(target);

  Fd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd.ok() && (errno == ENOENT || errno == ENOTDIR)) return errno;
  const bool folderLocked = folderFd.ok() && Lock(folderFd.get(), LOCK_EX) == 0;

  // Without the folder lock (a folder we may not list), the file's own lock orders the writers, and every
  // one of them rewrites in place; that needs the file open for writing.
  Fd file;
  struct stat st {};
  int openError = OpenRegular(target, folderLocked ? O_RDONLY : O_RDWR, file, st);
  if (!folderLocked && (openError == EACCES || openError == EROFS || openError == ETXTBSY))
    openError = OpenRegular(target, O_RDONLY, file, st);
  const bool exists = openError == 0;
  if (!exists && openError != ENOENT) return openError;

  std::string current;
  if (exists) {
    if (!folderLocked)
      if (const int error = Lock(file.get(), LOCK_EX)) return error;
    if (const int error = ReadAll(file.get(), st.st_size, current)) return error;
  }

  std::string replacement;
  switch (editor(current, exists, replacement)) {
    case SharedFileEdit::kKeep: return 0;
    case SharedFileEdit::kDelete:
      if (exists && ::unlink(target.c_str()) != 0) return errno;
      return 0;
    case SharedFileEdit::kReplace: break;
  }

  if (exists)
    if (const int error = WriteAccessError(target)) return error;
  if (!exists || (st.st_nlink <= 1 && folderLocked)) {
    const int error = ReplaceByRename(folder, target, exists ? &st : nullptr, replacement);
    // A folder we may not write into still lets us rewrite a writable file in place.
    if (error == 0 || !exists || (error != EACCES && error != EPERM && error != EROFS)) return error;
  }
  Fd writable;
  if (folderLocked) {
    // Written in place, the file leaves no temporary; an earlier writer's still go.
    RemoveLeftoverTemps(folder, NamePart(target));
    struct stat again;
    if (const int error = OpenRegular(target, O_RDWR, writable, again)) return error;
  }
  return RewriteInPlace(folderLocked ? writable.get() : file.get(), current, replacement);
}

}  // namespace

int EditSharedFile(const std::string& path, const SharedFileEditor& editor) {
  const int error = EditFile(path, editor);
  // Noted as every writer's failure is, for the lines that give the system's reason.
  if (error) SetLastWriteError(error);
  return error;
}

}  // namespace platform
