// The rename dialog's decisions and the advanced command, with scripted prompts over real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "formats/bmp.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "test_support.h"
#include "voi_export/model/rename_dialog_model.h"

using testing_support::TempDir;

namespace {

// Writes count text files named prefix plus the number zero-padded to digits places plus ext, each
// holding its own number as text; for example prefix "bone", first 7, digits 4 gives
// "bone0007.tif" containing "7".
void WriteFiles(const std::string& prefix, int first, int count, int digits, const char* ext = "tif") {
  for (int n = first; n < first + count; ++n)
    testing_support::WriteText(platform::FormatC("%s%0*d.%s", prefix.c_str(), digits, n, ext), std::to_string(n));
}

// Builds a source with step 1 and leaves every other field at its default, so each test sets only
// the fields it cares about.
RenameSource Source(const std::string& path, int first, int count) {
  RenameSource s;
  s.path = path, s.first = first, s.count = count, s.step = 1;
  return s;
}

}  // namespace

TEST(RenameDialog, ListLinesAndDefaults) {
  TempDir d;
  RenameSource s = Source(d.File("bone0003.tif"), 3, 10);
  s.bins = 3, s.currentBin = 1;
  // The path is swapped for a gated name after Source, so the listing must take prefix "bone" and
  // 4 digits from the part after the second "~", while gates and the current gate come from bins
  // and currentBin.
  s.path = d.File("bone~#0103~0003.tif");
  const RenameDialogModel m(s);
  // The sequence line is [first, first + count - 1]: first 3 and count 10 give [3, 12].
  EXPECT_EQ(m.ListLines(), (std::vector<std::string>{
                               "Input folder:      " + d.Path() + "/", "Input prefix:      bone",
                               "Input format:     tif", "File digit:            4 (e.g., 0006)",
                               "Nr gates:           3 (current: 1)", "File sequence:   [3, 12], step: 1"}));
  EXPECT_EQ(m.outputFolder, d.File("Renamed"));
  EXPECT_TRUE(platform::IsFolder(d.File("Renamed")));  // made at once
  EXPECT_EQ(m.outputPrefix, "bone");
  // The shift text starts at the source's first number, 3.
  EXPECT_EQ(m.ShiftText(), "3");
  EXPECT_TRUE(RenameDialogModel(Source("a.tf", 0, 1)).ListLines().empty());  // no dataset
}

TEST(RenameDialog, AShiftBeyond9999SwitchesToEightDigits) {
  TempDir d;
  WriteFiles(d.File("bone"), 0, 20, 4);
  RenameDialogModel m(Source(d.File("bone0000.tif"), 0, 20));
  // With 20 files from 0, a shift of 9980 ends at 9980 + 19 = 9999, which still fits 4 digits, so
  // no message is returned and the digits stay 4.
  EXPECT_FALSE(m.ShiftEdited(9980));
  EXPECT_EQ(m.outputDigits, 4);
  // A shift of 9990 ends at 10009, past 9999, so a message comes back and the output switches to 8
  // digits, index 1 in the digit choices.
  const auto message = m.ShiftEdited(9990);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "Current file digit is not sufficient for the shifted sequence numbers. \nSwitch automatically "
                      "to 8-digit.\n");
  EXPECT_EQ(m.DigitsIndex(), 1);
  // The script answers each prompt in order; here its only answer is OK to the done message, which
  // names the last destination file.
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  EXPECT_TRUE(m.Start(nullptr));
  EXPECT_EQ(script.Asked().at(0).message.text,
            "Done between file 0 and 19. Destination: \n" + d.File("Renamed/bone00010009.tif") + " ");
  EXPECT_TRUE(platform::IsFile(d.File("Renamed/bone00009990.tif")));
  EXPECT_TRUE(platform::IsFile(d.File("Renamed/bone00010009.tif")));
  // Prefix edits are trimmed, and a blank edit keeps the previous prefix.
  EXPECT_EQ(m.PrefixEdited("  "), "bone");
  EXPECT_EQ(m.PrefixEdited(" rat "), "rat");
  EXPECT_FALSE(m.FolderChosen("/a/file"));
  // Only the folder part of the chosen path becomes the output folder.
  EXPECT_TRUE(m.FolderChosen(d.File("x/AnyFile")));
  EXPECT_EQ(m.outputFolder, d.File("x"));
}

