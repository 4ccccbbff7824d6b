// The overlay series over an earlier series of its name, stopped as a person stops it: a click on the X
// server on the Stop of its progress window. The series keeps nothing and the earlier one stays whole;
// run again to its end, it replaces the earlier series with its own images alone.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/frame_commands.h"
#include "frame_session.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "qt_wait.h"
#include "registration/img_overlay_dlg.h"
#include "registration/overlay_document.h"
#include "test_support.h"
#include "x_input.h"

namespace {

using testing_support::ReadText;
using testing_support::WriteText;

// argv: folder. A 16-bit primary ct_rec0000..0011 and one 8-bit micro-XRF channel xrf~#0001~_rec0000..0011
// whose log names the primary; 10 micrometre pixels.
constexpr const char* kFixture = R"(
import sys
import numpy as np, tifffile
folder = sys.argv[1]
H, W = 30, 45
y, x = np.mgrid[0:H, 0:W]
res = dict(resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
for t in range(12):
    tifffile.imwrite('%s/ct_rec%04d.tif' % (folder, t), (x * 1300 + y * 200 + t * 999).astype(np.uint16), **res)
    channel = ((x * 3 + y * 5 + t * 11) % 256).astype(np.uint8)
    tifffile.imwrite('%s/xrf~#0001~_rec%04d.tif' % (folder, t), channel, **res)
open('%s/xrf~#0001~_rec.log' % folder, 'w', newline='\r\n').write(
    '[System]\nScanner=Tarvolt-1272\n[Acquisition]\nMode=micro-XRF\nColor Mark (RGB)=230 200 30\n'
    '[Viewing options]\nLast-used primary image=%s/ct_rec0000.tif\n' % folder)
)";

// The shown window with an enabled Stop of its own whose status line reads `text`, or null.
QPushButton* ShownStop(const std::string& text) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    auto* line = window->findChild<QLineEdit*>();
    for (QPushButton* b : window->findChildren<QPushButton*>())
      if (b->window() == window && b->text() == "Stop" && b->isEnabled() && line &&
          line->text().toStdString().rfind(text, 0) == 0)
        return b;
  }
  return nullptr;
}

TEST(OverlaySeriesStopByHand, AClickOnStopKeepsNothingAndTheEarlierSeriesWhole) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_TOOL("xdotool");
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  testing_support::TempDir config, data;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  const auto made = testing_support::RunPython(kFixture, {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  frame_session::Session session(data.Path());
  CPallaskopDoc& doc = session.doc;
  InstallOverlayServices(doc, RunChannelOverlayDialog);
  {
    platform::PromptScript prompts;
    testing_support::WhenShown<CImgOverlayDlg> ok([](CImgOverlayDlg& dialog) { dialog.accept(); });
    ASSERT_EQ(doc.OpenDataset(data.File("xrf~#0001~_rec0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
    ASSERT_EQ(doc.Dataset().bOverlay, 1);
  }
  std::map<std::string, std::string> earlier;
  for (int k = 0; k < 14; ++k) {
    const std::string name = platform::FormatC("ov%04d.bmp", k);
    earlier[name] = "earlier " + name;
    WriteText(data.File(name), earlier[name]);
  }

  bool clicked = false, stopSeen = false;
  testing_support::AtEveryPump person([&] {
    QPushButton* stop = ShownStop("Saving overlaid images ..... 25");
    if (clicked || !stop) return;
    clicked = true;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stop->window()));
    testing_support::ClickOnScreen(*stop, "overlay_series_stop.png");
    // The X server delivers the click to the program's connection; it arrives through the event loop.
    stopSeen = testing_support::ProcessEventsUntil([&] { return !stop->isEnabled(); }, 20000);
  });
  platform::PromptScript script;
  script.AnswerFile({data.File("ov.bmp")}).AnswerMessage(platform::kIdOk);
  EXPECT_TRUE(session.frame.Commands().Issue(32855));
  EXPECT_TRUE(clicked) << "no progress window with Stop at 25 %";
  EXPECT_TRUE(stopSeen) << "the click did not reach Stop";
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].message.text, "Failed saving overlayed images. Possible reason: \nUser interruption. ");
  // Each file named, and marked when it is no longer the earlier one.
  std::string now, kept;
  for (const platform::FoundFile& f : platform::FindFiles(data.Path(), "ov*"))
    now += " " + f.name + (ReadText(data.File(f.name)) == earlier[f.name] ? "" : "(new)");
  for (const auto& [name, bytes] : earlier) kept += " " + name;
  EXPECT_EQ(now, kept);
  EXPECT_TRUE(platform::FindFiles(data.Path(), ".*").empty());

  // Run to its end, the series is the twelve composed slices alone (the earlier ov0012 and ov0013 go).
  clicked = true;
  platform::PromptScript whole;
  whole.AnswerFile({data.File("ov.bmp")});
  EXPECT_TRUE(session.frame.Commands().Issue(32855));
  const auto r = testing_support::RunPython(R"(
import sys, glob, os
from PIL import Image
files = sorted(os.path.basename(f) for f in glob.glob(sys.argv[1] + '/ov*'))
assert files == ['ov%04d.bmp' % k for k in range(12)], files
for f in files:
    im = Image.open(sys.argv[1] + '/' + f)
    assert im.mode == 'RGB' and im.size == (45, 30), (f, im.mode, im.size)
im = Image.open(sys.argv[1] + '/ov0005.bmp')
im.resize((450, 300), Image.NEAREST).save(sys.argv[2])
)",
                                            {data.Path(), testing_support::ScreenshotPath("overlay_series_0005.png")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
