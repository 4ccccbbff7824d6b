// A small disk of a real file system, mounted for a test: an image file below $TMPDIR, formatted (ext4 by
// mkfs.ext4, exFAT by mkfs.exfat), attached to a loop device (`losetup -f --show`) and mounted in a fresh
// folder, exFAT through its FUSE driver (`mount -t exfat-fuse`, which reads a block device). The disk can
// be seen again as a disk unplugged and plugged in again is: ext4 on another loop device (another device
// number, the same inode numbers), exFAT mounted again (its driver numbers the inodes anew at each mount).
// Everything it made is unmounted, detached and removed with the object, also when a test fails. Mounting
// needs root, loop devices and the tools: Why() says what is missing, for the test to skip with.
// `options` go to mount's -o (exFAT's "umask=0": every file and folder open to every user).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace testing_support {

class MountedDisk {
 public:
  enum class Kind { kExt4, kExfat };

  explicit MountedDisk(Kind kind, std::string options = {})
      : kind_(kind), options_(std::move(options)), image_(dir_.File("disk.img")), path_(dir_.File("disk")) {
    why_ = Missing();
    if (why_.empty()) why_ = Make();
    if (why_.empty()) why_ = Attach(image_, device_);
    if (why_.empty()) why_ = Mount();
  }
  ~MountedDisk() {
    Unmount();
    if (!device_.empty()) RunTool({Tool("losetup"), "-d", device_});
    for (const std::string& device : earlierDevices_) RunTool({Tool("losetup"), "-d", device});
  }
  MountedDisk(const MountedDisk&) = delete;
  MountedDisk& operator=(const MountedDisk&) = delete;

