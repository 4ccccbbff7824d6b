// The program itself, started as a user starts it, on the X server (xvfb-run in CI).
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "dataset/settings.h"
#include "dataset/version.h"
#include "../voi_export/float_datasets.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "qt_wait.h"
#include "test_support.h"

namespace {

// True when the X server has a top-level window titled "Pallaskop" with the program's window class: the
// main window (Qt's helper windows carry no class).
bool MainWindowShown() {
  const auto tree = testing_support::RunTool({"xwininfo", "-root", "-tree"});
  return tree.exitCode == 0 && tree.out.find("\"Pallaskop\": (\"Pallaskop\" \"Pallaskop\")") != std::string::npos;
}

// The program's temporary files, settings and runtime files in the test's own folders.
QProcessEnvironment PrivateEnvironment(const testing_support::TempDir& tmp, const testing_support::TempDir& config) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.Path()));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config.Path()));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(config.Path()));
  return environment;
}

// "Pallaskop /m1<data>/list.vlf /C <data>/<image>" run to its end, within a minute; a program that waits
// longer (for a box or a dialog nobody answers) is killed and reported as not ended.
struct BatchRun {
  bool ended = false;
  int exitCode = -1;
  std::string err;
};
BatchRun RunListTask(const std::string& program, const testing_support::TempDir& data,
                     const testing_support::TempDir& tmp, const testing_support::TempDir& config,
                     const std::string& image = "scan_rec0000.tif", const std::function<void()>& inChild = {}) {
  QProcess pallaskop;
  pallaskop.setProcessEnvironment(PrivateEnvironment(tmp, config));
  if (inChild) pallaskop.setChildProcessModifier(inChild);
  pallaskop.start(QString::fromStdString(program),
                  {QString::fromStdString("/m1" + data.File("list.vlf")), QStringLiteral("/C"),
                   QString::fromStdString(data.File(image))});
  BatchRun run;
  if (!pallaskop.waitForStarted(10000)) return run;
  run.ended = pallaskop.waitForFinished(60000);
  if (!run.ended) pallaskop.kill(), pallaskop.waitForFinished(10000);
  if (run.ended && pallaskop.exitStatus() == QProcess::NormalExit) run.exitCode = pallaskop.exitCode();
  run.err = pallaskop.readAllStandardError().toStdString();
  return run;
}

// A 32 x 24 x 12 series "scan_rec" with its log and a list "list.vlf" of one VOI "Tooth1", written by
// tifffile in argv[1]; then argv[2] (a file of these or a new name) made a named pipe ("pipe"), a folder
// ("folder") or a symbolic link loop ("loop": two links that name each other), as argv[3] says.
constexpr const char* kToothSeriesWith = R"(
import os, sys
import numpy as np, tifffile
d, name, kind = sys.argv[1], sys.argv[2], sys.argv[3]
v = (np.arange(12 * 24 * 32) % 4000).reshape(12, 24, 32).astype(np.uint16)
for i in range(12):
    tifffile.imwrite('%s/scan_rec%04d.tif' % (d, i), v[i], resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
open(d + '/scan_rec.log', 'w').write("[System]\r\nScanner=TARVOLT1172\r\n[Reconstruction]\r\nPixel Size (um)=10.0\r\n")
lines = ["[Image Dimension For VOI]", "Global Image Width=32", "Global Image Height=24", "Global Image Slices=12",
         "Global Pixel Size In Micron X=10.0", "Global Pixel Size In Micron Y=10.0", "Global Pixel Size In Micron Z=10.0",
         "[VOI List]", "Number of VOI=1", "ROI 0 Dimension=0 8 8 4 2 2 2", "ROI 0 Name=Tooth1"]
open(d + '/list.vlf', 'w').write("\r\n".join(lines) + "\r\n")
path = d + '/' + name
if os.path.exists(path):
    os.remove(path)
if kind == "pipe":
    os.mkfifo(path)
elif kind == "folder":
    os.mkdir(path)
else:  # two links that name each other
    os.symlink(name + '.other', path)
    os.symlink(name, path + '.other')
)";

