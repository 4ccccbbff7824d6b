// The document's side of the instance link: its own record filled for the view, the broadcasts it asks
// the frame for, and the end of a session.
#include <gtest/gtest.h>

#include <cstring>

#include "document/doc_access.h"
#include "document/link_session.h"
#include "view_fixtures.h"

using namespace view_fixtures;

namespace {

class LinkDocumentTest : public ViewDocumentTest {
 protected:
  void SetUp() override { doc->Subscribe(&events); }
  void TearDown() override { doc->Unsubscribe(&events); }
  RecordingSubscriber events;  // the instance link sends the records it is told of
  // A dataset of 2W x 2H images, 46 of them, loaded at factors 2.
  void Load3D() {
    Load(Source::kMemory8);
    MutableDataset(*doc).iSrcWidth = 2 * W, MutableDataset(*doc).iSrcHeight = 2 * H;
    MutableDataset(*doc).dsInfoOrig.iTotalSeq = 2 * D;
    MutableDataset(*doc).iResizeX = MutableDataset(*doc).iResizeY = MutableDataset(*doc).iResizeZ = 2;
    MutableView(*doc).iPoiX = 3, MutableView(*doc).iPoiY = 4, MutableView(*doc).iPoiZ = 5;
  }
  static std::vector<uint16_t> Fields(const uint16_t* f, int n) { return std::vector<uint16_t>(f, f + n); }
  static bool Empty(const LinkRecord& r) {
    static const LinkRecord zero{};
    return std::memcmp(&r, &zero, sizeof r) == 0;
  }
};

TEST_F(LinkDocumentTest, FillsTheOwnRecordForTheViewAndBroadcastsUnlessQuiet) {
  Load3D();
  MutableLink(*doc).linkReceived.SessionCode = 777;
  host.calls.clear();
  events.events.clear();
  std::string message;
  ASSERT_TRUE(doc->FillLinkMessage(message, 123456, false, false));
  const LinkRecord& r = doc->Link().linkOwn;
  EXPECT_EQ(doc->Link().LinkOn, 1);
  EXPECT_TRUE(Empty(doc->Link().linkReceived));
  EXPECT_EQ(std::memcmp(r.token, kLinkToken, sizeof kLinkToken), 0);
  EXPECT_EQ(r.viewingMode, kView3D);
  EXPECT_EQ(Fields(r.dimensions, 4), (std::vector<uint16_t>{2 * W, 2 * H, 2 * D, 1}));
  EXPECT_EQ(Fields(r.loaded, 4), (std::vector<uint16_t>{W, H, D, 1}));
  // The document's own factors, so that a peer loaded at other factors lands on the same voxel.
  EXPECT_EQ(Fields(r.factors, 3), (std::vector<uint16_t>{2, 2, 2}));
  EXPECT_EQ(r.one, 1);
  EXPECT_EQ((std::vector<uint16_t>{r.x, r.y, r.z, r.gate}), (std::vector<uint16_t>{3, 4, 5, 0}));
  EXPECT_EQ(r.SessionCode, 123456);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(events.events, (std::vector<std::string>{"DisplayChanged title", "LinkRecordReady"}));

  // The user's moves are broadcast, the others only written.
  events.events.clear();
  ASSERT_EQ(doc->SetPointOfInterest(6, 7, 8, 0, 255, 1), 1);
  EXPECT_EQ((std::vector<uint16_t>{r.x, r.y, r.z}), (std::vector<uint16_t>{6, 7, 8}));
  EXPECT_EQ(events.Kinds()["LinkRecordReady"], 1);
  events.events.clear();
  ASSERT_EQ(doc->SetPointOfInterest(9, 7, 8, 0, 255, 0), 1);
  EXPECT_EQ(r.x, 9);
  EXPECT_EQ(events.Kinds().count("LinkRecordReady"), 0u);

  // Quietly: the same record, nothing told.
  host.calls.clear();
  events.events.clear();
  ASSERT_TRUE(doc->FillLinkMessage(message, -123456, false, true));
  EXPECT_EQ(r.SessionCode, -123456);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(message.empty());
}

TEST_F(LinkDocumentTest, ModesWithoutARecordWaitingAndDisarming) {
  Load3D();
  std::string message;
  // "3D VOI": the VOI as loaded and its origin, at full resolution.
  MutableDataset(*doc).ViewingMode = kView3DVoi;
  MutableDataset(*doc).iVoiWidth = 10, MutableDataset(*doc).iVoiHeight = 11, MutableDataset(*doc).iVoiSlicesLoaded = 12;
  MutableDataset(*doc).iVoiOriginX = 20, MutableDataset(*doc).iVoiOriginY = 21,
  MutableDataset(*doc).iVoiOriginZ = 70000;
  ASSERT_TRUE(doc->FillLinkMessage(message, 5000, false, true));
  EXPECT_EQ(doc->Link().linkOwn.viewingMode, kView3DVoi);
  EXPECT_EQ(Fields(doc->Link().linkOwn.loaded, 3), (std::vector<uint16_t>{10, 11, 12}));
  EXPECT_EQ(Fields(doc->Link().linkOwn.factors, 3), (std::vector<uint16_t>{1, 1, 1}));
  EXPECT_EQ(Fields(doc->Link().linkOwn.voiOrigin, 3), (std::vector<uint16_t>{20, 21, 65535}));  // saturated
  // 2D: the shown image's size, copied as "loaded", and its index.
  MutableDataset(*doc).ViewingMode = kView2D;
  MutableDataset(*doc).iWidth2D = 640, MutableDataset(*doc).iHeight2D = 480, MutableView(*doc).iCurSeq = 17;
  ASSERT_TRUE(doc->FillLinkMessage(message, 5000, false, true));
  EXPECT_EQ(doc->Link().linkOwn.viewingMode, kView2D);
  EXPECT_EQ(Fields(doc->Link().linkOwn.loaded, 4), (std::vector<uint16_t>{640, 480, 2 * D, 1}));
  EXPECT_EQ((std::vector<uint16_t>{doc->Link().linkOwn.x, doc->Link().linkOwn.z}), (std::vector<uint16_t>{0, 17}));

  // Other modes, or 3D without a volume: the link is on with an empty record.
  for (auto [mode, loaded] : {std::pair{kView2DReg, 1}, std::pair{kView3D, 0}}) {
    MutableDataset(*doc).ViewingMode = mode, MutableDataset(*doc).b3DLoaded = loaded;
    message.clear();
    host.calls.clear();
    EXPECT_FALSE(doc->FillLinkMessage(message, 5000, false, false));
    EXPECT_EQ(message, "Invalid mode. ");
    EXPECT_EQ(doc->Link().LinkOn, 1);
    EXPECT_TRUE(Empty(doc->Link().linkOwn));
    EXPECT_TRUE(host.calls.empty());
  }
  // Code 0 waits with an empty record; disarming switches off and refreshes the title.
  MutableDataset(*doc).ViewingMode = kView3D, MutableDataset(*doc).b3DLoaded = 1;
  EXPECT_TRUE(doc->FillLinkMessage(message, 0, false, false));
  EXPECT_TRUE(Empty(doc->Link().linkOwn));
  EXPECT_EQ(doc->Link().LinkOn, 1);
  EXPECT_EQ(LinkTitleText(doc->Link().linkOwn.SessionCode), "       Link enabled: wait for 0   ");
  events.events.clear();
  EXPECT_TRUE(doc->FillLinkMessage(message, 5000, true, false));
  EXPECT_EQ(doc->Link().LinkOn, 0);
  EXPECT_TRUE(Empty(doc->Link().linkOwn));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(events.events, (std::vector<std::string>{"DisplayChanged title"}));
}

TEST_F(LinkDocumentTest, StoppingAsksOnlyALinkedInstance) {
  Load3D();
  std::string message;
  EXPECT_EQ(doc->StopLinkSession(true), 0);  // off: nothing to ask
  ASSERT_TRUE(doc->FillLinkMessage(message, 5000, false, true));
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo);
    EXPECT_EQ(doc->Services().shell->StopLinkSession(*doc, true), 1);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, "To continue your action, link session will be terminated. Continue?");
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
    EXPECT_EQ(doc->Link().linkOwn.SessionCode, 5000);
  }
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdYes);
    host.calls.clear();
    events.events.clear();
    EXPECT_EQ(doc->StopLinkSession(true), 0);
    EXPECT_EQ(doc->Link().LinkOn, 0);
    EXPECT_TRUE(Empty(doc->Link().linkOwn));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(events.events, (std::vector<std::string>{"DisplayChanged title"}));
  }
  // Waiting or joining instances, and callers that do not ask, end without a box.
  for (int32_t code : {0, -5000, 5000}) {
    ASSERT_TRUE(doc->FillLinkMessage(message, code, false, true));
    EXPECT_EQ(doc->StopLinkSession(code != 5000), 0);
    EXPECT_EQ(doc->Link().LinkOn, 0);
  }
}

}  // namespace
