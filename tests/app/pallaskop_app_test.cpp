/*
 * Tests for CPallaskopApp start-up and shut-down, with a RecordingHost standing in for the frame's
 * start-up host. The host writes each call it gets into a log as text and reports whatever
 * StartupDataset the test gives it, so the app's steps after the open follow the test case, not a
 * real read. Started builds the argument list, creates the app, installs the host and captures
 * standard output and error; each test then calls InitInstance, OnIdle, Run or ExitInstance and
 * checks the log, the exit code and what was written. Some checks read and write the stored
 * last-launch value, the preferences, the help pages shown, and message pumps that run nested
 * inside the open or inside the app's own loop.
 */
#include "app/pallaskop_app.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_frame.h"
#include "app/version_check.h"
#include "dataset/recognition.h"
#include "dataset/settings.h"
#include "dataset/version.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/qt/help.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/modal_dialog.h"
#include "platform/qt/prompt_service.h"
#include "qt_drive.h"
#include "test_support.h"

namespace {

// Logs every call with its arguments, and reports the dataset that the test says the open gave.
class RecordingHost : public StartupHost {
 public:
  // The log is held by reference and must outlive the host; Started declares the log before the
  // app that owns the host.
  RecordingHost(std::vector<std::string>& log, StartupDataset opened) : log_(log), opened_(std::move(opened)) {}
  void ReadAnnotationSettings() override { log_.push_back("ReadAnnotationSettings"); }
  void MinimiseFrame() override { log_.push_back("MinimiseFrame"); }
  // The log line holds both the digit count and the animation flag as the app passed them. onOpen
  // then runs inside the open, so a test can raise a dialog or pump messages there, as a real open
  // would.
  void OpenDatasetFromFile(const std::string& file, int digits, int animation) override {
    log_.push_back(platform::FormatC("OpenDatasetFromFile %s %d %d", file.c_str(), digits, animation));
    if (onOpen) onOpen();
  }
  // The same dataset is returned whatever file was asked for, so the recent-list update, the
  // pending animation and the task outcome are decided by the case's StartupDataset alone.
  StartupDataset OpenedDataset() override { return opened_; }
  void UpdateRecentFiles(const std::string& file, int digits) override {
    log_.push_back(platform::FormatC("UpdateRecentFiles %s %d", file.c_str(), digits));
  }
  // The multi-VOI mode, exit flag and list path are logged as the app parsed them from the command
  // line; the result is whatever the test put in taskEnd, a value-initialised AutoTaskEnd when it
  // set nothing.
  AutoTaskEnd RunAutoMultiVoi(const CPallaskopCommandLine& line) override {
    log_.push_back(platform::FormatC("RunAutoMultiVoi %d %d %s", line.multiVoiMode, line.exitFlag, line.vlfPath.c_str()));
    return taskEnd;
  }
  void CloseDatasetForExit() override { log_.push_back("CloseDatasetForExit"); }
  void StopAnimation(int waitMs) override { log_.push_back(platform::FormatC("StopAnimation %d", waitMs)); }
  void StartAnimation() override { log_.push_back("StartAnimation"); }
  void RefreshPanes() override { log_.push_back("RefreshPanes"); }

  // Unset by default; the open then only logs.
  std::function<void()> onOpen;
  AutoTaskEnd taskEnd;

