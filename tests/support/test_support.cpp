/*
 * Implements the shared test helpers: scoped folders, environment variables and tmpfs mounts that
 * undo themselves in their destructors; whole-file reads and writes; running outside tools with
 * piped standard streams; and reading this process's state from /proc. RunTool is the base that
 * PythonHasModules and RunPython build on, and ToolAvailable decides beforehand whether a tool can
 * be found. PrivateTempFolder ties TempDir and ScopedEnv together so that TMPDIR names the new
 * folder while it lives. The fork-based and rlimit helpers act on the calling process, so the
 * limits are meant for children.
 */
#include "test_support.h"

#include "held_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // With TMPDIR unset or empty this gives "/tmp/pk_test_XXXXXX"; mkdtemp replaces the six X's in
  // place, which is why it gets a writable, NUL-terminated copy.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/pk_test_XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
  // left as it is.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  // The old value is copied into a string, because the pointer getenv returns need not stay valid
  // after setenv.
  if (const char* old = std::getenv(name)) {
    previous_ = old;
    hadPrevious_ = true;
  }
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (hadPrevious_) ::setenv(name_.c_str(), previous_.c_str(), 1);
  else ::unsetenv(name_.c_str());
}

// dir_ is declared before env_, so it exists when env_ takes its path, and TMPDIR is restored
// before the folder is removed.
PrivateTempFolder::PrivateTempFolder() : env_("TMPDIR", dir_.Path()) { ::chmod(dir_.Path().c_str(), 01777); }

ShortFolderName::ShortFolderName(const std::string& folder)
    : fd_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("cannot open " + folder + ": " + std::strerror(errno));
  // The name resolves only while fd_ stays open; O_PATH is enough, because the descriptor only
  // anchors the folder.
  path_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
}

ShortFolderName::~ShortFolderName() { ::close(fd_); }

std::string ShortFolderName::File(std::string_view name) const { return path_ + "/" + std::string(name); }

SmallDisk::SmallDisk(const char* size) : path_(dir_.File("tmpfs")) {
  // On any failure mounted_ stays false and why_ holds the system's reason; nothing throws.
  if (::mkdir(path_.c_str(), 0700) != 0) {
    why_ = std::string("cannot make the mount point: ") + std::strerror(errno);
    return;
  }
  const std::string options = std::string("size=") + size;
  mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) why_ = std::string("cannot mount a small tmpfs here (needs root): ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH unmounts even while files on it are still open; dir_ is removed afterwards, once
  // the members are destroyed.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector, with no error.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void WriteText(const std::string& path, std::string_view text) { WriteBytes(path, text.data(), text.size()); }

ToolResult RunTool(const std::vector<std::string>& argv, std::string_view input) {
  ToolResult result;
  // An empty argv or a failed pipe or spawn leaves exitCode at -1.
  if (argv.empty()) return result;
  int inPipe[2], outPipe[2], errPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC)) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto 0, 1 and 2 gives the child copies without close-on-exec, while every original pipe
  // end closes at exec.
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The parent then closes its copies of the child's ends, so reads see end of file once the tool
  // exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(inPipe[1]);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }
  // Feed stdin and drain both outputs together, so that no pipe fills up and blocks the tool.
  size_t written = 0;
  // Empty input closes stdin at once, so a tool reading it sees end of file immediately.
  if (input.empty()) {
    ::close(inPipe[1]);
    inPipe[1] = -1;
  } else {
    ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  char buf[65536];
  // The loop runs until both outputs have reached end of file and stdin has been fully written or
  // given up.
  while (outOpen || errOpen || inPipe[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inPipe[1] >= 0) fds[n++] = {inPipe[1], POLLOUT, 0};
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inPipe[1]) {
        // The non-blocking write may be partial: with 100000 bytes of input and room for 65536,
        // written becomes 65536 and the rest goes on a later POLLOUT.
        const ssize_t w = ::write(inPipe[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // An error other than EAGAIN, such as the tool closing its stdin, drops the remaining
        // input.
        if (w < 0 && errno != EAGAIN) written = input.size();
        if (written >= input.size()) {
          ::close(inPipe[1]);
          inPipe[1] = -1;
        }
        continue;
      }
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      // A hang-up also sets revents; the read then returns 0 and that stream counts as closed.
      if (r <= 0) {
        if (fds[i].fd == outPipe[0]) outOpen = false;
        else errOpen = false;
      } else if (fds[i].fd == outPipe[0]) {
        result.out.append(buf, static_cast<size_t>(r));
      } else {
        result.err.append(buf, static_cast<size_t>(r));
      }
    }
  }
  if (inPipe[1] >= 0) ::close(inPipe[1]);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool killed by a signal reports 128 plus its number; SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool ToolAvailable(const std::string& name) {
  // A name containing a slash is checked as a path, without searching PATH.
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  // Empty PATH entries are skipped.
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

bool PythonHasModules(const std::vector<std::string>& modules) {
  if (::access(kPython, X_OK) != 0) return false;
  std::string script = "import sys\n";
  // Any missing module makes the import fail, so Python exits with a nonzero status.
  for (const std::string& m : modules) script += "import " + m + "\n";
  return RunTool({kPython, "-c", script}).exitCode == 0;
}

ToolResult RunPython(std::string_view script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kPython, "-c", std::string(script)};
  // The extra arguments follow "-c script", so the script sees the first of them as sys.argv[1].
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv);
}

