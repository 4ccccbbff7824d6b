// The frame's link code in one process: the receiving steps and the apply over a stand-in document,
// and the link dialog with scripted answers.
#include "app/instance_link.h"

#include <QObject>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/link_dialog.h"
#include "document/link_session.h"
#include "link_fake_document.h"
#include "platform/qt/prompt_service.h"
#include "qt_wait.h"

namespace {

using platform::PromptKind;
using platform::PromptScript;

constexpr int32_t kCode = 4242;

std::array<uint8_t, kLinkRecordBytes> Bytes(const LinkRecord& r) { return SerializeLinkRecord(r); }

class InstanceLinkTest : public ::testing::Test {
 protected:
  // Delivers the peer's record and runs the posted apply; true when the apply was posted.
  bool Receive(const LinkRecord& theirs) {
    const auto bytes = Bytes(theirs);
    const bool posted = link.OnCopyData(77, kLinkCopyDataTag, bytes);
    QCoreApplication::processEvents();
    return posted;
  }
  // A peer of the same geometry, linked with kCode, at a point.
  LinkRecord Peer(int32_t x, int32_t y, int32_t z, int32_t code = kCode) {
    FakeLinkDocument other;
    other.point[0] = x, other.point[1] = y, other.point[2] = z;
    return other.Describe(code);
  }

