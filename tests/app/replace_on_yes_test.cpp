// A Yes to "Files exist with given prefix ... Delete all of them?" (the 2D series and the volume-view
// exports) or to "Output files already exist ... Delete before saving?" and "..."'s question (Save-VOI)
// means "replace them": the listed earlier files (images of every type, log, side files) leave the
// folder in the commit of the new series and not before. A save that fails under a real file-size limit,
// is stopped, is cancelled or is ended by the system at any rename keeps them byte for byte; one that goes
// through leaves none of them. What a save ended by the system left is put right by the next save into
// the folder, also into a copy of it.
#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../document/volume_fixtures.h"
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/series_replacement.h"
#include "platform/staging_folder.h"
#include "file_size_limit.h"
#include "frame_session.h"
#include "progress_shown_at_once.h"
#include "qt_drive.h"
#include "self_under_strace.h"
#include "traced_process.h"
#include "test_support.h"
#include "voi_export/save_voi_option_dlg.h"

namespace {

using testing_support::ReadText;
using testing_support::WriteText;

// Set for this binary run as the child: the folder it saves into.
constexpr const char* kChildVariable = "PK_REPLACE_ON_YES_CHILD";

// Noise, so that no image format packs an image below the file-size limit.
uint16_t Noise(int x, int y, int z) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return uint16_t(h ^ (h >> 15));
}

// The earlier series of the output prefix `stem` in every type the question lists, with its log and side
// files; `outx` and `keep.txt` are not of it.
std::map<std::string, std::string> EarlierFiles(const std::string& stem) {
  std::map<std::string, std::string> files;
  const auto add = [&](const std::string& name) { files[name] = "earlier " + name; };
  for (int k = 0; k < 5; ++k) add(stem + platform::FormatC("%04d.bmp", k));
  for (int k = 0; k < 3; ++k) add(stem + platform::FormatC("%04d.tif", k));
  add(stem + "0000.jpg");
  add(stem + "0001.png");
  add(stem + ".log");
  add(stem + "_spr.bmp");
  add(stem + "_cfg.txt");
  return files;
}

// One save over an earlier series: the command, how it is run to the point of saving, the output prefix.
struct Save {
  const char* name;
  int32_t command;
  int32_t viewing;   // 0: 2D, 1: 3D
  const char* stem;  // of the output
  bool turned;       // the volume turned in 3D: the series is cut from it in memory
  int failureBoxes;  // the boxes that tell a failure
  const char* saved;  // the box that tells a success, or null for none
};

const Save kSaves[] = {
    {"TransaxialSeries2D", 32855, 0, "out", false, 1, nullptr},
    {"CoronalSeries", 32804, 1, "out", false, 1, nullptr},
    {"TurnedCoronalSeries", 32804, 1, "out", true, 1, "\nSaved in "},
};

std::string SaveName(const ::testing::TestParamInfo<int>& info) { return kSaves[info.param].name; }

