// The channel between running instances of the program (of the same user): every instance listens on
// a Unix-domain socket "<pid>.sock" in a private runtime folder, and a broadcast is one datagram to each
// other socket found there. Packets (platform/instance_packet.h) are checked before use: the sender must
// run as the same user and must not be this instance. Everything runs on the user-interface thread.
//
// The folder is opened once and checked through its descriptor; every socket is then bound, reached and
// removed by a name relative to that descriptor ("/proc/self/fd/<n>/<pid>.sock"). So the channel works
// whatever the length of the folder's path (a socket's address holds at most 107 bytes), and a folder
// swapped for another after the check is never used.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class QSocketNotifier;
class QFileSystemWatcher;
struct sockaddr_un;

namespace platform {

// $XDG_RUNTIME_DIR/pallaskop when the variable names an absolute folder, else /tmp/pallaskop-<uid>.
std::string InstanceChannelFolder();

// Creates the folder (mode 0700) when missing and opens it. The descriptor (close-on-exec) when it is a
// real folder (not a symbolic link) owned by this user with no access for anyone else; otherwise -1 with
// the reason.
int OpenInstanceFolder(const std::string& folder, std::string* why);

// The registered messages that a broadcast carries to other instances: those whose parameters are plain
// numbers.
bool IsPeerBroadcastName(std::string_view name);

class InstanceChannel : public QObject {
 public:
  using CopyDataHandler = std::function<void(int32_t senderPid, uint32_t dwData, std::span<const uint8_t> data)>;

  // Opens the listening socket in `folder`. `pid` names this instance (its socket file, its packets);
  // tests give several channels of one process their own numbers.
  explicit InstanceChannel(std::string folder = InstanceChannelFolder(), int32_t pid = 0,
                           QObject* parent = nullptr);
  ~InstanceChannel() override;
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  // False when the folder is unsafe or the socket could not be made: the instance then works alone.
  bool IsOpen() const { return listenFd_ >= 0; }
  const std::string& Why() const { return why_; }
  int32_t Pid() const { return pid_; }
  // The socket's path in the folder (may be longer than a socket address holds).
  const std::string& SocketPath() const { return socketPath_; }

  void SetCopyDataHandler(CopyDataHandler handler) { copyData_ = std::move(handler); }

  // Sends the packet to every other instance; returns how many have it queued. A peer whose queue is
  // full is waited for at most 10 ms and then skipped for this packet.
  int SendCopyData(uint32_t dwData, std::span<const uint8_t> data);
  int SendBroadcast(std::string_view name, int64_t wParam, int64_t lParam);

  // Makes this channel the process's peer forwarder, so that broadcasts of the peer-broadcast names
  // reach the other instances.
  void ForwardBroadcasts();

  // The other instances' sockets found in the folder now (stale ones are removed on the way).
  int PeerCount();

 private:
  struct Peer;  // by socket file name
  void Rescan();
  int SendToPeers(const std::vector<uint8_t>& packet);
  bool SendToPeer(Peer& peer, const std::vector<uint8_t>& packet);
  void Accept();
  void Receive(int fd);
  void Deliver(std::span<const uint8_t> bytes);
  void Forget(int fd);
  // The address of the socket file `name` in the folder; false when it does not fit.
  bool AddressOf(const std::string& name, sockaddr_un& address) const;
  void Remove(const std::string& name) const;

  std::string folder_;
  int folderFd_ = -1;
  std::string reachedAs_;  // how the folder is named in socket addresses: /proc/self/fd/<n>, or its path
  int32_t pid_ = 0;
  std::string socketPath_;
  std::string why_;
  int listenFd_ = -1;
  std::unique_ptr<QSocketNotifier> listenNotifier_;
  std::map<int, std::unique_ptr<QSocketNotifier>> incoming_;  // accepted connections by descriptor
  std::map<int32_t, Peer> peers_;                              // other instances by pid
  QFileSystemWatcher* watcher_ = nullptr;
  CopyDataHandler copyData_;
  bool forwarding_ = false;
};

}  // namespace platform