TEST(RenameDialog, ClearingTheDestinationIsAskedNamingEveryKindOfFile) {
  TempDir d;
  WriteFiles(d.File("bone"), 0, 5, 4);
  RenameDialogModel m(Source(d.File("bone0000.tif"), 0, 5));
  // The destination is filled with one 4-digit and one 8-digit file of the same prefix plus a log,
  // so the warning must list files of both widths and the non-image file.
  WriteFiles(d.File("Renamed/bone"), 7, 1, 4);
  WriteFiles(d.File("Renamed/bone"), 8, 1, 8);
  testing_support::WriteText(d.File("Renamed/bone.log"), "old log");
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdCancel);
    EXPECT_FALSE(m.Start(nullptr));  // Cancel keeps the dialog and the files
    ASSERT_EQ(script.Asked().size(), 1u);
    const std::string& text = script.Asked()[0].message.text;
    // rfind with position 0 is a starts-with test on the warning text.
    EXPECT_EQ(text.rfind("Files with same prefix in the destination folder are found.  \nALL related files will be "
                         "removed first. \n", 0),
              0u);
    for (const char* name : {"bone0007.tif", "bone00000008.tif", "bone.log"})
      EXPECT_NE(text.find(name), std::string::npos) << name;
    // After Cancel the 8-digit file is still present, so nothing was removed before the answer.
    EXPECT_TRUE(platform::IsFile(d.File("Renamed/bone00000008.tif")));
  }
  platform::PromptScript script;
  // Two OKs: the first accepts the clearing warning, the second the done message.
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
  EXPECT_TRUE(m.Start(nullptr));
  EXPECT_FALSE(platform::IsFile(d.File("Renamed/bone00000008.tif")));
  EXPECT_FALSE(platform::IsFile(d.File("Renamed/bone0007.tif")));
  // The pattern would also match bone0007.tif, so a count of exactly 5 (files 0 to 4) shows the
  // old file was cleared and every source was copied.
  EXPECT_EQ(platform::FindFiles(d.File("Renamed"), "bone????.tif").size(), 5u);
}

TEST(RenameDialog, RefusalsKeepTheDialogAndTheFiles) {
  TempDir d;
  WriteFiles(d.File("bone"), 0, 5, 4);
  {
    RenameDialogModel m(Source(d.File("bone0000.tif"), 0, 5));
    // Choosing a file inside the temp folder makes the source's own folder the destination, and
    // with the prefix unchanged every output name equals its input.
    m.FolderChosen(d.File("AnyFile"));  // the source's own folder and prefix
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    EXPECT_FALSE(m.Start(nullptr));
    EXPECT_EQ(script.Asked().at(0).message.text,
              "Input and output filenames are identical.\nThis will cause file corruption.\nPlease modify either output "
              "folder or prefix.");
  }
  {
    RenameSource s = Source(d.File("bone0000.tif"), 0, 5);
    // A zero step is refused when Start is called, not when the model is built.
    s.step = 0;
    RenameDialogModel m(s);
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    EXPECT_FALSE(m.Start(nullptr));
    EXPECT_EQ(script.Asked().at(0).message.text, "Invalid sequence step: 0.");
  }
  EXPECT_EQ(platform::FindFiles(d.Path(), "*.tif").size(), 5u);
  // The Renamed folder exists from construction but stays empty after both refusals.
  EXPECT_TRUE(platform::FindFiles(d.File("Renamed"), "*").empty());
}

TEST(RenameDialog, AGatedDatasetIsCopiedBinByBinAndOnlyTheLastRunReports) {
  TempDir d;
  // Three gate prefixes, gate~#0003~, gate~#0103~ and gate~#0203~, with four files each, twelve in
  // all.
  for (int bin = 0; bin < 3; ++bin) WriteFiles(d.File(platform::FormatC("gate~#%02d03~", bin)), 0, 4, 4);
  RenameSource s = Source(d.File("gate~#0003~0000.tif"), 0, 4);
  s.bins = 3;
  RenameDialogModel m(s);
  // The new prefix keeps each gate segment: "out" yields out~#0203~0003.tif for the last file of
  // gate 2.
  m.PrefixEdited("out");
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  EXPECT_TRUE(m.Start(nullptr));
  // Only one prompt is asked for three gates, so the earlier gates' runs do not report.
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_NE(script.Asked()[0].message.text.find("out~#0203~0003.tif"), std::string::npos);
  for (int bin = 0; bin < 3; ++bin)
    EXPECT_EQ(platform::FindFiles(d.File("Renamed"), platform::FormatC("out~#%02d03~????.tif", bin)).size(), 4u);
}

