// Completing the ball-position file for the scanner models: system INI files, prompts and the logs'
// camera texts; the result read back with configparser.
#include <gtest/gtest.h>

#include <cstring>

#include "projection_tools/calibration/ball_completion.h"
#include "projection_tools/calibration/ball_position_file.h"
#include "test_support.h"

namespace {

using platform::kIdCancel;
using platform::kIdOk;
using platform::kIdYes;
using testing_support::TempDir;
using testing_support::WriteText;

class BallCompletionTest : public ::testing::Test {
 protected:
  // Each call rewrites scan_BallPos.txt with only a section header and "Number of views=360", so a
  // second completion in the same test starts again from that single key.
  BallCompletion Completion(const char* scanner) {
    WriteText(dir.File("scan_BallPos.txt"), "[Calibration parameters]\r\nNumber of views=360\r\n");
    BallCompletion c;
    c.ballFile = dir.File("scan_BallPos.txt");
    c.datasetFolder = dir.Path();
    c.datasetLog = dir.File("scan.log");
    // Only the scanner label varies between calls; the two distances and the first projection stay
    // fixed for every test.
    std::strcpy(c.acq.scannerLabel, scanner);
    c.acq.objectToSource = 120.5f;
    c.acq.cameraToSource = 300.0f;
    // The prompts checked in the second test carry "(4)" in their caption and message, the same
    // number as this first projection.
    c.firstProjection = 4;
    return c;
  }

