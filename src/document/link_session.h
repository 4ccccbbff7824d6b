// The rules of a link session between running instances, free of windows and sockets: the record's
// wire form, session codes, compatibility, the receiving state machine, where a received point lands in
// this instance's volume, and the title texts. The document and the main frame act on what these say.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "document/link_record.h"

inline constexpr size_t kLinkRecordBytes = 176;

// The record's 176 wire bytes; 16-bit fields are written as they are (callers saturate on filling).
std::array<uint8_t, kLinkRecordBytes> SerializeLinkRecord(const LinkRecord& record);
// The record of 176 received bytes; nothing when the size is wrong, the token is not this program's
// or an axis or the validity value is not a finite number.
std::optional<LinkRecord> ParseLinkRecord(std::span<const uint8_t> bytes);

// A cleared record carrying the token, as every filled record starts.
LinkRecord EmptyLinkRecord();
// A count or coordinate as a 16-bit field: negative values give 0, values above 65535 give 65535 (a
// wrapped 0 would stop every broadcast).
uint16_t SaturateLinkField(int64_t value);

// (hour x 100 + minute) x 100 + second of the given local time; each part -1 without a time.
int32_t MakeSessionCode(const std::tm* localTime);
// The same for now.
int32_t MakeSessionCode();

enum class LinkState { kLinked, kWaiting, kWaitingForAny, kJoining };
LinkState LinkStateOf(int32_t code);
// The title text of a code's state, e.g. "       Linked:  %d   ".
std::string LinkTitleText(int32_t code);

// False with "Link: View mode mismatch." when exactly one record is in 2D, false with "Link: Dimension
// mismatch." when the dataset dimensions differ; true otherwise ("3D" and "3D VOI" count as one kind).
bool CheckLinkCompatibility(std::string& message, const LinkRecord& own, const LinkRecord& received);

// Whether a record may be broadcast: the link is on, abs(code) >= 100 and every dimension is set.
bool LinkRecordSendable(bool linkOn, const LinkRecord& own);

// What a received record does to this instance.
struct LinkStep {
  int32_t code;         // this instance's session code afterwards
  bool refill = false;  // refill the own record for the current view with `code`, quietly
  bool apply = false;   // post the link message to apply the received point
  bool answer = false;  // broadcast the own record in answer
};
// own: this instance's code, received: the record's code, compatible: CheckLinkCompatibility of the
// two records.
LinkStep DecideLinkStep(int32_t own, int32_t received, bool compatible);

// Where a received point lands in this instance's loaded volume. The record carries the gate shown
// (for a set with every gate held, the bin): each instance shows its own held bin of that gate.
struct LinkTarget {
  int32_t x, y, z, gate;
  bool rotated;  // the received axes are to be adopted
};
// Nothing when the records' modes differ or are not "3D", or when the point lies outside this instance's
// volume or the gate outside its dataset's `gateCount` gates; scales by the two records' down-sampling
// factors.
std::optional<LinkTarget> LinkTargetOf(const LinkRecord& own, const LinkRecord& received, int32_t gateCount,
                                       std::string& reason);
// True when applying the target changes nothing: no rotation and the own record's point already.
bool LinkTargetIsCurrent(const LinkRecord& own, const LinkTarget& target);

// The suffix of the main window's title for the link, busy and point-tracking states.
std::string LinkTitleSuffix(bool linkOn, bool volumeLoadedOr2D, int32_t code, bool busy, const std::string& busyText,
                            bool poiTracking);
