// Several series of one command put in place in turn (CommitInTurn) in a folder where an interrupted
// save keeps earlier files: the folder is named once beside the success, not once for each series.
#include "voi_export/model/export_replacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "killed_in_commit.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/series_replacement.h"
#include "test_support.h"

namespace {

using testing_support::WriteText;

// Series `stem` (a log and two bmp images of four digits) with `text` in every file, written where
// `at` is its stem.
void WriteSeries(const std::string& at, const std::string& text) {
  WriteText(at + ".log", text);
  for (int k = 0; k < 2; ++k) WriteText(at + platform::FormatC("%04d.bmp", k), text);
}

TEST(CommitInTurn, SeriesInOneFolderNameTheFolderThatKeepsEarlierFilesOnce) {
  PK_REQUIRE_TOOL("strace");
  const testing_support::TempDir dir;
  const std::string a = dir.File("a"), b = dir.File("b");
  const auto saveA = [&] {
    ExportReplacement replacement;
    std::string failure;
    if (replacement.Begin(a, failure) != 0) return 1;
    WriteSeries(replacement.StagedStem(), "killed save");
    return replacement.Commit("bmp", 4).Through() ? 0 : 1;
  };
  WriteSeries(a, "earlier");
  const testing_support::TracedCall secondIn = testing_support::FindTracedCall(
      testing_support::RenamesOf(saveA, dir.File("renames.txt")), 2,
      testing_support::MovesInto(dir.Path(), ".export-saving-"));
  ASSERT_GT(secondIn.number, 0) << "the save moved no second file into place";
  WriteSeries(a, "earlier");
  // A file the killed save put in place, then written over by hand: the folder is left as it is.
  const std::string moved = testing_support::FileMovedInBeforeTheKill(secondIn, saveA, dir.Path());
  ASSERT_FALSE(moved.empty()) << "the killed save put no file in place";
  WriteText(moved, "copied over by hand");

  ExportReplacement first, second;
  std::string failure;
  ASSERT_EQ(first.Begin(a, failure), 0) << failure;
  ASSERT_EQ(second.Begin(b, failure), 0) << failure;
  WriteSeries(first.StagedStem(), "new a");
  WriteSeries(second.StagedStem(), "new b");
  const CommitsInTurn commits = CommitInTurn({{&first, "bmp"}, {&second, "bmp"}}, 4);
  first.Discard();
  second.Discard();
  EXPECT_TRUE(commits.Through()) << CommitsInTurnText(commits);
  std::string kept;
  for (const platform::FoundFile& f : platform::FindFiles(dir.Path(), ".export-saving-*"))
    kept = platform::CanonicalPath(platform::JoinPath(dir.File(f.name), ".pallaskop-earlier"));
  ASSERT_TRUE(platform::IsFolder(kept)) << "no staging folder keeps the earlier files";
  EXPECT_EQ(commits.notices, std::vector<std::string>{platform::KeptEarlierFilesText(
                                 {{kept, platform::KeptEarlierFiles::Why::kFolderChanged}})});
}

}  // namespace
