/*
 * Builds and checks the datagrams that running instances exchange. Encoding writes the 16-byte
 * header through the little-endian Put helpers, then the payload of the kind. Decoding first
 * checks the datagram's size, magic, version and the header's payload length against the datagram.
 * It then hands a bounds-checked Reader to the kind's decoder, and keeps the packet only if the
 * reader ends exactly on the last byte. The sender's pid travels as its 32-bit pattern and is cast
 * back to signed on arrival.
 */
#include "platform/instance_packet.h"

#include <cstring>

namespace platform {
namespace {

constexpr char kMagic[4] = {'P', 'K', 'I', 'C'};

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Reads little-endian fields from a span, failing once past its end.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  // pos_ never passes the span's size, so the difference is the number of bytes left. A failed
  // Take leaves the position unchanged.
  bool Take(size_t n, const uint8_t** at) {
    if (bytes_.size() - pos_ < n) return false;
    *at = bytes_.data() + pos_;
    pos_ += n;
    return true;
  }
  template <class T>
  bool Get(T* value) {
    const uint8_t* at = nullptr;
    if (!Take(sizeof(T), &at)) return false;
    uint64_t v = 0;
    // Byte i fills bits 8i to 8i+7, so bytes 01 02 read as the uint16_t 0x0201. The cast keeps the
    // low bits, and for int64_t the pattern reads back as the signed value.
    for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t{at[i]} << (8 * i);
    *value = static_cast<T>(v);
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

std::vector<uint8_t> Header(InstancePacketKind kind, int32_t senderPid, size_t payloadBytes) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  // 4 magic + 2 + 2 + 4 + 4 gives the 16 header bytes; reserving room for the payload too lets the
  // encoders append without reallocating.
  out.reserve(kInstancePacketHeaderBytes + payloadBytes);
  Put16(out, kInstancePacketVersion);
  Put16(out, uint16_t(kind));
  Put32(out, uint32_t(senderPid));
  Put32(out, uint32_t(payloadBytes));
  return out;
}

bool DecodeCopyData(Reader& r, InstancePacket& p) {
  uint32_t count = 0;
  const uint8_t* at = nullptr;
  // Take fails when count exceeds the bytes left, so a claimed length never reaches past the
  // datagram.
  if (!r.Get(&p.dwData) || !r.Get(&count) || !r.Take(count, &at)) return false;
  p.data.assign(at, at + count);
  return true;
}

bool DecodeBroadcast(Reader& r, InstancePacket& p) {
  uint16_t length = 0;
  const uint8_t* at = nullptr;
  // An empty name is refused, like a name longer than the bytes left.
  if (!r.Get(&length) || length == 0 || !r.Take(length, &at)) return false;
  p.name.assign(reinterpret_cast<const char*>(at), length);
  if (p.name.find('\0') != std::string::npos) return false;
  return r.Get(&p.wParam) && r.Get(&p.lParam);
}

}  // namespace

std::vector<uint8_t> EncodeCopyData(int32_t senderPid, uint32_t dwData, std::span<const uint8_t> data) {
  std::vector<uint8_t> out = Header(InstancePacketKind::kCopyData, senderPid, 8 + data.size());
  Put32(out, dwData);
  Put32(out, uint32_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> EncodeBroadcast(int32_t senderPid, std::string_view name, int64_t wParam, int64_t lParam) {
  // Names are cut to fit the 16-bit length field: a 70000-character name sends only its first
  // 65535 characters.
  const size_t length = name.size() > 0xFFFF ? 0xFFFF : name.size();
  std::vector<uint8_t> out = Header(InstancePacketKind::kBroadcast, senderPid, 2 + length + 16);
  Put16(out, uint16_t(length));
  out.insert(out.end(), name.begin(), name.begin() + std::ptrdiff_t(length));
  Put64(out, uint64_t(wParam));
  Put64(out, uint64_t(lParam));
  return out;
}

std::optional<InstancePacket> DecodeInstancePacket(std::span<const uint8_t> bytes) {
  // Since the size is at least 16, the four header reads on the 12 bytes after the magic all
  // succeed, so their results go unchecked.
  if (bytes.size() < kInstancePacketHeaderBytes || bytes.size() > kInstancePacketMaxBytes) return std::nullopt;
  if (std::memcmp(bytes.data(), kMagic, 4) != 0) return std::nullopt;
  Reader r(bytes.subspan(4));
  uint16_t version = 0, kind = 0;
  uint32_t pid = 0, payload = 0;
  r.Get(&version);
  r.Get(&kind);
  r.Get(&pid);
  r.Get(&payload);
  // The payload length must match exactly: a 30-byte datagram must claim 14.
  if (version != kInstancePacketVersion || payload != bytes.size() - kInstancePacketHeaderBytes) return std::nullopt;
  InstancePacket p;
  // An unknown kind matches no case, so ok stays false and the packet is dropped.
  p.kind = InstancePacketKind(kind);
  p.senderPid = int32_t(pid);
  bool ok = false;
  switch (p.kind) {
    case InstancePacketKind::kCopyData: ok = DecodeCopyData(r, p); break;
    case InstancePacketKind::kBroadcast: ok = DecodeBroadcast(r, p); break;
  }
  // Trailing bytes are refused, for example a copy-data packet whose count is smaller than the
  // bytes sent.
  if (!ok || !r.AtEnd()) return std::nullopt;
  return p;
}

}  // namespace platform
