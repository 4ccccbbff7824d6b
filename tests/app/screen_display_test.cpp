// "Screen Display ..." through the main frame: a series along Z stopped after ten pictures keeps them,
// each the composite of the panes as shown, and leaves the state as it was; pictures that cannot be
// written; a window resized during a series; a 2D series along the time bins.
#include <QApplication>
#include <gtest/gtest.h>

#include "../document/progress_script.h"
#include "../document/volume_fixtures.h"
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "test_support.h"

namespace {

uint16_t Ramp(int x, int y, int z) { return uint16_t((7 * x + 3 * y + 11 * z) % 256); }

// The main frame with its view over a document whose temporary folder is the data folder.
class ScreenDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    QApplication::processEvents();
  }
  // Opens `first` (mode3D 1: a volume, -1: 2D).
  void Open(const std::string& first, int mode3D) {
    ASSERT_EQ(doc.OpenDataset(first.c_str(), mode3D, 0, 4, false, false), kOpenDone);
    QApplication::processEvents();
    ASSERT_EQ(doc.Dataset().ViewingMode, mode3D > 0 ? kView3D : kView2D);
  }

  testing_support::TempDir config, data;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
};

TEST_F(ScreenDisplay, AStoppedSeriesKeepsItsPicturesAndRestoresTheState) {
  ASSERT_NO_FATAL_FAILURE(Open(volume_fixtures::WriteTiffSeries(data.Path(), "cube", 40, 20, 16, 1, Ramp).first, 1));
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

// A picture that cannot be written is named with the system's reason: one picture into a folder that
// does not exist; a series whose fourth name a folder takes is not put in place, and says why.
TEST_F(ScreenDisplay, APictureThatCannotBeWrittenIsNamedWithItsReason) {
  ASSERT_NO_FATAL_FAILURE(Open(volume_fixtures::WriteTiffSeries(data.Path(), "cube", 40, 20, 16, 1, Ramp).first, 1));
  const std::string missing = data.Path() + "/gone/shot.bmp";
  const std::string taken = data.Path() + "/shot0003.bmp";
  ASSERT_EQ(platform::MakeFolder(taken, 0777), 0);
  const struct {
    int answer;  // No: one picture; Yes: a series
    std::string chosen, text;
  } rows[] = {
      {platform::kIdNo, missing,
       "The screen picture could not be written: \n" + missing + "\nPossible reason: No such file or directory. "},
      {platform::kIdYes, data.Path() + "/shot.bmp",
       "Failed to move into place: " + taken + " Possible reason: Is a directory. The earlier files stay as they were."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.chosen);
    platform::PromptScript script;
    script.AnswerMessage(row.answer).AnswerFile({row.chosen}).AnswerMessage(platform::kIdOk);
    ProgressScript progress;
    EXPECT_TRUE(frame.Commands().Issue(32896));
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[2].message.text, row.text);
    EXPECT_EQ(doc.Busy().ReadingFlag.load(), 0);
  }
  std::vector<std::string> pictures;
  for (const auto& f : platform::FindFiles(data.Path(), "shot*.bmp"))
    if (!f.isFolder) pictures.push_back(f.name);
  EXPECT_EQ(pictures, std::vector<std::string>{});
}

