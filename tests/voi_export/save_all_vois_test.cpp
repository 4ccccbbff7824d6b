// Saving every VOI of the multi-VOI list with the real reslicing engine on a tifffile series: the outputs
// equal numpy's crops, their logs read with configparser, and the source goes only after every VOI's
// series and log exist; a Stop, a declined memory question and a VOI named after the source's prefix keep
// the source. A VOI that fails part way (a file-size limit) or is stopped leaves nothing of itself, and
// an earlier dataset of its name stays until its replacement is complete. A VOI whose log cannot be
// written whole (a file-size limit, a file system out of inodes) is such a failure, and a save removes
// the fresh folders of saves that were ended by the system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <set>
#include <sstream>

#include "../document/progress_script.h"
#include "../document/volume_fixtures.h"
#include "file_size_limit.h"
#include "opened_series.h"
#include "platform/memory.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/staging_folder.h"
#include "voi_export/save_all_vois.h"

namespace {

class SaveAllVoisTest : public OpenedSeriesTest {
 protected:
  void SetUp() override {
    OpenedSeriesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    VoiList list;
    VoiListGeometry g;
    const int32_t dims[3] = {64, 80, 30};
    for (int axis = 0; axis < 3; ++axis) g.currentDims[axis] = g.globalDims[axis] = dims[axis], g.downsampling[axis] = 1;
    InitVoiList(list, 64, &g);
    list.entries[0] = {4, 6, 2, 12, 10, 5, 0, 0, "VOI1"};
    list.entries[1] = {30, 50, 10, 20, 16, 8, 0, 0, "VOI2"};
    list.entries[2] = {50, 0, 25, 14, 20, 5, 0, 0, "VOI3"};
    list.count = 3;
    doc.SetVoiList(list);
    model.options.removeOriginals = true;
  }
  // sha256 of every file of the source series and its log.
  std::string SourceDigest() const {
    return testing_support::RunTool({"sh", "-c", "cat " + dir.Path() + "/scan_rec*.tif " + dir.Path() +
                                                     "/scan_rec.log 2>/dev/null | sha256sum"})
        .out;
  }
  bool Save(bool show) {
    SaveAllVoisHooks hooks;
    hooks.clearWindows = [this] { ++clears; };
    return SaveAllVOIs(doc, model, messages, cancelled, show, hooks);
  }

  MultiVoiModel model;
  std::string messages;
  int32_t cancelled = -1;
  int clears = 0;
};

TEST_F(SaveAllVoisTest, EveryVoiEqualsItsCropAndTheSourceGoesAfterAllExist) {
  testing_support::WriteText(dir.File("scan_rec.log"), "[System]\r\nScanner=TARVOLT1172\r\n");
  ProgressScript progress;
  ASSERT_TRUE(Save(false)) << messages;
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(messages.rfind("In total, 3 VOI's are saved.", 0), 0u) << messages;
  EXPECT_EQ(clears, 1);
  EXPECT_FALSE(platform::PathExists(dir.File("scan_rec0000.tif")));
  EXPECT_FALSE(platform::PathExists(dir.File("scan_rec.log")));
  const auto checked = testing_support::RunPython(R"(
import sys, glob, configparser
import numpy as np, tifffile
d = sys.argv[1]
z, y, x = np.mgrid[0:30, 0:80, 0:64]
v = (x * 500 + y * 300 + z * 7).astype(np.uint16)
for i, (ox, oy, oz, sx, sy, sz) in enumerate([(4, 6, 2, 12, 10, 5), (30, 50, 10, 20, 16, 8), (50, 0, 25, 14, 20, 5)]):
    files = sorted(glob.glob('%s/VOI%d/scan_rec_VOI%d_*.tif' % (d, i + 1, i + 1)))
    out = np.stack([tifffile.imread(f) for f in files])
    crop = v[oz:oz + sz, 80 - oy - sy:80 - oy, ox:ox + sx]
    assert out.shape == (sz, sy, sx) and np.array_equal(out, crop), (i, out.shape)
    c = configparser.RawConfigParser(strict=False, interpolation=None)
    assert c.read('%s/VOI%d/scan_rec_VOI%d_.log' % (d, i + 1, i + 1)), i
print("ok")
)",
                                                  {dir.Path()});
  EXPECT_EQ(checked.out, "ok\n") << checked.err;
}

