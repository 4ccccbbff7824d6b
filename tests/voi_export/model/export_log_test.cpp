/*
 * Checks ComposeExportLog, which writes the log of an exported dataset from the scan's own log. It
 * copies the source sections, leaves out the stale conversion section and appends the next CS
 * image conversion section with the description and any changed range or HU calibration, then adds
 * a File name convention section. The fixture writes a source log and an image, reads the
 * acquisition and reconstruction records from that log and points the source at them with a
 * four-digit index; Compose passes a fixed program text and time. Results are read back through
 * Python's configparser, and further tests cover failures, hard links, file modes, read-only
 * folders, exFAT disks and a file-size limit.
 */
#include "voi_export/model/export_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <ctime>
#include <string>

#include "file_size_limit.h"
#include "files_of_every_kind.h"
#include "formats/io_errors.h"
#include "platform/file.h"
#include "platform/ini_profile.h"
#include "platform/paths.h"
#include "mounted_disk.h"
#include "test_support.h"
#include "watched_child.h"

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

namespace {

// A scanner's log with a reconstruction and two earlier conversions; section 3 holds no description and
// a stale section 5 follows.
constexpr const char* kSourceLog =
    "[System]\r\nScanner=TARVOLT1172\r\nInstrument S/N=0815\r\nCamera Pixel Size (um)=9.0\r\n"
    "[Acquisition]\r\nNumber Of Files=   400\r\nNumber Of Rows=   200\r\nNumber Of Columns=   300\r\n"
    "Image Pixel Size (um)=10.5\r\nRotation Step (deg)=0.45\r\nUse 360 Rotation=NO\r\n"
    "Source Voltage (kV)=  80\r\nSource Current (uA)= 100\r\nStudy Date and Time=04 Mar 2015  10:22:31\r\n"
    "[Reconstruction]\r\nReconstruction Program=pyramo\r\nProgram Version=Version: 1.7.4\r\n"
    "Filter cutoff relative to Nyquist frequency=100\r\nMinimum for CS to Image Conversion=-0.002\r\n"
    "Maximum for CS to Image Conversion=0.050\r\nHU Calibration=1\r\nHU Rescale Slope=2.5\r\n"
    "HU Rescale Intercept=-1000\r\nImage value inversion=1\r\n"
    "[CS image conversion 1]\r\nConversion description=...COR. \r\n"
    "[CS image conversion 2]\r\nConversion description=...VOI(1,2,3). \r\n"
    "[CS image conversion 3]\r\nConversion description=..\r\n"
    "[CS image conversion 5]\r\nConversion description=stale\r\n";

// configparser's view of a log: "section|key=value" lines, keys as written.
std::string ParsedLog(const std::string& path) {
  // Duplicate sections or keys are tolerated, key case is kept, and any line feed outside a CR LF
  // fails the run; the output is one "section|key=value" line per key, with values stripped of
  // surrounding spaces.
  const auto r = testing_support::RunPython(R"(
import sys, configparser
c = configparser.ConfigParser(interpolation=None, strict=False)
c.optionxform = str
with open(sys.argv[1], encoding='latin-1', newline='') as f:
    text = f.read()
assert '\n' not in text.replace('\r\n', ''), 'bare line feed'
c.read_string(text)
for s in c.sections():
    for k, v in c[s].items():
        print(s + '|' + k + '=' + v)
)",
                                            {path});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// The trailing newline makes a line match only with its whole value, not with a longer value that
// begins the same way.
bool Has(const std::string& parsed, const std::string& line) { return parsed.find(line + "\n") != std::string::npos; }

class ExportLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is opened to every user, as the tests whose child runs as another user work under
    // it.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    WriteText(dir.File("scan.log"), kSourceLog);
    WriteText(dir.File("scan0000.tif"), "image");
    std::string messages;
    int32_t err = 0;
    // Both readers return 1 on success, and the records they fill are what the source points to.
    ASSERT_EQ(ReadLogAcquisition(dir.File("scan.log"), &acquisition, messages, &err, nullptr), 1) << messages;
    ASSERT_EQ(ReadLogReconstruction(dir.File("scan.log"), &reconstruction, &err), 1);
    // The 4 is the length of the image's index, "0000", which is cut from the name to find
    // scan.log.
    source = {dir.File("scan0000.tif"), 4, &acquisition, &reconstruction};
  }
  int Compose(const ExportLogRequest& request) {
    return ComposeExportLog(source, request, "Pallaskop (Version: 1.2.3)", "Mar 05, 2026  10:11:12", messages);
  }
  TempDir dir;
  AcquisitionRecord acquisition{};
  ReconstructionRecord reconstruction{};
  ExportLogSource source;
  std::string messages;
};

}  // namespace

