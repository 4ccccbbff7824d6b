/*
 * Tests the numbered-series scanner, the case-blind folder listing, the log lookup, digit-count
 * detection and dataset listing, each against a temporary folder of empty files or short logs.
 * Each test builds a folder, calls one entry point with the path of a member, and checks its
 * return value and output parameters. ScanOf gathers the scalar outputs of ScanSequenceRange into
 * a Scan whose fields all start at -7, so an expected -7 asserts that the scan left that output
 * unwritten. Table-driven tests build a fresh folder per case under SCOPED_TRACE, so a failure
 * names its case.
 */
#include "dataset/sequence_scan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dataset/folder_listing.h"
#include "log_fixtures.h"
#include "series_folder.h"
#include "test_support.h"

namespace {

// The scan reads names only: its folders hold empty files.
using Folder = series_folder::SeriesFolder;

struct Scan {
  // -7 is a value no case expects the scan to produce, so it marks an output as untouched, e.g.
  // count after a name with letters among its digits.
  int32_t found = -7, count = -7, step = -7, first = -7, lowest = -7, highest = -7;
};

Scan ScanOf(const std::string& path, int8_t digits) {
  Scan s;
  // Arguments after the path are count, step, first, presence map, lowest, highest and digit
  // count; the map is passed null here, and MissingFilesNamesWithoutNumberAndOutputs covers it.
  s.found = ScanSequenceRange(path, &s.count, &s.step, &s.first, nullptr, &s.lowest, &s.highest, digits);
  return s;
}

// A log whose file-name convention records `prefix` and `digits`.
void WriteConventionLog(const std::string& path, const std::string& prefix, int digits) {
  // These are the section and keys that FindDatasetLog and GetFilePrefix are expected to read;
  // WriteLines writes one line per entry.
  log_fixtures::WriteLines(path, {"[File name convention]", "Filename Prefix=" + prefix,
                                  "Filename Index Length=" + std::to_string(digits)});
}

}  // namespace

TEST(SequenceScan, BlocksStepsAndRanges) {
  struct Case {
    const char* what;
    std::function<void(Folder&)> make;
    const char* file;
    int8_t digits;
    Scan expected;  // found, count, step, first, lowest, highest
  };
  // Worked case: 0..99 plus 200 gives found 101 and lowest 0, highest 200, but the block holding
  // 50 stops at the gap, so count 100, step 1, first 0. With 10, 15, ..., 30 plus 31, found is 6
  // and the block of 20 keeps step 5 from 10 with count 5, while highest still reaches 31.
  const Case cases[] = {
      {"a gap after the block",
       [](Folder& f) {
         f.Series("scan%04d.tif", 0, 99);
         f.Add("scan0200.tif");
       },
       "scan0050.tif", 4, {101, 100, 1, 0, 0, 200}},
      {"even numbers only", [](Folder& f) { f.Series("scan%04d.tif", 0, 98, 2); }, "scan0040.tif", 4,
       {50, 50, 2, 0, 0, 98}},
      {"the only file of its prefix",
       [](Folder& f) {
         f.Add("scan0042.tif");
         f.Add("other0041.tif");   // another prefix
         f.Add("scan0043.bmp");    // another extension
         f.Add("scan0044.tif.bak");
         f.Add("scanx0045.tif");
       },
       "scan0042.tif", 4, {1, 1, 0, 42, 42, 42}},
      {"prefix and extension compare without case",
       [](Folder& f) {
         f.Series("scan%04d.tif", 0, 9);
         f.Add("SCAN0010.TIF");
       },
       "scan0003.tif", 4, {11, 11, 1, 0, 0, 10}},
      {"a file inside the run of another step",
       [](Folder& f) {
         f.Series("s%04d.bmp", 10, 30, 5);
         f.Add("s0031.bmp");
       },
       "s0020.bmp", 4, {6, 5, 5, 10, 10, 31}},
      {"eight digits above 9999", [](Folder& f) { f.Series("scan%08d.tif", 20000, 20100); }, "scan00020050.tif", 8,
       {101, 101, 1, 20000, 20000, 20100}},
      {"nine digits from 10000 are past the map", [](Folder& f) { f.Series("scan%09d.tif", 10000, 10020); },
       "scan000010005.tif", 9, {0, -7, -7, -7, 10000, 0}},
  };
  // Each case gets its own folder, so files of one case never reach another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    c.make(folder);
    // Path joins the folder with a member name that the case may never have created.
    const Scan s = ScanOf(folder.Path(c.file), c.digits);
    EXPECT_EQ(s.found, c.expected.found);
    EXPECT_EQ(s.count, c.expected.count);
    EXPECT_EQ(s.step, c.expected.step);
    EXPECT_EQ(s.first, c.expected.first);
    EXPECT_EQ(s.lowest, c.expected.lowest);
    EXPECT_EQ(s.highest, c.expected.highest);
  }
}

