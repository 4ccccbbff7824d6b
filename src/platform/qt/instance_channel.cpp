/*
 * Links running instances through Unix-domain SOCK_SEQPACKET sockets, one per process, named
 * "<pid>.sock" in a private folder. The constructor checks and opens the folder, binds and
 * listens, then watches the folder so Rescan keeps peers_ in step with the socket files there.
 * Sending rescans, connects to each new peer, drops peers whose process is gone, and writes one
 * packet per peer. Receiving accepts only same-user connections and hands each whole packet to
 * Deliver, which calls the copy-data handler or reposts an allowed broadcast to local top-level
 * windows. Every socket name is resolved against the folder's descriptor through reachedAs_.
 */
#include "platform/qt/instance_channel.h"

#include <QApplication>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/instance_packet.h"
#include "platform/qt/window_messages.h"

namespace platform {

// Owns an outgoing connection to one other instance and closes it on destruction; copies are
// deleted so no two Peers own one descriptor.
struct InstanceChannel::Peer {
  std::string name;  // "<pid>.sock" in the folder
  // SendToPeer sets it back to -1 after a hard send error, so the next PeerCount connects again.
  int fd = -1;       // connected on first use
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  Peer() = default;
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
};

namespace {

// Longest wait in SendToPeer for room in a full peer queue, once per packet and peer.
constexpr int kPeerWaitMs = 10;

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, which the memcpy below copies, so a path of
  // exactly sizeof sun_path bytes is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The pid of a socket file name "<pid>.sock"; 0 for any other name.
int32_t PidOfSocketName(const char* name) {
  int64_t pid = 0;
  const char* p = name;
  // Digits only: "123.sock" gives 123, while "12a.sock" and ".sock" give 0; "0.sock" also gives 0
  // and is ignored by callers.
  for (; *p >= '0' && *p <= '9'; ++p) {
    pid = pid * 10 + (*p - '0');
    // Checked after each digit, so a long run of digits returns 0 before the int64 can overflow.
    if (pid > INT32_MAX) return 0;
  }
  return p != name && std::strcmp(p, ".sock") == 0 ? int32_t(pid) : 0;
}

// Signal 0 only probes; ESRCH means no such process, while EPERM from another user's process
// counts as still alive.
bool ProcessIsGone(int32_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// How socket addresses name the folder open as `fd`: the short /proc name of the descriptor where the
// system has it (it resolves to that very folder), else the folder's own path.
std::string FolderInAddresses(int fd, const std::string& folder) {
  const std::string viaDescriptor = "/proc/self/fd/" + std::to_string(fd);
  // The /proc name is used only when it reaches the same inode as the descriptor; where /proc is
  // missing, stat fails and the real path is used.
  struct stat opened {}, reached {};
  if (::fstat(fd, &opened) == 0 && ::stat(viaDescriptor.c_str(), &reached) == 0 && SameFile(opened, reached))
    return viaDescriptor;
  return folder;
}

}  // namespace

std::string InstanceChannelFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative or empty value is ignored; the /tmp fallback puts the uid in the name so each user
  // gets a folder of their own.
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/pallaskop";
  return "/tmp/pallaskop-" + std::to_string(::getuid());
}

int OpenInstanceFolder(const std::string& folder, std::string* why) {
  // EEXIST is accepted because the checks below decide whether an existing entry can be used.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "cannot create " + folder + ": " + std::strerror(errno);
    return -1;
  }
  // O_NOFOLLOW: a symbolic link in the folder's place is refused, not followed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP || errno == ENOTDIR ? folder + " is not a folder"
                                              : "cannot open " + folder + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // The checks run on the opened descriptor, not the path, so they describe the very folder used
  // later; the mode must be exactly 0700, so 0750 or 0500 are refused too.
  if (::fstat(fd, &st) != 0) *why = "cannot inspect " + folder + ": " + std::strerror(errno);
  else if (!S_ISDIR(st.st_mode)) *why = folder + " is not a folder";
  else if (st.st_uid != ::getuid()) *why = folder + " belongs to another user";
  else if ((st.st_mode & 0777) != 0700) *why = folder + " is open to other users";
  else return fd;
  ::close(fd);
  return -1;
}

bool IsPeerBroadcastName(std::string_view name) {
  // Exact, case-sensitive matches; ForwardBroadcasts filters outgoing names and Deliver filters
  // incoming ones with this list.
  return name == "update_colorscale" || name == "cw_update_minmax" || name == "cw_update_horzrule";
}

