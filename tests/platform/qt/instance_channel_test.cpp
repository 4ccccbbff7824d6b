/*
 * Tests the channel through which instances exchange copy-data records and broadcasts over
 * SOCK_SEQPACKET sockets in a private folder. Each instance listens on "<pid>.sock" in that folder
 * and sends to the other sockets there. The tests cover delivery and replies between channels in
 * one process, checks on raw packets from another program, forwarding of broadcasts, cleanup of
 * stale sockets, a full queue, folders too deep for a socket address, folders that are refused,
 * and the choice of the default folder.
 */
#include "platform/qt/instance_channel.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/instance_packet.h"
#include "platform/qt/window_messages.h"
#include "qt_wait.h"
#include "test_support.h"

namespace {

using platform::InstanceChannel;
using testing_support::ProcessEventsUntil;

// One copy-data call as a handler saw it: sender pid, tag and bytes.
struct Received {
  int32_t pid = 0;
  uint32_t dwData = 0;
  std::vector<uint8_t> data;
};

class InstanceChannelTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  // The folder does not exist yet; the channel creates it, with mode 0700 as the first test
  // checks.
  std::string folder = dir.File("pallaskop");
};

TEST_F(InstanceChannelTest, CopyDataReachesEveryOtherInstanceButNotItsSender) {
  // The numbers are the pids the channels use as identities; each socket is named "<pid>.sock".
  InstanceChannel a(folder, 1000001), b(folder, 1000002), c(folder, 1000003);
  ASSERT_TRUE(a.IsOpen()) << a.Why();
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<Received> atA, atB, atC;
  a.SetCopyDataHandler([&](int32_t pid, uint32_t tag, std::span<const uint8_t> d) {
    atA.push_back({pid, tag, {d.begin(), d.end()}});
  });
  b.SetCopyDataHandler([&](int32_t pid, uint32_t tag, std::span<const uint8_t> d) {
    atB.push_back({pid, tag, {d.begin(), d.end()}});
  });
  c.SetCopyDataHandler([&](int32_t pid, uint32_t tag, std::span<const uint8_t> d) {
    atC.push_back({pid, tag, {d.begin(), d.end()}});
  });
  const std::vector<uint8_t> record(176, 0x5A);
  // SendCopyData returns how many peers took the record: b and c, never the sender itself.
  EXPECT_EQ(a.SendCopyData(170171, record), 2);
  ASSERT_TRUE(ProcessEventsUntil([&] { return atB.size() == 1 && atC.size() == 1; }));
  EXPECT_EQ(atB[0].pid, 1000001);
  EXPECT_EQ(atB[0].dwData, 170171u);
  EXPECT_EQ(atB[0].data, record);
  EXPECT_TRUE(atA.empty());
  // An answer from inside the handler of the receiver reaches the sender.
  b.SetCopyDataHandler([&](int32_t, uint32_t tag, std::span<const uint8_t> d) { b.SendCopyData(tag + 1, d); });
  a.SendCopyData(5, record);
  ASSERT_TRUE(ProcessEventsUntil([&] { return atA.size() == 1; }));
  EXPECT_EQ(atA[0].dwData, 6u);
  EXPECT_EQ(atA[0].pid, 1000002);
}

// A bare socket of the channel's kind, standing for an instance of another build or another program.
class RawSocket {
 public:
  ~RawSocket() {
    if (fd >= 0) ::close(fd);
  }
  // Binds a listening socket at name inside the folder, going through ShortFolderName so the
  // address fits sun_path; it fails if even that path is too long.
  bool Listen(const std::string& folder, const std::string& name) {
    fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    const testing_support::ShortFolderName shortFolder(folder);
    const std::string path = shortFolder.File(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0;
  }
  // The next datagram of the first connection, or nothing within the limit.
  std::vector<uint8_t> AcceptAndReceive(int limitMs) {
    std::vector<uint8_t> bytes;
    ProcessEventsUntil([&] {
      // The accept is non-blocking and retried on each poll until a connection is there; after
      // that the same peer is kept.
      if (peer < 0) peer = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK);
      if (peer < 0) return false;
      uint8_t buffer[512];
      // recv does not block, and with SOCK_SEQPACKET one call returns one whole packet.
      const ssize_t n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) bytes.assign(buffer, buffer + n);
      return n > 0;
    }, limitMs);
    return bytes;
  }
  int fd = -1;
  int peer = -1;
};