TEST_F(SaveAllVoisTest, ACancelAndAnOutputOverTheSourceKeepTheSource) {
  testing_support::WriteText(dir.File("scan_rec.log"), "[System]\r\nScanner=TARVOLT1172\r\n");
  const std::string before = SourceDigest();
  {
    // Stop pressed while the third VOI is resliced (the third progress window): what was saved is said.
    ProgressScript progress(1, 3);
    EXPECT_TRUE(Save(false));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(messages.rfind("Saving was stopped at VOI 3 of 3 (VOI3)", 0), 0u) << messages;
    EXPECT_NE(messages.find("2 VOI's are saved; the last one can be found here: \n " + dir.Path() +
                            "/VOI2/scan_rec_VOI2_.\n"),
              std::string::npos)
        << messages;
    EXPECT_EQ(progress.Windows().size(), 3u);
  }
  {
    // The memory question declined for a thick third VOI that only fits in many runs: a cancel too.
    const VoiList original = doc.View().voiList;
    VoiList thick = original;
    thick.entries[2] = {50, 0, 0, 14, 20, 30, 0, 0, "VOI3"};
    doc.SetVoiList(thick);
    doc.SetMemoryStatus([] { return platform::PhysicalMemory{0, 1050}; });  // a budget of 840 bytes
    ProgressScript progress;
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdCancel);
    EXPECT_TRUE(Save(false));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(messages.rfind("Saving was stopped at VOI 3 of 3 (VOI3)", 0), 0u) << messages;
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text.rfind("Maximum amount of memory available for use is about ", 0), 0u);
    EXPECT_FALSE(platform::PathExists(dir.File("VOI3/scan_rec_VOI3_.log")));
    doc.SetMemoryStatus(platform::QueryPhysicalMemory);
    doc.SetVoiList(original);
  }
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(SourceDigest(), before);
  EXPECT_TRUE(platform::IsFile(dir.File("VOI2/scan_rec_VOI2_.log")));

  // A series whose prefix ends in "_": without the prefix option and the sub-folder, a VOI labelled "tooth"
  // would be saved as "tooth_", the source's own prefix, and its old files deleted first. That VOI fails;
  // the others are saved and the source stays.
  const VoiList kept = doc.View().voiList;
  for (int i = 0; i < 30; ++i)
    ASSERT_EQ(std::rename(dir.File(platform::FormatC("scan_rec%04d.tif", i)).c_str(),
                          dir.File(platform::FormatC("tooth_%04d.tif", i)).c_str()),
              0);
  ASSERT_EQ(doc.OpenDataset(dir.File("tooth_0000.tif").c_str(), 1, 0, 4, false, false), kOpenDone);
  const std::string tooth = testing_support::RunTool({"sh", "-c", "cat " + dir.Path() + "/tooth_*.tif | sha256sum"}).out;
  model.options.keepPrefix = false;
  model.options.saveInSubFolder = false;
  VoiList list = kept;
  SetVoiLabel(list.entries[1], "tooth");
  doc.SetVoiList(list);
  ProgressScript progress;
  EXPECT_FALSE(Save(false));
  EXPECT_NE(messages.find(std::string("Failed to save VOI 2: tooth . ") + kOutputHitsSourceText + " \n"),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find("(2 out of 3 VOI's saved)"), std::string::npos) << messages;
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(testing_support::RunTool({"sh", "-c", "cat " + dir.Path() + "/tooth_*.tif | sha256sum"}).out, tooth);
  EXPECT_TRUE(platform::IsFile(dir.File("VOI1_0002.tif")));
}