InstanceChannel::InstanceChannel(std::string folder, int32_t pid, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), pid_(pid > 0 ? pid : int32_t(::getpid())) {
  folderFd_ = OpenInstanceFolder(folder_, &why_);
  // On any failure why_ is set and listenFd_ stays -1, so IsOpen is false and every send returns
  // 0.
  if (folderFd_ < 0) return;
  reachedAs_ = FolderInAddresses(folderFd_, folder_);
  const std::string name = std::to_string(pid_) + ".sock";
  socketPath_ = folder_ + "/" + name;
  sockaddr_un address{};
  // The address uses reachedAs_, normally /proc/self/fd/<n>/<pid>.sock, while socketPath_ keeps
  // the real path for display.
  if (!AddressOf(name, address)) {
    why_ = "socket path too long: " + socketPath_;
    return;
  }
  Remove(name);  // left by an earlier process of the same number
  // Non-blocking, so Accept's loop ends when accept4 reports no pending connection instead of
  // blocking the user-interface thread.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    // errno is read before the close below, so the reason is that of the failing socket, bind or
    // listen call.
    why_ = std::string("cannot listen: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  listenFd_ = fd;
  listenNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(listenNotifier_.get(), &QSocketNotifier::activated, this, [this] { Accept(); });
  // A Qt child of the channel; any change in the folder, such as a peer creating or removing its
  // socket, triggers Rescan.
  watcher_ = new QFileSystemWatcher(this);
  watcher_->addPath(QString::fromStdString(folder_));
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Rescan(); });
  // The first scan finds instances that were already running.
  Rescan();
}

InstanceChannel::~InstanceChannel() {
  // Only a channel that called ForwardBroadcasts clears the process's peer-broadcast hook.
  if (forwarding_) SetPeerBroadcast({});
  peers_.clear();
  for (auto& [fd, notifier] : incoming_) {
    // Each notifier is destroyed before its descriptor is closed, so no notifier is left watching
    // a closed descriptor.
    notifier.reset();
    ::close(fd);
  }
  if (listenFd_ >= 0) {
    listenNotifier_.reset();
    ::close(listenFd_);
    // Only this instance's own socket file is removed, relative to the folder descriptor.
    Remove(std::to_string(pid_) + ".sock");
  }
  if (folderFd_ >= 0) ::close(folderFd_);
}

bool InstanceChannel::AddressOf(const std::string& name, sockaddr_un& address) const {
  return MakeAddress(reachedAs_ + "/" + name, address);
}

// Relative to folderFd_, so the folder opened and checked is the one touched; the result is
// ignored, so a file already gone is no error.
void InstanceChannel::Remove(const std::string& name) const { ::unlinkat(folderFd_, name.c_str(), 0); }

void InstanceChannel::Rescan() {
  if (!IsOpen()) return;
  std::map<int32_t, std::string> found;
  // A descriptor of its own for the listing: the folder's descriptor keeps no reading position.
  const int listing = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // fdopendir takes over the listing descriptor and closedir closes it; only when fdopendir fails
  // is it closed by hand.
  if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
    while (const dirent* entry = ::readdir(dir)) {
      const int32_t pid = PidOfSocketName(entry->d_name);
      // This channel's own socket and names that are not sockets are skipped; if two names give
      // one pid, the last one read wins.
      if (pid > 0 && pid != pid_) found[pid] = entry->d_name;
    }
    ::closedir(dir);
  } else if (listing >= 0) {
    ::close(listing);
  }
  // Peers whose file vanished are dropped, which closes their connection; existing entries keep
  // their fd and new ones start unconnected.
  std::erase_if(peers_, [&](const auto& item) { return !found.contains(item.first); });
  for (auto& [pid, name] : found)
    if (!peers_.contains(pid)) peers_[pid].name = name;
}

int InstanceChannel::PeerCount() {
  Rescan();
  // Stale files are found by trying to connect.
  std::vector<int32_t> gone;
  for (auto& [pid, peer] : peers_) {
    // Only unconnected peers are tried; one already connected stays in the count even if its
    // process has exited since.
    if (peer.fd >= 0) continue;
    sockaddr_un address{};
    if (!AddressOf(peer.name, address)) continue;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      peer.fd = fd;
      continue;
    }
    const int error = errno;
    ::close(fd);
    // The file is deleted only when the connect is refused or finds no file and the pid is free,
    // so other failures keep the peer for a later try.
    if ((error == ECONNREFUSED || error == ENOENT) && ProcessIsGone(pid)) gone.push_back(pid);
  }
  // Peers are erased after the loop so peers_ is not changed while it is being iterated.
  for (int32_t pid : gone) {
    Remove(peers_[pid].name);
    peers_.erase(pid);
  }
  // Connected and unconnected peers are counted alike.
  return int(peers_.size());
}