// Names of 9 digits past 9999 lie outside the presence map: they must read as absent, never be looked up
// (the sanitizer builds run this too).
TEST(SequenceScan, NineDigitSeriesAcrossTheMapEnd) {
  Folder folder;
  // Nine digits map to 10000 entries (see MapSizes), so only 9990..9999 of this 21-file series
  // fall inside the map.
  folder.Series("scan%09d.tif", 9990, 10010);
  // From above the map: the nearest number inside it is 9999, six below 10005; the walk back stays inside.
  Scan s = ScanOf(folder.Path("scan000010005.tif"), 9);
  // found counts only numbers inside the map: 9990..9999 is ten, the eleven files above 9999 are
  // not counted.
  EXPECT_EQ(s.found, 10);
  EXPECT_EQ(s.lowest, 9990);
  EXPECT_EQ(s.highest, 9999);
  EXPECT_EQ(s.step, 6);
  EXPECT_EQ(s.first, 9993);
  // The block is 9993, 9999 and 10005 itself: three numbers six apart.
  EXPECT_EQ(s.count, 3);
  // Far above it: no neighbour within the range found.
  folder.Add("scan000050000.tif");
  s = ScanOf(folder.Path("scan000050000.tif"), 9);
  EXPECT_EQ(s.found, 10);
  EXPECT_EQ(s.step, 0);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.first, 50000);
  // Inside the map the block ends at the map's last entry.
  s = ScanOf(folder.Path("scan000009995.tif"), 9);
  EXPECT_EQ(s.step, 1);
  EXPECT_EQ(s.first, 9990);
  // The ten numbers 9990..9999; 10000..10010 exist on disk but are not added to the block.
  EXPECT_EQ(s.count, 10);
}

TEST(SequenceScan, MissingFilesNamesWithoutNumberAndOutputs) {
  Folder folder;
  folder.Series("scan%04d.tif", 3, 7);
  folder.Add("scan12a4.tif");
  // This member does not exist, so the scan returns 0 without writing any output.
  Scan s = ScanOf(folder.Path("scan0099.tif"), 4);
  EXPECT_EQ(s.found, 0);
  EXPECT_EQ(s.lowest, -7);  // nothing searched
  // The file exists but its four index characters are not all digits, so the result is -1 and the
  // outputs stay -7.
  s = ScanOf(folder.Path("scan12a4.tif"), 4);
  EXPECT_EQ(s.found, -1);
  EXPECT_EQ(s.count, -7);

  // The caller's map is cleared and marks every number found; null outputs are allowed.
  std::vector<uint8_t> map(static_cast<size_t>(PresenceMapSize(4)), 7);
  // Only the map is requested; the return value is the count of series numbers found, 3..7 being
  // five.
  EXPECT_EQ(ScanSequenceRange(folder.Path("scan0005.tif"), nullptr, nullptr, nullptr, map.data(), nullptr, nullptr, 4),
            5);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(map[static_cast<size_t>(i)], i >= 3 && i <= 7 ? 1 : 0) << i;
  // Exactly five entries are set to 1: numbers 3 to 7.
  EXPECT_EQ(std::count(map.begin(), map.end(), 1), 5);

  // A folder that carries a member's name is no member; a backslash path reaches the same folder.
  ASSERT_EQ(::mkdir(folder.Path("scan0008.tif").c_str(), 0755), 0);
  std::string windowsPath = folder.Path("scan0005.tif");
  // The same member path with every '/' turned into '\\' must give the same result as the original
  // path.
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  s = ScanOf(windowsPath, 4);
  EXPECT_EQ(s.found, 5);
  EXPECT_EQ(s.highest, 7);
}

TEST(SequenceScan, MapSizes) {
  // For 5 to 8 digits the map holds 10 to the power of the digit count; 2, 4, 9 and 0 all give
  // 10000, which is why nine-digit numbers from 10000 fall outside the map.
  const std::pair<int8_t, int32_t> sizes[] = {{2, 10000}, {4, 10000}, {5, 100000}, {6, 1000000},
                                              {7, 10000000}, {8, 100000000}, {9, 10000}, {0, 10000}};
  for (const auto& [digits, size] : sizes) EXPECT_EQ(PresenceMapSize(digits), size) << int(digits);
}

