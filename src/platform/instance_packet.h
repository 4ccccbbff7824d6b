// The packets that running instances of the program exchange over their local sockets. Each packet is
// one datagram: a 16-byte little-endian header (magic "PKIC", version, kind, sender's process id, payload
// length) and the payload of its kind. A packet comes from another process and is checked whole before
// anything of it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr uint16_t kInstancePacketVersion = 1;
inline constexpr size_t kInstancePacketHeaderBytes = 16;
// Larger datagrams are never sent and are dropped on arrival.
inline constexpr size_t kInstancePacketMaxBytes = 64 * 1024;

enum class InstancePacketKind : uint16_t {
  kCopyData = 1,   // a block of bytes with its 32-bit tag, as a copy-data message carries
  kBroadcast = 2,  // a registered message by name with its two parameters
};

struct InstancePacket {
  InstancePacketKind kind = InstancePacketKind::kCopyData;
  int32_t senderPid = 0;
  // kCopyData
  uint32_t dwData = 0;
  std::vector<uint8_t> data;
  // kBroadcast
  std::string name;
  int64_t wParam = 0;
  int64_t lParam = 0;
};

std::vector<uint8_t> EncodeCopyData(int32_t senderPid, uint32_t dwData, std::span<const uint8_t> data);
std::vector<uint8_t> EncodeBroadcast(int32_t senderPid, std::string_view name, int64_t wParam, int64_t lParam);

// The packet, or nothing when the bytes are not exactly one well-formed packet of a known kind and this
// version (length, magic, version, kind and the payload's own lengths all agree).
std::optional<InstancePacket> DecodeInstancePacket(std::span<const uint8_t> bytes);

}  // namespace platform
