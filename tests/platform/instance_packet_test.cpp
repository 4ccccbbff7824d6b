/*
 * Tests the instance packet encoder and decoder: EncodeCopyData and EncodeBroadcast build byte
 * vectors, and DecodeInstancePacket turns them back into a record of kind, sender pid and payload
 * fields, or refuses them. One test pins the exact bytes of a copy-data packet. Another expects
 * refusal for single-byte corruptions, a trailing byte and every truncation. A third feeds random
 * and mutated buffers and checks that a decoded broadcast accounts for every byte.
 */
#include "platform/instance_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using platform::DecodeInstancePacket;
using platform::InstancePacketKind;

TEST(InstancePacket, RoundTripsBothKindsInTheDocumentedLayout) {
  const std::vector<uint8_t> record = {1, 2, 3, 0, 255};
  const std::vector<uint8_t> copy = platform::EncodeCopyData(4242, 170171, record);
  // Header: magic, version 1, kind 1, pid, payload length (8 + 5), then dwData, cbData, bytes.
  const std::vector<uint8_t> expected = {'P', 'K', 'I', 'C', 1, 0, 1, 0, 0x92, 0x10, 0, 0, 13, 0, 0, 0,
                                         0xBB, 0x98, 0x02, 0, 5, 0, 0, 0, 1, 2, 3, 0, 255};
  // Numbers are little-endian: 4242 is 0x1092, giving 0x92, 0x10, and 170171 is 0x0298BB, giving
  // 0xBB, 0x98, 0x02.
  EXPECT_EQ(copy, expected);
  auto p = DecodeInstancePacket(copy);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, InstancePacketKind::kCopyData);
  EXPECT_EQ(p->senderPid, 4242);
  EXPECT_EQ(p->dwData, 170171u);
  EXPECT_EQ(p->data, record);

  const std::vector<uint8_t> broadcast = platform::EncodeBroadcast(7, "update_colorscale", -5, int64_t{1} << 40);
  // The 16-byte header, a 2-byte name length, the 17 name bytes with no terminator, then 8 bytes
  // each for wParam and lParam.
  EXPECT_EQ(broadcast.size(), 16u + 2 + 17 + 16);
  p = DecodeInstancePacket(broadcast);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, InstancePacketKind::kBroadcast);
  EXPECT_EQ(p->name, "update_colorscale");
  EXPECT_EQ(p->wParam, -5);
  EXPECT_EQ(p->lParam, int64_t{1} << 40);
}

TEST(InstancePacket, RefusesEveryMalformedForm) {
  const std::vector<uint8_t> good = platform::EncodeCopyData(1, 170171, std::vector<uint8_t>(176, 7));
  const std::vector<uint8_t> named = platform::EncodeBroadcast(1, "cw_update_minmax", 1, 2);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Takes the packet by value, so each case corrupts its own copy and good stays intact.
  auto changed = [](std::vector<uint8_t> b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
  };
  // Offsets used: 0 magic, 4 version, 6 kind, 12 payload length, 16 name length, 18 first name
  // byte, and 20 cbData. With 176 data bytes, the payload length is 184.
  std::vector<Case> cases = {
      {"bad magic", changed(good, 0, 'X')},
      {"version 2", changed(good, 4, 2)},
      {"kind 3", changed(good, 6, 3)},
      {"kind 0", changed(good, 6, 0)},
      {"payload length one short", changed(good, 12, uint8_t(good[12] - 1))},
      {"cbData larger than the bytes", changed(good, 20, uint8_t(good[20] + 1))},
      {"cbData smaller than the bytes", changed(good, 20, uint8_t(good[20] - 1))},
      {"name length past the end", changed(named, 16, 200)},
      {"empty name", changed(changed(named, 16, 0), 17, 0)},
      {"name with a NUL", changed(named, 18, 0)},
  };
  // The length must match exactly, so even one extra byte is refused.
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  cases.push_back({"trailing byte", longer});
  for (const Case& c : cases) EXPECT_FALSE(DecodeInstancePacket(c.bytes)) << c.what;
  // Every truncation of a good packet is refused.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(DecodeInstancePacket(std::span<const uint8_t>(good.data(), n))) << n;
  for (size_t n = 0; n < named.size(); ++n)
    EXPECT_FALSE(DecodeInstancePacket(std::span<const uint8_t>(named.data(), n))) << n;
}

TEST(InstancePacket, RandomBytesNeverReadOutsideTheBuffer) {
  // Run under AddressSanitizer: random and mutated packets either decode to their own bytes or are refused.
  std::mt19937 random(12345);
  const std::vector<uint8_t> seed = platform::EncodeBroadcast(3, "cw_update_horzrule", 9, 9);
  for (int i = 0; i < 20000; ++i) {
    // Odd rounds flip about one seed byte in eight. Even rounds use fully random buffers of 0 to
    // 63 bytes.
    std::vector<uint8_t> bytes = i % 2 ? seed : std::vector<uint8_t>(random() % 64);
    for (auto& b : bytes) {
      if (i % 2 == 0 || random() % 8 == 0) b = uint8_t(random());
    }
    const auto p = DecodeInstancePacket(bytes);
    if (p && p->kind == platform::InstancePacketKind::kBroadcast) {
      EXPECT_EQ(bytes.size(), 16 + 2 + p->name.size() + 16);
    }
  }
}

}  // namespace