TEST_F(ExportLogTest, TheNewLogIsTheSourcesWithTheNextConversionAndTheNames) {
  ASSERT_TRUE(ReconstructionPresent(&reconstruction));
  // Fields in order: the output stem, the description, the CS range minimum and maximum, then the
  // HU slope and intercept.
  ExportLogRequest request{dir.File("out/scan_Cor"), "...COR. Smoothed(Gauss,3). ", 0.001f, 0.04f, 2.0f, -900.0f, ""};
  ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0755), 0);
  EXPECT_EQ(Compose(request), 1) << messages;
  EXPECT_EQ(messages, "");
  const std::string parsed = ParsedLog(dir.File("out/scan_Cor.log"));
  EXPECT_TRUE(Has(parsed, "System|Scanner=TARVOLT1172")) << parsed;
  EXPECT_TRUE(Has(parsed, "CS image conversion 1|Conversion description=...COR.")) << parsed;
  EXPECT_TRUE(Has(parsed, "CS image conversion 2|Conversion description=...VOI(1,2,3).")) << parsed;
  // Section 3 comes next because the source's section 3 holds only ".."; the range differs from
  // the source's -0.002 .. 0.050 and the slope from 2.5, so both are marked modified and written
  // with six decimals.
  for (const char* line : {"Converted by=Pallaskop (Version: 1.2.3)", "Conversion time=Mar 05, 2026  10:11:12",
                           "Conversion description=...COR. Smoothed(Gauss,3).", "Image scale modified=1",
                           "Minimum for CS to Image Conversion=0.001000",
                           "Maximum for CS to Image Conversion=0.040000", "HU calibration modified=1",
                           "HU Rescale Intercept=-900.000000", "HU Rescale Slope=2.000000"})
    EXPECT_TRUE(Has(parsed, std::string("CS image conversion 3|") + line)) << line << "\n" << parsed;
  EXPECT_EQ(parsed.find("CS image conversion 5"), std::string::npos) << parsed;
  // The prefix is the stem's file name without its folder.
  EXPECT_TRUE(Has(parsed, "File name convention|Filename Index Length=4"));
  EXPECT_TRUE(Has(parsed, "File name convention|Filename Prefix=scan_Cor"));
  // The source log is only read, and keeps its bytes.
  EXPECT_EQ(ReadText(dir.File("scan.log")), kSourceLog);
  EXPECT_EQ(platform::FindFiles(dir.File("out"), "*").size(), 1u);  // no draft left
}

TEST_F(ExportLogTest, ValuesNotGivenOrWithoutAKnownRangeAreKept) {
  // No CS range known: a given range is ignored; an equal slope with another intercept still counts.
  reconstruction.conversionMaximum = reconstruction.conversionMinimum;
  // Slope 2.5 equals the source's, but intercept -900 differs from -1000, so the HU keys are
  // written with the source slope.
  ExportLogRequest request{dir.File("a"), "...TRA. ", 0.001f, 0.04f, 2.5f, -900.0f, ""};
  EXPECT_EQ(Compose(request), 1) << messages;
  const std::string parsed = ParsedLog(dir.File("a.log"));
  EXPECT_TRUE(Has(parsed, "CS image conversion 3|HU calibration modified=1")) << parsed;
  EXPECT_TRUE(Has(parsed, "CS image conversion 3|HU Rescale Slope=2.500000")) << parsed;
  // With minimum equal to maximum no CS range is known, so the given range writes no Minimum key.
  EXPECT_EQ(parsed.find("CS image conversion 3|Minimum for CS"), std::string::npos) << parsed;
}

TEST_F(ExportLogTest, WithoutASourceLogTheRecordsAreRetrieved) {
  ASSERT_EQ(::unlink(dir.File("scan.log").c_str()), 0);
  // Without the source log the records read in SetUp are written instead, the new conversion is
  // section 1, and with no range given the scale is not marked modified.
  EXPECT_EQ(Compose({dir.File("new"), "...SAG. ", {}, {}, {}, {}, ""}), 1);
  // The warning opens the messages.
  EXPECT_EQ(messages.rfind("Warning: The original log file " + dir.File("scan.log") + " does not exist!", 0), 0u)
      << messages;
  const std::string parsed = ParsedLog(dir.File("new.log"));
  EXPECT_TRUE(Has(parsed, "Acquisition|Conversion description=Retrieved info. No conversion.")) << parsed;
  EXPECT_TRUE(Has(parsed, "Reconstruction|Conversion description=Retrieved info. No conversion.")) << parsed;
  EXPECT_TRUE(Has(parsed, "CS image conversion 1|Conversion description=...SAG.")) << parsed;
  EXPECT_TRUE(Has(parsed, "CS image conversion 1|Image scale modified=0")) << parsed;
}

