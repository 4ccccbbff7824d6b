// The folder a person opens after the program's export of a series was ended by the system half way
// through putting its files in place. The earlier series is the program's own export of the transaxial
// images of a 16-bit series of 12 images ("big", opened in 2D) as out0000.tif .. out0011.tif with its log
// and navigation image; the export of a series of 5 images ("small") over it runs in this test binary
// run again as the child, under strace, which ends it at its second move into the folder: the earlier
// series aside in the staging folder, one new image in place, no log.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../document/volume_fixtures.h"
#include "app/frame_commands.h"
#include "display/pallaskop_view.h"
#include "frame_session.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "self_under_strace.h"
#include "test_support.h"
#include "traced_process.h"

namespace killed_export {

// Set for this binary run as the child: the output folder, and the image of the series it exports.
constexpr const char* kOutputVariable = "PK_KILLED_EXPORT_OUTPUT";
constexpr const char* kSourceVariable = "PK_KILLED_EXPORT_SOURCE";

constexpr int kEarlierImages = 12, kNewImages = 5, kWidth = 40, kHeight = 30;

// Sample (x, y) of image z, bottom row first, of the series the earlier export and the killed one read:
// over the 16-bit range, so that the default display shows them, growing in opposite directions, so that
// a person tells them apart.
inline uint16_t BigSample(int x, int y, int z) { return uint16_t(2000 + 800 * x + 600 * y + 300 * z); }
inline uint16_t SmallSample(int x, int y, int z) { return uint16_t(60000 - 700 * x - 900 * y - 977 * z); }

// Files by name.
using Files = std::map<std::string, std::vector<uint8_t>>;

// Every entry below `folder`, hidden ones and those of sub-folders too, by its path relative to it (a
// folder with no bytes).
inline Files Tree(const std::string& folder) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    files[name] = entry.is_regular_file() ? testing_support::ReadBytes(entry.path().string()) : std::vector<uint8_t>{};
  }
  return files;
}

// The files of `folder` that a user sees (hidden ones are not the dataset).
inline Files Visible(const std::string& folder) {
  Files files;
  for (const platform::FoundFile& f : platform::FindFiles(folder, "*"))
    if (f.name[0] != '.' && !f.isFolder) files[f.name] = testing_support::ReadBytes(platform::JoinPath(folder, f.name));
  return files;
}

// The hidden entries of `folder`: what a save left of its own.
inline std::vector<std::string> Hidden(const std::string& folder) {
  std::vector<std::string> names;
  for (const platform::FoundFile& f : platform::FindFiles(folder, ".*")) names.push_back(f.name);
  return names;
}

// The 16-bit values a pane shows, row after row as its image holds them ({} without a 16-bit image).
inline std::vector<uint16_t> ShownValues(CImageWinEx& pane) {
  const CImg16* image = pane.Model().pSource16.get();
  std::vector<uint16_t> values;
  if (!image || !image->m_rows) return values;
  for (int32_t y = 0; y < image->m_height; ++y) values.insert(values.end(), image->m_rows[y], image->m_rows[y] + image->m_width);
  return values;
}

// The values of the first image exported from the series of `sample`, in the order ShownValues gives
// them: the export keeps the series' values.
inline std::vector<uint16_t> FirstImageOf(uint16_t (*sample)(int, int, int)) {
  std::vector<uint16_t> values;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) values.push_back(sample(x, y, 0));
  return values;
}

// What the killed export left.
struct Killed {
  Files earlier;        // the folder's files before the kill: the earlier series as the program wrote it
  std::string staging;  // the killed export's staging folder, which keeps the earlier files
};

// A main frame with its view and document, the sources of both exports, and the exports themselves.
class KilledExport : public ::testing::Test {
 protected:
  KilledExport() {
    doc.EditPrefs([](Preferences& p) { p.bAutoLoad3D = 0; });  // a series opens in 2D, its first image shown
  }

  std::string Big() const { return sources_.File("big0000.tif"); }
  std::string Small() const { return sources_.File("small0000.tif"); }
  CImageWinEx& Pane2D() { return session_.View().pane2D; }

