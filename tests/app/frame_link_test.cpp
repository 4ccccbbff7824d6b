// The main frame's link command, its broadcast over the channel and its title texts.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <sys/stat.h>

#include "app/instance_link.h"
#include "app/main_frame.h"
#include "document/doc_access.h"
#include "document/link_session.h"
#include "document/pallaskop_doc.h"
#include "platform/qt/instance_channel.h"
#include "platform/qt/prompt_service.h"
#include "qt_wait.h"
#include "sleep_log.h"
#include "test_support.h"

namespace {

using platform::PromptScript;

class FrameLinkTest : public ::testing::Test {
 protected:
  FrameLinkTest() {
    frame.SetDocument(&doc);
    frame.SetTitleBase("Pallaskop - scan_");
    MutableDataset(doc).ViewingMode = kView3D;
    MutableDataset(doc).b3DLoaded = 1;
    MutableDataset(doc).iSrcWidth = 64, MutableDataset(doc).iSrcHeight = 48,
    MutableDataset(doc).dsInfoOrig.iTotalSeq = 40;
    MutableDataset(doc).iVolWidth = 64, MutableDataset(doc).iVolHeight = 48, MutableDataset(doc).iSlicesLoaded = 40;
    frame.SetInstanceChannel(std::make_unique<platform::InstanceChannel>(folder, 1000001));
    peer.SetCopyDataHandler([this](int32_t, uint32_t tag, std::span<const uint8_t> data) {
      if (tag == kLinkCopyDataTag) received.push_back(ParseLinkRecord(data));
    });
  }
  std::string Title() const { return frame.windowTitle().toStdString(); }

  ScopedSleeper sleeper{[](int) {}};
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir dir;
  std::string folder = dir.File("pallaskop");
  CPallaskopDoc doc;
  CMainFrame frame;
  platform::InstanceChannel peer{folder, 1000002};
  std::vector<std::optional<LinkRecord>> received;
};

TEST_F(FrameLinkTest, InitialisingBroadcastsAndTheCommandSwitchesOffKeepingTheRecords) {
  PromptScript script;
  script.AnswerValues(platform::kIdOk, {}, {1, 0});
  frame.OnEnableLink();
  ASSERT_EQ(script.Asked().size(), 1u);
  const int32_t code = doc.Link().linkOwn.SessionCode;
  EXPECT_EQ(script.Asked()[0].values.checkText[0], "Initialize a link session (" + std::to_string(code) + ")");
  EXPECT_EQ(doc.Link().LinkOn, 1);
  EXPECT_EQ(Title(), "Pallaskop - scan_" + LinkTitleText(code));
  if (code >= 100) {  // before 00:01:00 a fresh session waits instead of broadcasting
    ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return !received.empty(); }));
    ASSERT_TRUE(received[0]);
    EXPECT_EQ(received[0]->SessionCode, code);
    EXPECT_EQ(received[0]->dimensions[0], 64);
  }
  // The command again: off, records kept, no dialog.
  frame.OnEnableLink();
  EXPECT_EQ(doc.Link().LinkOn, 0);
  EXPECT_EQ(doc.Link().linkOwn.SessionCode, code);
  EXPECT_EQ(Title(), "Pallaskop - scan_");
  EXPECT_EQ(script.Asked().size(), 1u);
}

// A channel that cannot open (its folder open to other users) leaves the link within this process: that is
// said on the standard error once, as the frame gets the channel, and in the status bar when the user
// switches the link on.
TEST_F(FrameLinkTest, AChannelThatCannotOpenIsReportedNotSilent) {
  const std::string open = dir.File("open");
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  frame.SetInstanceChannel(std::make_unique<platform::InstanceChannel>(open, 1000001));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Link: no other running instance can be reached (" + open + " is open to other users)"),
            std::string::npos)
      << said;
  PromptScript script;
  script.AnswerValues(platform::kIdOk, {}, {1, 0});
  testing::internal::CaptureStderr();
  frame.OnEnableLink();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(doc.Link().LinkOn, 1);
  EXPECT_NE(frame.StatusPaneText(0).find("is open to other users"), std::string::npos) << frame.StatusPaneText(0);
}

TEST_F(FrameLinkTest, OutsideThreeDTheCommandEndsTheSessionAndTheTitleShowsBusyOnlyWhenOff) {
  std::string message;
  ASSERT_TRUE(doc.FillLinkMessage(message, 0, false, true));
  frame.UpdateFrameTitle();
  EXPECT_EQ(Title(), "Pallaskop - scan_       Link enabled: wait for 0   ");
  MutableBusy(doc).BusyFlag = 1;
  MutableBusy(doc).sBusyText = "Reading";
  frame.UpdateFrameTitle();
  EXPECT_EQ(Title(), "Pallaskop - scan_       Link enabled: wait for 0   ");
  MutableDataset(doc).ViewingMode = kView2DReg;
  frame.OnEnableLink();  // no dialog, no question
  EXPECT_EQ(doc.Link().LinkOn, 0);
  EXPECT_EQ(Title(), "Pallaskop - scan_  Please wait. Reading");
  // The command is on the Options menu under its number.
  bool found = false;
  for (QAction* top : frame.menuBar()->actions())
    if (top->menu())
      for (QAction* item : top->menu()->actions()) found |= item->data().toInt() == 32928;
  EXPECT_TRUE(found);
}

TEST_F(FrameLinkTest, AReceivedRecordMovesTheDocumentsPointScaledByTheFactors) {
  // A volume of 32 x 24 x 20 in memory, loaded at factors 2 from the 64 x 48 x 40 dataset.
  MutableDataset(doc).pVolume = std::make_unique<VolumeBuffer>();
  ASSERT_TRUE(doc.Dataset().pVolume->AllocateVolume(20, 32, 24, 4, 0, 0, 0, 32, 24, 20, 1));
  MutableDataset(doc).bVolumeInRam = 1;
  MutableDataset(doc).iVolWidth = 32, MutableDataset(doc).iVolHeight = 24, MutableDataset(doc).iSlicesLoaded = 20;
  MutableDataset(doc).iResizeX = MutableDataset(doc).iResizeY = MutableDataset(doc).iResizeZ = 2;
  std::string message;
  ASSERT_TRUE(doc.FillLinkMessage(message, 0, false, true));  // waiting
  LinkRecord theirs = EmptyLinkRecord();
  theirs.viewingMode = kView3D;
  const uint16_t dims[4] = {64, 48, 40, 1};
  std::copy_n(dims, 4, theirs.dimensions);
  std::copy_n(dims, 4, theirs.loaded);
  std::fill_n(theirs.factors, 3, 1);
  theirs.one = 1;
  theirs.x = 40, theirs.y = 30, theirs.z = 20;
  theirs.SessionCode = 93015;
  const auto bytes = SerializeLinkRecord(theirs);
  EXPECT_TRUE(frame.OnCopyData(1000002, kLinkCopyDataTag, bytes));
  EXPECT_EQ(Title(), "Pallaskop - scan_       Linked:  93015   ");
  // The document's point setter writes the point into the own record before it cuts the views (which
  // need the view's panes, not attached to this frame here).
  ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return doc.Link().linkOwn.x != 0; }));
  EXPECT_EQ((std::vector<int32_t>{doc.Link().linkOwn.x, doc.Link().linkOwn.y, doc.Link().linkOwn.z}),
            (std::vector<int32_t>{20, 15, 10}));
  EXPECT_EQ(doc.Link().linkOwn.factors[0], 2);
  // The applied point is not sent on.
  QCoreApplication::processEvents();
  EXPECT_TRUE(received.empty());
}

}  // namespace