 private:
  std::vector<std::string>& log_;
  StartupDataset opened_;
};

// A program started with the words; its host records into `log`.
struct Started {
  // arguments is filled first and never resized afterwards, so the char pointers in argv stay
  // valid. The program name goes in front as argv[0], so the test's words start at argv[1].
  Started(std::vector<std::string> words, StartupDataset opened = {}) : arguments(std::move(words)) {
    arguments.insert(arguments.begin(), "Pallaskop");
    for (std::string& a : arguments) argv.push_back(a.data());
    argc = static_cast<int>(argv.size());
    app = std::make_unique<CPallaskopApp>(argc, argv.data());
    auto recording = std::make_unique<RecordingHost>(log, std::move(opened));
    // A raw pointer is kept before ownership moves into the app, so tests can set onOpen and
    // taskEnd later; it is valid while app lives.
    host = recording.get();
    app->SetStartupHost(std::move(recording));
    app->SetOutput(out);
    app->SetErrorOutput(err);
  }
  // The order of declaration matters: app is declared last and so destroyed first, before the log
  // its host writes to and the streams handed to SetOutput and SetErrorOutput.
  std::vector<std::string> arguments;
  std::vector<char*> argv;
  int argc = 0;
  std::vector<std::string> log;
  std::ostringstream out, err;
  RecordingHost* host = nullptr;
  std::unique_ptr<CPallaskopApp> app;
};

class PallaskopApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Start-up writes the version it ran; without a value it would also show the welcome page.
    VersionInfo version{};
    ReadVersionInfo(&version, nullptr, 3);
    WriteRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, version.versionText);
    // Two files of a four-digit series are on disk with dummy bytes; only their names matter,
    // because RecordingHost never reads them.
    testing_support::WriteText(dir.File("scan0001.tif"), "x");
    testing_support::WriteText(dir.File("scan0002.tif"), "x");
  }
  // The fields are file, viewing mode, total count, found count, digits and auto-animation.
  // Series(1, 2, true) is a 2D series of two files, both found, with four digits.
  StartupDataset Series(int viewingMode, int filesFound, bool animate) const {
    return {dir.File("scan0001.tif"), viewingMode, filesFound, filesFound, 4, animate};
  }
  testing_support::PrivateTempFolder tmp;  // the document makes its temporary folder there
  testing_support::TempDir dir;
};

TEST_F(PallaskopApp, StartsWithADatasetInOrderAndDefersTheAnimationToIdle) {
  // "/n8" sets the digit count of the open to 8, while UpdateRecentFiles gets 4, the count from
  // the reported dataset.
  Started s({dir.File("scan0001.tif"), "/n8"}, Series(1, 2, true));
  ASSERT_TRUE(s.app->InitInstance());
  ASSERT_NE(s.app->MainFrame(), nullptr);
  EXPECT_TRUE(s.app->MainFrame()->isVisible());
  ASSERT_NE(s.app->Document(), nullptr);
  const std::string file = dir.File("scan0001.tif");
  EXPECT_EQ(s.log, (std::vector<std::string>{"ReadAnnotationSettings", "OpenDatasetFromFile " + file + " 8 1",
                                             "UpdateRecentFiles " + file + " 4", "RefreshPanes"}));
  // The animation is only marked pending: StartAnimation is not in the log yet.
  EXPECT_EQ(s.app->PendingAnimationStart.load(), 1);
  s.log.clear();
  // The two idle passes together produce the stop with a 50 ms wait, then the start, and clear the
  // pending flag.
  s.app->OnIdle(0);
  s.app->OnIdle(1);
  EXPECT_EQ(s.log, (std::vector<std::string>{"StopAnimation 50", "StartAnimation"}));
  EXPECT_EQ(s.app->PendingAnimationStart.load(), 0);
  EXPECT_TRUE(s.out.str().empty());
}

// With no "/n" the digit count comes from the name: four trailing digits in scan0002.tif give 4,
// and single.bmp has none, giving 0.
TEST_F(PallaskopApp, DigitCountIsDetectedWithoutN) {
  testing_support::WriteText(dir.File("single.bmp"), "x");
  struct Case {
    std::string file;
    int digits;
  };
  const Case cases[] = {{dir.File("scan0002.tif"), 4}, {dir.File("single.bmp"), 0}};
  for (const Case& c : cases) {
    Started s({c.file});
    ASSERT_TRUE(s.app->InitInstance());
    ASSERT_GE(s.log.size(), 2u);
    // The first entry is always ReadAnnotationSettings, so the open is the second.
    EXPECT_EQ(s.log[1], platform::FormatC("OpenDatasetFromFile %s %d 1", c.file.c_str(), c.digits));
  }
}

