// Real files of the kinds a folder may hold besides regular files (a named pipe, a device node, a folder,
// a symbolic link, a socket, another user's file), made at a chosen name, and a user to run a process as.
#pragma once

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_support.h"

namespace testing_support {

// A user and group without rights of their own, to act as another user than the test.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Makes this process (a child about to run something) the other user; false when it cannot.
inline bool BecomeOtherUser() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherGroup) == 0 && ::setuid(kOtherUser) == 0;
}

struct SpecialFile {
  const char* what;  // as a user would call it: "a named pipe", ...
  enum Kind { kNamedPipe, kDevice, kFolder, kSymbolicLink, kSocket, kOtherUsersFile } kind;
};

inline constexpr SpecialFile kSpecialFiles[] = {
    {"a named pipe", SpecialFile::kNamedPipe},       {"a device", SpecialFile::kDevice},
    {"a folder", SpecialFile::kFolder},              {"a symbolic link", SpecialFile::kSymbolicLink},
    {"a socket", SpecialFile::kSocket},              {"a file this user cannot open", SpecialFile::kOtherUsersFile}};

// Makes `kind` at `path` in `folder`; "" or why it could not (a case to skip). The other user's file is
// owned by root, mode 0644: the other user (kOtherUser) cannot open it to write.
inline std::string MakeSpecialFile(const std::string& folder, const std::string& name, SpecialFile::Kind kind) {
  const std::string path = folder + "/" + name;
  switch (kind) {
    case SpecialFile::kNamedPipe:
      return ::mkfifo(path.c_str(), 0666) == 0 ? "" : std::strerror(errno);
    case SpecialFile::kDevice:  // the null device's numbers: reading or opening it does nothing
      return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 ? "" : std::string("mknod: ") + std::strerror(errno);
    case SpecialFile::kFolder:
      return ::mkdir(path.c_str(), 0777) == 0 ? "" : std::strerror(errno);
    case SpecialFile::kSymbolicLink:
      return ::symlink("elsewhere", path.c_str()) == 0 ? "" : std::strerror(errno);
    case SpecialFile::kSocket: {
      const ShortFolderName shortName(folder);
      const std::string address = shortName.File(name);
      sockaddr_un where{};
      where.sun_family = AF_UNIX;
      if (address.size() >= sizeof where.sun_path) return "socket path too long";
      std::memcpy(where.sun_path, address.c_str(), address.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
      const int error = errno;
      if (fd >= 0) ::close(fd);
      return bound ? "" : std::string("bind: ") + std::strerror(error);
    }
    case SpecialFile::kOtherUsersFile:
      WriteText(path, "");
      if (::geteuid() != 0) return "the test runs as root to make another user's file";
      return ::chown(path.c_str(), 0, 0) == 0 && ::chmod(path.c_str(), 0644) == 0 ? "" : std::strerror(errno);
  }
  return "unknown kind";
}

// Lets other users reach `path` (search rights on it and on the test's folders above it, below /tmp)
// and write in it when `writable`.
inline void OpenToOtherUsers(const std::string& path, bool writable) {
  ::chmod(path.c_str(), writable ? 0777 : 0755);
  for (std::string above = path; (above = above.substr(0, above.rfind('/'))).rfind("/tmp/", 0) == 0;) {
    struct stat st {};
    if (::stat(above.c_str(), &st) == 0 && !(st.st_mode & S_IXOTH)) ::chmod(above.c_str(), (st.st_mode & 07777) | 0111);
  }
}

}  // namespace testing_support
