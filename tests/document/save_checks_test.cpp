// The checks before saving: the prefix check of the save dialog, the notes, the last warnings and the
// action after saving.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "document_fixture.h"
#include "formats/io_errors.h"
#include "platform/prompts.h"

using platform::PromptScript;
using testing_support::TempDir;

namespace {

// The names in a folder, used to prove that the checks create and delete nothing.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class SaveChecksTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  TempDir dir;
  std::string Path(const std::string& name) const { return dir.Path() + "/" + name; }
  // Each file gets the content "x", so a later read shows whether it was replaced.
  void Touch(std::initializer_list<std::string> names) {
    for (const std::string& name : names) testing_support::WriteText(Path(name), "x");
  }
  // Asks with the prefix check and no notes; the chosen path, or "<refused>".
  std::string Ask(std::string proposed = "") {
    // ConfirmSaveImageOptions rewrites the path it is given, so the returned string is the path
    // chosen in the dialog.
    return doc->ConfirmSaveImageOptions(nullptr, "", proposed, kFileTif, 2, 1, 0, 1, 1) ? proposed : "<refused>";
  }
};

// The chosen out0003.tif comes back as out.tif with its digits stripped. The filter index of 4
// points at the TIFF entry, the fourth in the filter list.
TEST_F(SaveChecksTest, ANumberedNameIsCheckedAndReturnedWithoutItsDigits) {
  PromptScript script;
  script.AnswerFile({Path("out0003.tif")});
  EXPECT_EQ(Ask(), Path("out.tif"));
  ASSERT_EQ(script.Asked().size(), 1u);
  const auto& request = script.Asked()[0].file;
  EXPECT_TRUE(request.save);
  EXPECT_TRUE(request.confirmOverwrite);
  EXPECT_EQ(request.defaultExtension, "tif");
  EXPECT_EQ(request.filterIndex, 4);
  EXPECT_EQ(request.filter,
            "(8-bit)BMP (*.bmp)|*.bmp|(8-bit)JPG (*.jpg)|*.jpg|(8-bit)PNG (*.png)|*.png|(16-bit)TIFF (*.tif)|*.tif||");
}

// BONE0005 differs only in case from the open bone0000 series, yet it is refused. After OK the
// dialog opens again and copy.tif is accepted.
TEST_F(SaveChecksTest, TheOpenDatasetsOwnPrefixIsRefused) {
  Touch({"bone0000.tif", "bone0001.tif", "bone.log"});
  MutableDataset(*doc).sFileName = Path("bone0000.tif");
  PromptScript script;
  // Another case of the same name is the same series.
  script.AnswerFile({Path("BONE0005.tif")}).AnswerMessage(platform::kIdOk).AnswerFile({Path("copy.tif")});
  EXPECT_EQ(Ask(), Path("copy.tif"));
  ASSERT_EQ(script.Asked().size(), 3u);
  EXPECT_EQ(script.Asked()[1].message.text,
            "The open dataset uses this prefix; saving over it would destroy the data being saved. Please choose a "
            "different prefix.");
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"bone0000.tif", "bone0001.tif", "bone.log"}));
}

// Outputs that would write over the open dataset, a layer or the files of either, under any name.
TEST_F(SaveChecksTest, OutputsHittingTheSourcesFilesAreFound) {
  // Side files are found without regard to case, the exact name first.
  Touch({"scan0000.tif", "scan0001.tif", "scan.log", "scan_spr.bmp", "layer0000.bmp", "layer0001.bmp",
         "SCAN_cfg.txt", "scan_par.txt", "SCAN_PAR.txt"});
  // Hard links give the series and the log other names (alias.tif, copy.log), and lnk names the
  // folder itself, so lnk/scan is the same path as scan.
  ASSERT_EQ(::link(Path("scan0001.tif").c_str(), Path("alias.tif").c_str()), 0);
  ASSERT_EQ(::link(Path("scan.log").c_str(), Path("copy.log").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path().c_str(), Path("lnk").c_str()), 0);
  // An image of the series that is a link: the file it names is a source too.
  std::filesystem::create_directory(Path("elsewhere"));
  Touch({"elsewhere/real.tif"});
  // scan0002.tif is a link into another folder, so real.tif there counts as a source image.
  ASSERT_EQ(::symlink(Path("elsewhere/real.tif").c_str(), Path("scan0002.tif").c_str()), 0);
  MutableDataset(*doc).sFileName = Path("scan0000.tif");
  // A secondary name makes the layer series a source too, so layer.bmp hits it.
  MutableDataset(*doc).sSecondaryNames[0] = Path("layer0001.bmp");
  const struct {
    const char* output;
    bool hits;
  } cases[] = {
      {"scan", true},          {"SCAN", true},         {"lnk/scan", true},        {"scan_Cor", false},
      {"scan0005.tif", true},  {"scan.tif", true},     {"lnk/scan0001.tif", true}, {"alias.tif", true},
      {"scan.log", true},      {"scan_spr.bmp", true}, {"copy", true},            {"layer.bmp", true},
      {"layer_Sng_.bmp", false}, {"other.tif", false}, {"scan00005.tif", false},  {"scan_Cor0000.bmp", false},
      {"elsewhere/real.tif", true}, {"elsewhere/other.tif", false}, {"SCAN_cfg.txt", true},
      {"scan_par.txt", true},      {"SCAN_PAR.txt", false},
  };
  // Among the cases, scan00005.tif has one digit too many for the four-digit series and misses.
  // copy hits through copy.log, and SCAN_PAR.txt misses because the exact name scan_par.txt is
  // found first.
  for (const auto& c : cases) EXPECT_EQ(doc->OutputHitsSource(Path(c.output)), c.hits) << c.output;
}