// Returns the name only; whether the machine has this locale is not checked here.
const char* CommaDecimalLocale() { return "de_DE.UTF-8"; }

bool HoldsFile(const std::string& path) {
  // The system names a file by its resolved path, and a removed one "<path> (deleted)", in both places.
  std::error_code ec;
  // weakly_canonical resolves symlinks in the part of the path that exists, matching how /proc
  // shows link targets.
  const std::string resolved = std::filesystem::weakly_canonical(path, ec).string();
  const auto same = [&](const std::string& name) { return name == resolved || name == resolved + " (deleted)"; };
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (same(std::filesystem::read_symlink(entry.path(), linkError).string())) return true;
  }
  // Mappings: "address perms offset device inode path"; the path begins after the inode's spaces.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // The path begins at the line's first '/'; anonymous mappings have none and are skipped.
    const size_t at = line.find('/');
    if (at != std::string::npos && same(line.substr(at))) return true;
  }
  return false;
}

size_t HeldFilesNamed(const std::string& folder, const std::string& prefix) {
  std::error_code ec;
  const std::string start = (std::filesystem::weakly_canonical(folder, ec) / prefix).string();
  // A set counts each file once, even when several descriptors hold it.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    const std::string name = std::filesystem::read_symlink(entry.path(), linkError).string();
    if (name.rfind(start, 0) == 0) names.insert(name);
  }
  return names.size();
}

bool RunInChildProcesses(int count, const std::function<bool(int index)>& body) {
  std::vector<pid_t> children;
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    // Each child leaves with body's verdict as its exit status.
    if (pid == 0) ::_exit(body(i) ? 0 : 1);
    // A failed fork marks the run as failed, but later children are still started.
    if (pid < 0) ok = false;
    else children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Every started child is reaped, even after one has already failed.
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

int64_t PeakAddressSpaceKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmPeak:", 0) == 0) return std::stoll(line.substr(7));
  return -1;
}

bool LimitAddressSpaceGrowth(size_t moreBytes) {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  // The first field of statm is the total program size in pages.
  if (!(statm >> pages)) return false;
  // With 25000 pages of 4096 bytes the limit is 102400000 bytes plus moreBytes.
  const rlim_t bytes = pages * size_t(::sysconf(_SC_PAGESIZE)) + moreBytes;
  const rlimit limit{bytes, bytes};
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

std::string ScreenshotPath(std::string_view name) {
  const char* binary = std::getenv("PALLASKOP_BINARY_DIR");
  // With PALLASKOP_BINARY_DIR unset or empty, pictures go to ./screenshots.
  const std::string folder = std::string(binary && *binary ? binary : ".") + "/screenshots";
  std::error_code ec;
  // Errors are ignored; a folder that cannot be made shows up when the picture is saved.
  std::filesystem::create_directories(folder, ec);
  return folder + "/" + std::string(name);
}

// An overwrite flag of 0 keeps any value the environment already has; the paths come from the
// build.
void ExportBuildFolders() {
  ::setenv("PALLASKOP_SOURCE_DIR", PALLASKOP_SOURCE_DIR_PATH, 0);
  ::setenv("PALLASKOP_BINARY_DIR", PALLASKOP_BINARY_DIR_PATH, 0);
}

}  // namespace testing_support
