// A VOI saved again by the program's batch run ("/m1<list> /C") over an earlier save of its name: the
// output folder holds the earlier VOI whole, the new one whole, or no log at every moment, under a kill
// at each step, a refused rename, a second run while the first puts its files in place, and twelve runs
// at once.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "dataset/settings.h"
#include "platform/paths.h"
#include "platform/series_replacement.h"
#include "files_of_every_kind.h"
#include "mounted_disk.h"
#include "test_support.h"
#include "traced_process.h"

namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

// Three lists of one VOI "Bone1" over a 64 x 64 x 24 series: A 40 x 30 x 20, B 20 x 20 x 10, C 30 x 30 x 15.
constexpr const char* kBoxA = "0 40 30 20 4 4 2";
constexpr const char* kBoxB = "0 20 20 10 8 8 2";
constexpr const char* kBoxC = "0 30 30 15 2 2 2";
// A VOI "Core" of 16 slices of A's VOI (its own 40 x 30 x 20 dataset).
constexpr const char* kBoxCore = "0 10 10 16 5 5 0";
// What each list's log says of its VOI.
const std::map<std::string, std::string> kVoiOf = {{"A", "VOI(40,30,20)"}, {"B", "VOI(20,20,10)"}, {"C", "VOI(30,30,15)"}};