// A single image named like a source image is refused even where the series' prefix is not checked.
TEST_F(SaveChecksTest, WithoutThePrefixCheckASourceImageIsStillRefused) {
  // scan0005.tif is not part of the dataset, only named like its images. It is refused with
  // kOutputHitsSourceText and keeps its content.
  Touch({"scan0000.tif", "scan0005.tif"});
  MutableDataset(*doc).sFileName = Path("scan0000.tif");
  PromptScript script;
  script.AnswerFile({Path("scan0005.tif")}).AnswerMessage(platform::kIdOk).AnswerFile({Path("single.tif")});
  std::string path = Path("scan_Sng_.tif");
  EXPECT_TRUE(doc->ConfirmSaveImageOptions(nullptr, "Save current image as a single image", path, kFileTif, 2, 0, 0,
                                           1, 1));
  EXPECT_EQ(path, Path("single.tif"));
  ASSERT_EQ(script.Asked().size(), 3u);
  EXPECT_EQ(script.Asked()[0].file.title, "Save current image as a single image");
  EXPECT_EQ(script.Asked()[1].message.text, kOutputHitsSourceText);
  EXPECT_EQ(testing_support::ReadText(Path("scan0005.tif")), "x");
}

// Yes deletes nothing: it lists exactly the other dataset's files (every image type found, the log and the
// side files) for the save to replace in its commit; No lists nothing and asks for another name.
TEST_F(SaveChecksTest, YesListsExactlyTheOtherDatasetsFilesAndDeletesNothing) {
  // Only other0000–0004 of the four image types, the log and the side files belong to the series.
  // otherx0000, other00001 and keep.txt must stay off the list.
  const std::set<std::string> all{"other0000.tif", "other0001.tif", "other0002.bmp", "other0003.jpg", "other0004.png",
                                  "other.log",     "other_spr.bmp", "other_cfg.txt", "otherx0000.tif",
                                  "other00001.tif", "keep.txt"};
  for (const std::string& name : all) Touch({name});
  // Starts with stale contents, so the test proves that No clears them.
  ReplacedFiles replacing{"stale", {"stale"}};
  PromptScript script;
  // First call: other0000 is chosen, No is answered, then the dialog returns nothing and the call
  // fails. Second call: the same choice, answered Yes.
  script.AnswerFile({Path("other0000.tif")}).AnswerMessage(platform::kIdNo).AnswerFile({}).AnswerFile(
      {Path("other0000.tif")}).AnswerMessage(platform::kIdYes);
  std::string proposed;
  EXPECT_FALSE(doc->ConfirmSaveImageOptions(nullptr, "", proposed, kFileTif, 2, 1, 0, 1, 1, &replacing));
  EXPECT_EQ(replacing.stem, "");
  EXPECT_TRUE(replacing.paths.empty());
  EXPECT_TRUE(doc->ConfirmSaveImageOptions(nullptr, "", proposed, kFileTif, 2, 1, 0, 1, 1, &replacing));
  EXPECT_EQ(proposed, Path("other.tif"));
  EXPECT_EQ(replacing.stem, Path("other"));
  EXPECT_EQ(std::set<std::string>(replacing.paths.begin(), replacing.paths.end()),
            (std::set<std::string>{Path("other0000.tif"), Path("other0001.tif"), Path("other0002.bmp"),
                                   Path("other0003.jpg"), Path("other0004.png"), Path("other.log"),
                                   Path("other_spr.bmp"), Path("other_cfg.txt")}));
  // Exactly 8 entries, so no file is listed twice.
  EXPECT_EQ(replacing.paths.size(), 8u);
  EXPECT_EQ(Names(dir.Path()), all);
  ASSERT_EQ(script.Asked().size(), 5u);
  const std::string& question = script.Asked()[4].message.text;
  // The question starts with one line per image type, in the order bmp, tif, jpg, png, each giving
  // a count and a number range.
  EXPECT_EQ(question.rfind("Files exist with given prefix (using the same prefix as input may cause loss of data): \n"
                           "1 bmp files from 2 to 2\n2 tif files from 0 to 1\n1 jpg files from 3 to 3\n"
                           "1 png files from 4 to 4\n",
                           0),
            0u)
      << question;
  // The last 20 characters are the newline plus "Delete all of them?".
  EXPECT_EQ(question.substr(question.size() - 20), "\nDelete all of them?");
}