  // The series of `image` opened in 2D, as on show before a command.
  void Show(const std::string& image) {
    platform::PromptScript prompts;
    ASSERT_EQ(session_.Open(image, -1, 4), kOpenDone);
  }

  // In the child: the export, then the end of the process (what it leaves in its temporary folder goes
  // with the parent's). False in the parent.
  bool RunAsChild() {
    const char* output = std::getenv(kOutputVariable);
    if (!output) return false;
    Export(std::getenv(kSourceVariable), output);
    std::fflush(nullptr);
    std::_Exit(HasFailure() ? 1 : 0);
  }

  // The transaxial images of the series of `source`, opened in 2D, exported as `folder`/out.tif, with Yes
  // to the question whether to replace an earlier series there.
  void Export(const std::string& source, const std::string& folder) {
    ASSERT_NO_FATAL_FAILURE(Show(source));
    platform::PromptScript script;
    script.AnswerFile({platform::JoinPath(folder, "out.tif")});
    if (platform::IsFile(platform::JoinPath(folder, "out.log"))) script.AnswerMessage(platform::kIdYes);
    EXPECT_TRUE(frame.Commands().Issue(32855));
    QApplication::processEvents();
  }

  // The earlier series exported into `folder`, and the export of the small series over it ended by the
  // system at its second move into `folder`.
  Killed KillExportHalfWay(const std::string& folder) {
    WriteSources();
    Export(Big(), folder);
    Killed killed{Visible(folder), {}};
    EXPECT_EQ(killed.earlier.size(), size_t(kEarlierImages + 2)) << "the images, the log and the navigation image";
    // The second move into the folder, read from strace's account of a whole export over the earlier one,
    // numbered as strace counts in the thread that makes it, among the moves that went through (on exFAT
    // a move without replacing is refused and made by a plain rename).
    const testing_support::TempDir scratch;
    const std::string account = scratch.File("renames.txt");
    const testing_support::ScopedEnv source(kSourceVariable, Small());
    EXPECT_EQ(testing_support::RunThisTestUnderStrace(kOutputVariable, folder, {}, account).exitCode, 0);
    const testing_support::TracedCall secondIn = testing_support::FindTracedCall(
        testing_support::ReadText(account), 2, testing_support::MovesInto(folder, ".export-saving-"),
        {.perThread = true, .failedToo = false});
    if (secondIn.number == 0) {
      ADD_FAILURE() << "the export moved no second file into " << folder;
      return killed;
    }
    PutBack(folder, killed.earlier);
    const testing_support::ToolResult run = testing_support::RunThisTestUnderStrace(
        kOutputVariable, folder, secondIn.name + ":signal=SIGKILL:when=" + std::to_string(secondIn.number));
    EXPECT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
    const std::vector<platform::FoundFile> staging = platform::FindFiles(folder, ".export-saving-*");
    EXPECT_EQ(staging.size(), 1u);
    if (staging.size() == 1) killed.staging = platform::JoinPath(folder, staging[0].name);
    EXPECT_EQ(Visible(folder).count("out.log"), 0u) << "the export was not ended half way";
    return killed;
  }

  // `folder` holds `files` and nothing else.
  static void PutBack(const std::string& folder, const Files& files) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
    for (const auto& [name, bytes] : files)
      testing_support::WriteBytes(platform::JoinPath(folder, name), bytes.data(), bytes.size());
  }

  void WriteSources() {
    volume_fixtures::WriteTiffSeries(sources_.Path(), "big", kEarlierImages, kWidth, kHeight, 2, BigSample);
    volume_fixtures::WriteTiffSeries(sources_.Path(), "small", kNewImages, kWidth, kHeight, 2, SmallSample);
    for (const char* log : {"big.log", "small.log"})
      testing_support::WriteText(sources_.File(log),
                                 "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n");
  }

  testing_support::TempDir config_;
  testing_support::ScopedEnv env_{"XDG_CONFIG_HOME", config_.Path()};
  testing_support::TempDir sources_;
  frame_session::Session session_{sources_.Path()};
  CPallaskopDoc& doc = session_.doc;
  CMainFrame& frame = session_.frame;
};

}  // namespace killed_export