// A file-size limit that a save's images pass, with SIGXFSZ ignored as the program runs.
void LimitFileSize() {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = 200;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

class ReplacedVoiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(testing_support::kNoDisplayVariable)) GTEST_SKIP() << "no X display: run under xvfb-run -a";
    PK_REQUIRE_PYTHON("numpy", "tifffile");
    program_ = std::string(std::getenv("PALLASKOP_BINARY_DIR")) + "/bin/Pallaskop";
    ASSERT_EQ(::access(program_.c_str(), X_OK), 0) << program_ << " is not built";
    const auto made = testing_support::RunPython(R"(
import sys
import numpy as np, tifffile
d = sys.argv[1]
v = np.random.default_rng(3).integers(0, 256, (24, 64, 64), dtype=np.uint8)
for i in range(24):
    tifffile.imwrite('%s/bone_rec%04d.tif' % (d, i), v[i], resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
open(d + '/bone_rec.log', 'w').write("[System]\r\nScanner=TARVOLT1172\r\n[Reconstruction]\r\nPixel Size (um)=10.0\r\n")
for name, box in (('A', sys.argv[2]), ('B', sys.argv[3]), ('C', sys.argv[4])):
    lines = ["[Image Dimension For VOI]", "Global Image Width=64", "Global Image Height=64", "Global Image Slices=24",
             "Global Pixel Size In Micron X=10.0", "Global Pixel Size In Micron Y=10.0",
             "Global Pixel Size In Micron Z=10.0", "[VOI List]", "Number of VOI=1", "ROI 0 Dimension=" + box,
             "ROI 0 Name=Bone1"]
    open('%s/list%s.vlf' % (d, name), 'w').write("\r\n".join(lines) + "\r\n")
)", {data_, kBoxA, kBoxB, kBoxC});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // What a whole save of each list leaves in Bone1/.
    for (const char* list : {"C", "B", "A"}) {
      const Run run = RunList(list);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      whole_[list] = Images();
      ASSERT_FALSE(whole_[list].empty());
    }
  }

  struct Run {
    int exitCode = -1;  // 128 + the signal for a program the system ended
    std::string err;
  };
  // A run as another user (kOtherUser): its own settings and temporary folders, the X server's
  // authority copied for it, and the data and Bone1/ open to it.
  struct OtherUser {
    testing_support::TempDir config, tmp;
    OtherUser(const std::string& data, const std::string& output) {
      for (const testing_support::TempDir* own : {&config, &tmp}) {
        testing_support::OpenToOtherUsers(own->Path(), false);
        ::chown(own->Path().c_str(), testing_support::kOtherUser, testing_support::kOtherGroup);
      }
      if (const char* authority = std::getenv("XAUTHORITY")) {
        testing_support::WriteText(config.File("Xauthority"), testing_support::ReadText(authority));
        ::chown(config.File("Xauthority").c_str(), testing_support::kOtherUser, testing_support::kOtherGroup);
      }
      testing_support::OpenToOtherUsers(data, true);
      testing_support::OpenToOtherUsers(output, true);
      ::chmod((data + "/bone_rec.log").c_str(), 0666);  // closing the dataset adds its record there
    }
  };
  // Starts "/m1<data>/list<name>.vlf /C <data>/bone_rec0000.tif" (or the image that `opens_` names for the
  // list), under strace with `inject` when given (only the calls, "rename,renameat": traced, nothing
  // injected). `config`: the settings' folder ("" the test's own). `account`: a file for strace's account
  // of the calls, in place of the standard error.
  // `as`: another user's run; `inChild`: done in the child before the program starts (a limit).
  void Start(QProcess& pallaskop, const std::string& name, const std::string& inject = {},
             const std::string& config = {}, const std::string& account = {}, const OtherUser* as = nullptr,
             const std::function<void()>& inChild = {}) const {
    const QString settings = QString::fromStdString(as ? as->config.Path() : config.empty() ? config_.Path() : config);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(as ? as->tmp.Path() : tmp_.Path()));
    if (as && environment.contains(QStringLiteral("XAUTHORITY")))
      environment.insert(QStringLiteral("XAUTHORITY"), QString::fromStdString(as->config.File("Xauthority")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), settings);
    QStringList arguments = {QString::fromStdString("/m1" + Data("list" + name + ".vlf")), QStringLiteral("/C"),
                             QString::fromStdString(opens_.count(name) ? opens_.at(name) : Data("bone_rec0000.tif"))};
    QString command = QString::fromStdString(program_);
    if (!inject.empty()) {
      // Only the calls named are traced; strace's lines (the stop it caused among them) go to standard error.
      const std::string calls = inject.substr(0, inject.find(':'));
      arguments = QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                              QString::fromStdString("trace=" + calls), command} + arguments;
      if (calls != inject)
        arguments = QStringList{QStringLiteral("-e"), QString::fromStdString("inject=" + inject)} + arguments;
      if (!account.empty())
        arguments = QStringList{QStringLiteral("-o"), QString::fromStdString(account)} + arguments;
      command = QStringLiteral("strace");
    }
    pallaskop.setProcessEnvironment(environment);
    pallaskop.setChildProcessModifier([as, inChild] {
      if (inChild) inChild();
      if (as && !testing_support::BecomeOtherUser()) ::_exit(126);
    });
    pallaskop.start(command, arguments);
  }
  // Waits for the end of a started run (two minutes at most, a watchdog: a run that waits for a box is
  // killed and counts as not ended); a run that ended already is taken as it ended.
  static Run Finish(QProcess& pallaskop, std::string err = {}) {
    Run run;
    run.err = std::move(err);
    const bool ended = pallaskop.state() == QProcess::NotRunning
                           ? pallaskop.error() != QProcess::FailedToStart
                           : pallaskop.waitForStarted(10000) && pallaskop.waitForFinished(120000);
    if (!ended) {
      pallaskop.kill();
      pallaskop.waitForFinished(10000);
      return run;
    }
    // strace ends itself with the signal that ended the program.
    run.exitCode = pallaskop.exitStatus() == QProcess::NormalExit ? pallaskop.exitCode() : 128 + SIGKILL;
    run.err += pallaskop.readAllStandardError().toStdString();
    return run;
  }
  Run RunList(const std::string& name, const std::string& inject = {}, const OtherUser* as = nullptr,
              const std::function<void()>& inChild = {}) const {
    QProcess pallaskop;
    Start(pallaskop, name, inject, {}, {}, as, inChild);
    return Finish(pallaskop);
  }
  // The `k`-th rename that a run of list `name` over what Bone1/ holds now makes and that `match` picks by
  // its source and destination, read from strace's account of such a run (which saves the list).
  testing_support::TracedCall RenameOf(const std::string& name, int k,
                                       const std::function<bool(const std::vector<std::string>&)>& match,
                                       const testing_support::TracedCount& count = {}) {
    const std::string account = tmp_.File("renames.txt");
    QProcess pallaskop;
    Start(pallaskop, name, "rename,renameat,renameat2", {}, account);
    const Run run = Finish(pallaskop);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const testing_support::TracedCall call =
        testing_support::FindTracedCall(testing_support::ReadText(account), k, match, count);
    ::unlink(account.c_str());
    return call;
  }
  // Starts list `name` and holds it (SIGSTOP, injected by strace) at `call`; returns once it is held, with
  // strace's lines so far (run A in `Finish`).
  std::string HoldAt(QProcess& pallaskop, const std::string& name, const std::string& inject,
                     const std::string& config = {}) const {
    Start(pallaskop, name, inject, config);
    std::string traced;
    if (!pallaskop.waitForStarted(10000)) return traced;
    pallaskop.setReadChannel(QProcess::StandardError);  // strace's lines
    while (traced.find("--- stopped by SIGSTOP ---") == std::string::npos) {
      if (!pallaskop.waitForReadyRead(120000)) {
        ADD_FAILURE() << "run " << name << " was not held at " << inject << ": " << traced;
        break;
      }
      traced += pallaskop.readAllStandardError().toStdString();
    }
    return traced;
  }
  static std::string HeldAt(const testing_support::TracedCall& call) {
    return call.name + ":signal=SIGSTOP:when=" + std::to_string(call.number);
  }
  // What `inject` takes for the system to end a run at `call`.
  static std::string KilledAt(const testing_support::TracedCall& call) {
    return call.name + ":signal=SIGKILL:when=" + std::to_string(call.number);
  }
  // Lets the program that `HoldAt` held go on.
  static bool GoOn(const QProcess& held) {
    const pid_t program = testing_support::FirstChildOf(pid_t(held.processId()));
    return program > 0 && ::kill(program, SIGCONT) == 0;
  }
  std::string Data(const std::string& name) const { return data_ + "/" + name; }
  std::string Folder() const { return Data("Bone1"); }
  // The files in Bone1/ (or `folder`) that a user sees (hidden ones are not the dataset, a folder is
  // another one), the log's text left out: it names the conversion's time.
  Files Images() const { return ImagesIn(Folder()); }
  static Files ImagesIn(const std::string& folder) {
    Files files;
    for (const platform::FoundFile& f : platform::FindFiles(folder, "*"))
      if (f.name[0] != '.' && !f.isFolder && platform::ExtensionOf(f.name) != "log")
        files[f.name] = testing_support::ReadBytes(platform::JoinPath(folder, f.name));
    return files;
  }
  // "A" or "B" when Bone1/ holds that save whole, its log included; "no log" when it holds none (it does
  // not open as a whole dataset); otherwise what it holds.
  std::string Holds() const {
    const std::vector<platform::FoundFile> logs = platform::FindFiles(Folder(), "*.log");
    if (logs.empty()) return "no log";
    const std::string log = testing_support::ReadText(platform::JoinPath(Folder(), logs[0].name));
    const Files images = Images();
    for (const auto& [name, files] : whole_)
      if (logs.size() == 1 && images == files && log.find(kVoiOf.at(name)) != std::string::npos)
        return name;
    std::string mix = "mixed:";
    for (const platform::FoundFile& f : platform::FindFiles(Folder(), "*")) mix += " " + f.name;
    return mix;
  }
  // How a step of a commit is found (RenameOf's `count`): as strace counts, in the thread that makes it,
  // among the moves that went through. On exFAT a move without replacing is refused (EINVAL) and made by
  // a plain rename, the call that the writers' threads make too.
  static constexpr testing_support::TracedCount kCommitStep{.perThread = true, .failedToo = false};
  // The `k`-th move into Bone1/ of a run of `list` over what Bone1/ holds now (which saves `list`).
  testing_support::TracedCall MoveInOf(const std::string& list, int k) {
    return RenameOf(list, k, testing_support::MovesInto(Folder(), ".voi-saving-"), kCommitStep);
  }
  testing_support::TracedCall SixthMoveInOfB() { return MoveInOf("B", 6); }
  // The `k`-th move into Bone1/ of a run of `list` over `earlier`, found by such a run; Bone1/ then
  // holds `earlier` whole again.
  testing_support::TracedCall MoveInOver(const std::string& earlier, const std::string& list, int k) {
    EXPECT_EQ(RunList(earlier).exitCode, 0);
    const testing_support::TracedCall moveIn = MoveInOf(list, k);
    EXPECT_GT(moveIn.number, 0) << "run " << list << " moved no " << k << "th file into Bone1/";
    EXPECT_EQ(RunList(earlier).exitCode, 0);
    return moveIn;
  }
  // Saves `earlier`, then has the system end a run of `list` over it at its `k`-th move into Bone1/
  // (`earlier`'s files aside in the run's staging folder, k - 1 images of `list` in Bone1/, no log);
  // returns that staging folder, the one that keeps earlier files ("" when the run did not end so, a
  // failure of the test).
  std::string KillOverAtMoveIn(const std::string& earlier, const std::string& list, int k) {
    const testing_support::TracedCall moveIn = MoveInOver(earlier, list, k);
    const Run killed = RunList(list, KilledAt(moveIn));
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
    std::vector<std::string> keeping;
    for (const platform::FoundFile& f : platform::FindFiles(Folder(), ".voi-saving-*"))
      if (platform::PathExists(platform::JoinPath(Folder(), f.name) + "/" + platform::StagingFolder::kAsideName))
        keeping.push_back(platform::JoinPath(Folder(), f.name));
    EXPECT_EQ(keeping.size(), 1u);
    return HasFailure() || keeping.size() != 1 ? "" : keeping[0];
  }
  std::string KillBOverAAtItsSixthMoveIn() { return KillOverAtMoveIn("A", "B", 6); }
  // Saves B, then starts a run of A over it and holds it (SIGSTOP, by strace) at its fifth move into
  // Bone1/, the folder's lock in its hands (B's files aside, five images of A in Bone1/: the stop that
  // strace sends as the call begins takes hold once the call is made; no log); returns
  // strace's lines so far (the held run's in `Finish`), and what Bone1/ held with B whole in `exactlyB_`.
  std::string HoldAOverBAtItsFifthMoveIn(QProcess& held) {
    const testing_support::TracedCall fifthIn = MoveInOver("B", "A", 5);
    exactlyB_ = Entries();
    return HasFailure() ? "" : HoldAt(held, "A", HeldAt(fifthIn));
  }
  // Every entry of Bone1/, hidden ones too.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const platform::FoundFile& f : platform::FindFiles(Folder(), "*")) names.push_back(f.name);
    return names;
  }
  // The hidden entries of Bone1/: what a save left of its own (".voi-saving-", ".pallaskop-") or of a
  // file system's (".fuse_hidden").
  std::vector<std::string> Hidden() const {
    std::vector<std::string> names;
    for (const std::string& name : Entries())
      if (name[0] == '.') names.push_back(name);
    return names;
  }

  // List "Core": a VOI "Core" of Bone1's dataset (A's 40 x 30 x 20) in `box`, saved into Bone1/Core/ by
  // a run that opens A's `image`-th image in Bone1/ (0: the first).
  void ListCoreOfBone1(const std::string& box, int image = 0) {
    testing_support::WriteText(Data("listCore.vlf"),
                               "[Image Dimension For VOI]\r\nGlobal Image Width=40\r\nGlobal Image Height=30\r\n"
                               "Global Image Slices=20\r\nGlobal Pixel Size In Micron X=10.0\r\n"
                               "Global Pixel Size In Micron Y=10.0\r\nGlobal Pixel Size In Micron Z=10.0\r\n"
                               "[VOI List]\r\nNumber of VOI=1\r\nROI 0 Dimension=" + box +
                                   "\r\nROI 0 Name=Core\r\n");
    opens_["Core"] = platform::JoinPath(Folder(), std::next(whole_["A"].begin(), image)->first);
  }
  // The images that a run of list "Core" saved in Bone1/Core/.
  size_t CoreSlices() const { return ImagesIn(platform::JoinPath(Folder(), "Core")).size(); }
  // A run of list "Core" (kBoxCore) over a Bone1/ that a save of B over A, interrupted, left half
  // replaced: its open puts A back whole, untold, and its VOI has all its 16 slices.
  void ExpectARunOfCorePutsABackUntold() {
    const Run core = RunList("Core");
    EXPECT_EQ(core.exitCode, 0) << core.err;
    EXPECT_EQ(core.err.find("interrupted"), std::string::npos) << core.err;
    EXPECT_EQ(CoreSlices(), 16u);
    EXPECT_EQ(Holds(), "A");
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
  }
  // Every entry below Bone1/, hidden ones too, with a file's bytes (a folder's name ends in '/').
  Files Tree() const {
    Files tree;
    const auto listed = testing_support::RunTool({"find", Folder(), "-mindepth", "1", "-printf", "%y %P\\n"});
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
      const std::string name = line.substr(2);
      if (line[0] == 'd') tree[name + "/"];
      else tree[name] = testing_support::ReadBytes(platform::JoinPath(Folder(), name));
    }
    return tree;
  }

  std::string program_;
  testing_support::TempDir tmp_, config_, ownData_;
  // The folder of the series, the lists and Bone1/: the test's own below TMPDIR unless a test names
  // another before SetUp (a mounted disk) or after (a copy).
  std::string data_ = ownData_.Path();
  // The first image that a run of a list opens, for a list over another dataset than the series.
  std::map<std::string, std::string> opens_;
  std::map<std::string, Files> whole_;
  std::vector<std::string> exactlyB_;
};