// Both an 8-digit series and a 4-digit one are found by the collision check: the message lists
// files, No is answered, and a cancelled dialog refuses the save.
TEST_F(SaveChecksTest, CollisionsOfEightDigitSeriesAndTiffNamesAreFound) {
  Touch({"scan00000001.tif", "scan00000002.tif", "x0000.tif", "x0001.tif"});
  struct Case {
    uint8_t digits;
    std::string chosen, checked;
  };
  for (const Case& c : {Case{8, "scan00000009.tif", "scan.tif"}, Case{4, "x.tif", "x.tif"}}) {
    SCOPED_TRACE(c.chosen);
    MutableDataset(*doc).nSeqDigits = c.digits;
    PromptScript script;
    script.AnswerFile({Path(c.chosen)}).AnswerMessage(platform::kIdNo).Cancel(platform::PromptKind::kFile);
    EXPECT_EQ(Ask(), "<refused>");
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_NE(script.Asked()[1].message.text.find("files from"), std::string::npos) << script.Asked()[1].message.text;
  }
}

TEST_F(SaveChecksTest, NotesOnTheSavedValuesAreConfirmed) {
  // A colour type and gamma that bring a note about the LUT; answering Cancel to the note refuses
  // the save.
  MutableView(*doc).iColorType = 20;
  MutableView(*doc).iGamma = 25;
  std::string path;
  {
    PromptScript script;
    script.AnswerFile({Path("img.bmp")}).AnswerMessage(platform::kIdCancel);
    EXPECT_FALSE(doc->ConfirmSaveImageOptions(nullptr, "", path, kFileBmp, 1, 0, 1, 0, 0));
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[1].message.text,
              "Non-linear color LUT (gamma) will be applied to data: 2.0. Grey values may not be recovered correctly "
              "any more.\nGrey color palette (LUT) will be saved instead of gamma LUT. \n\nContinue to save image(s)?");
    EXPECT_EQ(script.Asked()[1].message.buttons, platform::MsgButtons::kOkCancel);
  }
  // 16-bit data shown through a window: the saved range is the window's.
  MutableView(*doc).iColorType = 0;
  // With a histogram present the view's window is used. The expected 1204 equals 1000 + 51 × 4,
  // where 4 = (2020 − 1000) / 255.
  MutableDataset(*doc).pHistogram3D = std::make_unique<uint32_t[]>(kHistogramBins);
  MutableView(*doc).fWindowLow = 1000;
  MutableView(*doc).fWindowHigh = 2020;
  MutableView(*doc).iColorLow = 51;
  PromptScript script;
  script.AnswerFile({Path("img.tif")}).AnswerMessage(platform::kIdOk);
  EXPECT_TRUE(doc->ConfirmSaveImageOptions(nullptr, "", path, kFileTif, 2, 0, 0, 0, 1));
  EXPECT_EQ(path, Path("img.tif"));
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].message.text,
            "Data dynamic range will be modified according to the view options: [1204, 2020] --> [0, 65535]\n"
            "\nContinue to save image(s)?");
}

TEST_F(SaveChecksTest, LastWarningsBeforeSaving) {
  // With nothing to warn about, the call succeeds and resets smoothing to 0.
  uint8_t smoothing = 7;
  EXPECT_TRUE(doc->ConfirmSaveWarnings(smoothing));
  EXPECT_EQ(smoothing, 0);
  MutableDataset(*doc).ViewingMode = kView3D;
  // Only 200 of 400 slices are loaded in 3D and smoothing is on, so both warnings appear in one
  // question; No refuses and smoothing comes back as 1.
  MutableDataset(*doc).iSlicesLoaded = 200;
  MutableDataset(*doc).iNrSlice = 400;
  MutableView(*doc).bSmoothOn = 1;
  PromptScript script;
  script.AnswerMessage(platform::kIdNo);
  EXPECT_FALSE(doc->ConfirmSaveWarnings(smoothing));
  EXPECT_EQ(smoothing, 1);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text,
            "\nSmoothing option is ON. \nDataset is not completely loaded: part of the image will be missing."
            "\nDo you want to continue?");
  EXPECT_EQ(script.Asked()[0].message.title, "Attention");
}