  // Section "Calibration parameters" as configparser reads it: "key=value" lines in file order.
  std::string Section() {
    // strict=False lets configparser accept repeated keys, and optionxform=str keeps the keys'
    // case. The keys come out as "key=value" joined by ';', and print adds the trailing newline
    // that the expected strings end with.
    const auto run = testing_support::RunPython(
        "import configparser, sys\n"
        "ini = configparser.RawConfigParser(strict=False)\n"
        "ini.optionxform = str\n"
        "ini.read(sys.argv[1])\n"
        "print(';'.join('%s=%s' % kv for kv in ini['Calibration parameters'].items()))\n",
        {dir.File("scan_BallPos.txt")});
    // EXPECT rather than ASSERT, so a failed script still hands back its output and the calling
    // test goes on to report the mismatch.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  }

  TempDir dir;
};

// The INI file is named in lower case while the label is upper case, and it is still used. The
// Scanner key is written as "TarvoltC010" whatever the label's case, and floats are written with
// six decimals.
TEST_F(BallCompletionTest, TheSystemIniFileGivesTheValues) {
  // The file's name is found without regard to case.
  WriteText(dir.File("tarvoltc010.ini"), "[System]\r\nPixels at Min. Magnification (um)=5.5\r\n"
                                         "Maximum Source to Object (mm)=200\r\nCamera Movement Step (mm)=50\r\n");
  // No answers are scripted here, so the test expects that no prompt is asked at all.
  platform::PromptScript script;
  CompleteBallPositionFile(Completion("TARVOLTC010"));
  EXPECT_TRUE(script.Asked().empty());
  EXPECT_EQ(Section(),
            "Number of views=360;Scanner=TarvoltC010;Object to Source (mm)=120.500000;Camera to Source (mm)=300.000000;"
            "Pixels at Min. Magnification (um)=5.500000;Maximum Source to Object (mm)=200.000000;"
            "Camera Movement Step (mm)=50.000000\n");
}

// The INI pixel value 50 is rejected, so all three values are prompted for.
TEST_F(BallCompletionTest, WithoutTheIniFileThePromptAsksUntilTheValuesFit) {
  // An INI value out of range counts as no INI file.
  WriteText(dir.File("TarvoltC010.ini"), "[System]\r\nPixels at Min. Magnification (um)=50\r\n");
  platform::PromptScript script;
  // 900 for the maximum source-to-object distance is refused. The message is answered OK, and the
  // second set, with 203, is accepted and written.
  script.AnswerValues(kIdOk, {"5.6", "900", "50"});
  script.AnswerMessage(kIdOk);
  script.AnswerValues(kIdOk, {"5.6", "203", "50"});
  CompleteBallPositionFile(Completion("TARVOLTC010"));
  // Three prompts in order: the value form, the warning message, then the value form again.
  ASSERT_EQ(script.Asked().size(), 3u);
  EXPECT_EQ(script.Asked()[0].values.caption, "Extra info: needed if one wants to change system setup (4)");
  EXPECT_EQ(script.Asked()[0].values.message, "Info can be found in system ini file or on setup window (4)");
  EXPECT_EQ(script.Asked()[0].values.label[2], "Camera Movement Step mm (~50)");
  // The form's first field starts at "0.0" rather than at any value from the rejected INI file.
  EXPECT_EQ(script.Asked()[0].values.value[0], "0.0");
  EXPECT_EQ(script.Asked()[1].message.text,
            "The given values seem to be far from the expected values.\nPlease check again.");
  EXPECT_NE(Section().find("Maximum Source to Object (mm)=203.000000"), std::string::npos);

  // Cancel stops asking and writes nothing more.
  platform::PromptScript cancelled;
  cancelled.AnswerValues(kIdOk, {"0.0", "0.0"});
  cancelled.AnswerMessage(kIdCancel);
  // For C040 the form takes two answers. A Cancel on the following message ends the run after two
  // prompts and leaves the rewritten file without any pixel key.
  CompleteBallPositionFile(Completion("TARVOLTC040"));
  EXPECT_EQ(cancelled.Asked().size(), 2u);
  EXPECT_EQ(Section().find("Pixels at Min"), std::string::npos);
}

TEST_F(BallCompletionTest, CameraKindsOfTheLaterModels) {
  // D010: a scan type that names neither kind asks; Yes is the CCD.
  WriteText(dir.File("TarvoltD010.ini"), "[System]\r\nObject to source distance(mm)=210\r\n[Flat-Panel]\r\n"
                                         "max.distance from source=400\r\n[CCD]\r\nmax.distance from source=350\r\n");
  // The scan type "Helical" names neither camera kind, so D010 has to ask. The camera text " CCD2
  // " carries spaces that are trimmed in the D020 result below.
  WriteText(dir.File("scan.log"), "[Acquisition]\r\nType Of Scan= Helical \r\n[System]\r\nCamera Type= CCD2 \r\n");
  {
    platform::PromptScript script;
    // Yes picks the CCD, so 350 from the [CCD] section is written. The [System] key "Object to
    // source distance(mm)" supplies 210.
    script.AnswerMessage(kIdYes);
    CompleteBallPositionFile(Completion("TARVOLTD010"));
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.buttons, platform::MsgButtons::kYesNoCancel);
    const std::string section = Section();
    EXPECT_NE(section.find("Maximum Source to Camera (mm)=350.000000;Maximum Source to Object (mm)=210.000000;"
                           "Camera Type Flat-Panel Or CCD=2"),
              std::string::npos)
        << section;
  }
  // D020: "CCD2" is camera 2, whose pixel size the INI file gives.
  WriteText(dir.File("TarvoltD020.ini"), "[System]\r\nMaximum Source to Object (mm)=300\r\n"
                                         "Camera 1 Image Pixel Size (um)=9\r\nCamera 2 Image Pixel Size (um)=4.5\r\n");
  platform::PromptScript script;
  // For D020, "CCD2" selects camera 2, so 4.5 rather than camera 1's 9 becomes the pixel size, and
  // no prompt is needed.
  CompleteBallPositionFile(Completion("TARVOLTD020"));
  EXPECT_TRUE(script.Asked().empty());
  const std::string section = Section();
  EXPECT_NE(section.find("Scanner=TarvoltD020;"), std::string::npos);
  EXPECT_NE(section.find("Camera Type=CCD2;Camera Type Flat-Panel Or CCD=2;Pixels at Min. Magnification (um)=4.500000;"
                         "Maximum Source to Object (mm)=300.000000"),
            std::string::npos)
      << section;
}

TEST_F(BallCompletionTest, AScannerNameThatStartsWithTheModelMatchesNone) {
  platform::PromptScript script;
  // The model "C010" sits at the start of the label here, so no model matches. Nothing is asked
  // and the file keeps only its one key.
  CompleteBallPositionFile(Completion("C010TARVOLT"));
  EXPECT_TRUE(script.Asked().empty());
  EXPECT_EQ(Section(), "Number of views=360\n");
}

}  // namespace
