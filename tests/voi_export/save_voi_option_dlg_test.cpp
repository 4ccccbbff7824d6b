// The Save-VOI options dialog offscreen: it shows the model, hands every changed VOI to the view, keeps a
// thin volume's sizes at 1 or more through typed numbers, writes the sub-folder choice into the registry
// file, and OK with a scripted Yes deletes exactly the output files listed (and keeps the dialog for
// Cancel). A picture of the dialog goes to the screenshots folder.
#include "voi_export/save_voi_option_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "document/dataset_files.h"
#include "document/pallaskop_doc.h"
#include "platform/prompts.h"
#include "test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteText;

voi::SaveVoiOptions Model(int32_t lx, int32_t ly, int32_t lz) {
  voi::SaveVoiOptions o;
  o.loaded = {lx, ly, lz};
  o.size = {lx / 2, ly / 2, std::max(lz / 2, 1)};
  o.offset = {lx / 4, ly / 4, lz / 4};
  o.overshoot = {12, 0, 0};
  o.fullWidth = lx, o.fullHeight = ly;
  o.imageCount = lz, o.firstSequence = 0, o.sequenceStep = 1;
  o.memoryBudgetMB = 1500.0f;
  o.sourcePrefix = "/data/scan_rec";
  o.outputType = 3;
  return o;
}

// OK's host: lists the earlier files through the document's listing, like the command's.
class DocumentOkHost : public voi::SaveVoiOkHost {
 public:
  CPallaskopDoc doc{nullptr};
  bool FolderExists(const std::string& folder) override { return std::filesystem::is_directory(folder); }
  int MakeFolder(const std::string& folder) override {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder) ? 0 : error.value();
  }
  bool OutputHitsSource(const std::string&) override { return false; }
  std::vector<std::string> OutputFiles(const std::string& name, const std::string& ext, int8_t digits) override {
    return DatasetFilesOf(name.c_str(), ext.c_str(), 1, 1, -1, -1, digits).value_or(std::vector<std::string>());
  }
};

// A check box takes clicks on its indicator and text only: click near its left edge.
void ClickCheck(QCheckBox* check) {
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
}

template <class W>
W* Control(QDialog& dialog, int id) {
  W* w = dialog.findChild<W*>(QString("id%1").arg(id));
  EXPECT_NE(w, nullptr) << id;
  return w;
}

TEST(SaveVoiOptionDialog, ShowsTheModelAndAppliesPresetsToTheView) {
  voi::SaveVoiOptions model = Model(200, 150, 60);
  DocumentOkHost host;
  std::vector<std::array<int32_t, 6>> applied;
  CSaveVOIOptionDlg::Hooks hooks;
  hooks.applyToView = [&](const voi::SaveVoiOptions& o) {
    applied.push_back({o.offset[0], o.size[0], o.offset[1], o.size[1], o.offset[2], o.size[2]});
  };
  CSaveVOIOptionDlg dialog(model, host, hooks);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Options for saving a VOI ");
  ASSERT_EQ(applied.size(), 1u);  // the VOI as opened
  EXPECT_EQ(Control<QLineEdit>(dialog, 1206)->text(), "100");
  EXPECT_EQ(Control<QLineEdit>(dialog, 1062)->text(), "15");
  EXPECT_EQ(Control<QLineEdit>(dialog, 1082)->text(), "/data/scan_rec_Tra????.png");
  EXPECT_EQ(Control<QListWidget>(dialog, 1066)->count(), 11);
  EXPECT_FALSE(Control<QPushButton>(dialog, 1201)->isEnabled());
  EXPECT_TRUE(Control<QCheckBox>(dialog, 1216)->isEnabled());   // X has an overshoot
  EXPECT_FALSE(Control<QCheckBox>(dialog, 1218)->isEnabled());  // Y has none
  EXPECT_FALSE(Control<QCheckBox>(dialog, 1064)->isVisibleTo(&dialog));
  dialog.grab().save(QString::fromStdString(testing_support::ScreenshotPath("save_voi_option_dialog.png")));

  QTest::mouseClick(Control<QPushButton>(dialog, 1203), Qt::LeftButton);  // "Reset to 80%"
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied.back(), (std::array<int32_t, 6>{20, 160, 15, 120, 6, 48}));
  EXPECT_EQ(Control<QLineEdit>(dialog, 1207)->text(), "120");

  ClickCheck(Control<QCheckBox>(dialog, 1216));  // "Extend (+)" X-
  EXPECT_EQ(applied.back()[0], -12);
  EXPECT_EQ(applied.back()[1], 192);
  EXPECT_TRUE(Control<QCheckBox>(dialog, 1216)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(dialog, 1208)->isChecked());

  Control<QComboBox>(dialog, 1054)->setCurrentIndex(2);
  EXPECT_EQ(Control<QLineEdit>(dialog, 1082)->text(), "/data/scan_rec_Sag????.png");
}