// A launcher that answers from a list and records what it was asked to start.
class LauncherFake : public IShellServices {
 public:
  // Results are used front first, and an empty list answers 0. A result of 3 also sets the
  // "Program not found." message.
  std::vector<int32_t> results;
  std::vector<std::string> launched;
  int32_t LaunchProgram(CPallaskopDoc&, std::string& messages, int32_t index, const std::string& folder,
                        const std::string& dataset, const std::string&) override {
    launched.push_back(std::to_string(index) + " " + folder + " " + dataset);
    const int32_t result = results.empty() ? 0 : results.front();
    if (!results.empty()) results.erase(results.begin());
    if (result == 3) messages = "Program not found.";
    return result;
  }
};

TEST_F(SaveChecksTest, TheActionAfterSavingStartsTheChosenProgram) {
  DocumentServices services;
  // The raw pointer is kept before ownership moves into the document's services, and it stays
  // valid as long as d lives.
  auto fake = std::make_unique<LauncherFake>();
  LauncherFake* launcher = fake.get();
  services.shell = std::move(fake);
  CPallaskopDoc d(&host, std::move(services));
  d.EditPrefs([&](Preferences& p) { p.sRendaraPath = "/opt/old"; });
  d.SetPreferencesLoadSaveDialog(
      [](CPallaskopDoc& doc) { doc.EditPrefs([](Preferences& p) { p.sRendaraPath = "/opt/rendara"; }); });
  std::string messages;

  d.EditPrefs([&](Preferences& p) { p.iAfterSaveAction = 0; });
  EXPECT_EQ(d.RunAfterSavingAction(messages, "/data/a0000.tif", 5, 1), 0);
  EXPECT_TRUE(launcher->launched.empty());
  // "Open in this window": the frame opens the saved dataset once the command has returned; the
  // document opens nothing from inside the saving command, and without a frame nobody opens it.
  d.EditPrefs([&](Preferences& p) { p.iAfterSaveAction = 1; });
  host.calls.clear();
  EXPECT_EQ(d.RunAfterSavingAction(messages, "/data/a0000.tif", 5, 1), 0);
  EXPECT_EQ(host.calls, std::vector<std::string>{"QueueOpen /data/a0000.tif"});
  // With no windows, nothing is queued and nothing else opens the dataset.
  d.SetWindows(false, false);
  host.calls.clear();
  EXPECT_EQ(d.RunAfterSavingAction(messages, "/data/a0000.tif", 1, 1), 0);
  EXPECT_TRUE(host.calls.empty());
  d.SetWindows(true, true);
  // An action index of 9 returns 1 with its own message.
  EXPECT_EQ(d.RunAfterSavingAction(messages, "/data/a0000.tif", 9, 1), 1);
  EXPECT_EQ(messages, "Invalid after-saving action.");

  const std::string offer = "Program not found.\nThe path for the program is not properly configured. "
                            "\nDo you want to configure it now in the preference? "
                            "\nAfter succeful configuration, dataset will be shown.\n";
  {
    // The launcher answers 3 and the offer to configure is declined, so the call returns 3 with
    // the offer as its message.
    launcher->results = {3};
    messages.clear();
    PromptScript script;
    script.AnswerMessage(platform::kIdNo);
    EXPECT_EQ(d.RunAfterSavingAction(messages, "/data/a0000.tif", 4, 1), 3);
    EXPECT_EQ(messages, offer);
    EXPECT_EQ(script.Asked()[0].message.title, "Attention!");
  }
  launcher->launched.clear();
  // 3 then 0: after Yes the preferences dialog sets the new path, and the retry with it succeeds.
  launcher->results = {3, 0};
  messages.clear();
  PromptScript script;
  script.AnswerMessage(platform::kIdYes);
  EXPECT_EQ(d.RunAfterSavingAction(messages, "/data/a0000.tif", 4, 1), 0);
  EXPECT_EQ(launcher->launched,
            (std::vector<std::string>{"4 /opt/old /data/a0000.tif", "4 /opt/rendara /data/a0000.tif"}));
}

}  // namespace