  // "" when the disk is mounted at Path(), otherwise why it is not.
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return path_; }
  // The loop device the disk is attached to ("/dev/loopN").
  const std::string& Device() const { return device_; }
  // The file system type that /proc/self/mounts gives for Path() on Device() ("" when it has no such
  // mount): "ext4", or "fuseblk" for a FUSE driver that reads a block device.
  std::string MountedType() const {
    std::istringstream mounts(ReadText("/proc/self/mounts"));
    std::string source, target, type, rest;
    while (mounts >> source >> target >> type && std::getline(mounts, rest))
      if (source == device_ && target == path_) return type;
    return {};
  }

  // The disk seen again: unmounted and mounted again (read-only with `readOnly`, as a disk that the
  // system found faults on comes back); an ext4 disk is attached to a loop device anew before it is
  // detached from its own, so that it lies on another device whatever other programs attach and detach
  // meanwhile. "" or why not (the disk is then not mounted).
  std::string MountAgain(bool readOnly = false) {
    readOnly_ = readOnly;
    if (!why_.empty()) return why_;
    why_ = Unmount();
    if (why_.empty() && kind_ == Kind::kExt4) {
      const std::string previous = device_;
      why_ = Attach(image_, device_);
      // One the system does not let go yet goes with the object.
      if (RunTool({Tool("losetup"), "-d", previous}).exitCode != 0) earlierDevices_.push_back(previous);
    }
    if (why_.empty()) why_ = Mount();
    return why_;
  }

 private:
  // A tool by its name: on PATH, or where Debian puts the system's tools; "" when it is nowhere.
  static std::string Tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
      if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return {};
  }
  std::string Missing() const {
    if (::geteuid() != 0) return "mounting a disk needs root";
    if (::access("/dev/loop-control", F_OK) != 0) return "no /dev/loop-control: this system makes no loop devices";
    std::vector<std::string> tools = {"losetup", "mount"};
    tools.push_back(kind_ == Kind::kExt4 ? "mkfs.ext4" : "mkfs.exfat");
    if (kind_ == Kind::kExfat) tools.push_back("mount.exfat-fuse");
    for (const std::string& tool : tools)
      if (Tool(tool).empty()) return "tool not installed: " + tool;
    if (kind_ == Kind::kExfat && ::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse: FUSE cannot mount here";
    return {};
  }
  static std::string MakeImage(const std::string& image, off_t bytes) {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && ::ftruncate(fd, bytes) == 0;
    const std::string why = made ? "" : "cannot make " + image + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return why;
  }
  std::string Make() const {
    if (std::string why = MakeImage(image_, 32 << 20); !why.empty()) return why;
    if (::mkdir(path_.c_str(), 0755) != 0) return "cannot make the mount point " + path_ + ": " + std::strerror(errno);
    const ToolResult made = kind_ == Kind::kExt4 ? RunTool({Tool("mkfs.ext4"), "-q", image_})
                                                 : RunTool({Tool("mkfs.exfat"), image_});
    return made.exitCode == 0 ? "" : "the disk's file system was not made: " + made.out + made.err;
  }
  static std::string Attach(const std::string& image, std::string& device) {
    const ToolResult attached = RunTool({Tool("losetup"), "-f", "--show", image});
    device = attached.out.substr(0, attached.out.find('\n'));
    if (attached.exitCode == 0 && !device.empty()) return {};
    device.clear();
    return "no loop device for " + image + ": " + attached.err;
  }
  std::string Mount() {
    std::vector<std::string> mount = {Tool("mount")};
    if (kind_ == Kind::kExfat) mount.insert(mount.end(), {"-t", "exfat-fuse"});
    // Read-only once more options, as a disk that comes back read-only keeps its own.
    const std::string options = readOnly_ ? (options_.empty() ? "ro" : options_ + ",ro") : options_;
    if (!options.empty()) mount.insert(mount.end(), {"-o", options});
    mount.insert(mount.end(), {device_, path_});
    const ToolResult mounted = RunTool(mount);
    if (mounted.exitCode != 0) return "mount " + device_ + " refused: " + mounted.err;
    mounted_ = true;
    driver_ = kind_ == Kind::kExfat ? DriverOf(path_) : 0;
    return {};
  }
  // Unmounts the disk; a FUSE driver is waited for until it has ended (it holds the device open until
  // then). "" or why not.
  std::string Unmount() {
    if (!mounted_) return {};
    if (::umount(path_.c_str()) != 0) {
      const std::string why = "umount " + path_ + " refused: " + std::strerror(errno);
      ::umount2(path_.c_str(), MNT_DETACH);  // it goes once it is no longer used
      mounted_ = false;
      return why;
    }
    mounted_ = false;
    if (driver_ > 0) {
      const int ended = int(::syscall(SYS_pidfd_open, driver_, 0));  // readable once the process has ended
      pollfd wait{ended, POLLIN, 0};
      if (ended >= 0) {
        ::poll(&wait, 1, 120000);  // a watchdog: the driver ends as soon as its file system is unmounted
        ::close(ended);
      }
      driver_ = 0;
    }
    return {};
  }
  // The FUSE driver that serves the mount at `folder`: the process "mount.exfat-fuse" with `folder`
  // among its arguments (0 when there is none).
  static pid_t DriverOf(const std::string& folder) {
    DIR* processes = ::opendir("/proc");
    if (!processes) return 0;
    pid_t driver = 0;
    while (const dirent* process = ::readdir(processes)) {
      std::istringstream command(ReadText(std::string("/proc/") + process->d_name + "/cmdline"));
      std::vector<std::string> arguments;
      for (std::string argument; std::getline(command, argument, '\0');) arguments.push_back(argument);
      bool serves = !arguments.empty() && arguments[0].find("mount.exfat-fuse") != std::string::npos;
      serves = serves && std::find(arguments.begin(), arguments.end(), folder) != arguments.end();
      if (serves) driver = pid_t(std::atol(process->d_name));
    }
    ::closedir(processes);
    return driver;
  }

  TempDir dir_;  // the images and the mount point; removed after the destructor's body unmounted the disk
  Kind kind_;
  std::string options_, image_, path_, why_, device_;
  std::vector<std::string> earlierDevices_;
  bool mounted_ = false, readOnly_ = false;
  pid_t driver_ = 0;
};

}  // namespace testing_support
