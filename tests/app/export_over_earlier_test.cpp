// The overlay series, the screen-display series and the raw data export, each run from the main frame
// over an earlier result of its name: ended by the system at every rename (this binary run again as the
// child, under strace), refused a rename (an earlier file made immutable) and stopped or failed part way.
// The folder holds the earlier result whole, the new one whole, or (where the export has a log) no log;
// the next save there settles what a kill left.
#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "../document/volume_fixtures.h"
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/staging_folder.h"
#include "progress_shown_at_once.h"
#include "qt_drive.h"
#include "registration/img_overlay_dlg.h"
#include "registration/overlay_document.h"
#include "self_under_strace.h"
#include "test_support.h"
#include "traced_process.h"

namespace {

using testing_support::ReadText;
using testing_support::WriteText;

// Set for this binary run as the child: the folder it saves into; the boxes it answers after the
// command's own questions (0 when unset), and the file it writes their texts into (one a line).
constexpr const char* kChildVariable = "PK_EXPORT_OVER_EARLIER_CHILD";
constexpr const char* kChildBoxesVariable = "PK_EXPORT_OVER_EARLIER_BOXES";
constexpr const char* kChildToldVariable = "PK_EXPORT_OVER_EARLIER_TOLD";

// argv: folder, slices. A 16-bit primary ct_rec0000.. and two 8-bit micro-XRF channels
// xrf~#GG02~_rec0000.., 10 micrometre pixels; channel 0's log names the primary.
constexpr const char* kOverlayFixture = R"(
import sys
import numpy as np, tifffile
folder, n = sys.argv[1], int(sys.argv[2])
H, W = 30, 45
y, x = np.mgrid[0:H, 0:W]
res = dict(resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
for t in range(n):
    tifffile.imwrite('%s/ct_rec%04d.tif' % (folder, t), (x * 1300 + y * 200 + t * 999).astype(np.uint16), **res)
for g in range(2):
    for t in range(n):
        tifffile.imwrite('%s/xrf~#%02d02~_rec%04d.tif' % (folder, g, t),
                         ((x * (3 + g) + y * 5 + t * 11) % 256).astype(np.uint8), **res)
    log = ['[System]', 'Scanner=Tarvolt-1272', '[Acquisition]', 'Mode=micro-XRF',
           'Color Mark (RGB)=%d 200 %d' % (230 - 200 * g, 30 + 200 * g), 'Characteristic Lines=Element %d K' % g]
    if g == 0:
        log += ['[Viewing options]', 'Last-used primary image=%s/ct_rec0000.tif' % folder]
    open('%s/xrf~#%02d02~_rec.log' % (folder, g), 'w', newline='\r\n').write('\n'.join(log) + '\n')
)";

constexpr int kSlices = 8;

uint16_t Ramp(int x, int y, int z) { return uint16_t((7 * x + 3 * y + 11 * z) % 256); }

// One export and what it writes over: its command, the files of its result (by name), the earlier result
// it finds, and the earlier file a user made immutable.
struct Export {
  const char* name;
  int32_t command;
  const char* prefix;  // the names of its result start so (and end in one of `extensions`)
  std::set<std::string> extensions;
  bool hasLog;  // the result has a log (a header) that goes last
  const char* immutable;
};

const Export kExports[] = {
    {"OverlaySeries", 32855, "ov", {".bmp"}, false, "ov0009.bmp"},
    {"ScreenSeries", 32896, "shot", {".bmp"}, false, "shot0009.bmp"},
    {"RawExport", 32897, "cube.", {".img", ".hdr"}, true, "cube.img"},
};

std::string ExportName(const ::testing::TestParamInfo<int>& info) { return kExports[info.param].name; }

// The earlier result each export finds.
std::map<std::string, std::string> EarlierOf(const Export& e) {
  std::map<std::string, std::string> files;
  if (e.hasLog) {
    files["cube.hdr"] = "[Data header]\r\n!Format Label=TarVolt Interfile\r\n!total number of images=2\r\nkept=yes\r\n";
    files["cube.img"] = "earlier data of two images";
    return files;
  }
  for (int k = 0; k < 10; ++k) {
    const std::string name = e.prefix + platform::FormatC("%04d.bmp", k);
    files[name] = "earlier " + name;
  }
  return files;
}

class ExportOverEarlier : public ::testing::TestWithParam<int> {
 protected:
  const Export& e = kExports[GetParam()];
  const bool child_ = std::getenv(kChildVariable) != nullptr;

