/*
 * Tests how personalized annotation settings are read from and saved to an INI profile, and how
 * user remarks are written into a dataset's log. A table of read cases writes each file into a
 * temp directory and reads it into a block seeded with marker values. Each case then checks the
 * return value, the error text and the fields that each key rule touches. Save tests parse the
 * written file with Python's configparser for sections and key order, check the raw CRLF bytes,
 * and read it back. They also cover unwritable paths and a disk that fills part way through a
 * save. Remark tests derive the log path and dataset name from an image name and compare logs
 * section by section.
 */
#include "document/annotation_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "document/pallaskop_doc.h"
#include "platform/ini_profile.h"
#include "platform/paths.h"
#include "test_support.h"

namespace {

using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteText;

// The tests compare this identity failure text exactly, leading newline included; the missing-file
// case appends it after the find failure.
constexpr const char* kNotSettings = "\nFile is not identified as a setting file for annotation!";

// The block reads and writes its font through a pointer, so the zeroed LOGFONT sits beside it and
// the constructor points the block at it.
struct BlockWithFont {
  LOGFONT font{};
  AnnotationBlock block;
  BlockWithFont() { block.font = &font; }
};

// Wraps keys under the section header the reader looks in; the keys use CRLF line ends, as written
// files do.
std::string Settings(const std::string& keys) { return "[Personalized Annotation]\r\n" + keys; }

// One table row: the file contents, the force flag, the expected return value, and a check run on
// the block and the error text afterwards.
struct ReadCase {
  const char* name;
  std::string contents;
  bool force;
  int result;
  std::function<void(const BlockWithFont&, const std::string& error)> check;
};

// Identity 2 returns 0 whether forced or not; force decides only whether the remaining keys are
// still read.
TEST(AnnotationSettingsFile, ReadsByTheRulesOfEachKey) {
  const std::string ok = "Annotation settings for Pallaskop=1\r\n";
  const ReadCase cases[] = {
      {"identity 2 is refused and reads nothing", Settings("Annotation settings for Pallaskop=2\r\nScale Bar On/Off=0\r\n"),
       false, 0,
       [](const BlockWithFont& b, const std::string& error) {
         EXPECT_EQ(error, kNotSettings);
         // 7 is the marker set before the read, so an unchanged 7 shows that the refused file had
         // no key applied.
         EXPECT_EQ(b.block.scaleBarOn, 7);  // untouched
       }},
      {"identity 2 with force reads all the same",
       Settings("Annotation settings for Pallaskop=2\r\nScale Bar On/Off=0\r\n"), true, 0,
       [](const BlockWithFont& b, const std::string& error) {
         EXPECT_EQ(error, kNotSettings);
         // Forced, the key is applied even though the result stays 0 and the error text is set.
         EXPECT_EQ(b.block.scaleBarOn, 0);
       }},
      {"pane 1 reads as 100", Settings(ok + "Annotation Pane On/Off=1\r\n"), false, 1,
       [](const BlockWithFont& b, const std::string&) { EXPECT_EQ(b.block.paneOn, 100); }},
      {"which view 4 stays 4", Settings(ok + "Annotation On Which View=4\r\nAnnotation Tra/Sag/Cor On/Off=3\r\n"),
       false, 1, [](const BlockWithFont& b, const std::string&) { EXPECT_EQ(b.block.whichView, 4); }},
      {"a missing view follows the views value less 1", Settings(ok + "Annotation Tra/Sag/Cor On/Off=3\r\n"), false,
       1, [](const BlockWithFont& b, const std::string&) { EXPECT_EQ(b.block.whichView, 2); }},
      {"a view outside 0-5 with views off is 0", Settings(ok + "Annotation On Which View=9\r\n"), false, 1,
       [](const BlockWithFont& b, const std::string&) { EXPECT_EQ(b.block.whichView, 0); }},
      {"a placeholder operator is ignored, a long institute cut to 31",
       Settings(ok + "Operator Name=The DEFAULT user\r\nInstitute Name=" + std::string(40, 'i') + "\r\n"), false, 1,
       [](const BlockWithFont& b, const std::string&) {
         // "The DEFAULT user" counts as a placeholder, so the marker "kept" survives; the
         // 40-character institute is cut to 31.
         EXPECT_EQ(b.block.operatorName, "kept");
         EXPECT_EQ(b.block.instituteName, std::string(31, 'i'));
       }},
      {"no font keys and an all-zero font give the standard font", Settings(ok), false, 1,
       [](const BlockWithFont& b, const std::string&) {
         // With no font keys and an all-zero LOGFONT, the reader supplies height -13, weight 400
         // and charset 1, and leaves the face name empty.
         EXPECT_EQ(b.font.lfHeight, -13);
         EXPECT_EQ(b.font.lfWeight, 400);
         EXPECT_EQ(b.font.lfCharSet, 1);
         EXPECT_STREQ(b.font.lfFaceName, "");
         EXPECT_EQ(b.block.textColor[0], 192);
         EXPECT_EQ(b.block.textColor[2], 192);
         EXPECT_EQ(b.block.backColor[1], 128);
       }},
      {"the colour bar off reads neither option nor unit",
       Settings(ok + "Color Bar On/Off=0\r\nColor Bar Option=2\r\nColor Bar Unit=1\r\n"), false, 1,
       [](const BlockWithFont& b, const std::string&) {
         // The file sets option 2 and unit 1, but with the bar off neither is read, so both stay
         // 0.
         EXPECT_EQ(b.block.colorBarOn, 0);
         EXPECT_EQ(b.block.colorBarOption, 0);
         EXPECT_EQ(b.block.colorBarUnit, 0);
       }},
      {"numbers keep their field's width", Settings(ok + "Scanner Name On/Off=258\r\nText Font lfItalic=513\r\n"),
       false, 1,
       [](const BlockWithFont& b, const std::string&) {
         // 258 is 0x102 and keeps only its low byte 2 in a narrow field; 513 is 0x201 and gives
         // lfItalic 1.
         EXPECT_EQ(b.block.showScanner, 2);
         EXPECT_EQ(b.font.lfItalic, 1);
       }},
      {"a face name is kept to 31 characters", Settings(ok + "Text Font lfFaceName=" + std::string(40, 'F') + "\r\n"),
       false, 1, [](const BlockWithFont& b, const std::string&) { EXPECT_EQ(std::string(b.font.lfFaceName), std::string(31, 'F')); }},
  };
  // Every case writes the same path before reading, so each read sees only that case's contents.
  TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File("PK_Annotation.ini");
    WriteText(file, c.contents);
    BlockWithFont b;
    b.block.scaleBarOn = 7;
    b.block.operatorName = "kept";
    std::string error = "old";
    // The error starts as "old", so a refused read is seen to replace it with the identity text.
    EXPECT_EQ(ReadAnnotationSettings(error, file, b.block, c.force), c.result);
    c.check(b, error);
  }
}