TEST_F(InstanceChannelTest, PacketsFromAnotherProcessAreCheckedBeforeUse) {
  PK_REQUIRE_PYTHON("socket");
  InstanceChannel b(folder, 1000002);
  ASSERT_TRUE(b.IsOpen()) << b.Why();
  std::vector<Received> got;
  b.SetCopyDataHandler([&](int32_t pid, uint32_t tag, std::span<const uint8_t> d) {
    got.push_back({pid, tag, {d.begin(), d.end()}});
  });
  // The window messages are connected to a top-level window, the target of broadcasts posted
  // within the process.
  QWidget window;  // a top-level window of this process
  std::vector<std::pair<uint32_t, platform::WParam>> posted;
  const uint32_t update = platform::RegisterWindowMessage("update_colorscale");
  const uint32_t change = platform::RegisterWindowMessage("change_colorscale");
  for (uint32_t id : {update, change})
    platform::ConnectWindowMessage(&window, id, [&posted, id](platform::WParam w, platform::LParam) {
      posted.push_back({id, w});
      return 0;
    });
  // Another program sends, over one connection: bad magic, version 2, a packet claiming the receiver's
  // own pid, a broadcast of a name that never leaves its process, then one good copy-data packet and one
  // good broadcast (last, so that the test knows when everything has arrived).
  const auto run = testing_support::RunPython(R"(
import socket, struct, sys
def packet(kind, pid, payload, magic=b'PKIC', version=1):
    return magic + struct.pack('<HHII', version, kind, pid, len(payload)) + payload
def copy(pid, data, tag=170171):
    return packet(1, pid, struct.pack('<II', tag, len(data)) + data)
def broadcast(pid, name, w, l):
    n = name.encode()
    return packet(2, pid, struct.pack('<H', len(n)) + n + struct.pack('<qq', w, l))
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.connect(sys.argv[1])
record = bytes(range(176))
for p in [packet(1, 55, struct.pack('<II', 170171, 176) + record, magic=b'PKIX'),
          packet(1, 55, struct.pack('<II', 170171, 176) + record, version=2),
          copy(1000002, record),
          copy(55, record)[:-1],
          broadcast(55, 'change_colorscale', 1, 2),
          copy(55, record),
          broadcast(55, 'update_colorscale', -7, 3)]:
    s.send(p)
s.close()
)",
                                              {testing_support::ShortFolderName(folder).File("1000002.sock")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The update broadcast was sent last on an ordered connection, so once it is posted every packet
  // before it has been dealt with.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !posted.empty(); }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].pid, 55);
  EXPECT_EQ(got[0].data.size(), 176u);
  EXPECT_EQ(got[0].data[175], 175);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, update);
  // The -7 sent as the broadcast's w value is read back through LParam for the comparison.
  EXPECT_EQ(platform::LParam(posted[0].second), -7);
}

TEST_F(InstanceChannelTest, ForwardsOnlyTheNumericBroadcastsToOtherInstances) {
  InstanceChannel a(folder, 1000001);
  ASSERT_TRUE(a.IsOpen()) << a.Why();
  // After this call, broadcasts made in this process are also sent to the other instances'
  // sockets.
  a.ForwardBroadcasts();
  RawSocket peer;
  ASSERT_TRUE(peer.Listen(folder, std::to_string(::getpid()) + "0.sock"));
  platform::BroadcastWindowMessage(platform::RegisterWindowMessage("change_colorscale"), 1, 2);
  platform::BroadcastWindowMessage(platform::RegisterWindowMessage("update_colorscale"), 3, 4);
  // change_colorscale went out first, yet the first packet to arrive is update_colorscale, so the
  // first broadcast was never forwarded.
  const std::vector<uint8_t> bytes = peer.AcceptAndReceive(10000);
  const auto packet = platform::DecodeInstancePacket(bytes);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->name, "update_colorscale");
  EXPECT_EQ(packet->wParam, 3);
  EXPECT_EQ(packet->senderPid, 1000001);
  // Leaves the peer-broadcast hook empty for the tests that follow.
  platform::SetPeerBroadcast({});
}