// Where a test's data folder lies: below TMPDIR, or on a disk mounted for the test.
enum class Disk { kTmpdir, kExt4, kExfat };

const char* NameOf(Disk disk) { return disk == Disk::kTmpdir ? "Tmpdir" : disk == Disk::kExt4 ? "Ext4" : "Exfat"; }
std::string DiskName(const ::testing::TestParamInfo<Disk>& disk) { return NameOf(disk.param); }
void PrintTo(Disk disk, std::ostream* out) { *out << NameOf(disk); }

// The fixture's series, lists and Bone1/ on the disk that the test's parameter names (a test that cannot
// mount it skips, saying why).
class VoiOnDiskTest : public ReplacedVoiTest, public ::testing::WithParamInterface<Disk> {
 protected:
  void SetUp() override {
    if (GetParam() != Disk::kTmpdir) {
      const bool ext4 = GetParam() == Disk::kExt4;
      disk_.emplace(ext4 ? testing_support::MountedDisk::Kind::kExt4 : testing_support::MountedDisk::Kind::kExfat);
      if (!disk_->Why().empty()) GTEST_SKIP() << disk_->Why();
      // exFAT through its FUSE driver, which reads the loop device.
      ASSERT_EQ(disk_->MountedType(), ext4 ? "ext4" : "fuseblk");
      data_ = disk_->Path() + "/bone";
      ASSERT_EQ(::mkdir(data_.c_str(), 0755), 0) << data_;
    }
    ReplacedVoiTest::SetUp();
  }
  // The data folder seen again as after a disk was unplugged and plugged in again: ext4 on another loop
  // device, exFAT mounted again (new inode numbers), or, below TMPDIR, a copy (`cp -a`) in its place.
  // Bone1/ then lies on another device (ext4) or has another inode number.
  void SeeAgain() {
    struct stat before {}, after {};
    ASSERT_EQ(::stat(Folder().c_str(), &before), 0);
    if (disk_) {
      ASSERT_EQ(disk_->MountAgain(), "");
      ASSERT_EQ(disk_->MountedType(), GetParam() == Disk::kExt4 ? "ext4" : "fuseblk");
    } else {
      copy_.emplace();
      const testing_support::ToolResult copied = testing_support::RunTool({"cp", "-a", data_ + "/.", copy_->Path()});
      ASSERT_EQ(copied.exitCode, 0) << copied.err;
      data_ = copy_->Path();
    }
    ASSERT_EQ(::stat(Folder().c_str(), &after), 0);
    if (GetParam() == Disk::kExt4) {
      EXPECT_NE(before.st_dev, after.st_dev) << "the disk lies on the same device";
    } else {
      EXPECT_NE(before.st_ino, after.st_ino) << "Bone1/ has the same inode number";
    }
  }