// Unforced, a missing file returns 0 with the find-failure text and leaves fields alone; forced,
// it still returns 0 but loads defaults.
TEST(AnnotationSettingsFile, MissingFileGivesDefaultsOnlyWhenForced) {
  TempDir dir;
  const std::string file = dir.File("none.ini");
  BlockWithFont b;
  b.block.scaleBarOn = 0;
  std::string error;
  EXPECT_EQ(ReadAnnotationSettings(error, file, b.block, false), 0);
  EXPECT_EQ(error, "Failed to find file " + file + "." + kNotSettings);
  EXPECT_EQ(b.block.scaleBarOn, 0);
  EXPECT_EQ(ReadAnnotationSettings(error, file, b.block, true), 0);
  EXPECT_EQ(b.block.scaleBarOn, 1);
  EXPECT_EQ(b.block.colorBarOn, 1);
  EXPECT_EQ(b.font.lfHeight, -13);
}

// The file starts with an unrelated section and a stale key; after saving, Other survives, Stale
// Key is gone and the keys follow the writer's order.
TEST(AnnotationSettingsFile, WrittenFileReadsAsThePythonParserSeesItInTheKeysOrder) {
  PK_REQUIRE_PYTHON("configparser", "json");
  TempDir dir;
  const std::string file = dir.File("PK_Annotation.ini");
  WriteText(file, "[Other]\r\nkeep=1\r\n[Personalized Annotation]\r\nStale Key=9\r\n");
  BlockWithFont b;
  b.block.paneOn = 1;
  b.block.onViews = 3;
  b.block.colorBarOn = 1;
  b.block.colorBarOption = 2;
  b.block.operatorName = "Ann";
  b.font.lfHeight = -16;
  b.font.lfWeight = 700;
  std::strcpy(b.font.lfFaceName, "Liberation Sans");
  b.block.scaleBarOn = 0;
  b.block.textColor[0] = 255;  // red on black
  b.block.textColor[1] = b.block.textColor[2] = 0;
  b.block.backColor[0] = b.block.backColor[1] = b.block.backColor[2] = 0;
  std::string error;
  ASSERT_TRUE(SaveAnnotationSettings(error, file, b.block, nullptr)) << error;
  EXPECT_EQ(error, "");
  const auto result = testing_support::RunPython(R"(
import configparser, json, sys
p = configparser.RawConfigParser(strict=False, interpolation=None)
p.optionxform = str
p.read(sys.argv[1])
print(json.dumps({s: list(p[s].items()) for s in p.sections()}))
)", {file});
  // The exit code is checked first so that a Python error shows its stderr instead of a mismatched
  // output.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // All fourteen LOGFONT fields come first, then the three text and three background colour
  // channels.
  const std::string font =
      R"(["Text Font lfHeight", "-16"], ["Text Font lfWidth", "0"], ["Text Font lfEscapement", "0"], )"
      R"(["Text Font lfOrientation", "0"], ["Text Font lfWeight", "700"], ["Text Font lfItalic", "0"], )"
      R"(["Text Font lfUnderline", "0"], ["Text Font lfStrikeOut", "0"], ["Text Font lfCharSet", "0"], )"
      R"(["Text Font lfOutPrecision", "0"], ["Text Font lfClipPrecision", "0"], ["Text Font lfQuality", "0"], )"
      R"(["Text Font lfPitchAndFamily", "0"], ["Text Font lfFaceName", "Liberation Sans"], )"
      R"(["Text Color R", "255"], ["Text Color G", "0"], ["Text Color B", "0"], ["Background Text Color R", "0"], )"
      R"(["Background Text Color G", "0"], ["Background Text Color B", "0"])";
  // paneOn 1 is written as 100 and onViews 3 as 1; Color Bar Unit 0 appears because the bar is on.
  EXPECT_EQ(result.out,
            R"({"Other": [["keep", "1"]], "Personalized Annotation": [["Annotation settings for Pallaskop", "1"], )"
            R"(["Annotation Pane On/Off", "100"], ["Annotation Tra/Sag/Cor On/Off", "1"], )"
            R"(["Annotation On Which View", "0"], ["Annotation Level Tra/Sag/Cor", "0"], ["Annotation 2D On/Off", "0"], )"
            R"(["Annotation Level 2D", "0"], ["Annotation Position 2D", "0"], ["Color Bar On/Off", "1"], )"
            R"(["Color Bar Option", "2"], ["Color Bar Unit", "0"], ["Scale Bar On/Off", "0"], )"
            R"(["Manufacture Name On/Off", "0"], ["Scanner Name On/Off", "0"], ["Institute Name On/Off", "0"], )"
            R"(["Operator Name On/Off", "0"], ["Object Name On/Off", "0"], ["Acquisition Info On/Off", "0"], )"
            R"(["Acquisition Time On/Off", "0"], ["Acquisition Starting Time On/Off", "0"], ["Operator Name", "Ann"], )"
            R"(["Transparent Text Background On Image", "0"], )" + font + "]}\n");
  // The bytes as the profile writer lays them out: the section after the kept one, CRLF lines.
  const std::string text = ReadText(file);
  // A prefix check: rfind at position 0 returns 0 only when the text starts with the kept section
  // followed by the annotation header.
  EXPECT_EQ(text.rfind("[Other]\r\nkeep=1\r\n[Personalized Annotation]\r\nAnnotation settings for Pallaskop=1\r\n", 0), 0u);

  // What was written reads back as it was, the pane flag as 100.
  BlockWithFont back;
  // Reading back gives onViews 1, not the 3 set before saving, because the file holds 1.
  ASSERT_EQ(ReadAnnotationSettings(error, file, back.block, false), 1);
  EXPECT_EQ(back.block.paneOn, 100);
  EXPECT_EQ(back.block.onViews, 1);
  EXPECT_EQ(back.block.colorBarOption, 2);
  EXPECT_EQ(back.block.operatorName, "Ann");
  EXPECT_EQ(back.font.lfWeight, 700);
  EXPECT_STREQ(back.font.lfFaceName, "Liberation Sans");
}