TEST(SequenceScan, FolderListingFindsCompanionsInAnyCase) {
  Folder folder;
  folder.Add("Scan.LOG");
  folder.Add("scan_spr.bmp");
  // An empty name gives the folder's own path.
  const FolderListing listing(folder.Path(""));
  // FindNoCase yields the stored name as an optional, empty when nothing matches.
  EXPECT_EQ(listing.FindNoCase("scan.log").value_or(""), "Scan.LOG");
  EXPECT_EQ(listing.ExistingPath("SCAN.log"), folder.Path("Scan.LOG"));
  // ExistingPath gives an empty string when no name matches in any case.
  EXPECT_EQ(listing.ExistingPath("scan.enc"), "");
  // The pattern matches without case: "SCAN_spr.*" finds scan_spr.bmp.
  EXPECT_TRUE(listing.AnyMatch("SCAN_spr.*"));
  EXPECT_FALSE(listing.AnyMatch("scan_sp2.*"));
  // Of several case twins the smallest name in byte order, whatever order the folder keeps them in;
  // the exact name wins over them all.
  folder.Add("sCAN.log");
  folder.Add("SCAN.log");
  // In byte order 'C' (0x43) sorts before 'c' (0x63) and 'S' before 's', so "SCAN.log" beats
  // "Scan.LOG" and "sCAN.log".
  EXPECT_EQ(FolderListing(folder.Path("")).FindNoCase("scan.log").value_or(""), "SCAN.log");
  folder.Add("scan.log");
  EXPECT_EQ(FolderListing(folder.Path("")).FindNoCase("scan.log").value_or(""), "scan.log");
  // Folders are not files, also when named like one.
  ASSERT_EQ(::mkdir(folder.Path("scan0001.tif").c_str(), 0755), 0);
  // The optional is empty: directories are not listed as files.
  EXPECT_FALSE(FolderListing(folder.Path("")).FindNoCase("scan0001.tif"));
}

