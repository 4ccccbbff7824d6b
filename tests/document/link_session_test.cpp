/*
 * Tests the link record's wire form and the session rules built on it. Make copies a RecordInput
 * into an EmptyLinkRecord. SerializeLinkRecord's bytes are compared with an independent Python
 * struct packing of the same values, then parsed back by ParseLinkRecord, which refuses short,
 * foreign or non-finite records. The remaining tests cover the saturation of 16-bit fields,
 * session codes and title texts, compatibility and sending, DecideLinkStep's receiving table, and
 * LinkTargetOf's mapping of a received point into this instance's volume.
 */
#include "document/link_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "test_support.h"

namespace {

// Fields are in the order the Python script reads them: 19 integers (mode 1, dimensions 4, loaded
// 4, factors 3, point with gate 4, VOI origin 3), then seven floats (x axis 3, validity 1, y axis
// 3), then the code.
struct RecordInput {
  uint8_t mode;
  uint16_t dims[4], loaded[4], factors[3], point[4], voi[3];
  float xAxis[3], valid, yAxis[3];
  int32_t code;
};

// Starting from EmptyLinkRecord leaves the token and the padding as that function sets them. The
// field one is set to 1, as the script also packs it.
LinkRecord Make(const RecordInput& in) {
  LinkRecord r = EmptyLinkRecord();
  r.viewingMode = in.mode;
  for (int i = 0; i < 4; ++i) r.dimensions[i] = in.dims[i], r.loaded[i] = in.loaded[i];
  for (int i = 0; i < 3; ++i) r.factors[i] = in.factors[i], r.voiOrigin[i] = in.voi[i];
  r.one = 1;
  r.x = in.point[0], r.y = in.point[1], r.z = in.point[2], r.gate = in.point[3];
  for (int i = 0; i < 3; ++i) r.xAxis[i] = in.xAxis[i], r.yAxis[i] = in.yAxis[i];
  r.rotationValid = in.valid;
  r.SessionCode = in.code;
  return r;
}

// Writes two lower-case hex digits per byte, high nibble first, the same form as Python's
// bytes.hex().
std::string Hex(std::span<const uint8_t> bytes) {
  std::ostringstream out;
  for (uint8_t b : bytes) out << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
  return out.str();
}

// Three records: a mode-2 record loaded at factors 2, a mode-1 record with code 30, and a mode-3
// record with every dimension at 65535, a rotation and a negative code.
const RecordInput kRecords[] = {
    {2, {512, 512, 400, 1}, {256, 256, 200, 1}, {2, 2, 2}, {100, 37, 199, 0}, {0, 0, 0}, {0, 0, 0}, 0, {0, 0, 0},
     235959},
    {1, {2000, 1000, 1, 1}, {2000, 1000, 1, 1}, {1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, {0, 0, 0}, 30},
    {3, {65535, 65535, 65535, 65535}, {10, 20, 30, 4}, {1, 1, 1}, {9, 19, 29, 3}, {500, 600, 700},
     {0.6f, 0.8f, 0.0f}, 1.0f, {-0.8f, 0.6f, 0.0f}, -123456},
};

// Skipped unless Python with struct is available. Precision 9 prints each float with enough digits
// to round-trip, so Python packs the same single-precision bits.
TEST(LinkRecordWire, BytesEqualAnIndependentPackingOfTheTable) {
  PK_REQUIRE_PYTHON("struct");
  for (const RecordInput& in : kRecords) {
    std::ostringstream args;
    args.precision(9);
    args << int(in.mode);
    for (uint16_t v : in.dims) args << ' ' << v;
    for (uint16_t v : in.loaded) args << ' ' << v;
    for (uint16_t v : in.factors) args << ' ' << v;
    for (uint16_t v : in.point) args << ' ' << v;
    for (uint16_t v : in.voi) args << ' ' << v;
    for (float v : in.xAxis) args << ' ' << v;
    args << ' ' << in.valid;
    for (float v : in.yAxis) args << ' ' << v;
    args << ' ' << in.code;
    // The layout as the record's table gives it: offset 0 zero, 1 token (48 + NUL), 65 mode, 96 four
    // dimensions, 104 four loaded sizes, 112 three factors, 118 one, 120 point and bin, 128 VOI origin,
    // 136 x axis, 148 validity, 152 y axis, 172 session code.
    const auto run = testing_support::RunPython(R"(
import struct, sys
v = sys.argv[1].split()
i = [int(x) for x in v[:19]]
f = [float(x) for x in v[19:26]]
code = int(v[26])
token = b'PKLinkMsg-{C4A7E2B9-3D5F-4e81-9B06-7F2D8A1C5E63}'
out = struct.pack('<B48sB15xB30x4H4H3HH4H3H2x3ff3f8xi', 0, token, 0, i[0], *i[1:5], *i[5:9], *i[9:12], 1,
                  *i[12:16], *i[16:19], *f[0:3], f[3], *f[4:7], code)
assert len(out) == 176
print(out.hex())
)",
                                                {args.str()});
    // The script's own assert has already checked the packed size of 176 bytes.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const LinkRecord record = Make(in);
    const auto bytes = SerializeLinkRecord(record);
    // Python's print ends the hex text with a newline, hence the appended one.
    EXPECT_EQ(Hex(bytes) + "\n", run.out) << "mode " << int(in.mode);
    // Parsing and then serializing must reproduce every byte, including the third VOI origin,
    // which is 700 in the third record.
    const auto back = ParseLinkRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(Hex(SerializeLinkRecord(*back)), Hex(bytes));
    EXPECT_EQ(back->SessionCode, in.code);
    EXPECT_EQ(back->voiOrigin[2], in.voi[2]);
  }
}

// Starts from the third record, whose rotation floats are in use, and changes one byte or one
// float at a time; a span of 175 bytes is refused for its length.
TEST(LinkRecordWire, ForeignOrDamagedRecordsAreRefused) {
  const auto good = SerializeLinkRecord(Make(kRecords[2]));
  ASSERT_TRUE(ParseLinkRecord(good));
  auto changed = [&](size_t at, uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  auto withFloat = [&](size_t at, float v) {
    auto b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  EXPECT_FALSE(ParseLinkRecord(std::span<const uint8_t>(good.data(), 175)));
  EXPECT_FALSE(ParseLinkRecord(changed(1, 'Q')));            // another program's token
  EXPECT_FALSE(ParseLinkRecord(changed(48, 'x')));           // last token character
  EXPECT_FALSE(ParseLinkRecord(changed(49, 'x')));           // terminator missing
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // At offsets 136 and 144 are the first and third x axis floats, at 148 the validity, and at 152
  // and 160 the first and third y axis floats; a NaN or infinity at any of them refuses the
  // record.
  for (size_t at : {136u, 144u, 148u, 152u, 160u}) {
    EXPECT_FALSE(ParseLinkRecord(withFloat(at, nan))) << at;
    EXPECT_FALSE(ParseLinkRecord(withFloat(at, -inf))) << at;
  }
  // Offset 164 lies after the y axis, which ends there, and before the code at 172, in padding
  // whose value is not checked.
  EXPECT_TRUE(ParseLinkRecord(withFloat(164, nan)));  // past the fields in use
}

// Values clamp instead of wrapping: 65536 would wrap to 0 as a plain uint16_t, but it gives 65535
// here.
TEST(LinkRecordWire, SixteenBitFieldsSaturate) {
  const std::pair<int64_t, uint16_t> rows[] = {{-5, 0}, {0, 0}, {65535, 65535}, {65536, 65535}, {1 << 20, 65535}};
  for (auto [in, out] : rows) EXPECT_EQ(SaturateLinkField(in), out) << in;
}

// The hours, minutes and seconds become the decimal digits hhmmss, so 00:01:09 gives 109; a null
// time gives -10101.
TEST(LinkSession, SessionCodesAndTheirStates) {
  auto at = [](int h, int m, int s) {
    std::tm t{};
    t.tm_hour = h, t.tm_min = m, t.tm_sec = s;
    return MakeSessionCode(&t);
  };
  EXPECT_EQ(at(0, 1, 9), 109);
  EXPECT_EQ(at(0, 0, 30), 30);
  EXPECT_EQ(at(23, 59, 59), 235959);
  EXPECT_EQ(MakeSessionCode(nullptr), -10101);

  // Codes of 101 and up read as linked and 100 as waiting. Any code up to 99 shows its negation as
  // the code waited for, so 99 shows -99 and -100 shows 100, even though LinkStateOf still calls
  // -100 waiting for any.
  const std::pair<int32_t, std::string> titles[] = {
      {235959, "       Linked:  235959   "},      {101, "       Linked:  101   "},
      {100, "       Link enabled: waiting   "},   {99, "       Link enabled: wait for -99   "},
      {0, "       Link enabled: wait for 0   "},  {-100, "       Link enabled: wait for 100   "},
      {-101, "       Link enabled: wait for 101   "},
  };
  for (const auto& [code, text] : titles) EXPECT_EQ(LinkTitleText(code), text) << code;
  EXPECT_EQ(LinkStateOf(-101), LinkState::kJoining);
  EXPECT_EQ(LinkStateOf(-100), LinkState::kWaitingForAny);

  // In the third row a loading note takes the link text's place and the POI tracking note comes
  // last; in the fourth the tracking note stands alone after three blanks.
  EXPECT_EQ(LinkTitleSuffix(true, true, 4242, false, "", false), "       Linked:  4242   ");
  EXPECT_EQ(LinkTitleSuffix(true, false, 4242, true, "Loading", false), "");  // 3D without a volume
  EXPECT_EQ(LinkTitleSuffix(false, true, 4242, true, "Loading", true), "  Please wait. Loading   (POI tracking on)");
  EXPECT_EQ(LinkTitleSuffix(false, true, 0, false, "", true), "   (POI tracking on)");
}

// Equal modes match, and modes 2 and 3 also match each other. Equal modes with differing bin
// counts, the fourth dimension, fail with the dimension message. The message stays empty when the
// records match.
TEST(LinkSession, CompatibilityAndSending) {
  struct Row {
    uint8_t ownMode, theirMode;
    uint16_t theirBins;
    bool compatible;
    const char* message;
  } rows[] = {
      {2, 2, 1, true, ""},
      {2, 3, 1, true, ""},  // "3D" and "3D VOI" are one kind
      {1, 1, 1, true, ""},
      {1, 2, 1, false, "Link: View mode mismatch."},
      {3, 1, 1, false, "Link: View mode mismatch."},
      {2, 2, 2, false, "Link: Dimension mismatch."},
  };
  for (const Row& row : rows) {
    LinkRecord own = Make(kRecords[0]), theirs = Make(kRecords[0]);
    own.viewingMode = row.ownMode;
    theirs.viewingMode = row.theirMode;
    theirs.dimensions[3] = row.theirBins;
    std::string message;
    EXPECT_EQ(CheckLinkCompatibility(message, own, theirs), row.compatible) << int(row.ownMode) << int(row.theirMode);
    EXPECT_EQ(message, row.message);
  }
  // Sending needs the first argument true and a record with bins. Code 99 is refused while -100 is
  // sent, and zero bins is refused.
  LinkRecord own = Make(kRecords[0]);
  EXPECT_TRUE(LinkRecordSendable(true, own));
  EXPECT_FALSE(LinkRecordSendable(false, own));
  own.SessionCode = 99;
  EXPECT_FALSE(LinkRecordSendable(true, own));  // a code below 100 is never broadcast
  own.SessionCode = -100;
  EXPECT_TRUE(LinkRecordSendable(true, own));
  own.dimensions[3] = 0;
  EXPECT_FALSE(LinkRecordSendable(true, own));
}

// Rows give own code, received code and compatibility, then the expected code and flags. Linked
// 4242 applies only a compatible 4242. It answers a compatible -4242 or -99, and it answers 0 even
// when incompatible. Joining -4242 takes 4242 from a compatible peer, applying or answering by
// sign. Waiting codes 0 and -50 take any code of 101 or more with refill set, applying only when
// compatible. A code of 100 or -4242 arriving at a waiting instance changes nothing.
TEST(LinkSession, ReceivingStateMachine) {
  struct Row {
    int32_t own, received;
    bool compatible;
    int32_t code;
    bool refill, apply, answer;
  } rows[] = {
      // Linked
      {4242, 4242, true, 4242, false, true, false},
      {4242, -4242, true, 4242, false, false, true},
      {4242, 4242, false, 4242, false, false, false},
      {4242, -4242, false, 4242, false, false, false},
      {4242, 0, false, 4242, false, false, true},    // a waiting instance asks
      {4242, -99, true, 4242, false, false, true},
      {4242, 5151, true, 4242, false, false, false},  // another session
      // Joining
      {-4242, 5151, true, -4242, false, false, false},
      {-4242, 4242, true, 4242, false, true, false},
      {-4242, -4242, true, 4242, false, false, true},
      {-4242, 4242, false, -4242, false, false, false},
      // Waiting
      {0, 100, true, 0, false, false, false},
      {100, -4242, true, 100, false, false, false},
      {0, 4242, true, 4242, true, true, false},
      {-50, 4242, false, 4242, true, false, false},
  };
  for (const Row& r : rows) {
    const LinkStep step = DecideLinkStep(r.own, r.received, r.compatible);
    EXPECT_EQ(step.code, r.code) << r.own << " <- " << r.received;
    EXPECT_EQ(step.refill, r.refill) << r.own << " <- " << r.received;
    EXPECT_EQ(step.apply, r.apply) << r.own << " <- " << r.received;
    EXPECT_EQ(step.answer, r.answer) << r.own << " <- " << r.received;
  }
}

// A received coordinate is scaled by their factor over ours: x 100 times 2 over 1 gives 200, y 37
// gives 74 and z 99 gives 198.
TEST(LinkSession, WhereAReceivedPointLands) {
  LinkRecord own = Make(kRecords[0]);  // loaded 256 x 256 x 200 at factors 2
  own.factors[0] = own.factors[1] = own.factors[2] = 1;
  LinkRecord theirs = Make(kRecords[0]);
  std::string reason;
  // Their factors 2 against our 1: their loaded-volume point doubles in ours.
  theirs.x = 100, theirs.y = 37, theirs.z = 99;
  auto t = LinkTargetOf(own, theirs, 1, reason);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->x, 200);
  EXPECT_EQ(t->y, 74);
  EXPECT_EQ(t->z, 198);
  EXPECT_FALSE(t->rotated);
  // Outside our volume, or a gate beyond our dataset's gates.
  theirs.z = 100;
  EXPECT_FALSE(LinkTargetOf(own, theirs, 1, reason));
  EXPECT_EQ(reason, "Link: out of range");
  theirs.z = 10, theirs.gate = 1;
  // The third argument is our gate count: gate 1 needs at least two gates.
  EXPECT_FALSE(LinkTargetOf(own, theirs, 1, reason));
  EXPECT_TRUE(LinkTargetOf(own, theirs, 2, reason));
  // A "3D VOI" instance, or a mode other than its own, never applies.
  theirs.gate = 0;
  own.viewingMode = 3, theirs.viewingMode = 3;
  EXPECT_FALSE(LinkTargetOf(own, theirs, 1, reason));
  own.viewingMode = 2;
  EXPECT_FALSE(LinkTargetOf(own, theirs, 1, reason));
  // The same point without rotation is no change; with a rotation it is.
  theirs.viewingMode = 2;
  // theirs.z is still 10 from above and lands on 20, so our point now equals the target exactly.
  own.x = 200, own.y = 74, own.z = 20, own.gate = 0;
  t = LinkTargetOf(own, theirs, 1, reason);
  ASSERT_TRUE(t);
  EXPECT_TRUE(LinkTargetIsCurrent(own, *t));
  // A valid rotation marks the target rotated, which counts as a change even at the same point.
  theirs.rotationValid = 1.0f;
  t = LinkTargetOf(own, theirs, 1, reason);
  ASSERT_TRUE(t);
  EXPECT_FALSE(LinkTargetIsCurrent(own, *t));
}

}  // namespace