TEST_F(PallaskopApp, AnimationIsPendingOnlyForA2DSeriesWithTheOptionOnAndNoTask) {
  struct Case {
    StartupDataset opened;
    std::string extra;  // a further word
    int pending;
    const char* recent;  // the digit count passed to UpdateRecentFiles, null: not called
  };
  // Only the first case leaves the animation pending. A single image (one total, one found) is
  // entered with digits "0" even though the dataset reports 4. Modes 0 and 8, and a file name the
  // app cannot use, leave the recent list untouched.
  const Case cases[] = {
      {Series(1, 2, true), "", 1, "4"},
      {{dir.File("scan0001.tif"), 1, 5, 1, 4, true}, "", 0, "4"},  // one file of the series found
      {Series(1, 2, false), "", 0, "4"},    // option off
      {Series(3, 2, true), "", 0, "4"},     // a volume mode
      {Series(1, 2, true), "/m0", 0, "4"},  // a multi-VOI task instead
      {{dir.File("scan0001.tif"), 1, 1, 1, 4, true}, "", 0, "0"},  // a single 2D image: no digits
      {Series(0, 2, true), "", 0, nullptr},                       // the open failed
      {Series(8, 2, true), "", 0, nullptr},
      {{"a.tf", 1, 2, 2, 4, true}, "", 0, nullptr},               // no usable current file
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {dir.File("scan0001.tif")};
    if (!c.extra.empty()) words.push_back(c.extra);
    Started s(words, c.opened);
    ASSERT_TRUE(s.app->InitInstance());
    EXPECT_EQ(s.app->PendingAnimationStart.load(), c.pending) << c.opened.viewingMode << c.extra;
    bool updated = false;
    for (const std::string& call : s.log)
      if (call.rfind("UpdateRecentFiles", 0) == 0) {
        updated = true;
        // When c.recent is null and a call still happens, this line compares against an empty
        // digit count and the check after the loop fails as well.
        EXPECT_EQ(call, "UpdateRecentFiles " + c.opened.currentFile + " " + (c.recent ? c.recent : ""));
      }
    // Every case needs both a matching call and the right presence or absence of a call.
    EXPECT_EQ(updated, c.recent != nullptr) << c.opened.viewingMode;
  }
}

TEST_F(PallaskopApp, WrongExtensionWarnsAndOpensNothing) {
  testing_support::WriteText(dir.File("notes.txt"), "x");
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  Started s({dir.File("notes.txt")});
  ASSERT_TRUE(s.app->InitInstance());
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.title, "Warning!");
  EXPECT_EQ(script.Asked()[0].message.text,
            "Invalid data file " + dir.File("notes.txt") + " (wrong format: invalid ext txt)!");
  // The warning box is answered by the script; neither the open nor the recent list is touched,
  // and the panes are still refreshed.
  EXPECT_EQ(s.log, (std::vector<std::string>{"ReadAnnotationSettings", "RefreshPanes"}));
}

TEST_F(PallaskopApp, IconMinimisesBeforeTheOpen) {
  Started s({"/Icon", dir.File("scan0001.tif")});
  ASSERT_TRUE(s.app->InitInstance());
  ASSERT_GE(s.log.size(), 3u);
  // "/Icon" comes before the file on the command line, yet minimising comes straight after the
  // annotation settings and before the open.
  EXPECT_EQ(s.log[1], "MinimiseFrame");
  EXPECT_EQ(s.log[2].rfind("OpenDatasetFromFile", 0), 0u);
}

TEST_F(PallaskopApp, HelpShowsTheUsageAndCreatesNoWindow) {
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  Started s({dir.File("scan0001.tif"), "/?", "/x"});
  // "/?" makes Run return 0 without creating the frame or the document, even with an invalid "/x"
  // after it.
  EXPECT_EQ(s.app->Run(), 0);
  EXPECT_EQ(s.app->MainFrame(), nullptr);
  EXPECT_EQ(s.app->Document(), nullptr);
  EXPECT_TRUE(s.log.empty());
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text, UsageText());
  EXPECT_EQ(script.Asked()[0].message.title, "Pallaskop");
  // The usage goes both to a box titled "Pallaskop" and to standard output, after the line that
  // names the invalid parameter.
  EXPECT_EQ(s.out.str(), "Invalid parameter /x\n" + UsageText() + "\n");
}