TEST(SequenceScan, FindDatasetLogResults) {
  struct Case {
    const char* what;
    std::function<void(Folder&)> make;
    const char* file;
    int8_t digits;
    int32_t result;
    const char* otherPrefix;
  };
  // Codes checked here: 100 when the log or a companion agrees or none is needed, 98 when the log
  // names another prefix (written to the output), 99 for a log without a convention, -100 when
  // nothing is found, 0 for a single file or a name with no number at the given digit count.
  const Case cases[] = {
      {"log agrees by its digit count",
       [](Folder& f) { WriteConventionLog(f.Path("scan.log"), "whatever", 4); }, "scan0001.tif", 4, 100, ""},
      {"log agrees by its prefix", [](Folder& f) { WriteConventionLog(f.Path("scan.log"), "SCAN", 8); },
       "scan0001.tif", 4, 100, ""},
      {"log of the series a suffixed copy was made from",
       [](Folder& f) {
         f.Series("bone_cs%04d.tif", 0, 2);
         WriteConventionLog(f.Path("bone_cs.log"), "bone", 8);
       },
       "bone_cs0001.tif", 4, 100, ""},
      {"log names another prefix", [](Folder& f) { WriteConventionLog(f.Path("scan.log"), "rat", 8); },
       "scan0001.tif", 4, 98, "rat"},
      {"log without a convention", [](Folder& f) { f.Add("scan.log", "[Acquisition]\r\nx=1\r\n"); }, "scan0001.tif",
       4, 99, ""},
      {"log found in another case", [](Folder& f) { WriteConventionLog(f.Path("Scan.Log"), "rat", 8); },
       "scan0001.tif", 4, 98, "rat"},
      {"an empty .enc companion", [](Folder& f) { f.Add("SCAN.ENC"); }, "scan0001.tif", 4, 100, ""},
      {"nothing", [](Folder&) {}, "scan0001.tif", 4, -100, ""},
      {"a time-bin name needs no log",
       [](Folder& f) { f.Series("lm~0003~%04d.tif", 0, 3); }, "lm~0003~0001.tif", 4, 100, ""},
      {"a single file is no series",
       [](Folder& f) {
         f.Add("one0001.tif");
         WriteConventionLog(f.Path("one.log"), "one", 4);
       },
       "one0001.tif", 4, 0, ""},
      {"no number for the digit count", [](Folder&) {}, "scan0001.tif", 8, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    // Every case starts with scan0000..0002 so the probed file belongs to a series of three.
    folder.Series("scan%04d.tif", 0, 2);
    c.make(folder);
    // Starts as "stale" so the check below shows the output is reset to "" whenever no other
    // prefix is reported.
    std::string other = "stale";
    EXPECT_EQ(FindDatasetLog(folder.Path(c.file), other, c.digits), c.result);
    EXPECT_EQ(other, c.otherPrefix);
  }
}

TEST(SequenceScan, DigitCountDetection) {
  struct Case {
    const char* what;
    std::function<void(Folder&)> make;
    const char* file;
    int8_t digits;
    const char* prefix;
  };
  // The given count is 4 in every case; detected is what the lookup settles on. The "nowhere/"
  // cases name a folder that does not exist, so they are decided from the name alone.
  const Case cases[] = {
      {"four digits without looking", [](Folder&) {}, "nowhere/scan0012.tif", 4, "scan"},
      {"seven digits are four", [](Folder&) {}, "nowhere/scan0000012.tif", 4, "scan000"},
      {"fewer than four digits", [](Folder&) {}, "nowhere/scan12.tif", 0, "scan12"},
      {"a log records eight digits",
       [](Folder& f) {
         f.Series("scan%08d.tif", 1234, 1235);
         WriteConventionLog(f.Path("scan.log"), "scan", 8);
       },
       "scan00001234.tif", 8, "scan"},
      {"a Windows copy: upper-case names beside a lower-case log",
       [](Folder& f) {
         f.Series("SCAN%08d.TIF", 1234, 1235);
         WriteConventionLog(f.Path("scan.log"), "scan", 8);
       },
       "SCAN00001234.TIF", 8, "SCAN"},
      {"a log of the four-digit prefix", [](Folder& f) {
         f.Series("scan%08d.tif", 1234, 1235);
         WriteConventionLog(f.Path("scan0000.log"), "scan0000", 4);
       },
       "scan00001234.tif", 4, "scan0000"},
      {"nothing on disk, numbers below 10000", [](Folder& f) { f.Series("scan%08d.tif", 1234, 1235); },
       "scan00001234.tif", 4, "scan0000"},
      {"a projection companion of the 8-digit stem",
       [](Folder& f) {
         f.Series("scan%08d.tif", 1234, 1235);
         f.Add("scan_spr.bmp");
       },
       "scan00001234.tif", 8, "scan"},
      {"a block that crosses 9999", [](Folder& f) { f.Series("scan%08d.tif", 9990, 10010); },
       "scan00009995.tif", 8, "scan"},
      {"a block above 9999 that stays in one ten-thousand",
       [](Folder& f) {
         // 20010..20020 share the upper digits 0002, so the result keeps 4 digits with those
         // digits in the prefix; scan00000005 lies in another ten-thousand.
         f.Series("scan%08d.tif", 20010, 20020);
         f.Add("scan00000005.tif");
       },
       "scan00020012.tif", 4, "scan0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    c.make(folder);
    // -1 so that an output the call never writes fails the check.
    int8_t detected = -1;
    EXPECT_EQ(GetFilePrefix(folder.Path(c.file), 4, &detected), c.prefix);
    EXPECT_EQ(detected, c.digits);
  }
  // Without the output the given count is used.
  EXPECT_EQ(GetFilePrefix("scan00001234.tif", 8, nullptr), "scan");
}

TEST(SequenceScan, ListDatasetFiles) {
  Folder folder;
  folder.Series("scan%04d.tif", 0, 99);
  folder.Series("scan%04d.bmp", 5, 6);
  folder.Add("scan.log");
  folder.Add("scan_PAR.txt");
  folder.Add("other0001.png");
  const std::string stem = folder.Path("scan");

  // "stale" shows that the report is rebuilt, not appended to.
  std::string report = "stale";
  int32_t ranges[8] = {};
  // Returns 0 because files of the prefix exist; other0001.png is not reported, having another
  // prefix.
  EXPECT_EQ(ListDatasetFiles(stem.c_str(), report, true, ranges, 4, nullptr), 0);
  EXPECT_EQ(report,
            "2 bmp files from 5 to 6\n100 tif files from 0 to 99\n*.log configuration file\n"
            "*_par.txt configuration file\n");
  // First numbers fill slots 0..3 and last numbers slots 4..7, -1 where a format has no files:
  // slot 0 is the bmp run 5..6, slot 1 the tif run 0..99.
  const int32_t expected[8] = {5, 0, -1, -1, 6, 99, -1, -1};
  EXPECT_TRUE(std::equal(std::begin(ranges), std::end(ranges), std::begin(expected)));

  // The mask limits the formats; without configuration files a prefix with none of them is free.
  const int32_t onlyPng[4] = {0, 0, 0, 1};
  // The mask enables only the fourth format; no files of it exist and configuration files are off,
  // so the result is 1 with an empty report.
  EXPECT_EQ(ListDatasetFiles(stem.c_str(), report, false, nullptr, 4, onlyPng), 1);
  EXPECT_EQ(report, "");
  const std::string free = folder.Path("fresh");
  EXPECT_EQ(ListDatasetFiles(free.c_str(), report, true, ranges, 4, nullptr), 1);
  EXPECT_EQ(report, "");
  // The range slots are rewritten for a free prefix, so the earlier 0 in slot 1 is replaced with
  // -1.
  EXPECT_EQ(ranges[1], -1);
  // A null stem returns -1.
  EXPECT_EQ(ListDatasetFiles(nullptr, report, true, nullptr, 4, nullptr), -1);
}