  // The save of B over A killed at its sixth move in (A aside in its staging folder, five images of B
  // in Bone1/, no log), then the disk seen again.
  void KillBOverAAndSeeAgain() {
    ASSERT_NE(KillBOverAAtItsSixthMoveIn(), "");
    ASSERT_EQ(Holds(), "no log");
    ASSERT_EQ(Images().size(), 5u) << "B's images in Bone1/";
    SeeAgain();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Holds(), "no log");
  }

  std::optional<testing_support::MountedDisk> disk_;
  std::optional<testing_support::TempDir> copy_;
};

// Saves on the test's TMPDIR and on exFAT.
class ReplacedVoiOnDiskTest : public VoiOnDiskTest {};
INSTANTIATE_TEST_SUITE_P(On, ReplacedVoiOnDiskTest, ::testing::Values(Disk::kTmpdir, Disk::kExfat), DiskName);

// The system ends the run of list B over A at each rename of the program (strace counts each call apart),
// the commit's among them: Bone1/ holds A whole, B whole or no log, and the next run of B leaves
// exactly B's files, nothing hidden either; on exFAT too, where every move is a refused rename without
// replacing and a plain one.
TEST_P(ReplacedVoiOnDiskTest, KilledAtEveryRenameLeavesAWholeVoiOrNoLogAndTheNextSaveExactlyItsOwn) {
  PK_REQUIRE_TOOL("strace");
  ASSERT_EQ(RunList("B").exitCode, 0);
  const std::vector<std::string> exactlyB = Entries();
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
  std::map<std::string, int> seen;
  for (const std::string call : {"rename", "renameat", "renameat2"}) {
    // exFAT refuses every renameat2 with RENAME_NOREPLACE at once, and the program makes a rename of the
    // same files next: a kill at the one leaves what a kill at the other does.
    if (GetParam() == Disk::kExfat && call == "renameat2") continue;
    for (int step = 1;; ++step) {
      SCOPED_TRACE("killed at " + call + " " + std::to_string(step));
      ASSERT_EQ(RunList("A").exitCode, 0);
      const Run run = RunList("B", call + ":signal=SIGKILL:when=" + std::to_string(step));
      const std::string held = Holds();
      if (run.exitCode == 0) {
        EXPECT_EQ(held, "B");
        break;
      }
      ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
      ++seen[held];
      EXPECT_TRUE(held == "A" || held == "B" || held == "no log") << held;
      const Run next = RunList("B");
      EXPECT_EQ(next.exitCode, 0) << next.err;
      EXPECT_EQ(Entries(), exactlyB);
      ASSERT_LT(step, 200) << "the run never finished";
    }
  }
  // Kills before the commit, inside it and after it were all among them.
  EXPECT_GT(seen["A"], 0);
  EXPECT_GT(seen["no log"], 0);
}

// A first save into an empty Bone1/, a save over an earlier one, a save that fails (a file-size limit)
// and a save after one that was killed half way through its commit each leave nothing hidden in Bone1/;
// on exFAT too, where a move without replacing is refused and a file removed while open stays as a
// ".fuse_hidden" file until it is closed.
TEST_P(ReplacedVoiOnDiskTest, NoSaveLeavesAnythingHiddenInItsOutputFolder) {
  PK_REQUIRE_TOOL("strace");
  const testing_support::TracedCall sixthIn = SixthMoveInOfB();
  ASSERT_GT(sixthIn.number, 0) << "run B moved no sixth file into Bone1/";
  ASSERT_EQ(testing_support::RunTool({"rm", "-r", Folder()}).exitCode, 0);
  const struct {
    const char* what;
    const char* list;
    std::string inject;
    std::function<void()> inChild;
    int exitCode;
    const char* holds;
  } saves[] = {
      {"B into an empty folder", "B", {}, {}, 0, "B"},
      {"A over B", "A", {}, {}, 0, "A"},
      {"C failing over A", "C", {}, LimitFileSize, 1, "A"},
      {"B killed at its sixth move in over A", "B", KilledAt(sixthIn), {}, 128 + SIGKILL, "no log"},
      {"C after the kill", "C", {}, {}, 0, "C"},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.what);
    const Run run = RunList(save.list, save.inject, nullptr, save.inChild);
    EXPECT_EQ(run.exitCode, save.exitCode) << run.err;
    EXPECT_EQ(Holds(), save.holds);
    if (save.inject.empty()) {
      EXPECT_EQ(Hidden(), std::vector<std::string>{});
    }
  }
}

// How a disk is seen again (VoiOnDiskTest::SeeAgain), as a test's name says it.
std::string SeenAgainName(const ::testing::TestParamInfo<Disk>& disk) {
  return disk.param == Disk::kExt4    ? "Ext4OnAnotherLoopDevice"
         : disk.param == Disk::kExfat ? "ExfatMountedAgain"
                                      : "CopyOnTmpdir";
}

// Disks seen again under other device or inode numbers: ext4 on another loop device, exFAT mounted again,
// and (below TMPDIR) a copy of the data folder.
class VoiOnDiskSeenAgainTest : public VoiOnDiskTest {};
INSTANTIATE_TEST_SUITE_P(On, VoiOnDiskSeenAgainTest, ::testing::Values(Disk::kExt4, Disk::kExfat, Disk::kTmpdir),
                         SeenAgainName);