TEST_F(ExportLogTest, AnEmptyDescriptionFailsButTheNamesAreWritten) {
  // An empty description fails with the text for error -3, yet the File name convention section
  // still reaches the file.
  EXPECT_EQ(Compose({dir.File("e"), "", {}, {}, {}, {}, ""}), 0);
  EXPECT_EQ(messages, "\nWarning: Failed to save conversion info to " + dir.File("e.log") + ": " +
                          IoErrorText(-3) + "!");
  EXPECT_TRUE(Has(ParsedLog(dir.File("e.log")), "File name convention|Filename Prefix=e"));
  // An empty stem fails with its own text, which replaces the earlier messages.
  EXPECT_EQ(Compose({"", "...TRA. ", {}, {}, {}, {}, ""}), 0);
  EXPECT_EQ(messages, "SaveLogCS(): null pointers for sFileStem or sDscp.");
}

// The source log itself, by name, case or hard link, is never the new log: it would lose its records.
TEST_F(ExportLogTest, TheSourceLogIsNeverTheNewLog) {
  // alias.log is a second name for scan.log's file, so writing it would overwrite the source too.
  ASSERT_EQ(::link(dir.File("scan.log").c_str(), dir.File("alias.log").c_str()), 0);
  for (const char* stem : {"scan", "alias"}) {
    // Both stems fail, name the original log, and leave its bytes as they were.
    EXPECT_EQ(Compose({dir.File(stem), "...TRA. ", {}, {}, {}, {}, ""}), 0) << stem;
    EXPECT_NE(messages.find("original log"), std::string::npos) << messages;
    EXPECT_EQ(ReadText(dir.File("scan.log")), kSourceLog);
  }
}

TEST_F(ExportLogTest, ASecondExportReplacesTheOlderLogWholeAndKeepsItsMode) {
  // The second export starts again from the source log, so its conversion is section 3 too and
  // nothing of the first remains.
  ASSERT_EQ(Compose({dir.File("twice"), "...FIRST. ", {}, {}, {}, {}, ""}), 1);
  // Mode 0640, to see the second export keep it.
  ASSERT_EQ(::chmod(dir.File("twice.log").c_str(), 0640), 0);
  ASSERT_EQ(Compose({dir.File("twice"), "...SECOND. ", {}, {}, {}, {}, ""}), 1);
  const std::string parsed = ParsedLog(dir.File("twice.log"));
  EXPECT_EQ(parsed.find("FIRST"), std::string::npos) << parsed;
  EXPECT_TRUE(Has(parsed, "CS image conversion 3|Conversion description=...SECOND.")) << parsed;
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("twice.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ExportLogTest, AReadOnlyFolderKeepsTheOlderLog) {
  // The log itself is writable but its folder is not, so no file can be created, renamed or
  // removed there.
  ASSERT_EQ(::mkdir(dir.File("ro").c_str(), 0777), 0);
  WriteText(dir.File("ro/old.log"), "[Old]\r\nkept=1\r\n");
  ASSERT_EQ(::chmod(dir.File("ro/old.log").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.File("ro").c_str(), 0555), 0);
  EXPECT_TRUE(testing_support::RunInChildProcesses(1, [&](int) {
    // Root ignores modes, so a child running as root first drops to user and group 65534; the
    // export must fail with the text for error 5.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return false;
    std::string text;
    const int result = ComposeExportLog(source, {dir.File("ro/old"), "...TRA. ", {}, {}, {}, {}, ""}, "P", "T", text);
    return result == 0 && text.find(std::string(": ") + IoErrorText(5) + "!") != std::string::npos;
  }));
  // The older log and the folder's single file survive.
  EXPECT_EQ(ReadText(dir.File("ro/old.log")), "[Old]\r\nkept=1\r\n");
  EXPECT_EQ(platform::FindFiles(dir.File("ro"), "*").size(), 1u);
  ::chmod(dir.File("ro").c_str(), 0755);
}

// Another user exports onto an exFAT disk, which keeps no modes of its own (every file shows the mount's
// owner and mode, and a mode change by anyone else is refused): the new log is written, beside no older
// log and over one, with what the disk can hold.
TEST_F(ExportLogTest, AnotherUsersLogOnADiskWithoutModesIsWritten) {
  // umask=0 leaves every file open to all users; the test is skipped with the reason when the disk
  // cannot be mounted.
  testing_support::MountedDisk disk(testing_support::MountedDisk::Kind::kExfat, "umask=0");
  if (!disk.Why().empty()) GTEST_SKIP() << disk.Why();
  testing_support::OpenToOtherUsers(disk.Path(), true);
  const std::string folder = disk.Path() + "/out";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  // The first pass writes beside no older log, the second over the log the first pass left.
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "over an older log" : "a new log");
    // The child reports the export's result, or why it could not become the other user.
    const testing_support::ChildOutcome run = testing_support::RunWatched([&] {
      if (!testing_support::BecomeOtherUser()) return std::string("not the other user");
      std::string text;
      return std::to_string(ComposeExportLog(source, {folder + "/new", "...TRA. ", {}, {}, {}, {}, ""}, "P", "T", text));
    });
    // The child must end and the export must return 1.
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.text, "1");
    EXPECT_TRUE(Has(ParsedLog(folder + "/new.log"), "System|Scanner=TARVOLT1172"));
    EXPECT_EQ(platform::FindFiles(folder, "*").size(), 1u) << "a draft stays beside the log";
  }
}