  QObject window;
  FakeLinkDocument doc;
  InstanceLink link{doc, &window};
};

TEST_F(InstanceLinkTest, ReceivingFollowsTheSessionAndIgnoresForeignRecords) {
  doc.Enable(0);  // waiting for any session
  // Malformed packets: another tag, another size, a foreign token. Each still refreshes the title.
  auto bytes = Bytes(Peer(1, 2, 3));
  EXPECT_FALSE(link.OnCopyData(77, kLinkCopyDataTag + 1, bytes));
  EXPECT_EQ(link.LastReason(), "Link: invalid msg");
  EXPECT_FALSE(link.OnCopyData(77, kLinkCopyDataTag, std::span(bytes).first(175)));
  bytes[5] ^= 1;
  EXPECT_FALSE(link.OnCopyData(77, kLinkCopyDataTag, bytes));
  EXPECT_EQ(link.LastReason(), "Link: invalid token");
  EXPECT_EQ(doc.titleRefreshes, 3);
  EXPECT_EQ(doc.own.SessionCode, 0);

  // A session's record: adopted, applied once the posted message runs.
  EXPECT_TRUE(Receive(Peer(10, 20, 30)));
  EXPECT_EQ(doc.own.SessionCode, kCode);
  EXPECT_EQ(doc.Title(), "       Linked:  4242   ");
  EXPECT_EQ(doc.moves, 1);
  EXPECT_EQ((std::array{doc.point[0], doc.point[1], doc.point[2]}), (std::array{10, 20, 30}));
  // Another session's record is ignored; an incompatible one of ours too.
  EXPECT_FALSE(Receive(Peer(11, 20, 30, 5151)));
  LinkRecord other = Peer(11, 20, 30);
  other.dimensions[2] = 41;
  EXPECT_FALSE(Receive(other));
  EXPECT_EQ(link.LastReason(), "Link: Dimension mismatch.");
  EXPECT_EQ(doc.moves, 1);

  // The apply runs later and reads the received record then: neither another session's record nor a
  // "3D VOI" peer's (which is accepted) arriving in between diverts it.
  LinkRecord voi = Peer(51, 51, 39);
  voi.viewingMode = 3;
  EXPECT_TRUE(link.OnCopyData(77, kLinkCopyDataTag, Bytes(Peer(13, 20, 30))));
  EXPECT_FALSE(link.OnCopyData(78, kLinkCopyDataTag, Bytes(Peer(50, 40, 39, 5151))));
  EXPECT_TRUE(link.OnCopyData(79, kLinkCopyDataTag, Bytes(voi)));
  QCoreApplication::processEvents();
  EXPECT_EQ(doc.moves, 2);
  EXPECT_EQ((std::array{doc.point[0], doc.point[1], doc.point[2]}), (std::array{13, 20, 30}));

  // Link off, or no document: nothing at all.
  doc.linkOn = false;
  const int refreshes = doc.titleRefreshes;
  EXPECT_FALSE(Receive(Peer(12, 20, 30)));
  EXPECT_EQ(doc.titleRefreshes, refreshes);
}

TEST_F(InstanceLinkTest, ApplyTable) {
  struct Row {
    const char* name;
    uint16_t point[4];
    uint16_t theirFactor;
    float xAxis[3], valid, yAxis[3];
    bool inMemory;
    const char* loadFails;
    bool moves;
    int x, y, z;  // the point afterwards
    bool turned;  // the orientation was adopted
    int loads;
    bool box;
  } rows[] = {
      {"out of range", {64, 0, 0, 0}, 1, {}, 0, {}, true, "", false, 5, 5, 5, false, 0, false},
      {"bin beyond the count", {6, 6, 6, 1}, 1, {}, 0, {}, true, "", false, 5, 5, 5, false, 0, false},
      {"equal point, no rotation", {5, 5, 5, 0}, 1, {}, 0, {}, true, "", false, 5, 5, 5, false, 0, false},
      {"rotation flag 0 keeps the orientation", {6, 7, 8, 0}, 1, {0, 1, 0}, 0, {-1, 0, 0}, true, "", true, 6, 7, 8,
       false, 0, false},
      {"non-orthogonal axes keep it", {6, 7, 8, 0}, 1, {1, 0, 0}, 1, {1, 1, 0}, true, "", true, 6, 7, 8, false, 0,
       false},
      {"equal point with a rotation turns", {5, 5, 5, 0}, 1, {0, 1, 0}, 1, {-1, 0, 0}, true, "", true, 5, 5, 5, true,
       0, false},
      {"tilt without the volume in memory loads it", {6, 7, 8, 0}, 1, {1, 0, 0}, 1, {0, 0.6f, 0.8f}, false, "", true,
       6, 7, 8, true, 1, false},
      {"a failed load tells and still moves", {6, 7, 8, 0}, 1, {1, 0, 0}, 1, {0, 0.6f, 0.8f}, false,
       "Failed to allocate 1.000MB memory for 3D data.", true, 6, 7, 8, true, 1, true},
      {"factors 2 against 1 double the point", {6, 7, 8, 0}, 2, {}, 0, {}, true, "", true, 12, 14, 16, false, 0,
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeLinkDocument fresh;
    doc = fresh;
    doc.point[0] = doc.point[1] = doc.point[2] = 5;
    doc.Enable(kCode);
    doc.inMemory = r.inMemory;
    doc.loadFails = r.loadFails;
    LinkRecord theirs = Peer(r.point[0], r.point[1], r.point[2]);
    theirs.gate = r.point[3];
    std::fill_n(theirs.factors, 3, r.theirFactor);
    std::copy_n(r.xAxis, 3, theirs.xAxis);
    std::copy_n(r.yAxis, 3, theirs.yAxis);
    theirs.rotationValid = r.valid;
    PromptScript script;
    if (r.box) script.AnswerMessage(platform::kIdOk);
    Receive(theirs);
    EXPECT_EQ(doc.moves, r.moves ? 1 : 0);
    EXPECT_EQ((std::array{doc.point[0], doc.point[1], doc.point[2]}), (std::array{r.x, r.y, r.z}));
    EXPECT_NEAR(doc.orientation.xAxis.x, r.turned ? r.xAxis[0] : 1.0f, 1e-5);
    EXPECT_NEAR(doc.orientation.yAxis.y, r.turned ? r.yAxis[1] : 1.0f, 1e-5);
    EXPECT_EQ(doc.loads, r.loads);
    if (r.box) {
      ASSERT_EQ(script.Asked().size(), 1u);
      EXPECT_EQ(script.Asked()[0].message.title, "Error!");
      EXPECT_EQ(script.Asked()[0].message.text,
                std::string(r.loadFails) + "\nFailed loading. No 3D rotation possible.");
    }
  }
}

TEST_F(InstanceLinkTest, OnlyLinkedInstancesBroadcastAndARecordWithANanIsRefused) {
  // Without a channel the broadcast does nothing; the rule is that of LinkRecordSendable, tested with
  // the records. A record carrying a NaN axis never reaches the state machine.
  doc.Enable(0);
  LinkRecord theirs = Peer(1, 2, 3);
  theirs.xAxis[1] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(Receive(theirs));
  EXPECT_EQ(link.LastReason(), "Link: invalid token");
  EXPECT_EQ(doc.own.SessionCode, 0);
}

// ---- the link dialog ---------------------------------------------------------------------------------

TEST(LinkDialog, ChoicesAndTheirBoxes) {
  constexpr int32_t c0 = 101520;
  {
    PromptScript script;
    script.AnswerValues(platform::kIdOk, {}, {1, 1})
        .AnswerMessage(platform::kIdOk)
        .AnswerValues(platform::kIdOk, {}, {1, 0});
    EXPECT_EQ(AskLinkCode(c0), c0);
    ASSERT_EQ(script.Asked().size(), 3u);
    const platform::ValuePromptRequest& asked = script.Asked()[0].values;
    EXPECT_EQ(asked.caption, "Link this viewing session with other sessions");
    EXPECT_EQ(asked.message, "It requires same view mode (2D or 3D)");
    EXPECT_EQ(asked.label[0], "Join an existing session (e.g.: 101520) ");
    EXPECT_EQ(asked.value[0], "");
    EXPECT_EQ(asked.checkText[0], "Initialize a link session (101520)");
    EXPECT_EQ(asked.checkText[1], "Enable to wait for a session");
    EXPECT_EQ(asked.check[0] + asked.check[1], 0);
    EXPECT_EQ(script.Asked()[1].message.text,
              "Please choose one of the options (initialize or enable-and-wait), not both.");
    EXPECT_EQ(script.Asked()[1].message.title, "Attention!");
  }
  struct Row {
    const char* value;
    std::vector<int> boxes;  // answers to the "not adjusted" box
    std::optional<int32_t> code;
    size_t prompts;
  } rows[] = {
      {"", {}, 0, 1},               // join with an empty field waits for any session
      {"93015", {}, -93015, 1},     // join another session
      {"101520", {platform::kIdNo}, -101520, 2},
      {"101520", {platform::kIdCancel}, std::nullopt, 2},
      {"101520", {platform::kIdYes}, -93015, 3},  // asked again, then another code
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.value) + " " + std::to_string(r.boxes.size()));
    PromptScript script;
    script.AnswerValues(platform::kIdOk, {r.value}, {0, 0});
    for (int answer : r.boxes) script.AnswerMessage(answer);
    if (r.prompts == 3) script.AnswerValues(platform::kIdOk, {"93015"}, {0, 0});
    EXPECT_EQ(AskLinkCode(c0), r.code);
    ASSERT_EQ(script.Asked().size(), r.prompts);
    if (!r.boxes.empty())
      EXPECT_EQ(script.Asked()[1].message.text,
                "You want to link to an existing session (code can be found at top of the program window). However, "
                "the given session code is not adjusted.\nThis is equivalent to starting a new session.\nTry again "
                "to specify a session to link to?");
  }
  PromptScript script;
  script.AnswerValues(platform::kIdOk, {}, {0, 1});
  EXPECT_EQ(AskLinkCode(c0), 0);
  script.Cancel(PromptKind::kValues);
  EXPECT_EQ(AskLinkCode(c0), std::nullopt);
}

}  // namespace
