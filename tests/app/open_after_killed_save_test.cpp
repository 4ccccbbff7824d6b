// File > Open of a folder where the program's export over an earlier series was ended by the system half
// way through putting its files in place (killed_export.h), as a person opens it in the window: the open
// puts the folder right first, as the next save there would, and shows the earlier series whole without
// a word; on a disk that came back read-only it changes nothing and says so in one box before anything
// of the dataset shows.
#include <QApplication>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <ostream>
#include <cerrno>
#include <string>
#include <vector>

#include "counted_frame.h"
#include "killed_export.h"
#include "mounted_disk.h"
#include "platform/series_replacement.h"
#include "platform/staging_folder.h"

namespace {

using killed_export::Files;

// Where the export's folder lies, and how it is seen again after the kill: copied by the user (`cp -a`,
// below TMPDIR), an ext4 disk attached again to another loop device (another device number), an exFAT
// disk mounted again (its driver numbers the inodes anew).
enum class Disk { kCopy, kExt4, kExfat };

std::string DiskName(const ::testing::TestParamInfo<Disk>& disk) {
  return disk.param == Disk::kCopy ? "CopyOnTmpdir" : disk.param == Disk::kExt4 ? "Ext4OnAnotherLoopDevice"
                                                                                : "ExfatMountedAgain";
}

class OpenAfterKilledExport : public killed_export::KilledExport {
 protected:
  // The export's folder on a disk of `kind` ("" when it cannot be mounted: `why` says why).
  std::string OutputOn(testing_support::MountedDisk::Kind kind, std::string& why) {
    disk_.emplace(kind);
    why = disk_->Why();
    if (!why.empty()) return {};
    const std::string folder = disk_->Path() + "/scan";
    EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
    return folder;
  }

  // File > Open, its chooser answered with `file` and the `boxes` boxes after it by `answer`: what was
  // asked (an unexpected box fails the test).
  std::vector<platform::PromptRecord> OpenWithTheCommand(
      const std::string& file, int boxes = 0,
      const std::function<int(const platform::MessageBoxRequest&)>& answer = {}) {
    platform::PromptScript script;
    script.AnswerFile({file});
    for (int i = 0; i < boxes; ++i) script.AnswerMessage(answer);
    EXPECT_TRUE(frame.Commands().Issue(57601));
    QApplication::processEvents();
    return script.Asked();
  }

