/*
 * Tests registered window messages on Qt. Names map to ids, SendWindowMessage runs a handler at
 * once and returns its result, PostWindowMessage queues work for a later PumpPendingMessages, and
 * BroadcastWindowMessage posts to top-level widgets and calls a peer hook. Handlers are attached
 * per receiver and message id with ConnectWindowMessage, or picked out in a widget's own event()
 * through AsWindowMessage. Record logs what each handler received, so tests can compare message,
 * wParam and lParam.
 */
#include "platform/qt/window_messages.h"

#include <QObject>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/qt/message_pump.h"

namespace {

using platform::ConnectWindowMessage;
using platform::LParam;
using platform::RegisterWindowMessage;
using platform::WParam;

// One delivery as a handler saw it.
struct Received {
  uint32_t message;
  WParam wParam;
  LParam lParam;
};

// Connects a recording handler for `message` to `receiver`.
void Record(QObject* receiver, uint32_t message, std::vector<Received>& log, platform::LResult result = 0) {
  // The lambda keeps a reference to log, so log must outlive every delivery to receiver; message
  // and result are copied into the lambda.
  ConnectWindowMessage(receiver, message, [&log, message, result](WParam w, LParam l) {
    log.push_back({message, w, l});
    return result;
  });
}

// Ids fall between kFirstRegisteredMessage and kLastRegisteredMessage, repeat for the same name,
// and map back to it through WindowMessageName. Names that differ only in case, such as
// Update_Image_View and Update_image_view, get different ids.
TEST(WindowMessages, NamesGiveStableIdsInTheRegisteredRange) {
  const uint32_t link = RegisterWindowMessage("PKLinkMsg-{C4A7E2B9-3D5F-4e81-9B06-7F2D8A1C5E63}");
  const std::vector<std::string> names = {"pk_clear_windows",  "Update_Image_View", "Update_PKImage_View",
                                          "update_colorscale", "Update_image_view", "cw_ask_horzrule"};
  std::set<uint32_t> ids = {link};
  for (const std::string& name : names) {
    const uint32_t id = RegisterWindowMessage(name);
    EXPECT_GE(id, platform::kFirstRegisteredMessage) << name;
    EXPECT_LE(id, platform::kLastRegisteredMessage) << name;
    // A freshly built std::string checks that the id depends on the characters of the name, not on
    // which string object is passed.
    EXPECT_EQ(RegisterWindowMessage(std::string(name)), id) << "same name, same id: " << name;
    EXPECT_EQ(platform::WindowMessageName(id), name);
    ids.insert(id);
  }
  // Six names plus the link name give seven distinct ids.
  EXPECT_EQ(ids.size(), names.size() + 1) << "different names (case counts) give different ids";
  EXPECT_EQ(RegisterWindowMessage("PKLinkMsg-{C4A7E2B9-3D5F-4e81-9B06-7F2D8A1C5E63}"), link);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(platform::WindowMessageName(0x1234), "");
}

TEST(WindowMessages, SendRunsTheHandlerBeforeReturningAndGivesItsResult) {
  const uint32_t message = RegisterWindowMessage("test_send");
  const uint32_t other = RegisterWindowMessage("test_send_unhandled");
  QObject receiver;
  std::vector<Received> log;
  Record(&receiver, message, log, 42);

  // The handler's result of 42 is returned, and wParam 7 and lParam -3 arrive unchanged.
  EXPECT_EQ(platform::SendWindowMessage(&receiver, message, 7, -3), 42);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].wParam, 7u);
  EXPECT_EQ(log[0].lParam, -3);

  // An unhandled message, a null receiver and a disconnected handler each give 0 and leave the log
  // at one entry.
  EXPECT_EQ(platform::SendWindowMessage(&receiver, other, 1, 1), 0) << "nobody handles it";
  EXPECT_EQ(platform::SendWindowMessage(nullptr, message, 1, 1), 0);
  EXPECT_EQ(log.size(), 1u);

  platform::DisconnectWindowMessage(&receiver, message);
  EXPECT_EQ(platform::SendWindowMessage(&receiver, message, 1, 1), 0);
  EXPECT_EQ(log.size(), 1u);
}