// A run that closes itself ends whatever became of its task: a failure leaves its reasons on standard
// error and a non-zero exit code, and no box waits for anybody; a task that goes on keeps the program.
TEST_F(PallaskopApp, ARunThatClosesItselfEndsWithTheTasksOutcome) {
  struct Case {
    std::vector<std::string> words;
    StartupDataset opened;
    StartupHost::AutoTaskEnd end;  // what the task gives
    int exitCode;                  // -1: the program goes on
    std::string err;
  };
  const std::string scan = dir.File("scan0001.tif");
  // /m1 with /C ends with the task's error count as exit code and its reasons on standard error;
  // /m0, or no /C, keeps the program running; a failed open or a wrong extension ends with 1.
  const Case cases[] = {
      {{scan, "/m1", "/C"}, Series(1, 2, true), {true, 0, ""}, 0, ""},
      {{scan, "/m1", "/C"}, Series(1, 2, true), {true, 1, "Failed to save VOI 1: VOI1 . \n"}, 1,
       "Failed to save VOI 1: VOI1 . \n"},
      {{scan, "/m0", "/C"}, Series(1, 2, true), {}, -1, ""},
      {{scan, "/m1"}, Series(1, 2, true), {}, -1, ""},
      // Nothing to run the task on.
      {{scan, "/m1", "/C"}, Series(0, 2, true), {}, 1, "No dataset could be opened from " + scan + ".\n"},
      {{dir.File("notes.txt"), "/m1", "/C"}, Series(1, 2, true), {}, 1,
       "Invalid data file " + dir.File("notes.txt") + " (wrong format: invalid ext txt)!\n"},
  };
  testing_support::WriteText(dir.File("notes.txt"), "x");
  for (const Case& c : cases) {
    // Every case has at least two words, so words[1] always exists.
    SCOPED_TRACE(c.words[1] + (c.words.size() > 2 ? " " + c.words[2] : "") + " " + c.end.reasons);
    Started s(c.words, c.opened);
    s.host->taskEnd = c.end;
    platform::PromptScript script;  // any box would be reported as unexpected
    // A program that stays open is ended once its own loop waits for the user; the watchdog only ends
    // one that hangs elsewhere.
    bool waited = false, hung = false;
    // The loop level before Run; a higher level means the app's own event loop is running.
    const int outerLoops = QThread::currentThread()->loopLevel();
    QObject context;
    // aboutToBlock fires when the dispatcher is about to wait for events, so the first such wait
    // inside the app's loop means it is idle for the user and ends it with code 7.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &context, [&] {
      if (!waited && QThread::currentThread()->loopLevel() > outerLoops) {
        waited = true;
        QCoreApplication::exit(7);
      }
    });
    // After 60 s the run counts as hung and is ended with code 8, so a failure cannot block the
    // suite.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&hung] { hung = true; QCoreApplication::exit(8); });
    watchdog.start(60000);
    const int code = s.app->Run();
    EXPECT_FALSE(hung);
    // The program waited for the user exactly in the cases that keep running.
    EXPECT_EQ(waited, c.exitCode < 0);
    if (c.exitCode >= 0) {
      EXPECT_EQ(code, c.exitCode);
      // Each run that ends itself closes its dataset first.
      EXPECT_NE(std::find(s.log.begin(), s.log.end(), "CloseDatasetForExit"), s.log.end());
    }
    EXPECT_EQ(s.err.str(), c.err);
    // The message is streamed only when the check fails, so front() is read only when Asked() has
    // an entry.
    EXPECT_TRUE(script.Asked().empty()) << script.Asked().front().Describe();
    // None of these runs leaves an animation pending, not even those that keep running.
    EXPECT_EQ(s.app->PendingAnimationStart.load(), 0);
  }
}