int InstanceChannel::SendCopyData(uint32_t dwData, std::span<const uint8_t> data) {
  // The packet carries pid_, which lets a receiver drop packets bearing its own number.
  return SendToPeers(EncodeCopyData(pid_, dwData, data));
}

int InstanceChannel::SendBroadcast(std::string_view name, int64_t wParam, int64_t lParam) {
  return SendToPeers(EncodeBroadcast(pid_, name, wParam, lParam));
}

int InstanceChannel::SendToPeers(const std::vector<uint8_t>& packet) {
  if (!IsOpen()) return 0;
  PeerCount();  // connects new peers and drops stale ones
  int sent = 0;
  // A peer that could not be connected gets nothing and is not counted.
  for (auto& [pid, peer] : peers_)
    if (peer.fd >= 0 && SendToPeer(peer, packet)) ++sent;
  return sent;
}

bool InstanceChannel::SendToPeer(Peer& peer, const std::vector<uint8_t>& packet) {
  // First try, then on a full queue a poll of up to kPeerWaitMs, then one more send; a second
  // EAGAIN gives up on this packet but keeps the connection.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::send(peer.fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(packet.size()))
      return true;
    // Other errors, such as EPIPE after the peer closed (MSG_NOSIGNAL keeps SIGPIPE away), end in
    // closing the connection below.
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    if (attempt == 0) {
      pollfd p{peer.fd, POLLOUT, 0};
      if (::poll(&p, 1, kPeerWaitMs) <= 0) return false;  // a peer that does not read is skipped
      continue;
    }
    return false;
  }
  // The peer went away: connect again on the next send.
  ::close(peer.fd);
  peer.fd = -1;
  return false;
}

void InstanceChannel::Accept() {
  for (;;) {
    // Takes every pending connection; the loop ends when accept4 fails, including the non-blocking
    // EAGAIN.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED gives the connecting process's credentials; a connection from any other uid is
    // closed at once.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // fd is captured by value; Receive checks incoming_ again after each delivery, because a
    // handler may have dropped the connection.
    connect(notifier.get(), &QSocketNotifier::activated, this, [this, fd] { Receive(fd); });
    incoming_[fd] = std::move(notifier);
  }
}

void InstanceChannel::Receive(int fd) {
  // One byte more than the largest packet, and MSG_TRUNC makes recv report the real length, so an
  // oversized packet shows n above kInstancePacketMaxBytes and is dropped undecoded.
  std::vector<uint8_t> buffer(kInstancePacketMaxBytes + 1);
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    // Nothing more to read for now: the connection stays.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // Zero means the peer closed; other errors also end the connection.
    if (n <= 0) {
      Forget(fd);
      return;
    }
    if (size_t(n) <= kInstancePacketMaxBytes) Deliver(std::span<const uint8_t>(buffer.data(), size_t(n)));
    if (!incoming_.contains(fd)) return;  // a handler closed the channel's connection
  }
}

void InstanceChannel::Deliver(std::span<const uint8_t> bytes) {
  const std::optional<InstancePacket> packet = DecodeInstancePacket(bytes);
  // Packets that do not decode and packets bearing this channel's own pid are dropped.
  if (!packet || packet->senderPid == pid_) return;
  if (packet->kind == InstancePacketKind::kCopyData) {
    // Without a handler the copy data is discarded.
    if (copyData_) copyData_(packet->senderPid, packet->dwData, packet->data);
    return;
  }
  if (!IsPeerBroadcastName(packet->name)) return;
  // To this process's top-level windows only: a broadcast from a peer is never sent on again.
  const uint32_t id = RegisterWindowMessage(packet->name);
  for (QWidget* window : QApplication::topLevelWidgets())
    PostWindowMessage(window, id, WParam(packet->wParam), LParam(packet->lParam));
}

void InstanceChannel::Forget(int fd) {
  auto it = incoming_.find(fd);
  // Unknown descriptors are ignored, so a second Forget for one fd does nothing.
  if (it == incoming_.end()) return;
  it->second.reset();
  incoming_.erase(it);
  ::close(fd);
}

void InstanceChannel::ForwardBroadcasts() {
  // Tells the destructor to remove the hook again.
  forwarding_ = true;
  SetPeerBroadcast([this](std::string_view name, WParam wParam, LParam lParam) {
    // The hook sees every broadcast of the process; only peer-broadcast names go out, with their
    // parameters widened to 64 bits.
    if (IsPeerBroadcastName(name)) SendBroadcast(name, int64_t(wParam), int64_t(lParam));
  });
}

}  // namespace platform