// Labels are equal when the names they give are: without regard to case, and after a label written on
// Windows is read as Windows-1252 (so its "Größe" is the UTF-8 one, and bytes that name no letter there
// both become "_"). With messages the pair stops the save before anything is written; without, the
// later label is renamed and both VOIs are saved under names of their own.
TEST_F(SaveAllVoisTest, DuplicateLabelsStopWithMessagesAndAreRenamedWithout) {
  const struct {
    const char* first;
    const char* later;
    const char* firstName;  // of the first VOI's folder
    const char* laterName;  // of the renamed VOI's folder
  } cases[] = {{"VOI1", "voi1", "VOI1", "voi1R"},
               {"Gr\xF6\xDF" "e", "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "e", "Gr\xC3\xB6\xC3\x9F" "eR"},
               {"a\x81", "a\x8D", "a_", "a_R"}};
  const VoiList kept = doc.View().voiList;
  model.options.removeOriginals = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.laterName);
    VoiList list = kept;
    SetVoiLabel(list.entries[0], c.first);
    SetVoiLabel(list.entries[2], c.later);
    doc.SetVoiList(list);
    {
      platform::PromptScript script;
      script.AnswerMessage(platform::kIdOk);
      EXPECT_FALSE(Save(true));
      ASSERT_EQ(script.Asked().size(), 1u);
      EXPECT_EQ(script.Asked()[0].message.text,
                "VOI 1 and 3 have identical label.\n\nIdentical labels will cause conflicts. Please modify first. ");
      EXPECT_FALSE(platform::PathExists(dir.File(c.firstName)));
    }
    ProgressScript progress;
    ASSERT_TRUE(Save(false)) << messages;
    EXPECT_EQ(VoiLabel(doc.View().voiList.entries[2]), std::string(c.later) + "R");
    EXPECT_TRUE(platform::IsFile(dir.File(std::string(c.laterName) + "/scan_rec_" + c.laterName + "_.log")));
    EXPECT_TRUE(platform::IsFile(dir.File(std::string(c.firstName) + "/scan_rec_" + c.firstName + "_.log")));
    EXPECT_TRUE(platform::IsFile(dir.File("scan_rec0000.tif")));  // no removal asked for
  }
}

}  // namespace

// Nothing to save is said, with a box for the pane's button and in the text for a silent run; nothing is
// written and the source stays.
TEST_F(SaveAllVoisTest, AnEmptyListOrNoVolumeSaysWhyNothingIsSaved) {
  const std::string before = SourceDigest();
  const auto filesBefore = platform::FindFiles(dir.Path(), "*");
  const VoiList kept = doc.View().voiList;
  VoiList empty = kept;
  empty.count = 0;
  doc.SetVoiList(empty);
  for (const bool show : {false, true}) {
    platform::PromptScript script;
    if (show) script.AnswerMessage(platform::kIdOk);
    EXPECT_FALSE(Save(show));
    EXPECT_EQ(messages, "No VOI has been defined: no VOI is saved.\n");
    if (show) {
      ASSERT_EQ(script.Asked().size(), 1u);
      EXPECT_EQ(script.Asked()[0].message.text, messages);
    }
  }
  doc.SetVoiList(kept);
  doc.CloseDataset(1, 0, 0);
  ASSERT_FALSE(doc.Dataset().b3DLoaded);
  EXPECT_FALSE(Save(false));
  EXPECT_EQ(messages, "No volume is loaded for 3D viewing: no VOI is saved.\n");
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(platform::FindFiles(dir.Path(), "*").size(), filesBefore.size());
  EXPECT_EQ(SourceDigest(), before);
}

namespace {

// An 8-bit series of 64 x 64 x 24 (saved as PNG) whose images from 12 on are noise: their VOI images
// take kilobytes, the others' some ten bytes, so that a file-size limit between the two fails a VOI
// that reaches them part way.
class PartlyFailingVoisTest : public testing::Test {
 protected:
  static constexpr rlim_t kLimit = 2000;