// An unknown switch is reported on standard output and the program starts all the same.
TEST(Program, StartsAndShowsItsMainWindow) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_TOOL("xwininfo");
  const std::string program = std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/Pallaskop";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
  if (MainWindowShown()) GTEST_SKIP() << "another Pallaskop window is on this display";

  // The registry (the test's own) says this version ran before, so that no welcome page is opened.
  VersionInfo version{};
  ASSERT_EQ(ReadVersionInfo(&version, nullptr, 3), 1);
  WriteRegString("Pallaskop", "LastLaunch", "Version last launch", version.versionText);

  // Its temporary folder goes below one of the test's own.
  testing_support::TempDir tmp;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp.Path()));
  QProcess pallaskop;
  pallaskop.setProcessEnvironment(environment);
  pallaskop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  pallaskop.start(QString::fromStdString(program), {QStringLiteral("/x")});
  ASSERT_TRUE(pallaskop.waitForStarted(10000));
  const bool shown = testing_support::ProcessEventsUntil([&] {
    QThread::msleep(50);
    return MainWindowShown() || pallaskop.state() != QProcess::Running;
  }, 30000) && MainWindowShown();
  EXPECT_TRUE(shown) << "no main window appeared";
  EXPECT_EQ(pallaskop.state(), QProcess::Running) << "the program ended by itself, exit code " << pallaskop.exitCode();
  if (pallaskop.bytesAvailable() == 0) pallaskop.waitForReadyRead(5000);
  EXPECT_EQ(pallaskop.readAllStandardOutput().toStdString(), "Invalid parameter /x\n");
  pallaskop.terminate();
  EXPECT_TRUE(pallaskop.waitForFinished(10000));
}