TEST(RenameDialog, FourPlusSeriesAreFoundBeyond9999) {
  TempDir d;
  // 4-digit names up to 9999, then the same series with 5 digits.
  for (int n = 9990; n < 10005; ++n) {
    // Each image is 8 by 4 bytes filled with the low byte of its number.
    std::vector<uint8_t> pixels(8 * 4, uint8_t(n));
    int32_t err = 0;
    // "%04d" pads only below 10000, so 9990 to 9999 get four digits and 10000 to 10004 get five,
    // the mixed series the detection must join.
    WriteBmp(platform::FormatC("%s%04d.bmp", d.File("rat").c_str(), n).c_str(), pixels.data(), 8, 4, 10, 10, 256,
             nullptr, nullptr, &err, 1);
  }
  RenameSource s = Source(d.File("rat9990.bmp"), 9990, 10);
  const AdvancedSeries a = DetectSeries(s);
  EXPECT_EQ(a.digits, kDigitsFourOrMore);
  EXPECT_EQ(a.first, 9990);
  // The source says count 10, but detection finds all 15 files on disk, 9990 to 10004.
  EXPECT_EQ(a.count, 15);

  // The advanced command copies all of them into 8 digits under "out_".
  platform::PromptScript script;
  // Prompts are answered in order: the detection message, the values dialog, the destination
  // chooser, then the done message.
  script.AnswerMessage(platform::kIdOk).AnswerValues(platform::kIdOk, {"8", "0"}, {0});
  script.AnswerFile({d.File("out")}).AnswerMessage(platform::kIdOk);
  RenameDatasetAdvanced(s, nullptr);
  EXPECT_NE(script.Asked().at(0).message.text.find("4+ digit dataset from 9990 to 10004 with step 1"),
            std::string::npos);
  EXPECT_EQ(script.Asked().at(1).values.message, "Current prefix: rat, sequence: 4+");
  EXPECT_FALSE(script.Asked().at(2).file.mustExist) << "the destination prefix is a new name, typed";
  EXPECT_EQ(script.Asked().back().message.text.rfind("Done between file 9990 and 10004.", 0), 0u);
  // The output names show 8 digits and no shift, with "_" added after the typed "out".
  EXPECT_TRUE(platform::IsFile(d.File("out_00009990.bmp")));
  EXPECT_TRUE(platform::IsFile(d.File("out_00010004.bmp")));
}

TEST(RenameDialog, TheAdvancedCommandRefusesAPrefixThatBecomesTheSources) {
  TempDir d;
  WriteFiles(d.File("rat_"), 0, 6, 4);
  const auto before = platform::FindFiles(d.Path(), "*");
  platform::PromptScript script;
  // Prompt indices follow the order of answers: 0 detection message, 1 values, 2 chooser, 3 the
  // refusal.
  script.AnswerMessage(platform::kIdOk).AnswerValues(platform::kIdOk, {"4", "3"}, {1});
  // "rat" gains its "_" and is the source's own prefix: refused, the chooser again, then cancelled.
  script.AnswerFile({d.File("rat")}).AnswerMessage(platform::kIdOk).Cancel(platform::PromptKind::kFile);
  RenameDatasetAdvanced(Source(d.File("rat_0000.tif"), 0, 6), nullptr);
  EXPECT_EQ(script.Asked().at(3).message.text,
            "Please specify a different prefix or folder. \nIt is not safe to rename/copy using the same file name.");
  EXPECT_EQ(platform::FindFiles(d.Path(), "*").size(), before.size());
  for (int n = 0; n < 6; ++n)
    EXPECT_EQ(testing_support::ReadText(platform::FormatC("%s%04d.tif", d.File("rat_").c_str(), n)), std::to_string(n));
}