// With the bar off and no font pointer, the writer leaves out option, unit and every font key.
TEST(AnnotationSettingsFile, ColourBarOffWritesNeitherOptionNorUnit) {
  TempDir dir;
  const std::string file = dir.File("a.ini");
  AnnotationBlock block;
  block.colorBarOn = 0;
  block.colorBarOption = 2;
  std::string error;
  ASSERT_TRUE(SaveAnnotationSettings(error, file, block, nullptr));
  const std::string text = ReadText(file);
  EXPECT_EQ(text.find("Color Bar Option"), std::string::npos);
  EXPECT_EQ(text.find("Color Bar Unit"), std::string::npos);
  EXPECT_EQ(text.find("Text Font"), std::string::npos);  // no font record: no font keys
}

// The exact text that a failed save puts in error, spelling included.
std::string WriteFailure(const std::string& file) {
  return "Failed to write in file: " + file +
         ".\nPlease check if the existance of the diretory where the file is supposed to locate.";
}

// A read-only file and a path under missing folders must both fail with the same text, and the
// read-only file's bytes must stay unchanged.
TEST(AnnotationSettingsFile, FilesThatCannotBeWrittenFailWithTheText) {
  TempDir dir;
  const std::string locked = dir.File("locked.ini");
  WriteText(locked, "[Personalized Annotation]\r\nAnnotation settings for Pallaskop=1\r\n");
  ::chmod(locked.c_str(), 0444);
  const std::string missing = dir.File("no/such/folder/a.ini");
  for (const std::string& file : {locked, missing}) {
    AnnotationBlock block;
    std::string error;
    EXPECT_FALSE(SaveAnnotationSettings(error, file, block, nullptr));
    EXPECT_EQ(error, WriteFailure(file));
  }
  EXPECT_EQ(ReadText(locked), "[Personalized Annotation]\r\nAnnotation settings for Pallaskop=1\r\n");
}