  void SetUp() override {
    folder_ = child_ ? std::string(std::getenv(kChildVariable)) : own_.Path();
    InstallOverlayServices(doc, RunChannelOverlayDialog);
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = folder_; });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    QApplication::processEvents();
  }
  void TearDown() override { frame.SetDocument(nullptr); }

  std::map<std::string, std::string> Earlier() const { return EarlierOf(e); }
  std::string File(const std::string& name) const { return platform::JoinPath(folder_, name); }

  // The source data of `e` (written once, by the parent).
  void WriteSource() {
    if (e.command == 32855) {
      const auto made = testing_support::RunPython(kOverlayFixture, {folder_, std::to_string(kSlices)});
      ASSERT_EQ(made.exitCode, 0) << made.err;
    } else {
      volume_fixtures::WriteTiffSeries(folder_, "cube", 6, 40, 20, 1, Ramp);
    }
  }

  // Opens the source of `e` as a user does.
  void Open() {
    platform::PromptScript prompts;
    if (e.command == 32855) {
      testing_support::WhenShown<CImgOverlayDlg> ok([](CImgOverlayDlg& dialog) { dialog.accept(); });
      ASSERT_EQ(doc.OpenDataset(File("xrf~#0002~_rec0000.tif").c_str(), -1, 0, 4, false, false), kOpenDone);
      ASSERT_EQ(ok.Acted(), 1);
      ASSERT_EQ(doc.Dataset().bOverlay, 1);
    } else {
      ASSERT_EQ(doc.OpenDataset(File("cube0000.tif").c_str(), 1, 0, 4, false, false), kOpenDone);
    }
    QApplication::processEvents();
  }

  // Runs the command of `e` with the answers a user gives; the texts of the `boxes` boxes it shows after
  // them.
  std::vector<std::string> Run(int boxes = 0) {
    platform::PromptScript script;
    if (e.command == 32855) script.AnswerFile({File("ov.bmp")});
    if (e.command == 32896) script.AnswerMessage(platform::kIdYes).AnswerFile({File("shot.bmp")});
    if (e.command == 32897) script.AnswerMessage(platform::kIdOk);
    const size_t asked = e.command == 32897 ? 1 : e.command == 32896 ? 2 : 1;
    for (int i = 0; i < boxes; ++i) script.AnswerMessage(platform::kIdOk);
    EXPECT_TRUE(frame.Commands().Issue(e.command));
    std::vector<std::string> told;
    for (size_t i = asked; i < script.Asked().size(); ++i) told.push_back(script.Asked()[i].message.text);
    return told;
  }

  // The files of the result of `e` in the folder, by name.
  std::map<std::string, std::string> Result() const {
    std::map<std::string, std::string> files;
    for (const platform::FoundFile& f : platform::FindFiles(folder_, "*")) {
      const std::string& name = f.name;
      const size_t dot = name.rfind('.');
      if (f.isFolder || name.rfind(e.prefix, 0) != 0 || dot == std::string::npos ||
          !e.extensions.count(name.substr(dot)))
        continue;
      files[name] = ReadText(File(name));
    }
    return files;
  }

  // "earlier" or "new" when the folder holds exactly that result, "no log" when a result with a log has
  // none there, else what it holds.
  std::string Holds(const std::map<std::string, std::string>& fresh) const {
    const auto now = Result();
    if (now == Earlier()) return "earlier";
    if (now == fresh) return "new";
    if (e.hasLog && !now.count("cube.hdr")) return "no log";
    std::string mix = "mixed:";
    for (const auto& [name, bytes] : now) mix += " " + name + (bytes.rfind("earlier", 0) == 0 ? "(earlier)" : "");
    return mix;
  }

  // The source of `e` opened, with the earlier result in the folder.
  void OpenOverEarlier() {
    ASSERT_NO_FATAL_FAILURE(WriteSource());
    ASSERT_NO_FATAL_FAILURE(Open());
    PutEarlier();
  }

  // The earlier result of `e` in place of whatever its names hold.
  void PutEarlier() {
    for (const auto& [name, bytes] : Result()) platform::RemoveFile(File(name));
    for (const auto& [name, bytes] : Earlier()) WriteText(File(name), bytes);
  }

  // The hidden entries a save leaves in the folder (none once it ended).
  std::set<std::string> Leftovers() const {
    std::set<std::string> names;
    for (const platform::FoundFile& f : platform::FindFiles(folder_, ".*")) names.insert(f.name);
    return names;
  }

  // This test, run again by this binary as the child that runs the export under strace's `inject`.
  testing_support::ToolResult RunChild(const std::string& inject) const {
    return testing_support::RunThisTestUnderStrace(kChildVariable, folder_, inject);
  }

  // In the child: the export, then the end of the process (what it leaves in its temporary folder goes
  // with the parent's).
  bool RunAsChild() {
    if (!child_) return false;
    Open();
    const char* boxes = std::getenv(kChildBoxesVariable);
    const std::vector<std::string> told = Run(boxes ? std::atoi(boxes) : 0);
    if (const char* file = std::getenv(kChildToldVariable)) {
      std::string lines;
      for (const std::string& text : told) lines += text + "\n";
      WriteText(file, lines);
    }
    std::fflush(nullptr);
    std::_Exit(HasFailure() ? 1 : 0);
  }

  testing_support::TempDir config_;
  testing_support::ScopedEnv env_{"XDG_CONFIG_HOME", config_.Path()};
  testing_support::TempDir own_;
  std::string folder_;
  CPallaskopDoc doc;
  CMainFrame frame;
};