// The save of B over A is killed at its sixth move in (A aside in its staging folder, five images of B
// in Bone1/, no log), and the disk is then seen again: re-attached to another loop device (ext4), mounted
// again (exFAT), or copied (`cp -a`) and the copy used. The next save, one that fails on a file-size
// limit, still knows the killed save's staging folder for the program's and undoes the killed save:
// Bone1/ holds A whole and nothing speaks of an interrupted save. Saves of C and B then go through whole
// and leave nothing hidden.
TEST_P(VoiOnDiskSeenAgainTest, AnInterruptedSaveIsPutRightOnTheDiskSeenAgain) {
  PK_REQUIRE_TOOL("strace");
  KillBOverAAndSeeAgain();
  ASSERT_FALSE(HasFatalFailure());

  const Run failing = RunList("C", {}, nullptr, LimitFileSize);
  EXPECT_EQ(failing.exitCode, 1) << failing.err;
  EXPECT_NE(failing.err.find("Possible reason: File too large"), std::string::npos) << failing.err;
  EXPECT_EQ(failing.err.find("A save into this folder"), std::string::npos) << failing.err;
  EXPECT_EQ(Holds(), "A");
  for (const char* list : {"C", "B"}) {
    const Run run = RunList(list);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Holds(), list);
  }
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

// Opens after a killed save, on disks seen again under other device or inode numbers.
class OpenedAfterAKilledSaveTest : public VoiOnDiskTest {};
INSTANTIATE_TEST_SUITE_P(On, OpenedAfterAKilledSaveTest, ::testing::Values(Disk::kExt4, Disk::kExfat, Disk::kTmpdir),
                         SeenAgainName);

// The save of B over A is killed at its sixth move in (five images of B in Bone1/, no log) and the disk
// is seen again. Before any other save into Bone1/, a run opens Bone1's first image and saves a VOI
// "Core" of 16 slices of it: its open puts A back first, untold, so the VOI has its 16 slices, and
// Bone1/ holds A whole with nothing hidden.
TEST_P(OpenedAfterAKilledSaveTest, TheOpenPutsTheFolderBackFirstAndItsVoiIsOfTheWholeDataset) {
  PK_REQUIRE_TOOL("strace");
  KillBOverAAndSeeAgain();
  ASSERT_FALSE(HasFatalFailure());
  ListCoreOfBone1(kBoxCore);

  ExpectARunOfCorePutsABackUntold();
}

// The open's own settle ended by the system at each kind of its steps: a new image of the killed save
// of B going back to its staging folder (the first and the last), an earlier file of A coming back (the
// first, and A's log, the last), and the staging folder's rename before its removal. Bone1/ then holds A
// whole or no log, never a mix, and the next run's open finishes the settle untold: A whole, its VOI of
// all 16 slices, nothing hidden.
TEST_F(ReplacedVoiTest, AnOpenKilledWhileItPutsTheFolderBackLeavesNoMixAndTheNextOpenFinishesIt) {
  PK_REQUIRE_TOOL("strace");
  const testing_support::TracedCall sixthIn = MoveInOver("A", "B", 6);
  ASSERT_GT(sixthIn.number, 0);
  ListCoreOfBone1(kBoxCore);
  const std::string bone = Folder() + "/";
  const auto directlyIn = [&](const std::string& path, const std::string& folder) {
    return path.rfind(folder, 0) == 0 && path.find('/', folder.size()) == std::string::npos;
  };
  const auto backToStaging = [&](const std::vector<std::string>& p) {
    return p.size() >= 2 && directlyIn(p[p.size() - 2], bone) && p.back().rfind(bone + ".voi-saving-", 0) == 0 &&
           p.back().find(platform::StagingFolder::kAsideName) == std::string::npos;
  };
  const auto backFromAside = [&](const std::vector<std::string>& p) {
    return p.size() >= 2 && p[p.size() - 2].find(std::string("/") + platform::StagingFolder::kAsideName + "/") !=
                                std::string::npos && directlyIn(p.back(), bone);
  };
  const struct {
    const char* what;
    int k;
    std::function<bool(const std::vector<std::string>&)> match;
  } steps[] = {
      {"the first new image back", 1, backToStaging},
      {"the last new image back", 5, backToStaging},
      {"the first earlier file back", 1, backFromAside},
      {"the earlier log back", 1,
       [&](const std::vector<std::string>& p) { return backFromAside(p) && platform::ExtensionOf(p.back()) == "log"; }},
      {"the staging folder's rename", 1,
       [&](const std::vector<std::string>& p) {
         return !p.empty() && p.back().rfind(bone + platform::StagingFolder::kRemovingPrefix, 0) == 0;
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(RunList("B", KilledAt(sixthIn)).exitCode, 128 + SIGKILL);
    const testing_support::TracedCall call = RenameOf("Core", step.k, step.match, kCommitStep);  // puts A back
    ASSERT_GT(call.number, 0) << "the open made no such move";
    ASSERT_EQ(Holds(), "A");
    ASSERT_EQ(RunList("B", KilledAt(sixthIn)).exitCode, 128 + SIGKILL);
    const Run killed = RunList("Core", KilledAt(call));
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
    const std::string held = Holds();
    EXPECT_TRUE(held == "A" || held == "no log") << held;
    ExpectARunOfCorePutsABackUntold();
  }
}

// Disks that come back read-only after a save into them was killed.
class ReadOnlyAfterAKilledSaveTest : public VoiOnDiskTest {};
INSTANTIATE_TEST_SUITE_P(On, ReadOnlyAfterAKilledSaveTest, ::testing::Values(Disk::kExt4, Disk::kExfat), DiskName);

// The save of B over A is killed at its sixth move in and the disk comes back read-only. A run that
// opens Bone1's first image changes nothing there and says, before the dataset shows, that Bone1/ holds
// part of an interrupted save and where A's files are kept; it goes on as before. Mounted again
// writable, the next run's open puts A back whole, untold, and its VOI has its 16 slices.
TEST_P(ReadOnlyAfterAKilledSaveTest, TheOpenChangesNothingAndSaysWhereTheEarlierFilesAreUntilItCanWrite) {
  PK_REQUIRE_TOOL("strace");
  const std::string staging = KillBOverAAtItsSixthMoveIn();
  ASSERT_NE(staging, "");
  ListCoreOfBone1(kBoxCore);
  ASSERT_EQ(disk_->MountAgain(true), "");
  const Files before = Tree();
  const std::string notice =
      Folder() + " holds part of an interrupted save, which could not be put right before this open. " +
      platform::KeptEarlierFilesText({{platform::CanonicalPath(staging + "/" + platform::StagingFolder::kAsideName),
                                       platform::KeptEarlierFiles::Why::kNotWritable, EROFS}});

  // The run's VOI save then fails, as it did before opens settled: Bone1/Core/ cannot be made.
  const Run readOnly = RunList("Core");
  EXPECT_EQ(readOnly.exitCode, 1) << readOnly.err;
  EXPECT_NE(readOnly.err.find("Attention: " + notice + "\n"), std::string::npos) << readOnly.err;
  EXPECT_NE(readOnly.err.find("Failed to create sub-folder: " + Folder() + "/Core . Possible reason: Read-only file "
                              "system."),
            std::string::npos)
      << readOnly.err;
  EXPECT_EQ(Tree(), before);

  ASSERT_EQ(disk_->MountAgain(false), "");
  ExpectARunOfCorePutsABackUntold();
}

// An earlier image the user made immutable: the rename that would move it is refused, the run fails
// with the system's reason, and Bone1/ holds A whole again, as its failure line says.
TEST_F(ReplacedVoiTest, ARefusedRenameLeavesTheEarlierVoiWholeAndSaysSo) {
  ASSERT_EQ(RunList("A").exitCode, 0);
  const std::string image = platform::JoinPath(Folder(), whole_["A"].rbegin()->first);
  if (testing_support::RunTool({"chattr", "+i", image}).exitCode != 0) GTEST_SKIP() << "chattr +i refused";
  const Run run = RunList("B");
  testing_support::RunTool({"chattr", "-i", image});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("Failed to save VOI 1: Bone1 . Failed to move aside: " + image +
                         " Possible reason: Operation not permitted. The earlier files are in place again."),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Holds(), "A");
}

// Two saves of Bone1/ at once: run A is held (SIGSTOP, by strace) half way through putting its files in
// place over B's; a run of B started meanwhile waits for the folder until A's commit ends (it blocks on the
// folder's replacement lock, seen in /proc) and then replaces A whole. Both succeed, nothing of either
// stays beside the result, and neither speaks of another save: B began from A's finished save, as a save
// after it would.
TEST_F(ReplacedVoiTest, ASaveStartedWhileAnotherPutsItsFilesInPlaceWaitsForItThenReplacesItWhole) {
  PK_REQUIRE_TOOL("strace");
  QProcess first, second;
  const std::string traced = HoldAOverBAtItsFifthMoveIn(first);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Holds(), "no log");
  Start(second, "B");
  ASSERT_TRUE(second.waitForStarted(10000));
  const std::string lock = Folder() + "/" + platform::FolderReplacementLock::kFileName;
  QElapsedTimer watchdog;
  watchdog.start();
  while (second.state() != QProcess::NotRunning && !testing_support::WaitsForFileLock(pid_t(second.processId()), lock)) {
    ASSERT_LT(watchdog.elapsed(), 120000) << "run B neither ended nor waited for " << lock;
    second.waitForFinished(10);  // a poll: returns as soon as B ends
  }
  EXPECT_NE(second.state(), QProcess::NotRunning) << "run B went through while A put its files in place";
  ASSERT_TRUE(GoOn(first));
  const Run runA = Finish(first, traced), runB = Finish(second);
  EXPECT_EQ(runA.exitCode, 0) << runA.err;
  EXPECT_EQ(runB.exitCode, 0) << runB.err;
  EXPECT_EQ(Holds(), "B");
  EXPECT_EQ(Entries(), exactlyB_);  // no lock file, no staging folder
  for (const Run* run : {&runA, &runB}) EXPECT_EQ(run->err.find("Another save"), std::string::npos) << run->err;
}

