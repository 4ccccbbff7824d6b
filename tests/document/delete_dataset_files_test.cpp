/*
 * Checks DeleteDatasetFiles against real folders: each case writes empty-content files into a
 * fresh temporary folder, deletes a series by prefix, extension, digit count and index range, and
 * compares the sorted listing left behind. The second test shows prefixes that return -1 and
 * delete nothing: relative ones, one in a missing folder, and a null prefix or extension.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document_fixture.h"
#include "platform/paths.h"

namespace {

using Names = std::vector<std::string>;

// The folder's file names, sorted: what `ls` shows.
Names Listing(const std::string& folder) {
  Names names;
  for (const platform::FoundFile& file : platform::FindFiles(folder, "*")) names.push_back(file.name);
  // Sorted so the comparison does not depend on the order FindFiles returns.
  std::sort(names.begin(), names.end());
  return names;
}

struct DeleteCase {
  const char* what;
  Names files;
  const char* prefix;  // relative to the folder
  const char* extension;
  // The two delete flags choose the log and the side files; first and last bound the series, where
  // -1 for both means every image.
  int32_t deleteLog, deleteSideFiles, first, last;
  int8_t digits;
  int32_t result;
  Names left;
};

class DeleteDatasetFiles : public DocumentTest {};

TEST_F(DeleteDatasetFiles, DeletesExactlyTheSeriesRangeAndTheCompanionsAskedFor) {
  const Names sideFiles = {"scan_spr.bmp", "scan_sp2.bmp", "scan_arc.tif", "scan_dicom.txt",
                           "scan_cfg.txt", "scan_par.txt", "scan_VOIList.vlf"};
  Names withSides = {"scan0001.tif", "scan0002.tif", "scan0003.tif", "scan0004.tif", "scan.log"};
  withSides.insert(withSides.end(), sideFiles.begin(), sideFiles.end());
  // Worked case: first 2 and last 3 delete scan0002 and scan0003 plus scan.log and all seven side
  // files, leaving scan0001 and scan0004. Matching ignores case, digits must number exactly as
  // many as given, and first above last returns -1.
  const DeleteCase cases[] = {
      {"every image when first and last are -1",
       {"scan0001.tif", "scan0002.tif", "scan0003.tif", "scan.log", "scan_spr.bmp"},
       "scan", "tif", 0, 0, -1, -1, 4, 1,
       {"scan.log", "scan_spr.bmp"}},
      {"first above last deletes nothing",
       {"scan0001.tif", "scan0002.tif"}, "scan", "tif", 1, 1, 2, 1, 4, -1,
       {"scan0001.tif", "scan0002.tif"}},
      {"a range, the log and the side files",
       withSides, "scan", "tif", 1, 1, 2, 3, 4, 1,
       {"scan0001.tif", "scan0004.tif"}},
      {"eight digits",
       {"scan00000001.tif", "scan00000002.tif", "scan0001.tif"}, "scan", "tif", 0, 0, -1, -1, 8, 1,
       {"scan0001.tif"}},
      {"letters of another case",
       {"SCAN0001.TIF", "Scan0002.Tif", "SCAN.LOG"}, "scan", "tif", 1, 0, -1, -1, 4, 1,
       {}},
      {"a longer number is not a four-digit number",
       {"scan12345.tif", "scan1234.tif"}, "scan", "tif", 0, 0, -1, -1, 4, 1,
       {"scan12345.tif"}},
      {"other prefixes and extensions are untouched",
       {"scan0001.tif", "scanA0001.tif", "myscan0001.tif", "scan0001.bmp", "scan_0001.tif", "other.log"},
       "scan", "tif", 1, 1, -1, -1, 4, 1,
       {"myscan0001.tif", "other.log", "scan0001.bmp", "scanA0001.tif", "scan_0001.tif"}},
  };
  for (const DeleteCase& c : cases) {
    testing_support::TempDir dir;
    for (const std::string& name : c.files) testing_support::WriteText(dir.File(name), "x");
    CPallaskopDoc doc(&host);
    // The prefix is absolute, joined to the case's folder.
    const std::string prefix = dir.File(c.prefix);
    EXPECT_EQ(doc.DeleteDatasetFiles(prefix.c_str(), c.extension, c.deleteLog, c.deleteSideFiles, c.first, c.last,
                                     c.digits),
              c.result)
        << c.what;
    // The expected names are sorted too, to match the sorted listing.
    Names left = c.left;
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Listing(dir.Path()), left) << c.what;
  }
}

// A prefix without a folder would otherwise reach whatever folder the process happens to work in.
TEST_F(DeleteDatasetFiles, APrefixWithoutAnAbsoluteExistingFolderIsRefused) {
  testing_support::TempDir dir;
  const Names files = {"scan0001.tif", "scan0002.tif", "scan.log"};
  for (const std::string& name : files) testing_support::WriteText(dir.File(name), "x");
  char previous[4096];
  ASSERT_TRUE(::getcwd(previous, sizeof previous));
  // The test moves into the folder, so any relative prefix that were accepted would reach exactly
  // these files.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  CPallaskopDoc doc(&host);
  EXPECT_EQ(doc.DeleteDatasetFiles("scan", "tif", 1, 1, -1, -1, 4), -1);
  EXPECT_EQ(doc.DeleteDatasetFiles("./scan", "tif", 1, 1, -1, -1, 4), -1);
  EXPECT_EQ(doc.DeleteDatasetFiles(dir.File("missing/scan").c_str(), "tif", 1, 1, -1, -1, 4), -1);
  EXPECT_EQ(doc.DeleteDatasetFiles(nullptr, "tif", 1, 1, -1, -1, 4), -1);
  EXPECT_EQ(doc.DeleteDatasetFiles(dir.File("scan").c_str(), nullptr, 1, 1, -1, -1, 4), -1);
  // The working directory is restored before the listing is checked, so a failing check cannot
  // leave later tests in this folder.
  ASSERT_EQ(::chdir(previous), 0);
  Names sorted = files;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Listing(dir.Path()), sorted);
}

}  // namespace