// The window resized while a series is written (from the series' pump, between two pictures): the pictures after
// it are composed at the panes' new sizes, as a single picture then is, and every file stays readable.
TEST_F(ScreenDisplay, PanesResizedDuringASeriesGiveWholePicturesOfTheNewSize) {
  frame.resize(900, 700);
  ASSERT_NO_FATAL_FAILURE(Open(volume_fixtures::WriteTiffSeries(data.Path(), "cube", 40, 20, 16, 1, Ramp).first, 1));
  const QSize before = frame.View()->paneTra.size();

  // Once the third picture is written, the window grows; the series goes on.
  bool resized = false;
  {
    testing_support::AtEveryPump resizer([&] {
      // The series is written beside its name until it is whole.
      for (const auto& staging : platform::FindFiles(data.Path(), ".export-saving-*"))
        if (!resized && platform::IsFile(data.Path() + "/" + staging.name + "/shot0002.bmp"))
          frame.resize(1300, 1000), resized = true;
    });
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdYes).AnswerFile({data.Path() + "/shot.bmp"});
    ProgressScript progress(9);  // Stop at the ninth picture
    EXPECT_TRUE(frame.Commands().Issue(32896));
  }
  ASSERT_TRUE(resized);
  ASSERT_NE(frame.View()->paneTra.size(), before);
  ASSERT_EQ(platform::FindFiles(data.Path(), "shot*.bmp").size(), 8u);
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo).AnswerFile({data.Path() + "/after.bmp"});
    EXPECT_TRUE(frame.Commands().Issue(32896));
  }

  PK_REQUIRE_PYTHON("PIL");
  const auto r = testing_support::RunPython(R"(
import sys
from PIL import Image
folder = sys.argv[1]
shots = [Image.open(folder + '/shot%04d.bmp' % i).convert('RGB') for i in range(8)]
after = Image.open(folder + '/after.bmp').convert('RGB')
assert shots[0].size == shots[1].size == shots[2].size, [s.size for s in shots]
assert shots[7].size == after.size != shots[0].size, (shots[7].size, after.size, shots[0].size)
w, h = shots[7].size
assert shots[7].getpixel((0, 0)) == shots[7].getpixel((w - 1, h - 1)) == shots[0].getpixel((0, 0)), 'border colour'
)",
                                            {data.Path()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A 2D dataset of three time bins with the animation along the bins: one picture per bin, each showing
// its bin and numbered by it, named after the prefix of the bin on display.
TEST_F(ScreenDisplay, A2DSeriesAlongTheBinsStepsThroughEveryBin) {
  for (int bin = 0; bin < 3; ++bin)
    volume_fixtures::WriteTiffSeries(data.Path(), platform::FormatC("lm~%04d~", bin), 2, 24, 16, 1,
                                     [bin](int x, int y, int) { return uint16_t(bin * 80 + (x + y) % 40); });
  doc.EditPrefs([&](Preferences& p) { p.iAnimationAxis = 3; });
  ASSERT_NO_FATAL_FAILURE(Open(data.Path() + "/lm~0000~0000.tif", -1));
  ASSERT_EQ(doc.Dataset().nBins, 3);

  platform::PromptScript script;
  script.AnswerMessage(platform::kIdYes).AnswerFile({data.Path() + "/bins.bmp"});
  EXPECT_TRUE(frame.Commands().Issue(32896));
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_NE(script.Asked()[0].message.text.find("cine through number of bins (T-axis)"), std::string::npos);
  EXPECT_EQ(script.Asked()[1].file.title, "Save screen images changing through different bins: 0 - 3");
  EXPECT_EQ(platform::NameOf(script.Asked()[1].file.fileName), "lm~0000~_Z0_.bmp");
  const auto written = platform::FindFiles(data.Path(), "bins*.bmp");
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(doc.View().iCurFrame, 2);

  PK_REQUIRE_PYTHON("PIL", "numpy");
  const auto r = testing_support::RunPython(R"(
import sys
import numpy as np
from PIL import Image
means = [np.asarray(Image.open(sys.argv[1] + '/bins%04d.bmp' % b).convert('L'), dtype=float).mean() for b in range(3)]
assert means[0] < means[1] < means[2], means
)",
                                            {data.Path()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace

namespace {

// "Save As Raw Data": in 2D every image goes through the 2D pane, in 3D the loaded volume is written;
// either way each image lands from its bottom row up (as the image memory holds it), without row padding, at
// its place in the data file.
TEST(RawDataExport, TheDataFileIsTheSourceStack) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  struct Case {
    int width, bytes, mode3D;
  };
  for (const Case& c : {Case{511, 1, -1}, Case{512, 2, -1}, Case{511, 2, 1}, Case{512, 1, 1}}) {
    const int width = c.width, bytes = c.bytes;
    SCOPED_TRACE(platform::FormatC("%d, %d bytes, %s", width, bytes, c.mode3D > 0 ? "3D" : "2D"));
    testing_support::TempDir config, data;
    testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
    const auto series = volume_fixtures::WriteTiffSeries(data.Path(), "bone", 4, width, 9, bytes, [](int x, int y, int z) {
      return uint16_t(x * 131 + y * 7 + z * 1009);
    });
    CPallaskopDoc doc(nullptr);
    CMainFrame frame;
    frame.SetDocument(&doc);
    frame.AttachView();
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
    ASSERT_EQ(doc.OpenDataset(series.first.c_str(), c.mode3D, 0, 4, false, false), kOpenDone);
    ASSERT_EQ(doc.Dataset().ViewingMode, c.mode3D > 0 ? kView3D : kView2D);
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    EXPECT_TRUE(frame.Commands().Issue(32897));
    ASSERT_EQ(script.Asked().size(), 1u);  // the question alone: no error
    const auto r = testing_support::RunPython(R"(
import sys, glob, numpy as np, tifffile
folder, bytes_ = sys.argv[1], int(sys.argv[2])
stack = np.stack([tifffile.imread(f) for f in sorted(glob.glob(folder + '/bone????.tif'))])
data = np.fromfile(folder + '/bone.img', dtype=np.uint16 if bytes_ == 2 else np.uint8)
assert data.size == stack.size, (data.size, stack.shape)
d = data.reshape(stack.shape)
up = stack[:, ::-1, :]
assert np.array_equal(d, up), (d[0, :3, :6], up[0, :3, :6], d[1, :2, :4], up[1, :2, :4])
)",
                                              {data.Path(), std::to_string(bytes)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

}  // namespace
