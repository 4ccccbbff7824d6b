// Packets from other running instances: every datagram is refused or decodes to a packet that encodes
// back to exactly the bytes received (so no field is read past the datagram or left unchecked).
#include <cstdlib>
#include <cstring>

#include "platform/instance_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<platform::InstancePacket> packet = platform::DecodeInstancePacket({data, size});
  if (!packet) return 0;
  const std::vector<uint8_t> again =
      packet->kind == platform::InstancePacketKind::kCopyData
          ? platform::EncodeCopyData(packet->senderPid, packet->dwData, packet->data)
          : platform::EncodeBroadcast(packet->senderPid, packet->name, packet->wParam, packet->lParam);
  if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
  return 0;
}