// Run B is held (SIGSTOP, by strace) after it began, at its first rename into its staging folder; a whole
// run of A replaces the earlier B meanwhile (B holds no lock of the folder while it writes). B then goes
// on, replaces A whole and says that another save changed its output while it ran.
TEST_F(ReplacedVoiTest, ASaveWhoseOutputAnotherSaveReplacedWhileItRanSaysSo) {
  PK_REQUIRE_TOOL("strace");
  ASSERT_EQ(RunList("B").exitCode, 0);
  const testing_support::TracedCall staged = RenameOf("B", 1, [](const std::vector<std::string>& paths) {
    return !paths.empty() && paths.back().find("/.voi-saving-") != std::string::npos;
  });
  ASSERT_GT(staged.number, 0) << "run B wrote nothing into a staging folder";

  QProcess held;
  const std::string traced = HoldAt(held, "B", HeldAt(staged));
  ASSERT_FALSE(HasFailure());
  const Run runA = RunList("A");
  EXPECT_EQ(runA.exitCode, 0) << runA.err;
  EXPECT_EQ(Holds(), "A");
  ASSERT_TRUE(GoOn(held));
  const Run runB = Finish(held, traced);
  EXPECT_EQ(runB.exitCode, 0) << runB.err;
  EXPECT_EQ(Holds(), "B");
  EXPECT_NE(runB.err.find("Another save changed " + Folder() +
                          "/bone_rec_Bone1_.log while this one ran: this save's files replace it."),
            std::string::npos)
      << runB.err;
  EXPECT_EQ(runA.err.find("Another save"), std::string::npos) << runA.err;
}

// Twelve runs at once, lists A and B alternating, in three rounds: each round ends with one save whole.
TEST_F(ReplacedVoiTest, TwelveRunsAtOnceEndWithOneVoiWhole) {
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 12; ++i) {
      runs.push_back(std::make_unique<QProcess>());
      Start(*runs.back(), i % 2 ? "A" : "B");
    }
    for (auto& pallaskop : runs) {
      const Run run = Finish(*pallaskop);
      EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    const std::string held = Holds();
    EXPECT_TRUE(held == "A" || held == "B") << "round " << round << ": " << held;
  }
}

// "Multi-VOI Remove Original Files" on: the source goes only when every VOI is whole in its folder, its
// log included. Run A is held (SIGSTOP, by strace) right after its commit, when it removes its staging
// folder; run B then replaces Bone1/ with its smaller VOI (same log name, same first image); A goes on,
// finds its VOI no longer whole, and keeps the source, saying so.
TEST_F(ReplacedVoiTest, TheSourceStaysWhenAVoiIsNoLongerWholeAfterItsSave) {
  PK_REQUIRE_TOOL("strace");
  testing_support::TempDir removing;
  {
    const testing_support::ScopedEnv env("XDG_CONFIG_HOME", removing.Path());
    WriteRegInt("Pallaskop", "Preferences", "Multi-VOI Remove Original Files", 1);
  }
  const auto digest = [&] {
    return testing_support::RunTool({"sh", "-c", "cd " + data_ + " && sha256sum bone_rec*.tif"}).out;
  };
  const std::string sources = digest();
  ASSERT_EQ(testing_support::RunTool({"rm", "-r", Folder()}).exitCode, 0);

  QProcess held;
  const std::string traced = HoldAt(held, "A", "rmdir:signal=SIGSTOP:when=1", removing.Path());
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Holds(), "A");
  const Run replacing = RunList("B");
  EXPECT_EQ(replacing.exitCode, 0) << replacing.err;
  ASSERT_EQ(Holds(), "B");
  ASSERT_TRUE(GoOn(held));
  const Run run = Finish(held, traced);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(digest(), sources);
  EXPECT_EQ(Holds(), "B");
}