// A send is synchronous, so a pointer to a stack array passed in lParam is still valid while the
// handler reads it.
TEST(WindowMessages, PointerInLParamReachesTheHandlerOfASend) {
  const uint32_t message = RegisterWindowMessage("Update_Image_View");
  QWidget view;
  int32_t seen[2] = {0, 0};
  ConnectWindowMessage(&view, message, [&](WParam, LParam l) {
    const auto* xy = reinterpret_cast<const int32_t*>(l);
    seen[0] = xy[0];
    seen[1] = xy[1];
    return platform::LResult{0};
  });
  const int32_t xy[2] = {12, 34};
  platform::SendWindowMessage(&view, message, 5, reinterpret_cast<LParam>(xy));
  EXPECT_EQ(seen[0], 12);
  EXPECT_EQ(seen[1], 34);
}

// Neither post runs the handler; the following pump delivers (1,10) and then (2,20).
TEST(WindowMessages, PostIsHandledLaterInPostingOrder) {
  const uint32_t message = RegisterWindowMessage("test_post");
  QObject receiver;
  std::vector<Received> log;
  Record(&receiver, message, log);

  ASSERT_TRUE(platform::PostWindowMessage(&receiver, message, 1, 10));
  ASSERT_TRUE(platform::PostWindowMessage(&receiver, message, 2, 20));
  EXPECT_TRUE(log.empty()) << "a post must not run the handler inside the call";

  ASSERT_TRUE(platform::PumpPendingMessages());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].wParam, 1u);
  EXPECT_EQ(log[1].lParam, 20);
  // Posting to a null receiver returns false.
  EXPECT_FALSE(platform::PostWindowMessage(nullptr, message, 0, 0));
}

// Destroying the receiver before the pump drops the queued message, so its handler never runs.
TEST(WindowMessages, PostToAWindowDestroyedBeforeDeliveryIsDropped) {
  const uint32_t message = RegisterWindowMessage("test_post_lost");
  std::vector<Received> log;
  auto receiver = std::make_unique<QObject>();
  Record(receiver.get(), message, log);
  platform::PostWindowMessage(receiver.get(), message, 1, 1);
  receiver.reset();
  platform::PumpPendingMessages();
  EXPECT_TRUE(log.empty());
}

// The broadcast reaches both the shown and the hidden top-level widget but not the child. The peer
// hook receives the registered name rather than the id.
TEST(WindowMessages, BroadcastReachesEveryTopLevelWindowButNoChild) {
  const uint32_t message = RegisterWindowMessage("update_colorscale");
  QWidget shown, hidden;
  shown.show();
  // The child is owned by shown and is deleted with it.
  auto* child = new QWidget(&shown);
  std::vector<Received> toShown, toHidden, toChild;
  Record(&shown, message, toShown);
  Record(&hidden, message, toHidden);
  Record(child, message, toChild);

  std::vector<std::string> peerNames;
  platform::SetPeerBroadcast([&](std::string_view name, WParam, LParam) { peerNames.emplace_back(name); });
  platform::BroadcastWindowMessage(message, 2005, 255);
  // The hook has already run by this point, since peerNames later holds the name; clearing it
  // keeps the captured vector from being used afterwards.
  platform::SetPeerBroadcast({});
  EXPECT_TRUE(toShown.empty()) << "a broadcast is posted, not sent";
  platform::PumpPendingMessages();

  ASSERT_EQ(toShown.size(), 1u);
  EXPECT_EQ(toShown[0].wParam, 2005u);
  EXPECT_EQ(toShown[0].lParam, 255);
  EXPECT_EQ(toHidden.size(), 1u);
  EXPECT_TRUE(toChild.empty());
  EXPECT_EQ(peerNames, std::vector<std::string>{"update_colorscale"});
}

TEST(WindowMessages, MessagesReachAWidgetThatHandlesThemInItsOwnEvent) {
  // Windows may also take messages in event() instead of through ConnectWindowMessage.
  class Receiver : public QWidget {
   public:
    uint32_t seen = 0;

   protected:
    bool event(QEvent* e) override {
      // AsWindowMessage yields the event as a window message or null. Setting result and returning
      // true makes SendWindowMessage return 5 without any connected handler.
      if (platform::WindowMessageEvent* m = platform::AsWindowMessage(e)) {
        seen = m->message;
        m->result = 5;
        return true;
      }
      return QWidget::event(e);
    }
  };
  const uint32_t message = RegisterWindowMessage("Modify_Zoom_All");
  Receiver receiver;
  EXPECT_EQ(platform::SendWindowMessage(&receiver, message, 0, -3), 5);
  EXPECT_EQ(receiver.seen, message);
}

}  // namespace
