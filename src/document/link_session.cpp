/*
 * Converts link records to and from their 176-byte little-endian wire form and holds the
 * window-free rules of a link session. SerializeLinkRecord writes each field at its fixed offset
 * into a zeroed buffer. ParseLinkRecord reads the fields back into a record started from
 * EmptyLinkRecord and refuses a wrong size, a foreign token or a non-finite float. Session codes
 * built from the local time are classified by LinkStateOf, which DecideLinkStep and the title
 * texts switch on. CheckLinkCompatibility's result is an input to DecideLinkStep, and LinkTargetOf
 * maps a received point into this instance's loaded volume; no state is kept between calls.
 */
#include "document/link_session.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/numbers.h"

namespace {

template <class T>
void Put(std::array<uint8_t, kLinkRecordBytes>& out, size_t at, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // the host is little-endian, as the wire is
  std::memcpy(out.data() + at, bytes, sizeof(T));
}

// Reads through memcpy, so an odd offset is fine; the caller must ensure the span holds at +
// sizeof(T) bytes, which ParseLinkRecord does by checking the size first.
template <class T>
T Get(std::span<const uint8_t> in, size_t at) {
  T value;
  std::memcpy(&value, in.data() + at, sizeof(T));
  return value;
}

static_assert(std::endian::native == std::endian::little, "the link record's wire form is little-endian");

}  // namespace

// Every byte other than the token stays zero from value-initialisation; copying sizeof kLinkToken
// (49) bytes includes the terminator and fills the token exactly.
LinkRecord EmptyLinkRecord() {
  LinkRecord r{};
  std::memcpy(r.token, kLinkToken, sizeof kLinkToken);
  return r;
}

// Example: -5 gives 0, 70000 gives 65535 and 300 stays 300.
uint16_t SaturateLinkField(int64_t value) { return uint16_t(value < 0 ? 0 : value > 65535 ? 65535 : value); }

std::array<uint8_t, kLinkRecordBytes> SerializeLinkRecord(const LinkRecord& r) {
  std::array<uint8_t, kLinkRecordBytes> out{};
  std::memcpy(out.data() + 1, r.token, sizeof r.token);
  // Byte 49 is the token's last byte: forcing it to 0 keeps the terminator on the wire even if the
  // local token was altered.
  out[49] = 0;
  out[65] = r.viewingMode;
  for (int i = 0; i < 4; ++i) Put(out, 96 + 2 * i, r.dimensions[i]);
  for (int i = 0; i < 4; ++i) Put(out, 104 + 2 * i, r.loaded[i]);
  for (int i = 0; i < 3; ++i) Put(out, 112 + 2 * i, r.factors[i]);
  Put(out, 118, r.one);
  Put(out, 120, r.x);
  Put(out, 122, r.y);
  Put(out, 124, r.z);
  Put(out, 126, r.gate);
  for (int i = 0; i < 3; ++i) Put(out, 128 + 2 * i, r.voiOrigin[i]);
  for (int i = 0; i < 3; ++i) Put(out, 136 + 4 * i, r.xAxis[i]);
  Put(out, 148, r.rotationValid);
  for (int i = 0; i < 3; ++i) Put(out, 152 + 4 * i, r.yAxis[i]);
  Put(out, 172, r.SessionCode);
  return out;
}

std::optional<LinkRecord> ParseLinkRecord(std::span<const uint8_t> in) {
  if (in.size() != kLinkRecordBytes) return std::nullopt;
  // The 49 compared bytes include the terminator, so a matching text followed by a non-zero byte
  // 49 is refused.
  if (std::memcmp(in.data() + 1, kLinkToken, sizeof kLinkToken) != 0) return std::nullopt;
  // Starting from the empty record means the token and every zero field are this instance's own,
  // never copied from the peer.
  LinkRecord r = EmptyLinkRecord();
  r.viewingMode = in[65];
  for (int i = 0; i < 4; ++i) r.dimensions[i] = Get<uint16_t>(in, 96 + 2 * i);
  for (int i = 0; i < 4; ++i) r.loaded[i] = Get<uint16_t>(in, 104 + 2 * i);
  for (int i = 0; i < 3; ++i) r.factors[i] = Get<uint16_t>(in, 112 + 2 * i);
  r.one = Get<uint16_t>(in, 118);
  r.x = Get<uint16_t>(in, 120);
  r.y = Get<uint16_t>(in, 122);
  r.z = Get<uint16_t>(in, 124);
  r.gate = Get<uint16_t>(in, 126);
  for (int i = 0; i < 3; ++i) r.voiOrigin[i] = Get<uint16_t>(in, 128 + 2 * i);
  for (int i = 0; i < 3; ++i) r.xAxis[i] = Get<float>(in, 136 + 4 * i);
  r.rotationValid = Get<float>(in, 148);
  for (int i = 0; i < 3; ++i) r.yAxis[i] = Get<float>(in, 152 + 4 * i);
  r.SessionCode = Get<int32_t>(in, 172);
  // Covers the seven floats from 136 up to 164 (xAxis, rotationValid, yAxis); one NaN or infinity
  // rejects the whole record.
  for (size_t at = 136; at < 164; at += 4)
    if (!std::isfinite(Get<float>(in, at))) return std::nullopt;
  return r;
}