// Anything at Bone1/.pallaskop-replacing that is not the program's empty lock file refuses the save at
// once, naming the file and what it is, and Bone1/ stays as it was (a named pipe or a device made the run
// wait for ever at full speed: the run's watchdog fails such a run). Another user's file is tried by a
// run as a user who cannot open it.
TEST_F(ReplacedVoiTest, ALockFileNameHeldByAnythingElseRefusesTheSaveAtOnceNamingItAndChangesNothing) {
  const OtherUser other(data_, Folder());
  const std::string lock = Folder() + "/" + platform::FolderReplacementLock::kFileName;
  for (const testing_support::SpecialFile& special : testing_support::kSpecialFiles) {
    SCOPED_TRACE(special.what);
    if (const std::string why = testing_support::MakeSpecialFile(Folder(), platform::FolderReplacementLock::kFileName,
                                                                 special.kind);
        !why.empty()) {
      std::printf("[  SKIPPED ] %s: %s\n", special.what, why.c_str());
      continue;
    }
    const std::vector<std::string> entries = Entries();
    const bool asOther = special.kind == testing_support::SpecialFile::kOtherUsersFile;
    const Run run = RunList("B", {}, asOther ? &other : nullptr);
    EXPECT_EQ(run.exitCode, 1) << "-1: the run did not end\n" << run.err;
    EXPECT_NE(run.err.find("Failed to save VOI 1: Bone1 . Failed to prepare the output folder: " + lock + " is " +
                           special.what),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Holds(), "A");
    EXPECT_EQ(Entries(), entries);
    testing_support::RunTool({"rm", "-rf", lock});
  }
}

// The files in `folder` whose bytes are those of the same name in `series`.
std::vector<std::string> FilesOf(const Files& series, const std::string& folder) {
  std::vector<std::string> found;
  const auto listed = testing_support::RunTool({"find", folder, "-maxdepth", "1", "-type", "f"});
  std::istringstream paths(listed.out);
  for (std::string path; std::getline(paths, path);) {
    const auto same = series.find(platform::NameOf(path));
    if (same != series.end() && testing_support::ReadBytes(path) == same->second) found.push_back(path);
  }
  return found;
}

// User 1's save of B over A is killed at its sixth move in (A aside in user 1's hidden folder, five
// images of B in Bone1/, no log); user 2 then saves C whole; user 1's next save of B fails on a
// file-size limit. Bone1/ holds C whole, no file of C went into user 1's hidden folder, and the failing
// save says where A's files are kept. The same with one user who copies A back by hand after the kill:
// A stays whole.
TEST_F(ReplacedVoiTest, AFolderChangedAfterAKilledSaveIsLeftAsItIsByTheNextSaveWhichSaysWhereTheEarlierFilesAre) {
  PK_REQUIRE_TOOL("strace");
  const testing_support::TracedCall sixthIn = SixthMoveInOfB();
  ASSERT_GT(sixthIn.number, 0) << "run B moved no sixth file into Bone1/";
  testing_support::TempDir backup;
  const OtherUser other(data_, Folder());
  const struct {
    const char* what;
    std::function<void()> change;
    const char* holds;
  } changes[] = {
      {"user 2 saves C", [&] { EXPECT_EQ(RunList("C", {}, &other).exitCode, 0); }, "C"},
      {"user 1 copies A back by hand",
       [&] { testing_support::RunTool({"sh", "-c", "cp " + backup.Path() + "/* " + Folder()}); }, "A"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RunList("A").exitCode, 0);
    testing_support::RunTool({"sh", "-c", "rm -f " + backup.Path() + "/* && cp " + Folder() + "/* " + backup.Path()});
    const Run killed = RunList("B", KilledAt(sixthIn));
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
    ASSERT_EQ(Holds().rfind("no log", 0), 0u);
    const std::vector<platform::FoundFile> hidden = platform::FindFiles(Folder(), ".voi-saving-*");
    ASSERT_EQ(hidden.size(), 1u);
    const std::string staging = platform::JoinPath(Folder(), hidden[0].name);
    const std::string keptIn = platform::CanonicalPath(staging + "/" + platform::StagingFolder::kAsideName);
    c.change();
    ASSERT_EQ(Holds(), c.holds);
    const Run failing = RunList("B", {}, nullptr, LimitFileSize);
    EXPECT_EQ(failing.exitCode, 1) << failing.err;
    EXPECT_NE(failing.err.find("Possible reason: File too large"), std::string::npos) << failing.err;
    EXPECT_NE(failing.err.find(keptIn), std::string::npos) << failing.err;
    EXPECT_EQ(Holds(), c.holds);
    EXPECT_EQ(FilesOf(whole_[c.holds], staging), std::vector<std::string>{}) << "files of " << c.holds << " taken";
    EXPECT_EQ(FilesOf(whole_["A"], keptIn).size(), whole_["A"].size()) << "A's images are kept";
    testing_support::RunTool({"rm", "-rf", staging});
  }
}