TEST(ExportLogTexts, TimeInEnglishUnderAnyLocaleAndTheSourceLogPath) {
  // The locale is saved so that it can be restored after the stamp, before the other checks.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, testing_support::CommaDecimalLocale());
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 9;
  when.tm_min = 8;
  when.tm_sec = 7;
  // tm_isdst of -1 lets mktime decide on daylight saving, so the stamp reads back the same local
  // time.
  when.tm_isdst = -1;
  // Under a comma-decimal locale the month is still English and each time field has two digits.
  EXPECT_EQ(ExportTimeStamp(std::mktime(&when)), "Mar 05, 2026  09:08:07");
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_EQ(ExportProgramText().rfind("Pallaskop (Version: ", 0), 0u);

  const ExportLogSource source{"/d/scan_rec0000.bmp", 4, nullptr, nullptr};
  // An index length of 4 cuts "0000" and the extension, and 8 cuts "00000001" and ".tiff"; a given
  // log path is used as it is, and an empty image name gives an empty path.
  EXPECT_EQ(ExportSourceLogPath(source, ""), "/d/scan_rec.log");
  EXPECT_EQ(ExportSourceLogPath(source, "/e/x.log"), "/e/x.log");
  EXPECT_EQ(ExportSourceLogPath({"/d/scan_rec00000001.tiff", 8, nullptr, nullptr}, ""), "/d/scan_rec.log");
  EXPECT_EQ(ExportSourceLogPath({"", 4, nullptr, nullptr}, ""), "");
}

// An export whose log the disk cannot take whole (a file-size limit a little below the whole log) fails
// with the disk's reason and leaves the older log of that name as it was: the conversion record is
// never written with its range and HU keys missing.
TEST_F(ExportLogTest, ALogTheDiskCannotTakeWholeFailsAndKeepsTheOlderLog) {
  const ExportLogRequest request{dir.File("cut"), "...FIRST.. ", 0.001f, 0.04f, 2.0f, -900.0f, ""};
  ASSERT_EQ(Compose(request), 1) << messages;
  const std::string older = ReadText(dir.File("cut.log"));
  ExportLogRequest second = request;
  // "...SECOND. " is as long as "...FIRST.. ", so the second log would be as long as the older
  // one.
  second.description = "...SECOND. ";
  int result = 0;
  {
    // The limit is 120 bytes below that length, so the new log cannot be written whole; it is
    // lifted when this block ends, before the checks.
    const testing_support::FileSizeLimit limit(older.size() - 120);
    result = Compose(second);
  }
  EXPECT_EQ(result, 0);
  // The reason given is the disk-full text, and the older log keeps its bytes.
  EXPECT_EQ(messages, "\nWarning: Failed to save conversion info to " + dir.File("cut.log") + ": " +
                          IoErrorText(platform::kCauseDiskFull) + "!");
  EXPECT_EQ(ReadText(dir.File("cut.log")), older);
  EXPECT_EQ(platform::FindFiles(dir.Path(), "*.*").size(), 3u);  // the source's log and image, and cut.log
}