class ReplaceOnYes : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return platform::JoinPath(folder_, name); }

  void WriteSource() {
    volume_fixtures::WriteTiffSeries(folder_, "cube", 40, 64, 48, 2, Noise);
    WriteText(File("cube.log"), "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n");
  }
  void Open(int32_t viewing) {
    platform::PromptScript prompts;
    ASSERT_EQ(doc.OpenDataset(File("cube0000.tif").c_str(), viewing, 0, 4, false, false), kOpenDone);
    QApplication::processEvents();
  }
  void PutEarlier(const std::string& stem) {
    for (const auto& [name, bytes] : Output(stem)) platform::RemoveFile(File(name));
    for (const auto& [name, bytes] : EarlierFiles(stem)) WriteText(File(name), bytes);
    WriteText(File(stem + "x0000.bmp"), "not of the series");
    WriteText(File("keep.txt"), "not of the series");
  }

  // The folder `in`, or the test's folder when `in` is empty (the output folder of the helpers below).
  const std::string& Folder(const std::string& in) const { return in.empty() ? folder_ : in; }

  // The files of the output folder whose names start with `stem`, by name.
  std::map<std::string, std::string> Output(const std::string& stem, const std::string& in = {}) const {
    std::map<std::string, std::string> files;
    for (const platform::FoundFile& f : platform::FindFiles(Folder(in), "*"))
      if (!f.isFolder && f.name.rfind(stem, 0) == 0) files[f.name] = ReadText(platform::JoinPath(Folder(in), f.name));
    return files;
  }

  // "earlier" when the folder holds the earlier series byte for byte (and nothing new), "new" when it holds
  // a new series alone (its log, images and navigation image, none of the earlier files), else the mix.
  std::string Holds(const std::string& stem, const std::string& in = {}) const {
    auto now = Output(stem, in);
    const auto earlier = EarlierFiles(stem);
    EXPECT_EQ(now[stem + "x0000.bmp"], "not of the series");
    EXPECT_EQ(ReadText(platform::JoinPath(Folder(in), "keep.txt")), "not of the series");
    now.erase(stem + "x0000.bmp");
    if (now == earlier) return "earlier";
    std::string mix;
    bool anyEarlier = false, anyNew = false;
    for (const auto& [name, bytes] : now) {
      const bool old = bytes.rfind("earlier ", 0) == 0;
      (old ? anyEarlier : anyNew) = true;
      mix += " " + name + (old ? "(earlier)" : "");
    }
    if (!anyEarlier && anyNew && now.count(stem + ".log") && now.size() > 5)
      return "new";
    return "mixed:" + mix;
  }

  // The hidden entries a save leaves in the folder (none once it ended).
  std::vector<std::string> Leftovers(const std::string& in = {}) const {
    std::vector<std::string> names;
    for (const platform::FoundFile& f : platform::FindFiles(Folder(in), ".*")) names.push_back(f.name);
    return names;
  }

  const bool child_ = std::getenv(kChildVariable) != nullptr;
  testing_support::TempDir config_;
  testing_support::ScopedEnv env_{"XDG_CONFIG_HOME", config_.Path()};
  testing_support::TempDir own_;
  const std::string folder_ = child_ ? std::string(std::getenv(kChildVariable)) : own_.Path();
  frame_session::Session session_{folder_};
  CPallaskopDoc& doc = session_.doc;
  CMainFrame& frame = session_.frame;
};

class ExportOnYes : public ReplaceOnYes, public ::testing::WithParamInterface<int> {
 protected:
  const Save& s = kSaves[GetParam()];

  void OpenAndTurn() {
    Open(s.viewing);
    if (s.turned) MutableView(doc).orient.SetEulerAngles(30, 20, 10);
  }

  // Runs the export, its file chosen as `stem`.bmp in the folder `in` (the test's folder when empty) and
  // the question answered Yes; the texts of the boxes after the question (`boxes` of them are answered OK).
  std::vector<std::string> Run(int boxes, const std::string& in = {}) {
    platform::PromptScript script;
    size_t question = 1;
    if (s.turned) {
      script.AnswerMessage(platform::kIdYes);  // "Image is rotated. ... Do you want to continue?"
      ++question;
      // The note that the volume will be kept in memory, until it is.
      if (!doc.Dataset().pVolume || doc.Dataset().pVolume->IsEmpty()) {
        script.AnswerMessage(platform::kIdOk);
        ++question;
      }
    }
    script.AnswerFile({platform::JoinPath(Folder(in), std::string(s.stem) + ".bmp")}).AnswerMessage(platform::kIdYes);
    for (int i = 0; i < boxes; ++i) script.AnswerMessage(platform::kIdOk);
    EXPECT_TRUE(frame.Commands().Issue(s.command));
    std::vector<std::string> told;
    for (size_t i = 0; i < script.Asked().size(); ++i) {
      const std::string& text = script.Asked()[i].message.text;
      if (i == question) {
        EXPECT_EQ(text.rfind("Files exist with given prefix", 0), 0u) << text;
        EXPECT_NE(text.find("\nDelete all of them?"), std::string::npos) << text;
      }
      if (i > question) told.push_back(text);
    }
    return told;
  }

  // In the child: the export over the earlier series, then the end of the process.
  bool RunAsChild() {
    if (!child_) return false;
    OpenAndTurn();
    Run(0);
    std::fflush(nullptr);
    std::_Exit(HasFailure() ? 1 : 0);
  }

