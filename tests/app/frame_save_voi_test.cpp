// The Save-VOI command reached from the main frame: saving the coronal or sagittal images of a turned
// volume that cannot be loaded into memory offers a VOI instead, and OK opens the options dialog with
// the save's orientation and stem.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "../document/volume_fixtures.h"
#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "document/doc_access.h"
#include "document/pallaskop_doc.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "qt_drive.h"
#include "sleep_log.h"
#include "test_support.h"
#include "voi_export/save_voi_option_dlg.h"

namespace {

// Voxel value rising along each axis, so every position reads back differently: (1, 2, 3) gives
// 1000 + 300 + 400 + 1500 = 3200.
uint16_t Ramp(int x, int y, int z) { return uint16_t(1000 + 300 * x + 200 * y + 500 * z); }

TEST(FrameSaveVoi, TurnedSaveThatCannotLoadOpensTheDialogWithItsOrientationAndStem) {
  // XDG_CONFIG_HOME points at `config`, so preferences the frame writes land in a directory
  // deleted with the test.
  testing_support::TempDir config, data;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  // The program's sleeps return at once, so waits in the save path cost no time.
  ScopedSleeper sleeper{[](int) {}};
  // Two bytes per voxel; series.first is the file path handed to OpenDataset.
  const auto series = volume_fixtures::WriteTiffSeries(data.Path(), "cube", 12, 20, 16, 2, Ramp);
  testing_support::WriteText(data.File("cube.log"),
                             "[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n");
  CPallaskopDoc doc(nullptr);
  // Temporary files go into the test's own data directory.
  doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
  CMainFrame frame;
  frame.SetDocument(&doc);
  frame.AttachView();
  frame.show();
  QApplication::processEvents();
  ASSERT_EQ(doc.OpenDataset(series.first.c_str(), 1, 0, 4, false, false), kOpenDone);
  QApplication::processEvents();
  ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
  // No volume may be in memory, so the save has to try loading it and fail.
  ASSERT_FALSE(doc.Dataset().pVolume && !doc.Dataset().pVolume->IsEmpty());
  // A nonzero orientation makes the save ask whether to go on with a rotated image.
  MutableView(doc).orient.SetEulerAngles(30, 20, 10);
  doc.SetRoiState(1);
  // With no physical memory reported, loading the volume fails and the VOI question follows.
  doc.SetMemoryStatus([] { return platform::PhysicalMemory{0, 0}; });  // nothing fits in memory

  struct Shown {
    int orientation = -1;
    QString output;
  };
  std::vector<Shown> shown;
  testing_support::WhenShown<CSaveVOIOptionDlg> closer([&shown](CSaveVOIOptionDlg& dialog) {
    shown.push_back({dialog.findChild<QComboBox*>("id1054")->currentIndex(),
                     dialog.findChild<QLineEdit*>("id1082")->text()});
    dialog.reject();
  });
  // Command to issue, combo index the dialog must show, file stem chosen, and a fragment of the
  // VOI question.
  const struct {
    int32_t command;
    int orientation;
    const char* name;
    const char* question;
  } rows[] = {{32804, 1, "turned", "\nFailed loading. Do you want to select a VOI"},  // coronal
              {32808, 2, "side", "\nFailed loading data into memory. Do you want to select a VOI"}};  // sagittal
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    shown.clear();
    // Answers are consumed in the order the prompts come: rotated-image question, rotation notice,
    // file chooser, VOI question.
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdYes)  // "Image is rotated. Do you want to continue?"
        .AnswerMessage(platform::kIdOk)      // rotation needs the volume in memory
        .AnswerFile({data.File(std::string(row.name) + ".png")})
        .AnswerMessage(platform::kIdOk);  // the volume does not fit: select a VOI
    EXPECT_TRUE(frame.Commands().Issue(row.command));

    // Exactly one options dialog per command.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].orientation, row.orientation);
    // The output field may add to the stem, so only its start is compared.
    EXPECT_TRUE(shown[0].output.startsWith(QString::fromStdString(data.File(row.name)))) << shown[0].output.toStdString();
    std::vector<std::string> questions;
    for (const auto& asked : script.Asked()) questions.push_back(asked.message.text);
    // The two commands word their VOI question differently, so each row looks for its own fragment
    // among every message asked.
    EXPECT_TRUE(std::any_of(questions.begin(), questions.end(), [&row](const std::string& q) {
      return q.find(row.question) != std::string::npos;
    }));
    EXPECT_TRUE(platform::FindFiles(data.Path(), std::string(row.name) + "*").empty());
  }
  // Detached before `frame` and `doc` are destroyed.
  frame.SetDocument(nullptr);
}

// The options' "..." offers what the VOI can be saved as: the three 8-bit formats for 8-bit data, 16-bit
// TIFF besides for 16-bit data.
TEST(FrameSaveVoi, TheOutputChooserOffersTheFormatsOfTheData) {
  // Filter list in the chooser's "label|pattern|" form; 8-bit data closes it with one more "|",
  // 16-bit data adds the TIFF entry before "||".
  const char* const eightBit = "(8-bit)BMP (*.bmp)|*.bmp|(8-bit)JPG (*.jpg)|*.jpg|(8-bit)PNG (*.png)|*.png|";
  for (const int bytes : {1, 2}) {
    SCOPED_TRACE(bytes);
    testing_support::TempDir config, data;
    testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
    ScopedSleeper sleeper{[](int) {}};
    // Values stay below 48, so they fit whether one or two bytes are written.
    const auto series = volume_fixtures::WriteTiffSeries(data.Path(), "cube", 12, 20, 16, bytes,
                                                         [](int x, int y, int z) { return uint16_t(x + y + z); });
    CPallaskopDoc doc(nullptr);
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
    CMainFrame frame;
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    QApplication::processEvents();
    ASSERT_EQ(doc.OpenDataset(series.first.c_str(), 1, 0, 4, false, false), kOpenDone);
    QApplication::processEvents();
    doc.SetRoiState(1);

    testing_support::WhenShown<CSaveVOIOptionDlg> chooser([](CSaveVOIOptionDlg& dialog) {
      // The button with this name opens the file chooser; the dialog is rejected once it returns.
      dialog.findChild<QPushButton*>("id1083")->click();
      dialog.reject();
    });
    platform::PromptScript script;
    script.AnswerFile({});  // the chooser cancelled
    EXPECT_TRUE(frame.Commands().Issue(32810));
    // The chooser is the only prompt, and its filter is what the test compares.
    ASSERT_EQ(script.Asked().size(), 1u);
    ASSERT_EQ(script.Asked()[0].kind, platform::PromptKind::kFile);
    EXPECT_EQ(script.Asked()[0].file.filter,
              std::string(eightBit) + (bytes == 2 ? "(16-bit)TIFF (*.tif)|*.tif||" : "|"));
  }
}

}  // namespace