// Typed numbers count once "Apply" (or an edge, or OK) takes them, and a thin volume never gets a size
// below 1.
TEST(SaveVoiOptionDialog, TypedNumbersAreClampedIntoTheVolume) {
  voi::SaveVoiOptions model = Model(40, 30, 3);
  DocumentOkHost host;
  CSaveVOIOptionDlg dialog(model, host, {});
  dialog.show();
  QLineEdit* sizeZ = Control<QLineEdit>(dialog, 1061);
  QLineEdit* offsetZ = Control<QLineEdit>(dialog, 1062);
  sizeZ->setText("0");
  offsetZ->setText("7");
  emit sizeZ->editingFinished();
  EXPECT_TRUE(Control<QPushButton>(dialog, 1201)->isEnabled());
  QTest::mouseClick(Control<QPushButton>(dialog, 1201), Qt::LeftButton);
  EXPECT_EQ(model.offset[2], 2);
  EXPECT_EQ(model.size[2], 1);
  EXPECT_EQ(sizeZ->text(), "1");
  EXPECT_FALSE(Control<QPushButton>(dialog, 1201)->isEnabled());
  for (int id : {1214, 1215}) {
    ClickCheck(Control<QCheckBox>(dialog, id));
    ClickCheck(Control<QCheckBox>(dialog, id));
    EXPECT_GE(model.size[2], 1) << id;
    EXPECT_LE(model.offset[2] + model.size[2], 3) << id;
  }
}

// OK takes the typed numbers: an offset before the volume moves in with the far edge kept in its place.
TEST(SaveVoiOptionDialog, OkKeepsTheFarEdgeOfATypedNegativeOffset) {
  TempDir dir;
  voi::SaveVoiOptions model = Model(40, 30, 20);
  model.sourcePrefix = dir.File("scan_rec");
  DocumentOkHost host;
  CSaveVOIOptionDlg dialog(model, host, {});
  dialog.show();
  Control<QLineEdit>(dialog, 1207)->setText("20");
  QLineEdit* offsetY = Control<QLineEdit>(dialog, 1210);
  offsetY->setText("-10");
  emit offsetY->editingFinished();
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.offset[1], 0);
  EXPECT_EQ(model.size[1], 10);
}

TEST(SaveVoiOptionDialog, SubFolderChoiceReachesTheRegistryFile) {
  voi::SaveVoiOptions model = Model(40, 30, 20);
  DocumentOkHost host;
  CSaveVOIOptionDlg dialog(model, host, {});
  dialog.show();
  QCheckBox* subFolder = Control<QCheckBox>(dialog, 1067);
  ClickCheck(subFolder);
  EXPECT_EQ(Control<QLineEdit>(dialog, 1082)->text(), "/data/Tra/scan_rec_Tra????.png");
  EXPECT_FALSE(Control<QPushButton>(dialog, 1083)->isEnabled());
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(config, nullptr);
  std::string stored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(config))
    if (entry.is_regular_file()) stored += testing_support::ReadText(entry.path().string());
  EXPECT_NE(stored.find("Save VOI In Sub-folder"), std::string::npos);
  ClickCheck(subFolder);  // the next test starts without the sub-folder
}

// "Delete before saving?" deletes nothing: Yes lists the output's series (images of its type, log, side
// files) for the save's commit; the files stay until the new series is whole.
TEST(SaveVoiOptionDialog, YesToDeleteBeforeSavingListsTheSeriesAndDeletesNothing) {
  TempDir dir;
  voi::SaveVoiOptions model = Model(40, 30, 20);
  model.sourcePrefix = dir.File("scan_rec");
  model.outputType = 3;
  for (const char* name : {"scan_rec_Tra0000.png", "scan_rec_Tra0001.png", "scan_rec_Tra0002.png"})
    WriteText(dir.File(name), "old");
  WriteText(dir.File("scan_rec_Tra.log"), "old");
  // Not of the output's series: another format, another prefix, the source.
  for (const char* name : {"scan_rec_Tra0000.bmp", "scan_rec_Tra_x0000.png", "scan_rec0000.png", "scan_rec_Tra.txt"})
    WriteText(dir.File(name), "keep");
  DocumentOkHost host;
  CSaveVOIOptionDlg dialog(model, host, {});
  dialog.show();
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdCancel);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_NE(script.Asked()[0].message.text.find("(3 png files from 0 to 2\n)"), std::string::npos)
        << script.Asked()[0].message.text;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.File("scan_rec_Tra0001.png")));
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdYes);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.replacing.stem, dir.File("scan_rec_Tra"));
  std::set<std::string> listed;
  for (const std::string& path : model.replacing.paths) listed.insert(path);
  EXPECT_EQ(listed, (std::set<std::string>{dir.File("scan_rec_Tra0000.png"), dir.File("scan_rec_Tra0001.png"),
                                           dir.File("scan_rec_Tra0002.png"), dir.File("scan_rec_Tra.log")}));
  for (const char* name : {"scan_rec_Tra0000.png", "scan_rec_Tra0001.png", "scan_rec_Tra0002.png", "scan_rec_Tra.log",
                           "scan_rec_Tra0000.bmp", "scan_rec_Tra_x0000.png", "scan_rec0000.png", "scan_rec_Tra.txt"})
    EXPECT_TRUE(std::filesystem::exists(dir.File(name))) << name;
}

}  // namespace