// "/m1<list> /C": the program opens the series, loads it for 3D, reads the list, saves every VOI as a
// series of its own and ends with exit code 0, leaving no temporary file behind.
TEST(Program, AutomaticMultiVoiSavesEveryVoiAndExits) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_PYTHON("numpy", "tifffile", "configparser");
  const std::string program = std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/Pallaskop";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
  testing_support::TempDir data, tmp, config;
  const auto made = testing_support::RunPython(R"(
import sys
import numpy as np, tifffile
d = sys.argv[1]
z, y, x = np.mgrid[0:24, 0:48, 0:64]
v = (x * 300 + y * 200 + z * 50 + 1000).astype(np.uint16)
for i in range(24):
    tifffile.imwrite('%s/scan_rec%04d.tif' % (d, i), v[i], resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
open(d + '/scan_rec.log', 'w').write("[System]\r\nScanner=TARVOLT1172\r\n[Reconstruction]\r\nPixel Size (um)=10.0\r\n")
lines = ["[Image Dimension For VOI]", "Global Image Width=64", "Global Image Height=48", "Global Image Slices=24",
         "Global Pixel Size In Micron X=10.0", "Global Pixel Size In Micron Y=10.0", "Global Pixel Size In Micron Z=10.0",
         "[VOI List]", "Number of VOI=3"]
for i, box in enumerate([(0, 20, 16, 10, 5, 6, 7), (0, 12, 8, 4, 40, 30, 2), (0, 16, 16, 16, 48, 32, 8)]):
    lines += ["ROI %d Dimension=%s" % (i, " ".join(map(str, box))), "ROI %d Name=Tooth%d" % (i, i + 1)]
open(d + '/list.vlf', 'w').write("\r\n".join(lines) + "\r\n")
)", {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  QProcess pallaskop;
  pallaskop.setProcessEnvironment(PrivateEnvironment(tmp, config));
  pallaskop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  pallaskop.start(QString::fromStdString(program),
                  {QString::fromStdString("/m1" + data.File("list.vlf")), QStringLiteral("/C"),
                   QString::fromStdString(data.File("scan_rec0000.tif"))});
  ASSERT_TRUE(pallaskop.waitForStarted(10000));
  ASSERT_TRUE(pallaskop.waitForFinished(120000)) << "the program did not end";
  EXPECT_EQ(pallaskop.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(pallaskop.exitCode(), 0);

  const auto checked = testing_support::RunPython(R"(
import sys, glob, configparser
import numpy as np, tifffile
d = sys.argv[1]
v = np.stack([tifffile.imread('%s/scan_rec%04d.tif' % (d, i)) for i in range(24)])
for i, (sx, sy, sz, ox, oy, oz) in enumerate([(20, 16, 10, 5, 6, 7), (12, 8, 4, 40, 30, 2), (16, 16, 16, 48, 32, 8)]):
    files = sorted(glob.glob('%s/Tooth%d/scan_rec_Tooth%d_*.tif' % (d, i + 1, i + 1)))
    out = np.stack([tifffile.imread(f) for f in files])
    crop = v[oz:oz + sz, 48 - oy - sy:48 - oy, ox:ox + sx]  # rows counted from the bottom
    assert out.shape[0] == sz and out.shape[1] == sy, (i, out.shape)
    assert np.array_equal(out[:, :, :sx], crop), i
    c = configparser.RawConfigParser(strict=False, interpolation=None)
    assert c.read('%s/Tooth%d/scan_rec_Tooth%d_.log' % (d, i + 1, i + 1)), i
print("ok")
)", {data.Path()});
  EXPECT_EQ(checked.out, "ok\n") << checked.err;
  const auto left = testing_support::RunTool({"find", tmp.Path(), "-type", "f"});
  EXPECT_EQ(left.out, "") << "temporary files left";
}

// "/m1<list> /C" under a file-size limit (ulimit -f) with the signal's default action, as a batch system
// starts it: the limit does not end the program; the save fails with its reason, the run ends by itself
// with exit code 1, and the source stays although "Multi-VOI Remove Original Files" is on. A VOI whose
// images pass the limit says "File too large"; one whose images fit but whose log (a copy of the
// source's large log) does not fails as well, the copy's line giving the reason. Neither leaves anything
// of itself, no hidden folder either.
TEST(Program, AFileSizeLimitFailsTheSaveWithItsReasonAndKeepsTheSource) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const std::string program = std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/Pallaskop";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
  constexpr rlim_t kLimit = 2000;
  const struct {
    const char* what;
    const char* box;  // flag sx sy sz ox oy oz
    int logBytes;     // of the source's log
    const char* reason;
  } cases[] = {{"images past the limit", "0 56 56 6 4 4 14", 100, "Possible reason: File too large"},
               {"a log past the limit", "0 56 56 6 4 4 2", 3 * int(kLimit),
                "_Bone1_.log! Possible reason: File too large."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir data, tmp, config;
    {
      const testing_support::ScopedEnv env("XDG_CONFIG_HOME", config.Path());
      WriteRegInt("Pallaskop", "Preferences", "Multi-VOI Remove Original Files", 1);
    }
    // 64 x 64 x 24 bytes: flat below image 12 (images of some ten bytes as PNG), noise from it on.
    const auto made = testing_support::RunPython(R"(
import sys
import numpy as np, tifffile
d, box, log_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
v = np.random.default_rng(7).integers(0, 256, (24, 64, 64), dtype=np.uint8)
v[:12] = 40
for i in range(24):
    tifffile.imwrite('%s/bone_rec%04d.tif' % (d, i), v[i], resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
log = "[System]\r\nScanner=TARVOLT1172\r\n[Reconstruction]\r\nPixel Size (um)=10.0\r\n"
n = 0
while len(log) < log_bytes:
    log += "Note %d=%s\r\n" % (n, "n" * 60)
    n += 1
open(d + '/bone_rec.log', 'w').write(log)
lines = ["[Image Dimension For VOI]", "Global Image Width=64", "Global Image Height=64", "Global Image Slices=24",
         "Global Pixel Size In Micron X=10.0", "Global Pixel Size In Micron Y=10.0", "Global Pixel Size In Micron Z=10.0",
         "[VOI List]", "Number of VOI=1", "ROI 0 Dimension=" + box, "ROI 0 Name=Bone1"]
open(d + '/list.vlf', 'w').write("\r\n".join(lines) + "\r\n")
)",
                                                 {data.Path(), c.box, std::to_string(c.logBytes)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The images stay as they were, and so does every line of the log: closing the dataset adds its
    // point-of-interest record there, as any session does.
    const auto digest = [&] {
      return testing_support::RunTool({"sh", "-c", "cd " + data.Path() + " && sha256sum bone_rec*.tif"}).out;
    };
    const std::string before = digest(), logBefore = testing_support::ReadText(data.File("bone_rec.log"));
    const BatchRun run = RunListTask(program, data, tmp, config, "bone_rec0000.tif", [] {
      std::signal(SIGXFSZ, SIG_DFL);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = kLimit;
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(run.ended) << "the program waited (for a box to be answered?)";
    EXPECT_EQ(run.exitCode, 1) << "ended by a signal when -1\n" << run.err;
    EXPECT_NE(run.err.find("Failed to save VOI 1: Bone1 . "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(digest(), before);
    EXPECT_EQ(testing_support::ReadText(data.File("bone_rec.log")).substr(0, logBefore.size()), logBefore);
    const auto left = testing_support::RunTool({"find", data.Path(), "-name", "*Bone1*", "-o", "-name", ".voi-saving*"});
    EXPECT_EQ(left.out, "") << "left of the failed VOI";
  }
}

// "/m1<list> /C" on a dataset with a named pipe that nobody writes in the place of a middle image or of
// its log: the run waits for nobody. It ends by itself with exit code 1 before loading anything, naming
// the pipe and what it is, and the dataset stays as it was. A symbolic link loop there is refused alike,
// with the system's reason: a log that cannot be reached is not taken for none.
TEST(Program, AFileNoReaderCanOpenAmongTheDatasetsFilesEndsTheRunWithItsName) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const std::string program = std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/Pallaskop";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
  const struct {
    const char* file;  // the file in whose place the named pipe or the loop is
    bool loop;
    const char* what;
  } cases[] = {
      {"scan_rec0005.tif", false, " is a named pipe, not a regular file."},
      {"scan_rec.log", false, " is a named pipe, not a regular file."},
      {"scan_rec0005.tif", true, " cannot be read: Too many levels of symbolic links."},
      {"scan_rec.log", true, " cannot be read: Too many levels of symbolic links."},
  };
  for (const auto& [file, loop, what] : cases) {
    SCOPED_TRACE(std::string(file) + (loop ? " is a symbolic link loop" : " is a named pipe"));
    testing_support::TempDir data, tmp, config;
    const auto made = testing_support::RunPython(kToothSeriesWith, {data.Path(), file, loop ? "loop" : "pipe"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto listing = [&] { return testing_support::RunTool({"ls", "-l", "--time-style=+", data.Path()}).out; };
    const std::string before = listing();

    const BatchRun run = RunListTask(program, data, tmp, config);
    ASSERT_TRUE(run.ended) << "the program waited on the named pipe";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("The file " + data.File(file) + what), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("images out of"), std::string::npos) << "a load was begun\n" << run.err;
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(testing_support::RunTool({"find", tmp.Path(), "-type", "f"}).out, "") << "temporary files left";
  }
}

// A failed "/m1<list> /C" run waits for nobody: it ends by itself with a non-zero exit code and its reasons
// on standard error. Here the first VOI's sub-folder cannot be made (a file has its name).
TEST(Program, AFailedAutomaticRunEndsWithItsReasonsAndANonZeroCode) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const std::string program = std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/Pallaskop";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
  testing_support::TempDir data, tmp, config;
  const auto made = testing_support::RunPython(R"(
import sys
import numpy as np, tifffile
d = sys.argv[1]
v = (np.arange(12 * 24 * 32) % 4000).reshape(12, 24, 32).astype(np.uint16)
for i in range(12):  # the list's 10 um pixels, so that its box lies in the volume
    tifffile.imwrite('%s/scan_rec%04d.tif' % (d, i), v[i], resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
lines = ["[Image Dimension For VOI]", "Global Image Width=32", "Global Image Height=24", "Global Image Slices=12",
         "Global Pixel Size In Micron X=10.0", "Global Pixel Size In Micron Y=10.0", "Global Pixel Size In Micron Z=10.0",
         "[VOI List]", "Number of VOI=1", "ROI 0 Dimension=0 8 8 4 2 2 2", "ROI 0 Name=Tooth1"]
open(d + '/list.vlf', 'w').write("\r\n".join(lines) + "\r\n")
open(d + '/Tooth1', 'w').write("a file where the VOI's folder would go")
)", {data.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string before =
      testing_support::RunTool({"sh", "-c", "cat " + data.Path() + "/scan_rec*.tif | sha256sum"}).out;

  const BatchRun run = RunListTask(program, data, tmp, config);
  ASSERT_TRUE(run.ended) << "the program waited (for a box to be answered?)";
  EXPECT_GT(run.exitCode, 0);
  const std::string& err = run.err;
  EXPECT_NE(err.find("Failed to create sub-folder: "), std::string::npos) << err;
  EXPECT_NE(err.find("Failed to save VOI's (0 out of 1 VOI's saved)."), std::string::npos) << err;
  EXPECT_EQ(testing_support::RunTool({"sh", "-c", "cat " + data.Path() + "/scan_rec*.tif | sha256sum"}).out, before);
  const auto left = testing_support::RunTool({"find", tmp.Path(), "-type", "f"});
  EXPECT_EQ(left.out, "") << "temporary files left";
}

// A VOI list, or the name of the VOI's folder, held by something no reader opens: the run ends by itself,
// saves nothing and names the file with what it is or the system's reason (the list was told only as
// "not found", the loop at the folder's name as "Not a directory").
TEST(Program, AListOrAVoiFolderNameNoReaderOpensEndsTheRunNamingItAndWhy) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const std::string program = std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/Pallaskop";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
  const struct {
    const char* name;  // what is put in place of the list, or at the VOI folder's name
    const char* kind;  // "pipe", "folder" or "loop"
    const char* text;  // what the run says, after the file's path
  } cases[] = {
      {"list.vlf", "pipe", " is a named pipe, not a regular file."},
      {"list.vlf", "folder", " is a folder, not a regular file."},
      {"list.vlf", "loop", " cannot be read: Too many levels of symbolic links."},
      {"Tooth1", "loop", " . Possible reason: Too many levels of symbolic links."},
  };
  for (const auto& [name, kind, text] : cases) {
    SCOPED_TRACE(std::string(name) + " is a " + kind);
    testing_support::TempDir data, tmp, config;
    const auto made = testing_support::RunPython(kToothSeriesWith, {data.Path(), name, kind});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Nothing saved: the same names (closing the dataset adds its record to the source log).
    const auto listing = [&] { return testing_support::RunTool({"ls", "-A1", data.Path()}).out; };
    const std::string before = listing();

    const BatchRun run = RunListTask(program, data, tmp, config);
    ASSERT_TRUE(run.ended) << "the program waited (on the named pipe, or for a box)";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(data.File(name) + text), std::string::npos) << run.err;
    EXPECT_EQ(listing(), before);
  }
}

// "/m1<list> /C" over a 48 x 40 x 8 series that tifffile wrote (10 um pixels in its log), with lists that
// other tools write: the run ends by itself and saves the box its list names, cut as numpy cuts it, or it
// saves nothing and says why with a non-zero exit code. Never another box, never a wait. Every name it
// writes is whole UTF-8, also for a label longer than the 15 bytes a VOI record keeps.
TEST(Program, ASelfClosingRunSavesTheListedBoxOrNothing) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const std::string program = std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/Pallaskop";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
  const std::string dims = "Global Image Width=48\nGlobal Image Height=40\nGlobal Image Slices=8\n";
  const std::string current = "Current Image Width=24\nCurrent Image Height=20\nCurrent Image Slices=8\n"
                              "Downsampling Factor In X=2\nDownsampling Factor In Y=2\nDownsampling Factor In Z=1\n";
  const auto pixels = [](const char* um) {
    return platform::FormatC("Global Pixel Size In Micron X=%s\nGlobal Pixel Size In Micron Y=%s\n"
                             "Global Pixel Size In Micron Z=%s\n", um, um, um);
  };
  const std::string tooth = "0 20 16 6 10 12 1 Tooth1", toothBox = "Tooth1 20 16 6 10 12 1";
  const auto ae = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xC3\xA4";
    return s;
  };
  struct Case {
    const char* what;
    bool microXrf;
    std::string header;  // the keys of "[Image Dimension For VOI]"
    std::string vois;    // "flag sx sy sz ox oy oz label" of each VOI, joined by "|"
    int exitCode;
    std::vector<std::string> said;  // on standard error, in this order
    std::string saved;              // "label sx sy sz ox oy oz" of the box saved in the volume, else nothing at all
  };
  const Case cases[] = {
      // Its open proposes the channels in the overlay dialog, which nobody can answer: not accepted.
      {"a micro-XRF series", true, dims + pixels("10.0"), tooth, 0, {"dialog \"", "(answered Cancel)\n"}, toothBox},
      {"a list without pixel sizes", false, dims + current, tooth, 0, {}, toothBox},
      // The reader takes the global dimensions as the list's own at full resolution.
      {"a list without its current dimensions", false, dims + pixels("10.0"), tooth, 0, {}, toothBox},
      {"a list without any dimensions", false, current + pixels("10.0"), tooth, 1,
       {"The VOIs of the list cannot be placed in this volume: The VOI list gives no image dimensions.",
        "No VOI is saved: the VOI list does not fit this volume."},
       ""},
      // One slice at 4 um, 20 x 20 x 1 voxels at 10, 10, 10: 0.4 of the slice 4 here, kept as that slice.
      {"a slice drawn at 4 um", false,
       "Global Image Width=120\nGlobal Image Height=100\nGlobal Image Slices=20\n" + pixels("4"),
       "0 10 10 1 20 20 10 Slab1", 0, {}, "Slab1 4 4 1 8 8 4"},
      {"a second VOI wholly beyond the volume", false, dims + pixels("10.0"), tooth + "|0 10 10 2 100 100 2 Out2", 1,
       {"The VOIs of the list cannot be placed in this volume: VOI 2 (Out2) lies outside this volume: x 100..110, "
        "the volume has x 0..48.",
        "No VOI is saved: the VOI list does not fit this volume."},
       ""},
      {"a VOI wholly before the volume at 5 um", false,
       "Global Image Width=96\nGlobal Image Height=80\nGlobal Image Slices=16\n" + pixels("5"),
       "0 20 20 4 -100 0 0 Neg1", 1,
       {"The VOIs of the list cannot be placed in this volume: VOI 1 (Neg1) lies outside this volume: x -50..-40, "
        "the volume has x 0..48 (list 5 um, volume 10 um).",
        "No VOI is saved: the VOI list does not fit this volume."},
       ""},
      // Ten "ä" are 20 bytes: the first seven letters are kept, none cut in two.
      {"a label of ten two-byte letters", false, dims + pixels("10.0"), "0 20 16 6 10 12 1 " + ae(10), 0, {},
       ae(7) + " 20 16 6 10 12 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir data, tmp, config;
    const auto made = testing_support::RunPython(R"(
import sys, os
import numpy as np, tifffile
d, xrf, header = sys.argv[1], sys.argv[2] == "1", sys.argv[3]
vois = os.fsencode(sys.argv[4]).decode('utf-8').split("|")
z, y, x = np.mgrid[0:8, 0:40, 0:48]
v = (x * 300 + y * 200 + z * 50 + 1000).astype(np.uint16)
for i in range(8):
    tifffile.imwrite('%s/scan_rec%04d.tif' % (d, i), v[i], resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
log = "[System]\r\nScanner=TARVOLT1172\r\n[Reconstruction]\r\nPixel Size (um)=10.0\r\n"
if xrf:
    log += "[Acquisition]\r\nMode=micro-XRF\r\n"
open(d + '/scan_rec.log', 'w').write(log)
lines = ["[Image Dimension For VOI]"] + header.split("\n") + ["[VOI List]", "Number of VOI=%d" % len(vois)]
for i, voi in enumerate(vois):
    box, label = voi.rsplit(" ", 1)
    lines += ["ROI %d Dimension=%s" % (i, box), "ROI %d Name=%s" % (i, label)]
open(d + '/list.vlf', 'w', encoding='utf-8').write("\r\n".join(l for l in lines if l) + "\r\n")
)",
                                                 {data.Path(), c.microXrf ? "1" : "0", c.header, c.vois});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const BatchRun run = RunListTask(program, data, tmp, config);
    ASSERT_TRUE(run.ended) << "the program waited (for a dialog to be answered?)";
    EXPECT_EQ(run.exitCode, c.exitCode);
    const std::string& err = run.err;
    size_t at = 0;
    for (const std::string& said : c.said) {
      const size_t found = err.find(said, at);
      EXPECT_NE(found, std::string::npos) << said << "\nin:\n" << err;
      if (found != std::string::npos) at = found + said.size();
    }
    // What was saved: the box in the volume's voxels (rows counted from the bottom) as numpy cuts it, or no
    // image at all beside the series.
    const auto checked = testing_support::RunPython(R"(
import sys, glob, os
import numpy as np, tifffile
d, saved = sys.argv[1], os.fsencode(sys.argv[2]).decode('utf-8').split()
for root, dirs, files in os.walk(d.encode()):
    for n in dirs + files:
        n.decode('utf-8')  # strictly
source = sorted(glob.glob(d + '/scan_rec[0-9][0-9][0-9][0-9].tif'))
written = sorted(f for f in glob.glob(d + '/**/*.tif', recursive=True) if f not in source)
if not saved:
    assert written == [], written
    print("ok"); sys.exit()
v = np.stack([tifffile.imread(f) for f in source])
label, (sx, sy, sz, ox, oy, oz) = saved[0], map(int, saved[1:])
out = np.stack([tifffile.imread(f) for f in sorted(glob.glob('%s/%s/scan_rec_%s_*.tif' % (d, label, label)))])
assert len(written) == out.shape[0], written
assert out.shape[0] == sz and out.shape[1] == sy and out.shape[2] >= sx, out.shape
assert np.array_equal(out[:, :, :sx], v[oz:oz + sz, 40 - oy - sy:40 - oy, ox:ox + sx])
print("ok")
)",
                                                    {data.Path(), c.saved});
    EXPECT_EQ(checked.out, "ok\n") << checked.err << "\nstandard error:\n" << err;
    const auto left = testing_support::RunTool({"find", tmp.Path(), "-type", "f"});
    EXPECT_EQ(left.out, "") << "temporary files left";
  }
}

// "/m1<list> /C" over an f4f series and an Interfile volume of floats that numpy wrote (48 x 40 x 6, rows
// bottom first): the run ends with code 0 and the VOI is saved as 16-bit images equal to numpy's crop of
// the floats mapped through the data range as the 3D load maps them: the range of the f4f headers, or of
// every 8th slice of the raw volume, widened by 5 % below and 20 % above; the factor taken in single
// precision; truncated.
TEST(Program, VoisOfFloatAndRawVolumesAreSavedAsTheyLoad) {
  if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const std::string program = std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/Pallaskop";
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not built";
  for (const std::string kind : {"f4f", "float"}) {
    SCOPED_TRACE(kind);
    testing_support::TempDir data, tmp, config;
    const std::string image = float_datasets::Write(data, kind);
    ASSERT_FALSE(image.empty());
    const auto made = testing_support::RunPython(R"(
import sys
d = sys.argv[1]
lines = ["[Image Dimension For VOI]", "Global Image Width=48", "Global Image Height=40", "Global Image Slices=6",
         "Global Pixel Size In Micron X=10.0", "Global Pixel Size In Micron Y=10.0", "Global Pixel Size In Micron Z=10.0",
         "[VOI List]", "Number of VOI=1", "ROI 0 Dimension=0 20 16 4 5 6 1", "ROI 0 Name=Bone1"]
open(d + '/list.vlf', 'w').write("\r\n".join(lines) + "\r\n")
)",
                                                 {data.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const BatchRun run = RunListTask(program, data, tmp, config, platform::NameOf(image));
    ASSERT_TRUE(run.ended) << "the program waited (for a box to be answered?)";
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The floats as stored, read back from the files.
    const auto checked = testing_support::RunPython(R"(
import sys, glob
import numpy as np, tifffile
d, kind = sys.argv[1], sys.argv[2]
if kind == "f4f":
    v = np.stack([np.fromfile(f, "<f4", offset=256) for f in sorted(glob.glob(d + '/scan_rec[0-9]*.f4f'))])
else:
    v = np.fromfile(d + '/vol.img', "<f4")
v = v.reshape(6, 40, 48)
ranged = v if kind == "f4f" else v[::8]
low, high = ranged.min(), ranged.max()
step = np.float32(0.05) * (high - low)
low, high = low - step, high + np.float32(4) * step
mapped = np.trunc((v - low) * (np.float32(65535) / (high - low)))
mapped = np.where(v < low, 0, np.where(v > high, 65535, np.minimum(mapped, 65535))).astype(np.uint16)
sx, sy, sz, ox, oy, oz = 20, 16, 4, 5, 6, 1
files = sorted(glob.glob(d + '/Bone1/*_Bone1_[0-9][0-9][0-9][0-9].tif'))
assert files, glob.glob(d + '/**', recursive=True)
out = np.stack([tifffile.imread(f) for f in files])
crop = mapped[oz:oz + sz, oy:oy + sy, ox:ox + sx][:, ::-1, :]  # the files start with their top row
assert out.dtype == np.uint16 and out.shape == crop.shape, (out.dtype, out.shape)
assert np.array_equal(out, crop), np.argwhere(out != crop)[:3]
print("ok")
)",
                                                    {data.Path(), kind});
    EXPECT_EQ(checked.out, "ok\n") << checked.err << "\nstandard error:\n" << run.err;
    const auto left = testing_support::RunTool({"find", tmp.Path(), "-type", "f"});
    EXPECT_EQ(left.out, "") << "temporary files left";
  }
}

}  // namespace