// Runs on a 64k test disk and is skipped when it cannot be mounted; the first save must succeed
// and its bytes become the reference.
TEST(AnnotationSettingsFile, ASaveThatFailsPartWayLeavesTheOldSettingsWhole) {
  testing_support::SmallDisk disk("64k");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string file = disk.Path() + "/PK_Annotation.ini";
  // Saved settings after a section of nearly one page: the file takes two pages.
  WriteText(file, "[Other]\r\nk=" + std::string(3990, 'x') + "\r\n");
  LOGFONT font{};
  font.lfHeight = -13;
  font.lfWeight = 400;
  AnnotationBlock block;
  block.font = &font;
  block.instituteName = "Old Lab";
  block.operatorName = "Old Operator";
  block.backColor[0] = 10;
  std::string error;
  ASSERT_TRUE(SaveAnnotationSettings(error, file, block, nullptr)) << error;
  const std::string before = ReadText(file);
  // The disk keeps one page free: the first keys of a save would fit, the whole file does not.
  for (int i = 0;; ++i) {
    const std::string filler = disk.Path() + "/fill" + std::to_string(i);
    FILE* f = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string page(4096, 'f');
    const bool written = std::fwrite(page.data(), 1, page.size(), f) == page.size();
    const bool closed = std::fclose(f) == 0;
    if (written && closed) continue;
    ::unlink(filler.c_str());
    ::unlink((disk.Path() + "/fill0").c_str());
    break;
  }
  block.instituteName = "New Lab";
  block.operatorName = "New Operator";
  block.backColor[0] = 20;
  // The second save must fail with the write text while the file keeps its earlier bytes and still
  // reads back the old values.
  EXPECT_FALSE(SaveAnnotationSettings(error, file, block, nullptr));
  EXPECT_EQ(error, WriteFailure(file));
  EXPECT_EQ(ReadText(file), before);
  AnnotationBlock read;
  LOGFONT readFont{};
  read.font = &readFont;
  EXPECT_EQ(ReadAnnotationSettings(error, file, read, false), 1);
  EXPECT_EQ(read.instituteName, "Old Lab");
  EXPECT_EQ(read.backColor[0], 10);
}