TEST_F(InstanceChannelTest, StaleSocketsAreRemovedAndSilentPeersSkipped) {
  InstanceChannel a(folder, 1000001);
  ASSERT_TRUE(a.IsOpen()) << a.Why();
  // A process that ended without removing its socket file.
  const pid_t child = ::fork();
  // The child binds a socket and exits without removing the file, which leaves a socket with no
  // listener behind.
  if (child == 0) {
    RawSocket s;
    _exit(s.Listen(folder, std::to_string(::getpid()) + ".sock") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string stale = folder + "/" + std::to_string(child) + ".sock";
  ASSERT_TRUE(std::filesystem::exists(stale));
  // Counting peers removes the stale socket file and does not count it.
  EXPECT_EQ(a.PeerCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(stale));

  // A live peer that never reads: sends fill its queue, then skip it instead of blocking.
  RawSocket silent;
  ASSERT_TRUE(silent.Listen(folder, std::to_string(::getpid()) + "1.sock"));
  const std::vector<uint8_t> record(176, 1);
  int delivered = 0;
  // Each successful send returns 1 until the silent peer's queue is full; the first send that does
  // not return 1 stops the count.
  for (int i = 0; i < 5000 && a.SendCopyData(170171, record) == 1; ++i) ++delivered;
  EXPECT_GT(delivered, 0);
  EXPECT_LT(delivered, 5000) << "a full queue was never reported";
}

// A socket's address holds 107 bytes: a runtime folder deeper than that still carries the channel, with
// the sockets in that very folder.
TEST_F(InstanceChannelTest, AFolderDeeperThanASocketAddressHoldsWorks) {
  std::string deep = dir.Path();
  // Nested folders are added until the path is at least 240 characters, well past what sun_path
  // can hold.
  for (int i = 0; deep.size() < 240; ++i) {
    deep += "/a-folder-deep-below-the-checkout-" + std::to_string(i);
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  deep += "/pallaskop";
  InstanceChannel a(deep, 1000001), b(deep, 1000002);
  ASSERT_TRUE(a.IsOpen()) << a.Why();
  ASSERT_TRUE(b.IsOpen()) << b.Why();
  // The socket sits in the deep folder itself, even though its path is longer than an address
  // holds.
  EXPECT_EQ(b.SocketPath(), deep + "/1000002.sock");
  EXPECT_TRUE(std::filesystem::is_socket(b.SocketPath()));
  std::vector<uint8_t> got;
  b.SetCopyDataHandler([&](int32_t, uint32_t, std::span<const uint8_t> d) { got.assign(d.begin(), d.end()); });
  const std::vector<uint8_t> record(176, 7);
  EXPECT_EQ(a.SendCopyData(170171, record), 1);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got, record);
  {
    // Opening and then destroying a channel has to leave no socket file behind.
    InstanceChannel gone(deep, 1000003);
    ASSERT_TRUE(gone.IsOpen()) << gone.Why();
  }
  EXPECT_FALSE(std::filesystem::exists(deep + "/1000003.sock")) << "a channel removes its socket as it goes";
}

TEST_F(InstanceChannelTest, UnsafeFoldersKeepTheChannelOff) {
  // The folder already exists with mode 0755, so it is readable by other users and the channel
  // refuses it.
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  InstanceChannel open(folder, 1000001);
  EXPECT_FALSE(open.IsOpen());
  EXPECT_NE(open.Why().find("open to other users"), std::string::npos) << open.Why();
  const std::string real = dir.File("real"), link = dir.File("link");
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // A folder reached through a symbolic link is also refused, and no socket is made in the link's
  // target.
  InstanceChannel linked(link, 1000001);
  EXPECT_FALSE(linked.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(real + "/1000001.sock"));
}

TEST(InstanceChannelFolder, RuntimeFolderOrPrivateTmp) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(platform::InstanceChannelFolder(), "/run/user/1234/pallaskop");
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_EQ(platform::InstanceChannelFolder(), "/tmp/pallaskop-" + std::to_string(::getuid()));
  // The environment is restored exactly, including removing the variable if it was unset before.
  if (old) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