// A run that closes itself, over datasets that other tools wrote and the program's own open and task: every
// box they raise takes its default answer unseen (no script is asked, none waits) and goes to standard
// error; a run that saved nothing it was asked to save ends with exit code 1.
TEST_F(PallaskopApp, ARunThatClosesItselfAnswersEveryBoxOfItsOpenByDefault) {
  PK_REQUIRE_PYTHON("numpy", "tifffile", "PIL");
  testing_support::TempDir data;
  const auto made = testing_support::RunPython(R"(
import sys, numpy as np, tifffile
from PIL import Image
d = sys.argv[1]
z, y, x = np.mgrid[0:6, 0:24, 0:32]
v = (x * 300 + y * 200 + z * 50 + 1000).astype(np.uint16)
for i in range(6):   # Pillow writes no resolution tag: the load asks for the pixel size
    Image.fromarray(v[i]).save('%s/bone_rec%04d.tif' % (d, i))
open(d + '/bone_rec.log', 'w').write("[System]\r\nScanner=TARVOLT1172\r\n[Reconstruction]\r\nResult File Type=TIF\r\n")
open(d + '/list.vlf', 'w').write("[Image Dimension For VOI]\r\nGlobal Image Width=32\r\nGlobal Image Height=24\r\n"
    "Global Image Slices=6\r\n[VOI List]\r\nNumber of VOI=1\r\nROI 0 Dimension=0 12 8 4 2 2 1\r\nROI 0 Name=Tooth1\r\n")
for gate in (0, 1):  # gates 0 and 1 of 3
    for i in range(3):
        tifffile.imwrite('%s/rat~#%02d03~%04d.tif' % (d, gate, i), v[i])
for i in (0, 1, 3, 4, 5):  # series lacking image 2: TIFF with a reconstruction record, BMP without
    tifffile.imwrite('%s/gap_rec%04d.tif' % (d, i), v[i])
    Image.fromarray((v[i] >> 8).astype(np.uint8)).save('%s/hole_rec%04d.bmp' % (d, i))
open(d + '/gap_rec.log', 'w').write("[System]\r\nScanner=TARVOLT1172\r\n[Reconstruction]\r\nReconstruction Program=pyramo\r\n")
for i in range(3):  # reconstructions the task does not take: float TIFF and colour JPEG series
    tifffile.imwrite('%s/leaf_rec%04d.tif' % (d, 23 + 2 * i), (v[i] * 1e-5).astype(np.float32))
    Image.fromarray(np.stack([v[i] >> 8] * 3, axis=-1).astype(np.uint8), 'RGB').save('%s/photo%04d.jpg' % (d, 23 + 2 * i))
)",
                                               {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  struct Case {
    const char* what;
    std::string file;
    int exitCode;
    std::vector<std::string> said;  // on standard error, in this order
  };
  // The mode and the list path form one word, with no space between "/m1" and the path.
  const std::string list = "/m1" + data.File("list.vlf");
  // Each case ends with exit code 1 except the series without a pixel size: its value prompt takes
  // OK by default, the VOI is saved and the code is 0.
  const Case cases[] = {
      {"a file that is not there", data.File("does_not_exist0023.tif"), 1,
       {"Error!: ", "Failed to read file header", "  (answered OK)\n",
        "No dataset could be opened from " + data.File("does_not_exist0023.tif") + "."}},
      {"an incomplete gated set", data.File("rat~#0003~0000.tif"), 1,
       {"Error!: This multi-gate/bin dataset is incomplete. 2 gates found instead of 3.", "  (answered OK)\n",
        "No VOI is saved: " + data.File("rat~#0003~0000.tif") +
            " was recognised as projection images (dataset type 17); the multi-VOI task takes only cross-section "
            "images (dataset types 20 and 23) viewed in 2D or 3D."}},
      {"a TIFF series lacking a middle image", data.File("gap_rec0000.tif"), 1,
       {"No VOI is saved: " + data.File("gap_rec0000.tif") +
        " was recognised as cross-section images, possibly corrupted (dataset type 22), " +
        data.File("gap_rec0002.tif") +
        " is missing; the multi-VOI task takes only cross-section images (dataset types 20 and 23) viewed in 2D "
        "or 3D."}},
      {"a BMP series without a record lacking a middle image", data.File("hole_rec0004.bmp"), 1,
       {"No VOI is saved: " + data.File("hole_rec0004.bmp") + " was recognised as " +
        DatasetTypeName(kDatasetCrossSectionCorruptedNoRecord) + " (dataset type 24), " +
        data.File("hole_rec0002.bmp") +
        " is missing; the multi-VOI task takes only cross-section images (dataset types 20 and 23) viewed in 2D "
        "or 3D."}},
      {"a float TIFF series", data.File("leaf_rec0023.tif"), 1,
       {"No VOI is saved: " + data.File("leaf_rec0023.tif") +
        " was recognised as 32-bit floating-point TIFF images (dataset type 42); the multi-VOI task takes only "
        "cross-section images (dataset types 20 and 23) viewed in 2D or 3D."}},
      {"a colour JPEG series", data.File("photo0023.jpg"), 1,
       {"No VOI is saved: " + data.File("photo0023.jpg") +
        " was recognised as colour images (dataset type 41); the multi-VOI task takes only cross-section images "
        "(dataset types 20 and 23) viewed in 2D or 3D."}},
      {"a series without a pixel size", data.File("bone_rec0000.tif"), 0,
       {"value prompt \"      User input\": \"The pixel-sizes are unknown. Please fill in accordingly \"",
        "  (answered OK)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> words{list, "/C", c.file};
    words.insert(words.begin(), "Pallaskop");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    int argc = int(argv.size());
    std::ostringstream out, err;
    platform::PromptScript script;  // any box that reached it would be one that waits
    int code = -1;
    {
      CPallaskopApp app(argc, argv.data());
      app.SetOutput(out);
      app.SetErrorOutput(err);
      code = app.Run();
    }
    EXPECT_EQ(code, c.exitCode) << err.str();
    EXPECT_TRUE(script.Asked().empty()) << script.Asked().front().Describe();
    // at moves past each phrase found, so the phrases must appear in the given order; a missing
    // one leaves at in place so the rest are still looked for.
    size_t at = 0;
    for (const std::string& said : c.said) {
      const size_t found = err.str().find(said, at);
      EXPECT_NE(found, std::string::npos) << said << "\nin:\n" << err.str();
      if (found != std::string::npos) at = found + said.size();
    }
  }
  // The series was saved, and only the VOI the list asked for: the list has no pixel sizes, and the box
  // (12 x 8 x 4 at 2, 2, 1, rows counted from the bottom) is the one numpy cuts.
  EXPECT_TRUE(platform::IsFile(data.File("Tooth1/bone_rec_Tooth1_.log")));
  // Only the VOI named in the list is written, under its own name.
  EXPECT_FALSE(platform::PathExists(data.File("VOI1")));
  // Traced: width 12 from x 2 gives columns 2..13; height 8 from y 2 counted from the bottom of 24
  // rows gives rows 14..21; depth 4 from z 1 gives slices 1..4. Output may be wider than 12
  // columns, so only the first 12 are compared.
  const auto checked = testing_support::RunPython(R"(
import sys, glob
import numpy as np, tifffile
d = sys.argv[1]
v = np.stack([tifffile.imread('%s/bone_rec%04d.tif' % (d, i)) for i in range(6)])
out = np.stack([tifffile.imread(f) for f in sorted(glob.glob(d + '/Tooth1/bone_rec_Tooth1_*.tif'))])
assert out.shape[0] == 4 and out.shape[1] == 8 and out.shape[2] >= 12, out.shape
assert np.array_equal(out[:, :, :12], v[1:5, 24 - 2 - 8:24 - 2, 2:14])
print("ok")
)",
                                                  {data.Path()});
  EXPECT_EQ(checked.out, "ok\n") << checked.err;
}

TEST_F(PallaskopApp, FirstStartShowsTheWelcomePageOnce) {
  // A null value clears the stored launch version, so the first Started counts as a first start.
  WriteRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, nullptr);
  platform::HelpRecorder help;
  {
    Started s({});
    ASSERT_TRUE(s.app->InitInstance());
  }
  {
    Started s({});
    ASSERT_TRUE(s.app->InitInstance());
  }
  // The page appears for the first start only; the second finds the version written by the first.
  ASSERT_EQ(help.Shown().size(), 1u);
  EXPECT_TRUE(help.Shown()[0].ends_with("/help/Welcome2PK.htm")) << help.Shown()[0];
  // The zeroed buffer and the limit of 127 keep a terminating zero.
  char stored[128] = {};
  ReadRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, "", stored, 127);
  EXPECT_EQ(std::string(stored).rfind("Version: ", 0), 0u) << stored;
}