// With 8 digits, scan_rec00000012.tif maps to the log scan_rec.log and the dataset name scan_rec.
TEST(AnnotationSettingsFile, RemarkLinesChangeOnlyTheLogsRemarks) {
  PK_REQUIRE_PYTHON("configparser", "json");
  TempDir dir;
  const std::string image = dir.File("scan_rec00000012.tif");
  const std::string log = dir.File("scan_rec.log");
  const std::string before =
      "[System]\r\nScanner=Tarvolt 1272\r\n[User remarks]\r\nRemarks Line 1=old 1\r\nRemarks Line 2=old 2\r\n"
      "Remarks Line 3=old 3\r\n[Reconstruction]\r\nResult File Type=TIF\r\n";
  WriteText(log, before);
  // before.log is an untouched copy, so Python can list every section that differs after the save.
  WriteText(dir.File("before.log"), before);
  AnnotationBlock block;
  block.remarks = {"new 1", "", std::string(70, 'r')};
  std::string error;
  const RemarkTarget target = RemarkTargetOf(kView3D, image, 8);
  EXPECT_EQ(target.logFile, log);
  EXPECT_EQ(target.datasetName, "scan_rec");
  ASSERT_TRUE(SaveAnnotationSettings(error, dir.File("PK_Annotation.ini"), block, &target)) << error;
  // The save also sets the block's datasetText to the target's dataset name.
  EXPECT_EQ(block.datasetText, "scan_rec");
  const auto result = testing_support::RunPython(R"(
import configparser, json, sys
def read(path):
    p = configparser.RawConfigParser(strict=False, interpolation=None)
    p.optionxform = str
    p.read(path)
    return {s: dict(p[s]) for s in p.sections()}
a, b = read(sys.argv[1]), read(sys.argv[2])
print(json.dumps(sorted(s for s in set(a) | set(b) if a.get(s) != b.get(s))), json.dumps(b["User remarks"]))
)", {dir.File("before.log"), log});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Only User remarks differs: the empty second remark removes its key and the 70-character third
  // is cut to 63.
  EXPECT_EQ(result.out, R"(["User remarks"] {"Remarks Line 1": "new 1", "Remarks Line 3": ")" + std::string(63, 'r') +
                            "\"}\n");
}

// "/d/scan_0001.bmp" with 4 digits drops "0001.bmp" and adds ".log"; "1.bmp" is 5 characters, not
// more than 4 + 4, so it keeps its whole name.
TEST(AnnotationSettingsFile, RemarkTargets) {
  // 2D viewing names the image; a path no longer than digits + 4 is not cut.
  EXPECT_EQ(RemarkTargetOf(kView2D, "/d/scan_0001.bmp", 4).datasetName, "scan_0001.bmp");
  EXPECT_EQ(RemarkTargetOf(kView2D, "/d/scan_0001.bmp", 4).logFile, "/d/scan_.log");
  EXPECT_EQ(RemarkTargetOf(kView3D, "1.bmp", 4).logFile, "1.bmp.log");
  EXPECT_EQ(RemarkTargetOf(kView3D, "", 4).logFile, "");
  // Without a log nothing is written and nothing fails.
  TempDir dir;
  AnnotationBlock block;
  block.remarks[0] = "x";
  std::string error;
  // The target log a_.log does not exist, so WriteRemarkLines returns true without creating it.
  EXPECT_TRUE(WriteRemarkLines(error, block, RemarkTargetOf(kView3D, dir.File("a_0001.tif"), 4)));
  EXPECT_FALSE(platform::PathExists(dir.File("a_.log")));
}

}  // namespace