// The save of B over A is killed right after it wrote its journal, before it moved anything (at its
// first move of a file of Bone1/ aside); the user then saves a VOI of Bone1's own dataset, which
// rewrites Bone1's log (its point of interest): the folder changed since the journal. The killed save's
// staging folder keeps no earlier file, so the next save into Bone1/ removes it and says nothing of it,
// and goes through whole.
TEST_F(ReplacedVoiTest, AKilledSaveThatMovedNothingAsideGoesUntoldWithTheNextSaveAfterTheFolderChanged) {
  PK_REQUIRE_TOOL("strace");
  const std::string into = Folder() + "/";
  const std::string aside = std::string("/") + platform::StagingFolder::kAsideName + "/";
  const testing_support::TracedCall firstAside = RenameOf("B", 1, [&](const std::vector<std::string>& paths) {
    return paths.size() >= 2 && paths[paths.size() - 2].rfind(into, 0) == 0 &&
           paths[paths.size() - 2].find('/', into.size()) == std::string::npos &&
           paths.back().find(aside) != std::string::npos;
  }, kCommitStep);
  ASSERT_GT(firstAside.number, 0) << "run B moved nothing of Bone1/ aside";
  ASSERT_EQ(RunList("A").exitCode, 0);
  const Run killed = RunList("B", KilledAt(firstAside));
  ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.err;
  ASSERT_EQ(Holds(), "A");
  const std::vector<platform::FoundFile> staging = platform::FindFiles(Folder(), ".voi-saving-*");
  ASSERT_EQ(staging.size(), 1u);

  ListCoreOfBone1("0 10 10 5 0 0 0");
  const std::vector<platform::FoundFile> logs = platform::FindFiles(Folder(), "*.log");
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = platform::JoinPath(Folder(), logs[0].name), logText = testing_support::ReadText(log);
  const Run core = RunList("Core");
  ASSERT_EQ(core.exitCode, 0) << core.err;
  ASSERT_NE(testing_support::ReadText(log), logText) << "Bone1's log is as it was";

  const Run next = RunList("B");
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.err.find("A save into this folder"), std::string::npos) << next.err;
  EXPECT_FALSE(platform::PathExists(platform::JoinPath(Folder(), staging[0].name)));
  EXPECT_EQ(Holds(), "B");
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

// The save of B over A is killed at its sixth move in, and the user then removes the files of Bone1/
// they see. Every later save, one that fails on a file-size limit and one that goes through, says where
// A's files are kept (the killed save's ".pallaskop-earlier", which holds A's images byte for byte) and
// that removing that folder ends the notice; once the user removed it, the next save says nothing of it
// and leaves nothing hidden.
TEST_F(ReplacedVoiTest, TheFolderThatKeepsAKilledSavesEarlierFilesIsNamedUntilTheUserRemovesIt) {
  PK_REQUIRE_TOOL("strace");
  const std::string staging = KillBOverAAtItsSixthMoveIn();
  ASSERT_NE(staging, "");
  const std::string keptIn = platform::CanonicalPath(staging + "/" + platform::StagingFolder::kAsideName);
  ASSERT_EQ(testing_support::RunTool({"sh", "-c", "rm " + Folder() + "/*"}).exitCode, 0);
  const std::string notice =
      "A save into this folder was interrupted and the folder was changed since: the earlier files it replaced "
      "are kept, as they were, in " + keptIn + ". Remove that folder once they are no longer needed; this notice "
      "then ends.";

  const Run failing = RunList("C", {}, nullptr, LimitFileSize);
  EXPECT_EQ(failing.exitCode, 1) << failing.err;
  EXPECT_NE(failing.err.find(notice), std::string::npos) << failing.err;
  const Run saved = RunList("C");
  EXPECT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_NE(saved.err.find(notice), std::string::npos) << saved.err;
  EXPECT_EQ(Holds(), "C");
  EXPECT_EQ(FilesOf(whole_["A"], keptIn).size(), whole_["A"].size()) << "A's images are kept";

  ASSERT_EQ(testing_support::RunTool({"rm", "-r", keptIn}).exitCode, 0);
  const Run after = RunList("B");
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(after.err.find("A save into this folder"), std::string::npos) << after.err;
  EXPECT_EQ(Holds(), "B");
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

// The save of A over B is killed at A's sixteenth move in (B's files aside, fifteen images of A in
// Bone1/, no log); a run then names A's image number 12, which B does not have. Its open puts B back
// whole, and the file named goes with A's: the run says so in its error box, naming the file, and ends
// failed as a run whose dataset could not be opened.
TEST_F(ReplacedVoiTest, ARunThatNamesANewFileOfTheUndoneSaveIsRefusedNamingIt) {
  PK_REQUIRE_TOOL("strace");
  ASSERT_NE(KillOverAtMoveIn("B", "A", 16), "");
  ASSERT_EQ(Holds(), "no log");
  ASSERT_EQ(Images().size(), 15u) << "A's images in Bone1/";
  ListCoreOfBone1(kBoxCore, 10);  // A's and B's images are numbered from 2 on (their VOIs start there)
  const std::string named = opens_["Core"];
  ASSERT_NE(named.find("_0012."), std::string::npos) << named;
  ASSERT_EQ(whole_["B"].count(platform::NameOf(named)), 0u) << named;

  const Run refused = RunList("Core");
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("Error!: File not found: " + named + ". A save into its folder was interrupted; the "
                             "folder was put back as it was before that save, and this file was one of those the "
                             "interrupted save had put there.\n  (answered OK)\nNo dataset could be opened from " +
                             named + ".\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(Holds(), "B");
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

// A run of A is held (SIGSTOP, by strace) at its fifth move into Bone1/ over B, the folder's lock in its
// hands. A run that opens Bone1's first image meanwhile does not wait for that lock: it ends on its own,
// says that a save into Bone1/ is under way, and leaves Bone1/ as the held run left it (its VOI goes
// into Bone1/Core/). The held run then goes on and puts A in place whole.
TEST_F(ReplacedVoiTest, ARunThatOpensAFolderUnderAnotherSavesLockDoesNotWaitAndSaysSo) {
  PK_REQUIRE_TOOL("strace");
  QProcess held;
  const std::string traced = HoldAOverBAtItsFifthMoveIn(held);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(Holds(), "no log");
  ASSERT_EQ(Images().size(), 5u) << "A's images in Bone1/";
  ListCoreOfBone1(kBoxCore);
  const Files before = Tree();

  const Run open = RunList("Core");  // Finish's watchdog fails a run that waits
  // It saves a VOI of what Bone1/ holds meanwhile, as it said: five slices, of A's first five images.
  EXPECT_EQ(open.exitCode, 0) << open.err;
  EXPECT_EQ(CoreSlices(), 5u);
  EXPECT_NE(open.err.find("Attention: A save into " + Folder() +
                          " is under way: what opens is what that folder holds now, before that save ends.\n"),
            std::string::npos)
      << open.err;
  Files after = Tree();
  std::erase_if(after, [](const auto& entry) { return entry.first.rfind("Core/", 0) == 0; });
  EXPECT_EQ(after, before);

  ASSERT_TRUE(GoOn(held));
  const Run runA = Finish(held, traced);
  EXPECT_EQ(runA.exitCode, 0) << runA.err;
  EXPECT_EQ(Holds(), "A");
  EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

}  // namespace