int32_t MakeSessionCode(const std::tm* t) {
  // Example: 14:05:09 gives (1400 + 5) x 100 + 9 = 140509; without a time the result is (-100 - 1)
  // x 100 - 1 = -10101.
  const int32_t hour = t ? t->tm_hour : -1, minute = t ? t->tm_min : -1, second = t ? t->tm_sec : -1;
  return (hour * 100 + minute) * 100 + second;
}

int32_t MakeSessionCode() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r yields null on failure, which gives the -1 parts.
  return MakeSessionCode(localtime_r(&now, &local));
}

// Example: 140509 is linked, 100 is waiting, anything from -100 to 99 waits for any peer, and
// -140509 is joining.
LinkState LinkStateOf(int32_t code) {
  if (code > 100) return LinkState::kLinked;
  if (code == 100) return LinkState::kWaiting;
  if (code >= -100) return LinkState::kWaitingForAny;
  return LinkState::kJoining;
}

std::string LinkTitleText(int32_t code) {
  switch (LinkStateOf(code)) {
    case LinkState::kLinked: return platform::FormatC("       Linked:  %d   ", code);
    case LinkState::kWaiting: return "       Link enabled: waiting   ";
    // Covers both waiting-for-any and joining, showing the magnitude: -140509 shows "wait for
    // 140509".
    default: return platform::FormatC("       Link enabled: wait for %d   ", -code);
  }
}

bool CheckLinkCompatibility(std::string& message, const LinkRecord& own, const LinkRecord& received) {
  // Only 2D against not-2D is compared, so "3D" (2) and "3D VOI" (3) match.
  if ((own.viewingMode == 1) != (received.viewingMode == 1)) {
    message += "Link: View mode mismatch.";
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (own.dimensions[i] != received.dimensions[i]) {
      message += "Link: Dimension mismatch.";
      return false;
    }
  }
  return true;
}

bool LinkRecordSendable(bool linkOn, const LinkRecord& own) {
  // Widening before abs keeps the most negative int32 from overflowing.
  return linkOn && std::abs(int64_t{own.SessionCode}) >= 100 && own.dimensions[0] != 0 && own.dimensions[1] != 0 &&
         own.dimensions[2] != 0 && own.dimensions[3] != 0;
}

// Linked: a code of the same magnitude is applied when positive and answered when negative; any
// other magnitude is answered only below 100. Joining: a compatible code of the same magnitude
// makes the positive magnitude this instance's code. Waiting: any code above 100 is adopted with a
// refill and applied only when compatible. Example: own -140509, received 140509, compatible gives
// code 140509 and apply.
LinkStep DecideLinkStep(int32_t a, int32_t d, bool compatible) {
  const int64_t absD = std::abs(int64_t{d}), absA = std::abs(int64_t{a});
  LinkStep step{a};
  switch (LinkStateOf(a)) {
    case LinkState::kLinked:
      if (absD == absA) {
        step.apply = compatible && d >= 0;
        step.answer = compatible && d < 0;
      } else {
        step.answer = absD < 100;
      }
      break;
    case LinkState::kJoining:
      if (absD == absA && compatible) {
        step.code = int32_t(absD);
        step.apply = d >= 0;
        step.answer = d < 0;
      }
      break;
    case LinkState::kWaiting:
    case LinkState::kWaitingForAny:
      if (d > 100) {
        step.code = d;
        step.refill = true;
        step.apply = compatible;
      }
      break;
  }
  return step;
}

std::optional<LinkTarget> LinkTargetOf(const LinkRecord& own, const LinkRecord& received, int32_t gateCount,
                                       std::string& reason) {
  if (received.viewingMode != own.viewingMode || own.viewingMode != 2) return std::nullopt;
  // Factors of 0 come only from a foreign or damaged record: count them as 1.
  auto scaled = [](uint16_t v, uint16_t theirs, uint16_t ours) {
    // Example: received x 50 at factor 2 into an instance with factor 4 gives 50 x 2 / 4 = 25.
    return int32_t(int64_t{v} * (theirs ? theirs : 1) / (ours ? ours : 1));
  };
  LinkTarget t{scaled(received.x, received.factors[0], own.factors[0]),
               scaled(received.y, received.factors[1], own.factors[1]),
               scaled(received.z, received.factors[2], own.factors[2]), received.gate,
               received.rotationValid > 0.5f};
  // The scaled values cannot be negative, since the fields are unsigned and the factors count as
  // at least 1, so only the upper bounds need checking.
  if (t.x >= own.loaded[0] || t.y >= own.loaded[1] || t.z >= own.loaded[2] || t.gate >= gateCount) {
    reason += "Link: out of range";
    return std::nullopt;
  }
  return t;
}

bool LinkTargetIsCurrent(const LinkRecord& own, const LinkTarget& t) {
  // A rotated target always counts as a change.
  return !t.rotated && t.x == own.x && t.y == own.y && t.z == own.z && t.gate == own.gate;
}

std::string LinkTitleSuffix(bool linkOn, bool volumeLoadedOr2D, int32_t code, bool busy, const std::string& busyText,
                            bool poiTracking) {
  std::string suffix;
  // The link text needs the link on and a volume loaded (or 2D); the busy text shows only while
  // the link is off.
  if (linkOn && volumeLoadedOr2D) suffix = LinkTitleText(code);
  else if (!linkOn && busy) suffix = "  Please wait. " + busyText;
  if (poiTracking) suffix += "   (POI tracking on)";
  return suffix;
}