  void SetUp() override {
    volume_fixtures::WriteTiffSeries(dir.Path(), "bone", 24, 64, 64, 1, [](int x, int y, int z) {
      if (z < 12) return uint16_t(40);
      uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
      h *= 2654435761u;
      return uint16_t(h >> 24);
    });
    SetDocSleeper([](int) {});
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = dir.Path(); });
    ASSERT_EQ(doc.OpenDataset(dir.File("bone0000.tif").c_str(), 1, 0, 4, false, false), kOpenDone);
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
    doc.SetRoiState(1);
  }
  void TearDown() override { SetDocSleeper({}); }

  // VOI1 and VOI2 as (origin, size) boxes in loaded voxels.
  void SetVois(const std::array<int, 6>& a, const std::array<int, 6>& b) {
    VoiList list;
    VoiListGeometry g;
    for (int axis = 0; axis < 3; ++axis) g.currentDims[axis] = g.globalDims[axis] = axis < 2 ? 64 : 24;
    for (int axis = 0; axis < 3; ++axis) g.downsampling[axis] = 1;
    InitVoiList(list, 64, &g);
    list.entries[0] = {a[0], a[1], a[2], a[3], a[4], a[5], 0, 0, "VOI1"};
    list.entries[1] = {b[0], b[1], b[2], b[3], b[4], b[5], 0, 0, "VOI2"};
    list.count = 2;
    doc.SetVoiList(list);
  }
  bool Save(bool show) { return SaveAllVOIs(doc, model, messages, cancelled, show); }
  // Every folder and file under the data folder, the files with their digests.
  std::set<std::string> Tree() const {
    const auto listed = testing_support::RunTool(
        {"sh", "-c", "cd " + dir.Path() + " && find . -mindepth 1 -type d && find . -type f -exec sha256sum {} +"});
    std::set<std::string> lines;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  }
  static std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> d;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(d, d.end()));
    return d;
  }
  static size_t Count(const std::set<std::string>& lines, const std::string& part) {
    return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
  }

  testing_support::TempDir dir;
  RecordingHost recorder;
  CPallaskopDoc doc{&recorder};
  MultiVoiModel model;
  std::string messages;
  int32_t cancelled = -1;
};

// A file system of `options` (tmpfs: "size=", "nr_inodes=") mounted on the folder `path` while it lives.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const std::string& options) : path_(path) {
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A log that cannot be written whole fails its VOI like any other failure: under a file-size limit that
// the VOI's images fit under but the copy of the source's large log does not, and on a file system with
// inodes for the VOI's images but none for its log. Nothing of the VOI is left, its line says why, and
// the source stays although its removal was asked for.
TEST_F(PartlyFailingVoisTest, AVoiWhoseLogCannotBeWrittenWholeIsAFailedSave) {
  model.options.removeOriginals = true;
  model.options.saveInSubFolder = true;
  SetVois({4, 4, 2, 56, 56, 6}, {4, 4, 0, 56, 56, 4});  // images of the flat part: some ten bytes each
  {
    std::string log = "[System]\r\nScanner=TARVOLT1172\r\n";
    for (int i = 0; log.size() < 3 * kLimit; ++i) log += platform::FormatC("Note %d=%s\r\n", i, std::string(60, 'n').c_str());
    testing_support::WriteText(dir.File("bone.log"), log);
    const std::set<std::string> before = Tree();
    {
      const testing_support::FileSizeLimit limit(kLimit);
      ProgressScript progress;
      EXPECT_FALSE(Save(false));
    }
    for (const int k : {1, 2}) {
      const std::string voi = "VOI" + std::to_string(k);
      const std::string line = "Failed to save VOI " + std::to_string(k) + ": " + voi + " . ";
      const size_t at = messages.find(line);
      ASSERT_NE(at, std::string::npos) << messages;
      const std::string rest = messages.substr(at, messages.find('\n', at) - at);
      EXPECT_NE(rest.find("Failed to copy original log file " + dir.File("bone.log")), std::string::npos) << rest;
      EXPECT_NE(rest.find("! Possible reason: File too large. "), std::string::npos) << rest;
      EXPECT_NE(rest.find("Failed to write the log " + dir.File(voi + "/bone_" + voi + "_.log") + " whole."),
                std::string::npos)
          << rest;
    }
    EXPECT_NE(messages.find("(0 out of 2 VOI's saved)"), std::string::npos) << messages;
    EXPECT_EQ(Tree(), before);  // the source and its log kept, nothing added
  }
  testing_support::WriteText(dir.File("bone.log"), "[System]\r\nScanner=TARVOLT1172\r\n");
  ASSERT_EQ(platform::MakeFolder(dir.File("VOI1"), 0777), 0);
  // Inodes for the folder itself, VOI1's staging folder, its mark and its 6 images: none for a log.
  const SmallFileSystem small(dir.File("VOI1"), "size=1m,nr_inodes=9");
  if (!small.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root): the inode case is not run";
  const std::set<std::string> before = Tree();
  {
    ProgressScript progress;
    EXPECT_FALSE(Save(false));
  }
  const size_t at = messages.find("Failed to save VOI 1: VOI1 . ");
  ASSERT_NE(at, std::string::npos) << messages;
  EXPECT_NE(messages.find("Failed to write the log " + dir.File("VOI1/bone_VOI1_.log") + " whole.", at),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find("(1 out of 2 VOI's saved)"), std::string::npos) << messages;
  const std::set<std::string> after = Tree();
  EXPECT_TRUE(Minus(before, after).empty());  // the source kept
  EXPECT_EQ(Count(after, "VOI1/"), 0u);
  EXPECT_EQ(Count(after, "VOI2/bone_VOI2_.log"), 1u);
}

