// "Screen Display ..." through the main frame on an opened volume: a series along Z stopped after ten
// pictures keeps them, each the composite of the panes as shown, and leaves the state as it was.
#include <QApplication>
#include <gtest/gtest.h>

#include "../document/progress_script.h"
#include "../document/volume_fixtures.h"
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "document/pallaskop_doc.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "test_support.h"

namespace {

uint16_t Ramp(int x, int y, int z) { return uint16_t((7 * x + 3 * y + 11 * z) % 256); }

TEST(ScreenDisplay, AStoppedSeriesKeepsItsPicturesAndRestoresTheState) {
  testing_support::TempDir config, data;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  const auto series = volume_fixtures::WriteTiffSeries(data.Path(), "cube", 40, 20, 16, 1, Ramp);
  CPallaskopDoc doc(nullptr);
  doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
  CMainFrame frame;
  frame.SetDocument(&doc);
  frame.AttachView();
  frame.show();
  QApplication::processEvents();
  ASSERT_EQ(doc.OpenDataset(series.first.c_str(), 1, 0, 4, false, false), kOpenDone);
  QApplication::processEvents();
  ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
  const int32_t cyclic = doc.Prefs().bAnimationCyclic;

  const std::string chosen = data.Path() + "/shot.bmp";
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdYes).AnswerFile({chosen});
  ProgressScript progress(11);  // Stop at the eleventh picture
  EXPECT_TRUE(frame.Commands().Issue(32896));
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].file.title, "Save screen images changing along Z axis: iStartIndex - 40");
  const auto written = platform::FindFiles(data.Path(), "shot*.bmp");
  ASSERT_EQ(written.size(), 10u);
  EXPECT_EQ(written.front().name, "shot0000.bmp");
  EXPECT_EQ(written.back().name, "shot0009.bmp");
  EXPECT_EQ(doc.Busy().ReadingFlag.load(), 0);
  EXPECT_EQ(doc.Prefs().bAnimationCyclic, cyclic);

  PK_REQUIRE_PYTHON("PIL");
  const auto r = testing_support::RunPython(R"(
import sys
from PIL import Image
a, b = (Image.open(p).convert('RGB') for p in sys.argv[1:3])
assert a.size == b.size and a.size[0] > 40 and a.size[1] > 40, (a.size, b.size)
w, h = a.size
assert a.getpixel((0, 0)) == a.getpixel((w - 1, h - 1)) == a.getpixel((2, h // 2)), 'border colour'
assert a.tobytes() != b.tobytes(), 'the slices differ'
)",
                                            {data.Path() + "/shot0000.bmp", data.Path() + "/shot0009.bmp"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