// A run that closes itself shows none of the program's dialogs (each takes its default outcome, told on
// standard error), does no version check and opens no help page, also on the first start; the next start
// that somebody watches shows the dialog and the welcome page.
TEST_F(PallaskopApp, ARunThatClosesItselfShowsNoDialogAndNoWelcomePage) {
  WriteRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, nullptr);
  platform::HelpRecorder help;
  // Stands in for a dialog raised by the open; its outcome is written back through the reference.
  const auto runDialog = [](int& outcome) {
    QDialog dialog;
    dialog.setWindowTitle("Overlay of the channels");
    outcome = platform::ExecDialog(dialog);
  };
  int outcome = -1;
  {
    Started s({dir.File("scan0001.tif"), "/m1", "/C"}, Series(1, 2, false));
    s.host->taskEnd = {true, 0, ""};
    s.host->onOpen = [&] { runDialog(outcome); };
    EXPECT_EQ(s.app->Run(), 0);
    // With /C the dialog is not shown; it takes Rejected and is reported on standard error as
    // answered Cancel.
    EXPECT_EQ(outcome, QDialog::Rejected);
    EXPECT_EQ(s.err.str(), "dialog \"Overlay of the channels\"\n  (answered Cancel)\n");
  }
  EXPECT_TRUE(help.Shown().empty());
  char stored[128] = {};
  ReadRegString("Pallaskop", kLastLaunchSection, kLastLaunchValue, "", stored, 127);
  // A run that closes itself leaves the launch version empty, so the next watched start is still a
  // first start.
  EXPECT_STREQ(stored, "");

  // The first Started has already been destroyed at the end of its block; this one runs without
  // /C.
  Started s({dir.File("scan0001.tif")}, Series(1, 2, false));
  bool shown = false;
  testing_support::WhenShown<QDialog> closer([&shown](QDialog& dialog) {
    shown = dialog.windowTitle() == "Overlay of the channels";
    dialog.accept();
  });
  s.host->onOpen = [&] { runDialog(outcome); };
  ASSERT_TRUE(s.app->InitInstance());
  EXPECT_TRUE(shown);
  EXPECT_EQ(outcome, QDialog::Accepted);
  // The welcome page is shown now, once.
  EXPECT_EQ(help.Shown().size(), 1u);
}