// A save removes the staging folders that saves ended by the system (a kill) left in its output folders,
// with the images in them, and nothing else: not a user's folder of such a name (no mark of the
// program), not one beside the source (no VOI's folder), not one a running save holds.
TEST_F(PartlyFailingVoisTest, ASaveRemovesTheStagingFoldersThatKilledSavesLeft) {
  model.options.saveInSubFolder = true;
  SetVois({4, 4, 2, 56, 56, 6}, {4, 4, 0, 56, 56, 4});
  ASSERT_EQ(platform::MakeFolder(dir.File("VOI1"), 0777), 0);
  ASSERT_EQ(platform::MakeFolder(dir.File("VOI2"), 0777), 0);
  // Saves ended by the system: each made its folder and wrote an image, then ended without cleaning up.
  std::vector<std::string> killed;
  for (const char* folder : {"VOI1", "VOI2", ""}) {
    int names[2];
    ASSERT_EQ(::pipe(names), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      platform::StagingFolder staging;
      if (staging.Begin(dir.File(folder), ".voi-saving-") != 0) ::_exit(1);
      testing_support::WriteText(staging.Path() + "/bone_VOI1_0003.png", "half a series");
      const ssize_t written = ::write(names[1], staging.Path().data(), staging.Path().size());
      ::kill(::getpid(), SIGKILL);
      ::_exit(written > 0 ? 0 : 1);
    }
    ::close(names[1]);
    char name[4096];
    const ssize_t n = ::read(names[0], name, sizeof name);
    ::close(names[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(n > 0 && WIFSIGNALED(status));
    killed.emplace_back(name, size_t(n));
  }
  const char* users[] = {"VOI2/.voi-saving-usr123", "VOI2/.voi-saving-000000", "VOI2/.voi-saving-nested"};
  for (const char* path : users) {
    ASSERT_EQ(platform::MakeFolder(dir.File(path), 0777), 0);
    testing_support::WriteText(dir.File(std::string(path) + "/notes.txt"), "the user's");
  }
  ASSERT_EQ(platform::MakeFolder(dir.File("VOI2/.voi-saving-nested/inner"), 0777), 0);
  // A save in this process that is still running holds its folder.
  platform::StagingFolder running;
  ASSERT_EQ(running.Begin(dir.File("VOI2"), ".voi-saving-"), 0);
  testing_support::WriteText(running.Path() + "/bone_VOI2_0000.png", "being written");
  {
    ProgressScript progress;
    EXPECT_TRUE(Save(false)) << messages;
  }
  EXPECT_FALSE(platform::PathExists(killed[0]));
  EXPECT_FALSE(platform::PathExists(killed[1]));
  EXPECT_TRUE(platform::IsFile(killed[2] + "/bone_VOI1_0003.png"));  // beside the source: no VOI's folder
  for (const char* path : users) EXPECT_EQ(testing_support::ReadText(dir.File(std::string(path) + "/notes.txt")), "the user's");
  EXPECT_EQ(testing_support::ReadText(running.Path() + "/bone_VOI2_0000.png"), "being written");
  running.Discard();
  platform::StagingFolder::RemoveAbandoned(dir.Path(), ".voi-saving-");
  EXPECT_TRUE(platform::IsFile(dir.File("VOI1/bone_VOI1_.log")));
  EXPECT_TRUE(platform::IsFile(dir.File("VOI2/bone_VOI2_.log")));
}

// A full disk in the middle of VOI2: the images it wrote go, with the sub-folder it made, and nothing
// beside the source; VOI1, saved whole before, stays; the line keeps the cause and names the file where
// it was meant to go.
TEST_F(PartlyFailingVoisTest, AVoiThatFailsPartWayLeavesNothingOfItself) {
  SetVois({4, 4, 2, 56, 56, 6}, {4, 4, 6, 56, 56, 12});  // VOI2's images from 12 on are noise
  for (const bool subFolder : {false, true}) {
    SCOPED_TRACE(subFolder ? "in sub-folders" : "beside the source");
    model.options.saveInSubFolder = subFolder;
    const std::set<std::string> before = Tree();
    {
      const testing_support::FileSizeLimit limit(kLimit);
      ProgressScript progress;
      EXPECT_FALSE(Save(false));
    }
    const std::string folder = subFolder ? dir.File("VOI2") : dir.Path();
    EXPECT_NE(messages.find("Failed to save VOI 2: VOI2 . "), std::string::npos) << messages;
    EXPECT_NE(messages.find("Failed writing to " + folder + "/bone_VOI2_00"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Possible reason: File too large"), std::string::npos) << messages;
    EXPECT_NE(messages.find("(1 out of 2 VOI's saved)"), std::string::npos) << messages;

    const std::set<std::string> after = Tree();
    EXPECT_TRUE(Minus(before, after).empty());  // nothing that was there changed or went
    const std::set<std::string> added = Minus(after, before);
    EXPECT_EQ(Count(added, "VOI1"), added.size());
    EXPECT_EQ(Count(added, "bone_VOI1_0"), 6u);
    EXPECT_EQ(Count(added, "bone_VOI1_.log"), 1u);
    EXPECT_EQ(Count(after, "VOI2"), 0u);
    EXPECT_EQ(Count(after, "saving"), 0u);
  }
}

// A second "Save all VOIs" over the datasets of a first: stopped in its first progress window it says
// what was saved and leaves both as they were; with VOI2's writer failing, VOI2 keeps its earlier
// dataset while VOI1's new one replaces its earlier one, whose images past the new ones go.
TEST_F(PartlyFailingVoisTest, AnEarlierDatasetGoesOnlyOnceItsReplacementIsComplete) {
  SetVois({4, 4, 2, 56, 56, 8}, {4, 4, 0, 56, 56, 6});
  {
    ProgressScript progress;
    ASSERT_TRUE(Save(false)) << messages;
  }
  const std::set<std::string> earlier = Tree();
  ASSERT_EQ(Count(earlier, "VOI1/bone_VOI1_0"), 8u);
  ASSERT_EQ(Count(earlier, "VOI2/bone_VOI2_.log"), 1u);
  {
    ProgressScript progress(1, 1);
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    EXPECT_TRUE(Save(true));
    EXPECT_EQ(cancelled, 1);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text,
              "Saving was stopped at VOI 1 of 2 (VOI1): none of its files are kept, and its earlier dataset, if "
              "any, stays as it was.\n0 VOI's are saved.\n");
    EXPECT_EQ(Tree(), earlier);
  }

  SetVois({4, 4, 2, 56, 56, 5}, {4, 4, 6, 56, 56, 12});
  {
    const testing_support::FileSizeLimit limit(kLimit);
    ProgressScript progress;
    EXPECT_FALSE(Save(false));
  }
  EXPECT_NE(messages.find("Failed to save VOI 2: VOI2 . "), std::string::npos) << messages;
  const std::set<std::string> after = Tree();
  const auto inFolder = [](const std::set<std::string>& tree, const std::string& folder) {
    std::set<std::string> lines;
    for (const std::string& l : tree)
      if (l.find("./" + folder + "/") != l.npos) lines.insert(l);
    return lines;
  };
  EXPECT_EQ(inFolder(after, "VOI2"), inFolder(earlier, "VOI2"));
  EXPECT_EQ(Count(after, "VOI1/bone_VOI1_0"), 5u);
  EXPECT_EQ(Count(after, "VOI1/bone_VOI1_.log"), 1u);
  EXPECT_EQ(Count(after, "saving"), 0u);
}

}  // namespace