  // The child under strace with `inject` (none when empty), its account of the renames in `account`.
  testing_support::ToolResult RunChild(const std::string& inject, const std::string& account = {}) const {
    return testing_support::RunThisTestUnderStrace(kChildVariable, folder_, inject, account);
  }
};

// Yes, then the save fails under a file-size limit or is stopped from its progress window: the earlier
// series of every type stays byte for byte. Yes, then a save that goes through: none of the listed
// earlier files stays beside the new series.
TEST_P(ExportOnYes, FailedOrStoppedKeepsTheListedFilesAndAWholeSaveLeavesNoneOfThem) {
  ASSERT_NO_FATAL_FAILURE(WriteSource());
  ASSERT_NO_FATAL_FAILURE(OpenAndTurn());
  PutEarlier(s.stem);
  {
    const testing_support::FileSizeLimit limit(3000);  // the log fits, no image does
    const std::vector<std::string> told = Run(s.failureBoxes);
    ASSERT_EQ(told.size(), size_t(s.failureBoxes));
    // The failure names the image in the output folder and the system's reason, once.
    EXPECT_NE(told[0].find(" to " + File(s.stem)), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("Possible reason: File too large."), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find(".export-saving-"), std::string::npos) << told[0];
  }
  EXPECT_EQ(Holds(s.stem), "earlier");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  {
    const testing_support::ProgressShownAtOnce shownAtOnce;
    testing_support::StopPresser stop([](const std::string&, int pass) { return pass == 3; });
    EXPECT_EQ(Run(s.failureBoxes).size(), size_t(s.failureBoxes));
    EXPECT_TRUE(stop.Pressed());
  }
  EXPECT_EQ(Holds(s.stem), "earlier");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(Run(s.saved ? 1 : 0),
            s.saved ? std::vector<std::string>{s.saved + File(s.stem)} : std::vector<std::string>{});
  EXPECT_EQ(Holds(s.stem), "new");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Yes, then the save ended by the system at each of its renames (this binary run again as the child,
// under strace): once what the kill left is settled, the folder holds the earlier series whole or the
// new one alone, never a listed earlier file beside new ones.
class ExportEndedOnYes : public ExportOnYes {};

TEST_P(ExportEndedOnYes, EndedAtAnyRenameTheEarlierSeriesOrTheNewOneIsWhole) {
  if (RunAsChild()) return;
  PK_REQUIRE_TOOL("strace");
  ASSERT_NO_FATAL_FAILURE(WriteSource());
  int kills = 0;
  for (const char* call : {"rename", "renameat", "renameat2"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string("ended at ") + call + " " + std::to_string(n));
      PutEarlier(s.stem);
      const auto run = RunChild(std::string(call) + ":signal=SIGKILL:when=" + std::to_string(n));
      if (run.exitCode == 0) {
        EXPECT_EQ(Holds(s.stem), "new");
        break;
      }
      ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
      ++kills;
      platform::StagingFolder::RemoveAbandoned(folder_, "");  // what the next save there does first
      const std::string settled = Holds(s.stem);
      EXPECT_TRUE(settled == "earlier" || settled == "new") << settled;
      ASSERT_LT(n, 400);
      if (HasFailure()) return;
      if (settled == "new") break;
    }
  }
  EXPECT_GT(kills, 20);
}

// A save ended by the system part way through putting its new images in place, and then a new image it
// moved in written over by hand: the next save leaves the folder as it is, with the earlier files in its
// staging folder's hidden folder. That next save, failing before its commit under a real file-size limit,
// names that folder beside its own failure; one that goes through names it beside its success.
TEST_P(ExportEndedOnYes, AFailedSaveAfterAKillNamesTheFolderThatKeepsTheEarlierFiles) {
  if (RunAsChild()) return;
  PK_REQUIRE_TOOL("strace");
  ASSERT_NO_FATAL_FAILURE(WriteSource());
  std::string moved;  // a new image the killed save put in place
  for (int n = 1; moved.empty(); ++n) {
    ASSERT_LT(n, 400) << "no kill left a new image beside the earlier files";
    PutEarlier(s.stem);
    const auto run = RunChild("renameat2:signal=SIGKILL:when=" + std::to_string(n));
    ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
    for (const auto& [name, bytes] : Output(s.stem))
      if (bytes.rfind("earlier ", 0) != 0 && name != s.stem + std::string("x0000.bmp") &&
          name.find(".log") == std::string::npos)
        moved = name;
    if (moved.empty()) platform::StagingFolder::RemoveAbandoned(folder_, "");  // undone: try one move later
  }
  WriteText(File(moved), "copied over by hand");
  ASSERT_NO_FATAL_FAILURE(OpenAndTurn());
  std::vector<std::string> told;
  {
    const testing_support::FileSizeLimit limit(3000);
    told = Run(s.failureBoxes);
  }
  ASSERT_EQ(told.size(), size_t(s.failureBoxes));
  EXPECT_NE(told[0].find("Possible reason: File too large."), std::string::npos) << told[0];
  std::string kept;
  for (const platform::FoundFile& f : platform::FindFiles(folder_, ".export-saving-*"))
    kept = platform::CanonicalPath(platform::JoinPath(File(f.name), ".pallaskop-earlier"));
  ASSERT_TRUE(platform::IsFolder(kept)) << "no staging folder keeps the earlier files";
  const std::string keptText =
      platform::KeptEarlierFilesText({{kept, platform::KeptEarlierFiles::Why::kFolderChanged}});
  EXPECT_NE(told[0].find(keptText), std::string::npos) << told[0];
  EXPECT_EQ(ReadText(File(moved)), "copied over by hand");
  // A save that goes through says it beside its success, in the one box it then shows.
  told = Run(1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], keptText);
}