  std::optional<testing_support::MountedDisk> disk_;
  testing_support::TempDir own_, copies_;
};

// What a box says, and what the window shows while it is up.
struct AtTheBox {
  std::string title, text;
  int32_t viewingMode = -1;
  std::array<int32_t, 2> paneImage{-1, -1};
  bool operator==(const AtTheBox&) const = default;
};

void PrintTo(const AtTheBox& box, std::ostream* out) {
  *out << box.title << ": \"" << box.text << "\" over viewing mode " << box.viewingMode << ", 2D pane "
       << box.paneImage[0] << " x " << box.paneImage[1];
}

class OpenSeenAgain : public OpenAfterKilledExport, public ::testing::WithParamInterface<Disk> {};

// The killed export's folder seen again (a copy, a disk attached or mounted again) and opened with File >
// Open: no box, the earlier series shows whole (its 12 images, the first one's values in the 2D pane),
// the folder holds it byte for byte, and nothing hidden is left there.
TEST_P(OpenSeenAgain, TheEarlierSeriesShowsWholeWithoutAWord) {
  if (RunAsChild()) return;
  PK_REQUIRE_TOOL("strace");
  std::string folder = own_.Path(), why;
  if (GetParam() != Disk::kCopy) {
    folder = OutputOn(GetParam() == Disk::kExt4 ? testing_support::MountedDisk::Kind::kExt4
                                                : testing_support::MountedDisk::Kind::kExfat, why);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  const killed_export::Killed killed = KillExportHalfWay(folder);
  ASSERT_FALSE(HasFailure());
  struct stat before {}, after {};
  ASSERT_EQ(::stat(killed.staging.c_str(), &before), 0);
  if (GetParam() == Disk::kCopy) {
    const std::string copy = copies_.File("scan");
    const testing_support::ToolResult copied = testing_support::RunTool({"cp", "-a", folder, copy});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    folder = copy;
  } else {
    ASSERT_EQ(disk_->MountAgain(), "");
  }
  const std::string staging = platform::JoinPath(folder, platform::NameOf(killed.staging));
  ASSERT_EQ(::stat(staging.c_str(), &after), 0);
  if (GetParam() == Disk::kExt4) {
    EXPECT_NE(before.st_dev, after.st_dev) << "the disk lies on the same device";
  } else {
    EXPECT_NE(before.st_ino, after.st_ino) << "the staging folder has the same inode number";
  }
  ASSERT_EQ(killed_export::Visible(folder).count("out.log"), 0u);

  const std::string named = platform::JoinPath(folder, "out0000.tif");
  EXPECT_EQ(OpenWithTheCommand(named).size(), 1u) << "a box besides the chooser";
  EXPECT_EQ(doc.Dataset().sFileName, named);
  EXPECT_EQ(doc.Dataset().ViewingMode, kView2D);
  EXPECT_EQ(doc.Dataset().dsInfoOrig.iTotalSeq, killed_export::kEarlierImages);
  EXPECT_EQ(killed_export::ShownValues(Pane2D()), killed_export::FirstImageOf(killed_export::BigSample));
  EXPECT_EQ(killed_export::Visible(folder), killed.earlier);
  EXPECT_EQ(killed_export::Hidden(folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Disks, OpenSeenAgain, ::testing::Values(Disk::kCopy, Disk::kExt4, Disk::kExfat), DiskName);

// The killed export's ext4 disk comes back read-only, and the user, with another dataset on show, opens
// its folder with File > Open: one "Attention" box says that the folder holds part of an interrupted save
// that could not be put right and where the earlier files are kept; when it is up, the dataset on show
// is closed and the 2D pane is empty. Nothing of the folder changes.
TEST_F(OpenAfterKilledExport, OnADiskBackReadOnlyOneBoxTellsBeforeTheDatasetShows) {
  if (RunAsChild()) return;
  PK_REQUIRE_TOOL("strace");
  std::string why;
  const std::string folder = OutputOn(testing_support::MountedDisk::Kind::kExt4, why);
  if (!why.empty()) GTEST_SKIP() << why;
  const killed_export::Killed killed = KillExportHalfWay(folder);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(disk_->MountAgain(true), "");
  const Files before = killed_export::Tree(folder);
  ASSERT_NO_FATAL_FAILURE(Show(Big()));
  ASSERT_EQ(ImageSize(Pane2D()), (std::array<int32_t, 2>{killed_export::kWidth, killed_export::kHeight}));

  std::vector<AtTheBox> boxes;
  const std::vector<platform::PromptRecord> asked =
      OpenWithTheCommand(platform::JoinPath(folder, "out0000.tif"), 1, [&](const platform::MessageBoxRequest& box) {
        boxes.push_back({box.title, box.text, doc.Dataset().ViewingMode, ImageSize(Pane2D())});
        return platform::kIdOk;
      });
  EXPECT_EQ(asked.size(), 2u) << "the chooser and one box";
  const std::string keptIn = platform::CanonicalPath(killed.staging + "/" + platform::StagingFolder::kAsideName);
  const AtTheBox told{"Attention",
                      folder + " holds part of an interrupted save, which could not be put right before this open. " +
                          platform::KeptEarlierFilesText({{keptIn, platform::KeptEarlierFiles::Why::kNotWritable, EROFS}}),
                      kViewNone,
                      {0, 0}};
  EXPECT_EQ(boxes, std::vector<AtTheBox>{told});
  EXPECT_EQ(killed_export::Tree(folder), before);
  // Then the open shows what the folder holds: the one new image the killed export had put in place.
  EXPECT_EQ(doc.Dataset().ViewingMode, kView2D);
  EXPECT_EQ(doc.Dataset().dsInfoOrig.iTotalSeq, 1);
  EXPECT_EQ(killed_export::ShownValues(Pane2D()), killed_export::FirstImageOf(killed_export::SmallSample));
}

}  // namespace
