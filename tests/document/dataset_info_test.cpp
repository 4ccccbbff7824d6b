// The dataset-information rows (the dialog that shows them: tests/display/dataset_info_dialog_test.cpp).
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "document/dataset_info.h"
#include "dataset_info_fixture.h"
#include "platform/prompts.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Returns the descriptions in row order, so a case can compare the exact list of rows shown.
std::vector<std::string> Descriptions(const Rows& rows) {
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.first);
  return names;
}

// Returns the value of the first row with that description; a missing row yields "<absent>", so
// the failure prints a readable value instead of matching an empty string.
std::string ValueOf(const Rows& rows, const std::string& description) {
  for (const auto& row : rows)
    if (row.first == description) return row.second;
  return "<absent>";
}

// Each case arranges a fresh document and checks three things: the title, built from the file
// name's last component, the full list of row descriptions, and one row's value.
TEST_F(DatasetInfoTest, DatasetRowsFollowTheViewAndTheSeries) {
  struct Case {
    const char* name;
    std::function<void(CPallaskopDoc&)> arrange;
    std::vector<std::string> descriptions;
    std::string row, value;
  };
  const Case cases[] = {
      {"2D list-mode projections with bins",
       [](CPallaskopDoc& d) {
         MutableDataset(d).ViewingMode = 1;
         // The chained assignment sets both bin counts to 3; "Number of bins/frames" appears only
         // in this case's list.
         MutableDataset(d).nBinsTotal = MutableDataset(d).nBins = 3;
         MutableDataset(d).dsInfoOrig = {13, 0, 1, 100, 100, 0, 99};
       },
       {"Current viewing mode", "Number of bins/frames", "Dataset type", "Dataset file sequence", "Image dimension",
        "Pixel size (original)"},
       "Dataset type",
       "Shadow images(listmode)"},
      {"a volume down-sampled in x and y",
       [](CPallaskopDoc& d) {
         MutableDataset(d).ViewingMode = 2;
         MutableDataset(d).b3DLoaded = 1;
         MutableDataset(d).iResizeX = MutableDataset(d).iResizeY = 2;
         // Three assignments joined by commas: 500 slices of 1000 x 800, halved in x and y by the
         // resize factors of 2, give "500x1000x800->500x500x400. ".
         MutableDataset(d).iSeqCount = 500, MutableDataset(d).iSrcWidth = 1000, MutableDataset(d).iSrcHeight = 800;
         MutableDataset(d).dsInfoOrig = {20, 0, 1, 500, 500, 0, 499};
       },
       {"Current viewing mode", "Data loaded for 3D", "Dataset type", "Dataset File sequence", "Image dimension",
        "Pixel size (original)"},
       "Data loaded for 3D",
       "Resampled 500x1000x800->500x500x400. "},
      {"more files found than used",
       [](CPallaskopDoc& d) { MutableDataset(d).dsInfoOrig = {22, 2, 1, 8, 10, 0, 9}; },
       {"Current viewing mode", "Dataset type", "Dataset file sequence", "Total file sequence", "Image dimension",
        "Pixel size (original)"},
       "Total file sequence",
       "10 files found: [0---9]"},
      {"an unknown type",
       [](CPallaskopDoc& d) { MutableDataset(d).dsInfoOrig.iDatasetType = 11; },
       {"Current viewing mode", "Dataset type", "Image dimension", "Pixel size (original)"},
       "Dataset type",
       "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document for every case, so no case's settings carry into the next.
    CPallaskopDoc d(nullptr);
    MutableDataset(d).sFileName = "/data/rat/rat0000.tif";
    c.arrange(d);
    const DatasetInfoContent content = BuildDatasetInfo(d);
    EXPECT_EQ(content.dataset.title, "Dataset: (rat0000.tif)");
    EXPECT_EQ(Descriptions(content.dataset.rows), c.descriptions);
    EXPECT_EQ(ValueOf(content.dataset.rows, c.row), c.value);
  }
}

// A float TIFF series, opened as a user opens it, is named as the multi-VOI refusal names it.
TEST_F(DatasetInfoTest, AFloatTiffSeriesIsNamedAsEverywhereElse) {
  // Skips the test when Python lacks numpy or tifffile.
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  testing_support::TempDir dir;
  const auto made = testing_support::RunPython(R"(
import sys
import numpy as np, tifffile
for i in range(3):
    tifffile.imwrite('%s/ft_rec%04d.tif' % (sys.argv[1], i), np.full((4, 6), 0.5 + i, np.float32))
)",
                                               {dir.Path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  CPallaskopDoc d(&host);
  platform::PromptScript script;
  // Opens in 2D (mode -1, as the other document tests use it) with the fixture's host, as a user's
  // open would.
  ASSERT_EQ(d.OpenDataset(dir.File("ft_rec0000.tif").c_str(), -1, 0, 4, false, true), kOpenDone);
  // The type is checked first, so a wrongly detected series fails here and not as a text mismatch.
  ASSERT_EQ(d.Dataset().dsInfoOrig.iDatasetType, kDatasetFloatTiff);
  EXPECT_EQ(ValueOf(BuildDatasetInfo(d).dataset.rows, "Dataset type"), "32-bit floating-point TIFF images");
}

// A log name alone does not enable the acquisition section: with a rotation range of 0, the title
// reads not available, there are no rows and no hint.
TEST_F(DatasetInfoTest, RecordsArePresentOnlyWithTheirLogAndRanges) {
  MutableDataset(*doc).acqRecord.rotationRange = 0;
  std::strcpy(MutableDataset(*doc).acqRecord.sourceFileName, "rat.log");
  DatasetInfoContent content = BuildDatasetInfo(*doc);
  EXPECT_EQ(content.acquisition.title, "Acquisition information: not available");
  EXPECT_FALSE(content.acquisition.enabled);
  EXPECT_TRUE(content.acquisition.rows.empty());
  EXPECT_FALSE(content.showHint);

  // Records sets the range to 180, which enables the section; a year of 1990 still gives "Not
  // found" for the date.
  Records();
  MutableDataset(*doc).acqRecord.studyYear = 1990;
  content = BuildDatasetInfo(*doc);
  // Once the section is enabled, the title carries the log's name followed by an asterisk, and the
  // hint is shown.
  EXPECT_EQ(content.acquisition.title, "Acquisition information(rat.log*)");
  EXPECT_EQ(ValueOf(content.acquisition.rows, "Time/Date"), "Not found");
  EXPECT_EQ(ValueOf(content.reconstruction.rows, "Value inversion"), "Inverted");
  EXPECT_TRUE(content.showHint);

  // An impossible date reads as not found, and the rows after it are still there.
  MutableDataset(*doc).acqRecord.studyYear = 2021;
  // Month 13 cannot be a date, so it reads as not found.
  MutableDataset(*doc).acqRecord.studyMonth = 13;
  content = BuildDatasetInfo(*doc);
  EXPECT_EQ(ValueOf(content.acquisition.rows, "Time/Date"), "Not found");
  EXPECT_EQ(ValueOf(content.acquisition.rows, "Scanner"), "TARVOLT1172A");
  // The 0.4f step prints with three decimals and " deg".
  EXPECT_EQ(ValueOf(content.acquisition.rows, "Rotation step"), "0.400 deg");
  // With both logs filled, the reconstruction section has 14 rows in all.
  EXPECT_EQ(content.reconstruction.rows.size(), 14u);
}

TEST_F(DatasetInfoTest, TheStudyDateUsesEnglishMonthsInAnyLocale) {
  AcquisitionRecord record{};
  record.studyYear = 2021, record.studyMonth = 1, record.studyDay = 5;
  record.studyHour = 13, record.studyMinute = 4, record.studySecond = 5;
  // The name is copied into a string, because the pointer setlocale returns may be overwritten by
  // the next setlocale call.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
  const std::string text = StudyDateText(record);
  // The locale is restored before the assertion, so a failure cannot leave later tests running
  // under German settings.
  std::setlocale(LC_ALL, previous.c_str());
  // Day 5 and minute 4 are zero-padded, two spaces separate date and time, and the month stays
  // "Jan" under de_DE.
  EXPECT_EQ(text, "Jan 05, 2021  13:04:05");
}

}  // namespace