// A save ended by the system at its sixth move into the folder (the earlier series aside in its staging
// folder, five new images in place, no log), and the folder then copied by the user with `cp -a`: the
// first save into the copy, failing under a file-size limit or stopped, puts the earlier series back
// there whole and has nothing to say of it; a save that goes through then leaves nothing hidden there.
TEST_P(ExportEndedOnYes, AKilledSaveIsPutRightInACopyOfItsFolder) {
  if (RunAsChild()) return;
  PK_REQUIRE_TOOL("strace");
  ASSERT_NO_FATAL_FAILURE(WriteSource());
  PutEarlier(s.stem);
  // The sixth move into the folder, read from strace's account of a whole export over the earlier series.
  const testing_support::TempDir scratch;
  const std::string account = scratch.File("renames.txt");
  ASSERT_EQ(RunChild({}, account).exitCode, 0);
  const testing_support::TracedCall sixthIn =
      testing_support::FindTracedCall(ReadText(account), 6, testing_support::MovesInto(folder_, ".export-saving-"));
  ASSERT_GT(sixthIn.number, 0) << "the export moved no sixth file into its folder";
  ASSERT_NO_FATAL_FAILURE(OpenAndTurn());
  const struct {
    const char* how;
    std::function<std::vector<std::string>(const std::string&)> fail;  // runs the save into a folder
  } failures[] = {
      {"failing under a file-size limit",
       [&](const std::string& into) {
         std::vector<std::string> told;
         {
           const testing_support::FileSizeLimit limit(3000);
           told = Run(s.failureBoxes, into);
         }
         for (const std::string& text : told)
           EXPECT_NE(text.find("Possible reason: File too large."), std::string::npos) << text;
         return told;
       }},
      {"stopped",
       [&](const std::string& into) {
         const testing_support::ProgressShownAtOnce shownAtOnce;
         testing_support::StopPresser stop([](const std::string&, int pass) { return pass == 3; });
         const std::vector<std::string> told = Run(s.failureBoxes, into);
         EXPECT_TRUE(stop.Pressed());
         return told;
       }},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.how);
    PutEarlier(s.stem);
    const auto run = RunChild(sixthIn.name + ":signal=SIGKILL:when=" + std::to_string(sixthIn.number));
    ASSERT_EQ(run.exitCode, 128 + SIGKILL) << run.err;
    const testing_support::TempDir copies;
    const std::string copy = copies.File("copy");
    const auto copied = testing_support::RunTool({"cp", "-a", folder_, copy});
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    ASSERT_EQ(Output(s.stem, copy).count(std::string(s.stem) + ".log"), 0u) << Holds(s.stem, copy);
    platform::StagingFolder::RemoveAbandoned(folder_, "");  // the original settled, as its next save does first
    const std::vector<std::string> told = f.fail(copy);
    ASSERT_EQ(told.size(), size_t(s.failureBoxes));
    EXPECT_EQ(told[0].find("A save into this folder"), std::string::npos) << told[0];
    EXPECT_EQ(Holds(s.stem, copy), "earlier");
    EXPECT_EQ(Run(s.saved ? 1 : 0, copy),
              s.saved ? std::vector<std::string>{s.saved + platform::JoinPath(copy, s.stem)} : std::vector<std::string>{});
    EXPECT_EQ(Holds(s.stem, copy), "new");
    EXPECT_EQ(Leftovers(copy), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportOnYes, ::testing::Range(0, 3), SaveName);
// The 2D series and the volume-view series commit through their own callers; the turned series takes the
// coronal one's replacement.
INSTANTIATE_TEST_SUITE_P(Exports, ExportEndedOnYes, ::testing::Range(0, 2), SaveName);

// The Save-VOI command over an earlier series "cube_Tra" (the dialog's name for the transaxial VOI).
class SaveVoiOnYes : public ReplaceOnYes {
 protected:
  static constexpr const char* kStem = "cube_Tra";

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WriteSource());
    ASSERT_NO_FATAL_FAILURE(Open(1));
    doc.SetRoiState(1);
    PutEarlier(kStem);
  }

  // Runs the command; in its dialog, `act` as a user does.
  void Run(const std::function<void(CSaveVOIOptionDlg&)>& act) {
    testing_support::WhenShown<CSaveVOIOptionDlg> user(act);
    EXPECT_TRUE(frame.Commands().Issue(32810));
    EXPECT_EQ(user.Acted(), 1);
  }
  // "..." clicked, the chooser given `file`, and the question answered Yes.
  static void ChooseWithYes(CSaveVOIOptionDlg& dialog, const std::string& file) {
    platform::PromptScript script;
    script.AnswerFile({file}).AnswerMessage(platform::kIdYes);
    dialog.findChild<QPushButton*>("id1083")->click();
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[1].message.text.rfind("Files exist with given prefix", 0), 0u);
  }
};