// Each export ended by the system at every rename of its run (rename, renameat and renameat2 counted
// apart): the folder holds the earlier result whole, the new one whole, or no log (the raw export's
// header); what the kill left is settled by the next save there (the earlier result or the new one
// whole), and that save leaves exactly its own files and nothing hidden.
TEST_P(ExportOverEarlier, EndedAtAnyRenameItLeavesTheEarlierResultOrTheNewWhole) {
  if (RunAsChild()) return;
  PK_REQUIRE_TOOL("strace");
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  ASSERT_NO_FATAL_FAILURE(OpenOverEarlier());
  EXPECT_EQ(Run(), std::vector<std::string>{});
  const auto fresh = Result();
  ASSERT_TRUE(fresh != Earlier()) << "the export wrote nothing";
  int kills = 0;
  for (const char* call : {"rename", "renameat", "renameat2"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string("ended at ") + call + " " + std::to_string(n));
      PutEarlier();
      const auto run = RunChild(std::string(call) + ":signal=SIGKILL:when=" + std::to_string(n));
      if (run.exitCode == 0) {
        EXPECT_EQ(Holds(fresh), "new");
        break;
      }
      ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
      ++kills;
      // A result with a log shows no log while it is incomplete; one without is settled as follows.
      const std::string held = Holds(fresh);
      if (e.hasLog) {
        EXPECT_TRUE(held == "earlier" || held == "new" || held == "no log") << held;
      }
      // What the next save in the folder does first.
      platform::StagingFolder::RemoveAbandoned(folder_, "");
      const std::string settled = Holds(fresh);
      EXPECT_TRUE(settled == "earlier" || settled == "new") << settled;
      ASSERT_LT(n, 400);
      if (HasFailure()) return;
      if (settled == "new") break;  // ended after the export was through
    }
  }
  EXPECT_GT(kills, 3);
  PutEarlier();
  EXPECT_EQ(Run(), std::vector<std::string>{});
  EXPECT_EQ(Holds(fresh), "new");
  EXPECT_EQ(Leftovers(), std::set<std::string>{});
}

// A move refused by the system (an earlier file the user made immutable) fails the export with the
// system's reason, and the folder holds the earlier result whole again, as the failure says.
TEST_P(ExportOverEarlier, ARefusedRenameLeavesTheEarlierResultWholeAndSaysWhy) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  ASSERT_NO_FATAL_FAILURE(OpenOverEarlier());
  const std::string image = File(e.immutable);
  if (testing_support::RunTool({"chattr", "+i", image}).exitCode != 0) GTEST_SKIP() << "chattr +i refused here";
  const std::vector<std::string> told = Run(1);
  testing_support::RunTool({"chattr", "-i", image});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(image + " Possible reason: Operation not permitted."), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("The earlier files are in place again."), std::string::npos) << told[0];
  EXPECT_EQ(Holds({}), "earlier");
  EXPECT_EQ(Leftovers(), std::set<std::string>{});
}

