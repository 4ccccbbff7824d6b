// Running instances linked over the real channel: each one is a process of tools/link_peer.cpp (the
// frame's link code over a stand-in document) on a runtime folder of the test's own.
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link_peer_process.h"
#include "qt_wait.h"
#include "test_support.h"

namespace {

class InstanceLinkInstances : public ::testing::Test {
 protected:
  std::unique_ptr<Peer> Start(QStringList args) {
    auto peer = std::make_unique<Peer>(dir.Path(), args);
    EXPECT_TRUE(peer->Open());
    return peer;
  }
  std::string Folder() const { return dir.Path() + "/pallaskop"; }
  testing_support::TempDir dir;
};

TEST_F(InstanceLinkInstances, WaitingAndJoiningInstancesFollowTheInitialisingOne) {
  auto a = Start({"--code", "123456"});
  auto b = Start({"--code", "0"});
  auto voi = Start({"--code", "0", "--mode", "3"});  // "3D VOI": adopts the session, never moves
  EXPECT_EQ(b->State(), "state code=0 moves=0 point=0,0,0,0 title=       Link enabled: wait for 0   ");
  a->Send("move 11 12 13");
  EXPECT_EQ(b->Next("applied "), "applied 11 12 13 0");
  EXPECT_EQ(b->State(), "state code=123456 moves=1 point=11,12,13,0 title=       Linked:  123456   ");
  const std::string voiLinked = "state code=123456 moves=0 point=0,0,0,0 title=       Linked:  123456   ";
  EXPECT_EQ(voi->StateBecoming(voiLinked), voiLinked);

  // C joins with the code: A, B and the "3D VOI" instance answer its negative code with their records,
  // and C applies A's point whatever order they arrive in.
  auto c = Start({"--code", "-123456"});
  EXPECT_EQ(c->Next("applied "), "applied 11 12 13 0");
  EXPECT_EQ(c->State().substr(0, 17), "state code=123456");
  // The three answers are all in before A moves on: one that came later would bring A's old point back.
  EXPECT_EQ(c->RecordsReaching(3), 3);
  // A's next move reaches both followers; a session of another code is ignored by everyone.
  a->Send("move 1 2 3");
  EXPECT_EQ(b->Next("applied "), "applied 1 2 3 0");
  EXPECT_EQ(c->Next("applied "), "applied 1 2 3 0");
  auto other = Start({"--code", "99999"});
  other->Send("move 30 31 32");
  a->Send("move 4 5 6");
  EXPECT_EQ(b->Next("applied "), "applied 4 5 6 0");
  EXPECT_EQ(c->Next("applied "), "applied 4 5 6 0");
  EXPECT_TRUE(other->Seen("applied ").empty());
  EXPECT_EQ(voi->State(), "state code=123456 moves=0 point=0,0,0,0 title=       Linked:  123456   ");
}

TEST_F(InstanceLinkInstances, PeersLoadedAtOtherFactorsLandOnTheSameVoxel) {
  auto full = Start({"--code", "123456", "--loaded", "64,48,40", "--factors", "1,1,1"});
  auto half = Start({"--code", "0", "--loaded", "32,24,20", "--factors", "2,2,2"});
  full->Send("move 40 30 20");
  EXPECT_EQ(half->Next("applied "), "applied 20 15 10 0");
  half->Send("move 31 23 19");
  EXPECT_EQ(full->Next("applied "), "applied 62 46 38 0");
}

TEST_F(InstanceLinkInstances, ForeignAndDamagedPacketsChangeNothing) {
  PK_REQUIRE_PYTHON("socket");
  auto b = Start({"--code", "0"});
  const testing_support::ShortFolderName folder(Folder());
  const std::string target = folder.File(std::to_string(b->Pid()) + ".sock");
  // Damaged records carry session 7777 at point 1,1,1: had one been taken, B would belong to session
  // 7777 and ignore the good record of session 5000 that comes last.
  const auto run = testing_support::RunPython(R"(
import socket, struct, sys
TOKEN = b'PKLinkMsg-{C4A7E2B9-3D5F-4e81-9B06-7F2D8A1C5E63}'
def record(code, x, y, z, token=TOKEN, axis=0.0):
    r = bytearray(176)
    r[1:1 + len(token)] = token
    r[65] = 2
    struct.pack_into('<8H3HH4H', r, 96, 64, 48, 40, 1, 64, 48, 40, 1, 1, 1, 1, 1, x, y, z, 0)
    struct.pack_into('<3f', r, 136, axis, 0.0, 0.0)
    struct.pack_into('<i', r, 172, code)
    return bytes(r)
def packet(payload, magic=b'PKIC'):
    return magic + struct.pack('<HHII', 1, 1, 4242, len(payload)) + payload
def copy(data, tag=170171, size=None):
    return packet(struct.pack('<II', tag, len(data) if size is None else size) + data)
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.connect(sys.argv[1])
bad = record(7777, 1, 1, 1)
for p in [copy(record(7777, 1, 1, 1, token=b'PKLinkMsg-{00000000-3D5F-4e81-9B06-7F2D8A1C5E63}')),
          copy(bad[:175]),
          copy(bad, tag=170172),
          packet(struct.pack('<II', 170171, 176) + bad, magic=b'PKIX'),
          copy(record(7777, 1, 1, 1, axis=float('nan'))),
          copy(record(5000, 9, 8, 7))]:
    s.send(p)
s.close()
)",
                                              {target});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(b->Next("applied "), "applied 9 8 7 0");
  EXPECT_EQ(b->State(), "state code=5000 moves=1 point=9,8,7,0 title=       Linked:  5000   ");
}

TEST_F(InstanceLinkInstances, AKilledPeersSocketIsRemovedAndAnOpenFolderGivesNoLink) {
  auto a = Start({"--code", "123456"});
  auto gone = Start({"--code", "0"});
  const std::string stale = Folder() + "/" + std::to_string(gone->Pid()) + ".sock";
  ASSERT_TRUE(std::filesystem::exists(stale));
  gone->Kill();
  ASSERT_TRUE(std::filesystem::exists(stale));
  a->Send("move 1 2 3");
  a->State();  // the move has been sent once A answers
  EXPECT_FALSE(std::filesystem::exists(stale));

  // A runtime folder open to other users: the instances start but stay apart.
  testing_support::TempDir open;
  ASSERT_EQ(::mkdir((open.Path() + "/pallaskop").c_str(), 0755), 0);
  Peer x(open.Path(), {"--code", "123456"}), y(open.Path(), {"--code", "0"});
  EXPECT_FALSE(x.Open());
  EXPECT_FALSE(y.Open());
  x.Send("move 5 5 5");
  EXPECT_EQ(y.Next("applied ", 500), "");
  EXPECT_EQ(y.State().substr(0, 12), "state code=0");
}

TEST_F(InstanceLinkInstances, ColourScaleBroadcastsReachTheOtherInstancesWindows) {
  auto a = Start({});
  auto b = Start({});
  a->Send("changescale 1 0");    // never leaves its process
  a->Send("colorscale 4100 255");
  EXPECT_EQ(b->Next("message "), "message update_colorscale 4100 255");
  EXPECT_EQ(a->Next("message change_colorscale"), "message change_colorscale 1 0");
  b->State();
  EXPECT_TRUE(b->Seen("message change_colorscale").empty());
}

}  // namespace