// "..." with Yes to "Delete all of them?", then Cancel of the dialog: nothing is deleted.
TEST_F(SaveVoiOnYes, YesInTheDialogThenCancelKeepsEverything) {
  Run([this](CSaveVOIOptionDlg& dialog) {
    ChooseWithYes(dialog, File(std::string(kStem) + ".bmp"));
    dialog.reject();
  });
  EXPECT_EQ(Holds(kStem), "earlier");
}

// Yes (to OK's question, or to "..."'s for every type), OK, and a save that fails under a file-size limit:
// everything stays. Then a save that goes through leaves none of the listed files.
TEST_F(SaveVoiOnYes, YesThenOkThenAFailedSaveKeepsEverythingAndAWholeSaveLeavesNoneOfThem) {
  const struct {
    const char* how;
    bool chooser;
  } rows[] = {{"OK's question", false}, {"the chooser's question", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    PutEarlier(kStem);
    platform::PromptScript script;
    if (!row.chooser) script.AnswerMessage(platform::kIdYes);  // "Output files already exist ... Delete before saving?"
    // The failure and its details; no other VOI.
    script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdCancel);
    {
      const testing_support::FileSizeLimit limit(1500);
      Run([&](CSaveVOIOptionDlg& dialog) {
        if (row.chooser) ChooseWithYes(dialog, File(std::string(kStem) + ".png"));
        dialog.accept();
      });
    }
    ASSERT_EQ(script.Asked().size(), row.chooser ? 3u : 4u);
    if (!row.chooser) {
      EXPECT_EQ(script.Asked()[0].message.text.rfind("Output files already exist(", 0), 0u);
    }
    const std::string& failure = script.Asked()[row.chooser ? 0 : 1].message.text;
    EXPECT_NE(failure.find("Possible reason: File too large."), std::string::npos) << failure;
    EXPECT_EQ(Holds(kStem), "earlier");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  platform::PromptScript script;
  Run([&](CSaveVOIOptionDlg& dialog) {
    ChooseWithYes(dialog, File(std::string(kStem) + ".png"));
    dialog.accept();
  });
  EXPECT_EQ(Holds(kStem), "new");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

}  // namespace