TEST_F(PallaskopApp, TheHelpMenuShowsTheAboutBox) {
  Started s({});
  ASSERT_TRUE(s.app->InitInstance());
  QAction* about = nullptr;
  // The About entry is found by its command id, not by its text.
  for (QAction* action : s.app->MainFrame()->findChildren<QAction*>())
    if (action->data().toInt() == 57664) about = action;
  ASSERT_NE(about, nullptr);
  QString shown;
  testing_support::WhenShown<QDialog> closer([&shown](QDialog& box) {
    shown = box.windowTitle();
    box.close();
  });
  about->trigger();
  EXPECT_EQ(closer.Acted(), 1);
  // The title starts with a space.
  EXPECT_EQ(shown, QStringLiteral(" About Pallaskop"));
}

TEST_F(PallaskopApp, TheDocumentReadsThePreferencesAtStartAndWritesThemAtTheEnd) {
  // Stored as "Animation speed", it is read into nAnimationFps.
  WriteRegInt("Pallaskop", "Preferences", "Animation speed", 22);
  {
    Started s({});
    ASSERT_TRUE(s.app->InitInstance());
    ASSERT_NE(s.app->Document(), nullptr);
    EXPECT_EQ(s.app->Document()->Prefs().nAnimationFps, 22);
    EXPECT_EQ(s.app->Document()->Prefs().sTempDir, tmp.Path() + "/Pallaskop");
    s.app->Document()->EditPrefs([](Preferences& p) { p.nAnimationFps = 9; });
    // ExitInstance writes the edited rate back and drops the document.
    s.app->ExitInstance();
    EXPECT_EQ(s.app->Document(), nullptr);
    EXPECT_EQ(ReadRegInt("Pallaskop", "Preferences", "Animation speed", 0), 9);
  }
  // The running program's host reads what the open left in the document.
  CPallaskopDoc doc(nullptr);
  MutableDataset(doc).sFileName = dir.File("scan0001.tif");
  MutableDataset(doc).ViewingMode = kView2D;
  MutableDataset(doc).dsInfoOrig.iTotalSeq = 7;
  MutableDataset(doc).dsInfoOrig.iFoundSeq = 6;
  MutableDataset(doc).nSeqDigits = 4;
  doc.EditPrefs([&](Preferences& p) { p.bAutoAnimation = 1; });
  MutableDataset(doc).annotation.paneOn = 1;
  // A host with no frame reads only the document.
  FrameStartupHost host(nullptr, &doc);
  host.ReadAnnotationSettings();
  // Reading the annotation settings turns the pane flag from 1 to 0.
  EXPECT_EQ(doc.Dataset().annotation.paneOn, 0);
  const StartupDataset opened = host.OpenedDataset();
  EXPECT_EQ(opened.currentFile, doc.Dataset().sFileName);
  // kView2D is reported as viewing mode 1; total and found counts and digits carry over unchanged.
  EXPECT_EQ(opened.viewingMode, 1);
  EXPECT_EQ(opened.totalSeq, 7);
  EXPECT_EQ(opened.filesFound, 6);
  EXPECT_EQ(opened.digitCount, 4);
  EXPECT_TRUE(opened.startAnimationAutomatically);
}