// Stopped part way by its progress window's Stop (the overlay and screen series) or failed part way by
// a real file-size limit (the raw export, which has no Stop): the overlay series and the raw export keep
// nothing and the earlier result stays whole; the screen series keeps the pictures written before the
// stop, alone, in place of the earlier series.
TEST_P(ExportOverEarlier, StoppedOrFailedPartWayItKeepsNothingOfTheEarlierBesideTheNew) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  ASSERT_NO_FATAL_FAILURE(OpenOverEarlier());
  std::vector<std::string> told;
  if (e.command == 32897) {
    // Room for the earlier files' size, not for the new data file of 4800 bytes.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{}, small{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    small = limit;
    small.rlim_cur = 2000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    told = Run(1);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "\nFailed to write to " + File("cube.img") + ". \nPossible reason: File too large. \n");
  } else {
    const testing_support::ProgressShownAtOnce shownAtOnce;
    testing_support::StopPresser stop([](const std::string&, int pass) { return pass == 3; });
    told = Run(e.command == 32855 ? 1 : 0);
    EXPECT_TRUE(stop.Pressed());
  }
  const auto now = Result();
  if (e.command == 32855) {
    EXPECT_EQ(told, std::vector<std::string>{"Failed saving overlayed images. Possible reason: \nUser interruption. "});
    EXPECT_EQ(Holds({}), "earlier");
  } else if (e.command == 32896) {
    EXPECT_EQ(told, std::vector<std::string>{});
    ASSERT_FALSE(now.empty());
    EXPECT_LT(now.size(), 6u);
    int k = 0;
    for (const auto& [name, bytes] : now) {
      EXPECT_EQ(name, platform::FormatC("shot%04d.bmp", k++));
      EXPECT_EQ(bytes.substr(0, 2), "BM") << name;
    }
  } else {
    EXPECT_EQ(Holds({}), "earlier");
  }
  EXPECT_EQ(Leftovers(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportOverEarlier, ::testing::Range(0, 3), ExportName);

// An export with a log (the raw export's header) held (SIGSTOP, by strace) after it began, at its first
// rename into its staging folder, while a whole export of the same name replaces the earlier result: the
// held export then goes on, replaces that result whole and says in a box, as every save over an earlier
// series does, that another save changed its output while it ran.
using ExportWhileAnotherSaves = ExportOverEarlier;

TEST_P(ExportWhileAnotherSaves, SaysThatAnotherSaveChangedItsOutput) {
  if (RunAsChild()) return;
  PK_REQUIRE_TOOL("strace");
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  ASSERT_NO_FATAL_FAILURE(OpenOverEarlier());
  const std::vector<std::string> command = testing_support::ThisTestCommand();
  ASSERT_FALSE(command.empty());
  const testing_support::ScopedEnv child(kChildVariable, folder_);
  const testing_support::TempDir scratch;
  // The child's first rename into its staging folder, read from strace's account of a whole run.
  const std::string account = scratch.File("renames.txt");
  ASSERT_EQ(testing_support::RunTool({"strace", "-f", "-qq", "-o", account, "-e", "trace=rename,renameat,renameat2",
                                      command[0], command[1]})
                .exitCode,
            0);
  const testing_support::TracedCall staged =
      testing_support::FindTracedCall(ReadText(account), 1, [](const std::vector<std::string>& paths) {
        return !paths.empty() && paths.back().find("/.export-saving-") != std::string::npos;
      });
  ASSERT_GT(staged.number, 0) << "the export wrote nothing into a staging folder";
  PutEarlier();

  const std::string told = scratch.File("told.txt");
  const testing_support::ScopedEnv boxes(kChildBoxesVariable, "1"), toldFile(kChildToldVariable, told);
  QProcess held;
  held.start("strace", {"-f", "-qq", "-e", QString::fromStdString("trace=" + staged.name), "-e",
                        QString::fromStdString("inject=" + staged.name + ":signal=SIGSTOP:when=" +
                                               std::to_string(staged.number)),
                        QString::fromStdString(command[0]), QString::fromStdString(command[1])});
  ASSERT_TRUE(held.waitForStarted(10000));
  held.setReadChannel(QProcess::StandardError);
  std::string traced;
  while (traced.find("--- stopped by SIGSTOP ---") == std::string::npos) {
    ASSERT_TRUE(held.waitForReadyRead(120000)) << "the export was not held: " << traced;
    traced += held.readAllStandardError().toStdString();
  }
  EXPECT_EQ(Run(), std::vector<std::string>{});  // the other save, whole, with nothing to say
  const pid_t program = testing_support::FirstChildOf(pid_t(held.processId()));
  ASSERT_GT(program, 0);
  ::kill(program, SIGCONT);
  ASSERT_TRUE(held.waitForFinished(120000));
  EXPECT_EQ(held.exitCode(), 0) << held.readAllStandardError().toStdString();
  EXPECT_EQ(ReadText(told), "Another save changed " + File("cube.hdr") +
                                " while this one ran: this save's files replace it.\n");
  EXPECT_NE(Holds({}), "earlier");
  EXPECT_TRUE(Result().count("cube.hdr") && Result().count("cube.img"));
  EXPECT_EQ(Leftovers(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(WithLog, ExportWhileAnotherSaves, ::testing::Values(2), ExportName);

// The overlay series in "Regulate" also writes a mask series beside each layer's images, which
// replaces the layer's earlier mask series as the composed series replaces its own: stopped, the
// earlier masks stay whole; run to its end, each layer holds exactly the new masks.
class OverlayMasks : public ExportOverEarlier {
 protected:
  // Each mask file of the layers, marked "(earlier)" while it holds what was there before.
  std::string Masks() const {
    std::string held;
    for (const platform::FoundFile& f : platform::FindFiles(folder_, "xrf~#0?02~_rec_mask_*"))
      held += " " + f.name + (ReadText(File(f.name)).rfind("earlier", 0) == 0 ? "(earlier)" : "");
    return held;
  }
  // The overlay opened in "Regulate" over an earlier composed series and ten earlier masks for each of
  // the two layers; what Masks() then says, and what it says of the new masks alone.
  void OpenInRegulateOverEarlier(std::string& earlier, std::string& fresh) {
    ASSERT_NO_FATAL_FAILURE(OpenOverEarlier());
    MutableDataset(doc).pOverlaySetup->CombineMode = kCombineRegulate;
    for (int layer = 0; layer < 2; ++layer)
      for (int k = 0; k < 10; ++k) {
        const std::string name = platform::FormatC("xrf~#%02d02~_rec_mask_%04d.jpg", layer, k);
        WriteText(File(name), "earlier " + name);
        earlier += " " + name + "(earlier)";
        if (k < kSlices) fresh += " " + name;
      }
  }
};

TEST_P(OverlayMasks, ReplaceTheLayersEarlierMasksWholeOrNotAtAll) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  std::string earlier, fresh;
  ASSERT_NO_FATAL_FAILURE(OpenInRegulateOverEarlier(earlier, fresh));
  {
    const testing_support::ProgressShownAtOnce shownAtOnce;
    testing_support::StopPresser stop([](const std::string&, int pass) { return pass == 3; });
    EXPECT_EQ(Run(1),
              std::vector<std::string>{"Failed saving overlayed images. Possible reason: \nUser interruption. "});
    EXPECT_TRUE(stop.Pressed());
  }
  EXPECT_EQ(Masks(), earlier);
  EXPECT_EQ(Holds({}), "earlier");
  EXPECT_EQ(Run(), std::vector<std::string>{});
  EXPECT_EQ(Masks(), fresh);
  EXPECT_EQ(Result().size(), size_t(kSlices));
  EXPECT_EQ(Leftovers(), std::set<std::string>{});
}

// One earlier mask of layer 1 made immutable: the composed series and layer 0's masks are put in place,
// then layer 1's refused move is undone. The failure says which series hold their new files and which
// their earlier ones, as the folder shows.
TEST_P(OverlayMasks, ARefusedMaskMoveSaysWhichSeriesAreSaved) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  std::string earlier, fresh;
  ASSERT_NO_FATAL_FAILURE(OpenInRegulateOverEarlier(earlier, fresh));
  // Beyond the new series: an earlier mask that only moves aside.
  const std::string mask = File("xrf~#0102~_rec_mask_0009.jpg");
  if (testing_support::RunTool({"chattr", "+i", mask}).exitCode != 0) GTEST_SKIP() << "chattr +i refused here";
  const std::vector<std::string> told = Run(1);
  testing_support::RunTool({"chattr", "-i", mask});
  EXPECT_EQ(told, std::vector<std::string>{
                      "Failed saving overlayed images. Possible reason: Failed to move aside: " + mask +
                      " Possible reason: Operation not permitted. The earlier files are in place again.\nSaved all the "
                      "same (the new files are in place): " +
                      File("ov") + ", " + File("xrf~#0002~_rec_mask_") + ".\nNot saved: " + File("xrf~#0102~_rec_mask_") +
                      " (as told above)."});
  std::string layer0Fresh, layer1Earlier;
  for (int k = 0; k < 10; ++k) {
    if (k < kSlices) layer0Fresh += platform::FormatC(" xrf~#0002~_rec_mask_%04d.jpg", k);
    layer1Earlier += platform::FormatC(" xrf~#0102~_rec_mask_%04d.jpg(earlier)", k);
  }
  EXPECT_EQ(Masks(), layer0Fresh + layer1Earlier);
  const auto composed = Result();
  EXPECT_EQ(composed.size(), size_t(kSlices));
  for (const auto& [name, bytes] : composed) EXPECT_EQ(bytes.substr(0, 2), "BM") << name;
  EXPECT_EQ(Leftovers(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Regulate, OverlayMasks, ::testing::Values(0), ExportName);

}  // namespace