// The advanced command's warning names every file of the destination that the move would replace or
// mix with the moved images: here another dataset's log, with no image beside it. After OK the
// dataset's own log goes with its images.
TEST(RenameDialog, TheAdvancedWarningNamesTheDestinationsLogAndTheLogMovesAlong) {
  TempDir d;
  WriteFiles(d.File("rat_"), 0, 6, 4);
  testing_support::WriteText(d.File("rat_.log"), "[Own]\r\n");
  platform::MakeFolder(d.File("out"), 0777);
  testing_support::WriteText(d.File("out/new_.log"), "[Other]\r\n");
  // The destination holds another dataset's log and a side image with no numbered image beside
  // them, so only those two files can be named in the warning.
  testing_support::WriteText(d.File("out/new__spr.bmp"), "other side image");
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk).AnswerValues(platform::kIdOk, {"4", "0"}, {1});
    script.AnswerFile({d.File("out/new")}).AnswerMessage(platform::kIdCancel);
    RenameDatasetAdvanced(Source(d.File("rat_0000.tif"), 0, 6), nullptr);
    // Four prompts: detection, values, chooser and the overwrite warning, which is answered with
    // Cancel.
    ASSERT_EQ(script.Asked().size(), 4u);
    const std::string& warning = script.Asked()[3].message.text;
    EXPECT_NE(warning.find("possibly exist (maybe partial dataset). It will be overwritten. "), std::string::npos);
    for (const char* name : {"new_.log", "new__spr.bmp"}) EXPECT_NE(warning.find(name), std::string::npos) << name;
    EXPECT_EQ(testing_support::ReadText(d.File("out/new_.log")), "[Other]\r\n");  // Cancel changes nothing
    EXPECT_EQ(platform::FindFiles(d.Path(), "rat_????.tif").size(), 6u);
  }
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk).AnswerValues(platform::kIdOk, {"4", "0"}, {1});
  script.AnswerFile({d.File("out/new")}).AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk);
  RenameDatasetAdvanced(Source(d.File("rat_0000.tif"), 0, 6), nullptr);
  // The done message names new_0005.tif, the last of six files with 4 digits and no shift.
  EXPECT_EQ(script.Asked().back().message.text, "Done between file 0 and 5. Destination: \n" + d.File("out/new_0005.tif") + " ");
  // The destination log now holds the source's own content and the source log is gone, so the log
  // was moved, not copied.
  EXPECT_EQ(testing_support::ReadText(d.File("out/new_.log")), "[Own]\r\n");
  EXPECT_FALSE(platform::IsFile(d.File("rat_.log")));
  EXPECT_EQ(platform::FindFiles(d.File("out"), "new_????.tif").size(), 6u);
}

// A dataset whose several gates are not told by a segment in front of the sequence number (a gate tag
// inside the prefix) is refused with its reason, never copied as nothing and called done.
TEST(RenameDialog, BinsWithoutASegmentBeforeTheNumberAreRefused) {
  TempDir d;
  // The gate tag sits inside the prefix, followed by "x" and then the number, so no segment
  // directly before the number tells the gates apart.
  for (int bin = 0; bin < 3; ++bin) WriteFiles(d.File(platform::FormatC("rat~#%02d03~x", bin)), 0, 4, 4);
  RenameSource s = Source(d.File("rat~#0103~x0000.tif"), 0, 4);
  s.bins = 3, s.currentBin = 1;
  RenameDialogModel m(s);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  EXPECT_FALSE(m.Start(nullptr));
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text.rfind("The file names of this dataset (rat~#0103~x) hold no gate, time-bin or "
                                                 "sub-scan index in front of the sequence number",
                                                 0),
            0u);
  // The refusal is the only prompt, and the destination stays empty.
  EXPECT_TRUE(platform::FindFiles(d.File("Renamed"), "*").empty());
}

// A named pipe where the dialog would clear or write a file of the destination (here an image's name) is
// refused with its name before anything is asked or removed: the pipe stays, unopened, and nothing is
// copied or called done.
TEST(RenameDialog, APipeInTheDestinationIsRefusedBeforeTheClearing) {
  TempDir d;
  WriteFiles(d.File("bone"), 0, 5, 4);
  RenameDialogModel m(Source(d.File("bone0000.tif"), 0, 5));
  // Renamed already exists from construction, so the pipe can be made inside it under a name that
  // one of the images would take.
  const std::string pipe = d.File("Renamed/bone0002.tif");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  EXPECT_FALSE(m.Start(nullptr));
  // A single prompt, the refusal, means no clearing warning was asked first.
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "Cannot rename/copy onto " + pipe + ": it is a named pipe, not a regular file.\nNo file is changed.");
  // stat reads the mode without opening the pipe, and S_ISFIFO shows it is still a named pipe.
  struct stat st {};
  ASSERT_EQ(stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // The pipe is the only entry in the destination, so no image was copied.
  EXPECT_EQ(platform::FindFiles(d.File("Renamed"), "*").size(), 1u);
}