TEST_F(PallaskopApp, AQuitFromInsideThePumpEndsTheLoop) {
  // Before the loop runs: the frame is closed while the command-line open pumps messages.
  {
    Started s({dir.File("scan0001.tif")});
    // The close is queued, then run by the pump inside the open, before Run's own loop starts; Run
    // must still return 0 and not hang.
    s.host->onOpen = [&s] {
      QMetaObject::invokeMethod(s.app->MainFrame(), [&s] { s.app->MainFrame()->close(); }, Qt::QueuedConnection);
      platform::PumpPendingMessages();
    };
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&hung] { hung = true; QCoreApplication::exit(1); });
    watchdog.start(10000);
    EXPECT_EQ(s.app->Run(), 0);
    EXPECT_FALSE(hung);
  }
  // Inside the loop: a handler pumps, and the quit arrives during that pump.
  {
    Started s({});
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&hung] { hung = true; QCoreApplication::exit(1); });
    watchdog.start(10000);
    // Queued before Run, so it runs inside the app's loop: it queues Quit and then pumps, and Quit
    // runs inside that nested pump.
    QMetaObject::invokeMethod(
        qApp,
        [&s] {
          QMetaObject::invokeMethod(qApp, [&s] { s.app->Quit(); }, Qt::QueuedConnection);
          platform::PumpPendingMessages();
        },
        Qt::QueuedConnection);
    EXPECT_EQ(s.app->Run(), 0);
    EXPECT_FALSE(hung);
  }
}

}  // namespace
