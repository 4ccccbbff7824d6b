/*
 * Checks the registered window messages. The sixteen names must register distinct ids that map
 * back to their names. Colour-scale settings, markers, angles and shifts must pack into a
 * message's two words and unpack again. A pane point must map to a volume point by pane type. A
 * colour bar's own update must reach every listening window and the peer hook, but not the window
 * that listens for change requests.
 */
#include "app/registered_messages.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ui/color_scale.h"

namespace {

// Each id must lie at or above the first registered id and give back its own name, and the set
// must end with 16 entries. Registering an equal name again returns the same id, while a name that
// differs only in case gets another id.
TEST(RegisteredMessages, SixteenDistinctNamesEachWithTheIdItsNameGives) {
  std::set<uint32_t> ids;
  for (const char* name : msg::kNames) {
    const uint32_t id = platform::RegisterWindowMessage(name);
    EXPECT_GE(id, platform::kFirstRegisteredMessage) << name;
    EXPECT_EQ(platform::WindowMessageName(id), name);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 16u);
  EXPECT_EQ(msg::kUpdateColorScale, CColorScale::MsgUpdateColorScale()) << "the colour bar registers the same name";
  EXPECT_EQ(msg::kClearWindows, platform::RegisterWindowMessage("pk_clear_windows"));
  EXPECT_NE(msg::kUpdateColorScale, platform::RegisterWindowMessage("Update_Colorscale")) << "case matters";
}

TEST(RegisteredMessages, ColourScalePacking) {
  const struct {
    int32_t type, low, high, gamma;
    bool bitmap;
    int32_t wParam, lParam;
  } cases[] = {{20, 10, 200, 30, false, 22000, 3277055}, {0, 10, 200, 30, false, 2000, 255},
               {21, 10, 200, 30, true, 23010, (30 << 16) | 200}, {3, 10, 200, 30, true, 5010, 200},
               {-2, 0, 255, 0, true, 0, 255}};
  // After the round trip only the type is compared, because low, high and gamma travel inside the
  // packed words.
  for (const auto& c : cases) {
    const msg::ColorScaleWords words = msg::PackColorScale(c.type, c.low, c.high, c.gamma, c.bitmap);
    EXPECT_EQ(words.wParam, c.wParam) << c.type;
    EXPECT_EQ(words.lParam, c.lParam) << c.type;
    const msg::ColorScaleValues back = msg::UnpackColorScale(words.wParam, words.lParam);
    EXPECT_EQ(back.type, c.type);
  }
  // The expected failures follow the messages: a low of at least the high, or a high above 255,
  // makes the unpacked values unacceptable.
  EXPECT_FALSE(msg::UnpackColorScale(2100, 100).Acceptable()) << "low not below high";
  EXPECT_FALSE(msg::UnpackColorScale(2010, 256).Acceptable()) << "high above 255";
  EXPECT_TRUE(msg::UnpackColorScale(2010, 255).Acceptable());
}

TEST(RegisteredMessages, MarkersAnglesAndShifts) {
  // Markers travel in millionths: 25.5 packs to 25500000, and 25000000 read against 100 and 300
  // gives 100 + 25% of 200 = 150.
  EXPECT_EQ(msg::PackMarker(25.5), 25500000);
  EXPECT_DOUBLE_EQ(msg::MarkerValue(25000000, 100.0, 300.0), 150.0);
  EXPECT_DOUBLE_EQ(msg::MarkerValue(-100000000, 100.0, 300.0), 300.0) << "a negated high marker by its magnitude";
  EXPECT_TRUE(msg::MarkerUnchanged(-1));

  // The packing is not symmetric: -1.5 comes out as -1499, one thousandth nearer zero, while 1.5
  // gives 1500.
  EXPECT_EQ(msg::PackThousandths(-1.5), -1499);
  EXPECT_EQ(msg::PackThousandths(1.5), 1500);
  const msg::RotateWords rotate = msg::PackRotate(-1.5, 1, false);
  EXPECT_EQ(rotate.wParam, -1499);
  EXPECT_EQ(rotate.lParam, 100);
  // With reset set, the angle word is 0 whatever the angle, and the other word becomes 101 instead
  // of 100.
  const msg::RotateWords reset = msg::PackRotate(12.0, 1, true);
  EXPECT_EQ(reset.wParam, 0);
  EXPECT_EQ(reset.lParam, 101);

  const msg::ShiftWords shift = msg::PackShift(-1.5, 2.25, 1);
  EXPECT_EQ(shift.wParam, -5995);
  EXPECT_EQ(shift.lParam, 2250);
  // Through the unsigned message word and back, as a receiver sees it.
  const msg::ShiftValues got = msg::UnpackShift(msg::FromWParam(msg::ToWParam(shift.wParam)), shift.lParam);
  EXPECT_DOUBLE_EQ(got.dx, -1.499);
  EXPECT_DOUBLE_EQ(got.dy, 2.25);
  EXPECT_EQ(got.pane, 1);
  // The pane rides in the first word together with dx, because the second word here is a bare -499
  // and still unpacks to dy -0.499.
  const msg::ShiftValues positive = msg::UnpackShift(msg::PackShift(3.0, -0.5, 2).wParam, -499);
  EXPECT_DOUBLE_EQ(positive.dx, 3.0);
  EXPECT_DOUBLE_EQ(positive.dy, -0.499);
  EXPECT_EQ(positive.pane, 2);
}

TEST(RegisteredMessages, PanePointsAsVolumePoints) {
  const struct {
    int type;
    msg::VolumePoint point;
  } cases[] = {{0, {10, 20, 5}}, {1, {10, 5, 20}}, {2, {5, 20, 10}}, {3, {10, 5, 20}}, {4, {10, 20, 5}}};
  // Types 0 and 4 keep (10, 20, 5), types 1 and 3 swap the last two coordinates, and type 2 swaps
  // the first and the last.
  for (const auto& c : cases) EXPECT_EQ(msg::PanePointToVolume(c.type, 10, 20, 5), c.point) << c.type;
}

// A top-level window that records one message.
class Listener : public QWidget {
 public:
  explicit Listener(uint32_t message) {
    // Every delivery is stored as a signed pair, so a test can count how often the message
    // arrived.
    platform::ConnectWindowMessage(this, message, [this](platform::WParam w, platform::LParam l) {
      heard.push_back({static_cast<int64_t>(w), static_cast<int64_t>(l)});
      return platform::LResult{0};
    });
  }
  std::vector<std::pair<int64_t, int64_t>> heard;
};

TEST(RegisteredMessages, AnUnownedColourScaleUpdateReachesEveryWindowAndThePeersButNeverItsRequest) {
  std::vector<std::string> peers;
  platform::SetPeerBroadcast([&](std::string_view name, platform::WParam, platform::LParam) { peers.emplace_back(name); });
  Listener first(msg::kUpdateColorScale), second(msg::kUpdateColorScale);
  Listener asked(msg::kChangeColorScale);
  first.show();
  second.show();
  asked.show();
  CColorScale scale;
  scale.SetColorMap(2, 30, 90, true, -1);
  // Events are processed three times so that messages posted from within the handlers are
  // delivered too.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(first.heard.size(), 1u);
  EXPECT_EQ(second.heard.size(), 1u);
  EXPECT_EQ(peers, std::vector<std::string>{"update_colorscale"});
  EXPECT_TRUE(asked.heard.empty());
  // The hook's lambda holds the local vector by reference, so it is cleared before that vector
  // goes out of scope.
  platform::SetPeerBroadcast({});
}

}  // namespace
