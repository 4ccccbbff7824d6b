// The "Multiple Volumes Of Interest " pane in the real frame over a volume opened in 3D: adding VOIs
// around the cross-hair, centring the views on a row, the label editor and the options with scripted
// answers, "Shift all" and "Same VOI" with a box dragged in the views, and hiding the pane.
#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "../document/volume_fixtures.h"
#include "app/main_frame.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "imaging/orientation_frame.h"
#include "platform/numbers.h"
#include "platform/prompts.h"
#include "test_support.h"
#include "voi_export/model/voi_list_file.h"
#include "voi_export/multi_voi_dlg.h"

namespace {

uint16_t Ramp(int x, int y, int z) { return uint16_t((7 * x + 3 * y + 11 * z) % 256); }

std::vector<int32_t> Box(const VoiRecord& r) { return {r.originX, r.originY, r.originZ, r.sizeX, r.sizeY, r.sizeZ}; }

class MultiVoiPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const volume_fixtures::Series series = volume_fixtures::WriteTiffSeries(data.Path(), "cube", 20, 40, 30, 1, Ramp);
    testing_support::WriteText(data.Path() + "/cube.log", "[System]\r\nScanner=TARVOLT1172A\r\n");
    doc.EditPrefs([&](Preferences& p) {
      p.sTempDir = data.Path();
      p.sSystemFolder = system.Path();
    });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    QApplication::processEvents();
    ASSERT_EQ(doc.OpenDataset(series.first.c_str(), 1, 0, 4, false, false), kOpenDone);
    QApplication::processEvents();
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
    frame.ShowPane(FramePane::kMultiVoi, true);
    QApplication::processEvents();
    bar = dynamic_cast<C3DROIBar*>(frame.Bar(FramePane::kMultiVoi));
    ASSERT_NE(bar, nullptr);
  }

  std::vector<std::string> Column(int c) const {
    std::vector<std::string> texts;
    QTreeWidget* list = bar->Dialog().list;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(list->topLevelItem(i)->text(c).toStdString());
    return texts;
  }
  std::vector<int32_t> Poi() const { return {doc.View().iPoiX, doc.View().iPoiY, doc.View().iPoiZ}; }
  const VoiList& List() const { return doc.View().voiList; }

  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data, system;
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
  C3DROIBar* bar = nullptr;
};

TEST_F(MultiVoiPaneTest, AddTwiceThenARowClickCentresTheViewsOnItsVoi) {
  C3DROIDlg& dialog = bar->Dialog();
  ASSERT_EQ(Poi(), (std::vector<int32_t>{19, 14, 9}));  // the opening centre
  QTest::mouseClick(dialog.add, Qt::LeftButton);
  QTest::mouseClick(dialog.add, Qt::LeftButton);
  ASSERT_EQ(List().count, 2);
  // Half the volume around the cross-hair; the views then centre on it (19, 15, 9).
  EXPECT_EQ(Box(List().entries[0]), (std::vector<int32_t>{9, 7, 4, 20, 15, 10}));
  // The cross-hair lies inside VOI1 and no neighbour fits: the second overlaps it by three quarters.
  EXPECT_EQ(Box(List().entries[1]), (std::vector<int32_t>{14, 11, 6, 20, 15, 10}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"VOI1", "VOI2"}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{" 1 ", " 2* "}));
  EXPECT_EQ(Column(2)[1], "20x15x10@(14,11,6)");
  EXPECT_EQ(Poi(), (std::vector<int32_t>{24, 19, 11}));  // the views centre on the new VOI
  EXPECT_GT(doc.View().iRoiState, 0);
  const VoiRects rects = frame.View()->CurrentVoiRects();
  EXPECT_EQ(rects.tra.left, 14);
  EXPECT_EQ(rects.tra.right, 34);
  EXPECT_EQ(rects.tra.bottom, 30 - 11);

  QTreeWidget* list = dialog.list;
  const QRect row0 = list->visualItemRect(list->topLevelItem(0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0.center());
  EXPECT_EQ(dialog.GetCurrentVoi(), 0);
  EXPECT_EQ(Poi(), (std::vector<int32_t>{19, 15, 9}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{" 1* ", " 2 "}));
  frame.grab().save(QString::fromStdString(testing_support::ScreenshotPath("multi_voi_pane.png")));
  bar->grab().save(QString::fromStdString(testing_support::ScreenshotPath("multi_voi_pane_dialog.png")));
}

TEST_F(MultiVoiPaneTest, LabelEditorOptionsAndANewPaneReadingTheDefaultLabelBack) {
  C3DROIDlg& dialog = bar->Dialog();
  dialog.AddVoi();
  dialog.AddVoi();
  {
    platform::PromptScript script;
    // An unsafe label is refused and the editor shown again; then an individual label.
    script.AnswerValues(platform::kIdOk, {"a/b"}, {0}).AnswerMessage(platform::kIdOk);
    script.AnswerValues(platform::kIdOk, {" Cortex "}, {0});
    dialog.EditLabel(1);
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[0].values.label[0], "VOI label (global)");
    EXPECT_EQ(script.Asked()[1].message.text, kInvalidVoiLabelText);
  }
  EXPECT_EQ(Column(1), (std::vector<std::string>{"VOI1", "Cortex"}));
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {""}).AnswerMessage(platform::kIdOk);  // empty: asked again
    script.AnswerValues(platform::kIdOk, {"Bone"}).AnswerMessage(platform::kIdOk);  // replace the current name
    dialog.OnOptions();
    EXPECT_EQ(script.Asked()[1].message.text, "Invalid default VOI label. Please input again.");
  }
  EXPECT_EQ(Column(1), (std::vector<std::string>{"Bone1", "Bone2"}));

  dialog.OnRemoveAll();
  EXPECT_EQ(List().count, 0);
  C3DROIDlg fresh([this] { return &doc; }, [this] { return frame.View(); });
  fresh.paneVisible = [] { return true; };
  fresh.AddVoi();
  fresh.AddVoi();
  EXPECT_EQ(VoiLabel(List().entries[0]), "Bone1");
  EXPECT_EQ(VoiLabel(List().entries[1]), "Bone2");
}

// "Options ..." switching the default list on: the list is not there, so the pane offers to configure it
// and saves the current VOIs as the default, which a new pane finds on; switched off and on again, the
// question describes that list.
TEST_F(MultiVoiPaneTest, OptionsSwitchTheDefaultListOnThroughItsQuestions) {
  C3DROIDlg& dialog = bar->Dialog();
  dialog.AddVoi();
  dialog.AddVoi();
  const std::string defaultList = system.File("PK_defaultMultiVOI.vlf");
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {}, {1})  // "Use default VOI's at first loading"
        .AnswerMessage(platform::kIdOk)             // not found: configure it now
        .AnswerValues(platform::kIdOk);             // with the current list
    QTest::mouseClick(dialog.options, Qt::LeftButton);
    ASSERT_EQ(script.Asked().size(), 3u);
    EXPECT_EQ(script.Asked()[0].values.checkText[0], "Use default VOI's at first loading");
    EXPECT_EQ(script.Asked()[1].message.text.rfind("The default VOI list file is not found: " + defaultList, 0), 0u);
    EXPECT_EQ(script.Asked()[2].values.checkText[0], "Save current list with 2 VOI's as default");
  }
  std::string described;
  EXPECT_EQ(DescribeVoiListFile(defaultList, described), 2);
  EXPECT_TRUE(dialog.Model().options.useDefaultList);
  C3DROIDlg fresh([this] { return &doc; }, [this] { return frame.View(); });
  EXPECT_TRUE(fresh.Model().options.useDefaultList);

  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {}, {0});
    QTest::mouseClick(dialog.options, Qt::LeftButton);
  }
  EXPECT_FALSE(dialog.Model().options.useDefaultList);
  {
    platform::PromptScript script;
    script.AnswerValues(platform::kIdOk, {}, {1}).Cancel(platform::PromptKind::kMessageBox);
    QTest::mouseClick(dialog.options, Qt::LeftButton);
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_NE(script.Asked()[1].message.text.find("configured as: \n2 VOI's named VOI1, VOI2, ... etc. \n"),
              std::string::npos)
        << script.Asked()[1].message.text;
  }
  EXPECT_TRUE(dialog.Model().options.useDefaultList);
}

// A list file of the cube (40 x 30 x 20 at 10 um, or the geometry given) with the given boxes ("flag sx sy
// sz ox oy oz") and labels.
void WriteCubeList(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                   const std::string& geometry = "Global Image Width=40\r\nGlobal Image Height=30\r\n"
                                                 "Global Image Slices=20\r\nGlobal Pixel Size In Micron X=10.0\r\n"
                                                 "Global Pixel Size In Micron Y=10.0\r\n"
                                                 "Global Pixel Size In Micron Z=10.0\r\n") {
  std::string text = "[Image Dimension For VOI]\r\n" + geometry + "[VOI List]\r\nNumber of VOI=" +
                     std::to_string(entries.size()) + "\r\n";
  for (size_t i = 0; i < entries.size(); ++i)
    text += "ROI " + std::to_string(i) + " Dimension=" + entries[i].first + "\r\nROI " + std::to_string(i) +
            " Name=" + entries[i].second + "\r\n";
  testing_support::WriteText(path, text);
}

// "Load": the chooser starts at the dataset's own list; Tooth1, Tooth2 switch automatic labelling on with
// the stem Tooth, A and B switch it off; an unrotated list resets a turned document and says so; a file
// without VOIs, or one that cannot be placed in the volume, leaves the list as it was, saying why.
TEST_F(MultiVoiPaneTest, LoadTakesTheListsStemAndRotationOrSaysWhyNot) {
  C3DROIDlg& dialog = bar->Dialog();
  const std::string own = data.File("cube_VOIList.vlf"), other = data.File("other.vlf");
  WriteCubeList(own, {{"0 10 8 6 2 3 4", "Tooth1"}, {"0 6 6 6 20 20 10", "Tooth2"}});
  WriteCubeList(other, {{"0 4 4 4 1 1 1", "A"}, {"0 5 5 5 30 2 2", "B"}});
  OrientationFrame turned;
  turned.SetEulerAngles(30, 0, 0);
  doc.SetOrientation(turned);
  {
    platform::PromptScript script;
    script.AnswerFile({own}).AnswerMessage(platform::kIdOk);
    QTest::mouseClick(dialog.load, Qt::LeftButton);
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[0].file.title, "Read VOI definition from a text file (*.vlf)");
    EXPECT_EQ(script.Asked()[0].file.fileName, own);
    EXPECT_EQ(script.Asked()[0].file.filter, "Text file (*.vlf)|*.vlf||");
    EXPECT_EQ(script.Asked()[1].message.title, "Attention!");
    EXPECT_EQ(script.Asked()[1].message.text, "The loaded VOI list contains no rotation. Reset current rotation. ");
  }
  EXPECT_FLOAT_EQ(doc.View().orient.rotation.w, 1.0f);
  ASSERT_EQ(List().count, 2);
  EXPECT_EQ(Box(List().entries[1]), (std::vector<int32_t>{20, 20, 10, 6, 6, 6}));
  EXPECT_TRUE(dialog.Model().autoLabel);
  EXPECT_EQ(dialog.Model().stem, "Tooth");
  EXPECT_EQ(Column(1), (std::vector<std::string>{"Tooth1", "Tooth2"}));
  {
    platform::PromptScript script;  // nothing turned: no message
    script.AnswerFile({other});
    QTest::mouseClick(dialog.load, Qt::LeftButton);
  }
  EXPECT_FALSE(dialog.Model().autoLabel);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"A", "B"}));

  testing_support::WriteText(data.File("empty.vlf"), "[VOI List]\r\nNumber of VOI=0\r\n");
  WriteCubeList(data.File("bad.vlf"), {{"0 4 4 4 1 1 1", "c:x"}});
  for (const char* name : {"empty.vlf", "bad.vlf"}) {
    SCOPED_TRACE(name);
    platform::PromptScript script;
    script.AnswerFile({data.File(name)}).AnswerMessage(platform::kIdOk);
    QTest::mouseClick(dialog.load, Qt::LeftButton);
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(script.Asked()[1].message.title, "Warning");
    EXPECT_EQ(script.Asked()[1].message.text.rfind("Failed to obtain VOI info from " + data.File(name) + ". ", 0), 0u);
    EXPECT_EQ(script.Asked()[1].message.text.find("(\"ROI 0 Name\", line 11) has the label \"c:x\"") != std::string::npos,
              std::string(name) == "bad.vlf")
        << script.Asked()[1].message.text;
    EXPECT_EQ(Column(1), (std::vector<std::string>{"A", "B"}));
  }
  // A list without image dimensions cannot be placed: the box says so and the list stays.
  testing_support::WriteText(data.File("flat.vlf"), "[Image Dimension For VOI]\r\nGlobal Pixel Size In Micron X=10\r\n"
                                                    "[VOI List]\r\nNumber of VOI=1\r\nROI 0 Dimension=0 4 4 4 1 1 1\r\n"
                                                    "ROI 0 Name=C\r\n");
  platform::PromptScript script;
  script.AnswerFile({data.File("flat.vlf")}).AnswerMessage(platform::kIdOk);
  QTest::mouseClick(dialog.load, Qt::LeftButton);
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].message.text, "No VOI loaded. The VOI list gives no image dimensions.");
  EXPECT_EQ(Column(1), (std::vector<std::string>{"A", "B"}));
}

// "Load" of lists drawn elsewhere: a slice drawn at 4 um is 0.4 of a slice of the cube and is loaded as one
// slice; a list with a VOI wholly outside the cube is not loaded, and the box says where that VOI lies.
TEST_F(MultiVoiPaneTest, LoadKeepsAThinVoiAndRefusesAListWithOneOutsideTheVolume) {
  C3DROIDlg& dialog = bar->Dialog();
  const std::string thin = data.File("thin.vlf"), outside = data.File("outside.vlf");
  WriteCubeList(thin, {{"0 10 10 1 20 20 10", "Slab1"}},
                "Global Image Width=100\r\nGlobal Image Height=75\r\nGlobal Image Slices=50\r\n"
                "Global Pixel Size In Micron X=4\r\nGlobal Pixel Size In Micron Y=4\r\nGlobal Pixel Size In Micron Z=4\r\n");
  WriteCubeList(outside, {{"0 4 4 4 1 1 1", "In1"}, {"0 5 5 5 50 2 2", "Out2"}});
  {
    platform::PromptScript script;
    script.AnswerFile({thin});
    QTest::mouseClick(dialog.load, Qt::LeftButton);
    ASSERT_EQ(script.Asked().size(), 1u) << script.Asked().back().message.text;
  }
  ASSERT_EQ(List().count, 1);
  EXPECT_EQ(Box(List().entries[0]), (std::vector<int32_t>{8, 8, 4, 4, 4, 1}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"4x4x1@(8,8,4)"}));

  platform::PromptScript script;
  script.AnswerFile({outside}).AnswerMessage(platform::kIdOk);
  QTest::mouseClick(dialog.load, Qt::LeftButton);
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[1].message.title, "Warning");
  EXPECT_EQ(script.Asked()[1].message.text,
            "No VOI loaded. VOI 2 (Out2) lies outside this volume: x 50..55, the volume has x 0..40.");
  EXPECT_EQ(Column(1), (std::vector<std::string>{"Slab1"}));
}

// "Keep": nothing to keep is said; a turned document asks and writes its frame with the list; with the
// default list in use the user may update it too. configparser reads what was written.
TEST_F(MultiVoiPaneTest, KeepWritesTheListWithItsFrameAndTheDefaultListOnRequest) {
  PK_REQUIRE_PYTHON("configparser");
  C3DROIDlg& dialog = bar->Dialog();
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    QTest::mouseClick(dialog.keep, Qt::LeftButton);
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].message.text, "No VOI has been defined.");
    EXPECT_EQ(script.Asked()[0].message.title, "Attention");
  }
  dialog.AddVoi();
  dialog.AddVoi();
  const std::string defaultList = system.File("PK_defaultMultiVOI.vlf");
  WriteCubeList(defaultList, {{"0 4 4 4 1 1 1", "Old1"}});
  dialog.Model().options.useDefaultList = true;
  OrientationFrame turned;
  turned.SetEulerAngles(30, 0, 0);
  doc.SetOrientation(turned);
  const std::string kept = data.File("kept.vlf");
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk)   // turned: keep the frame with the list
        .AnswerMessage(platform::kIdYes)     // also the default list
        .AnswerFile({kept})
        .AnswerMessage(platform::kIdOk);
    QTest::mouseClick(dialog.keep, Qt::LeftButton);
    ASSERT_EQ(script.Asked().size(), 4u);
    EXPECT_EQ(script.Asked()[0].message.text.rfind("Current image is rotated. VOI's are defined on the stationary", 0),
              0u);
    EXPECT_EQ(script.Asked()[1].message.buttons, platform::MsgButtons::kYesNoCancel);
    EXPECT_EQ(script.Asked()[2].file.title, "Save VOI definition in a text file (*.vlf)");
    EXPECT_TRUE(script.Asked()[2].file.save);
    EXPECT_EQ(script.Asked()[2].file.fileName, data.File("cube_VOIList.vlf"));
    EXPECT_EQ(script.Asked()[3].message.text,
              "Default VLF is updated: \n   " + defaultList + "\nVOI list is saved in: \n   " + kept);
  }
  for (const std::string& file : {kept, defaultList}) {
    const auto read = testing_support::RunPython(R"(
import sys, configparser
c = configparser.ConfigParser(strict=False, interpolation=None)
c.optionxform = str
c.read(sys.argv[1])
v, d = c['VOI List'], c['Image Dimension For VOI']
print(v['Number of VOI'], v['ROI 0 Name'], v['ROI 1 Name'], v['ROI 1 Dimension'],
      round(float(d['Global Rotation Alpha In Degree']), 3))
)",
                                                 {file});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const VoiRecord& second = List().entries[1];
    EXPECT_EQ(read.out, platform::FormatC("2 VOI1 VOI2 0 %d %d %d %d %d %d 30.0\n", second.sizeX, second.sizeY,
                                          second.sizeZ, second.originX, second.originY, second.originZ))
        << file;
  }
  // Cancel at the default list's question writes nothing.
  testing_support::WriteText(kept, "old");
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk).AnswerMessage(platform::kIdCancel);
  QTest::mouseClick(dialog.keep, Qt::LeftButton);
  EXPECT_EQ(testing_support::ReadText(kept), "old");
}

TEST_F(MultiVoiPaneTest, ShiftAllMovesEveryVoiAndSameVoiResizesThem) {
  C3DROIDlg& dialog = bar->Dialog();
  dialog.AddVoi();
  dialog.AddVoi();
  CPallaskopView& view = *frame.View();
  // VOI1 (9, 7, 4) dragged 4 pixels right, 1 up and 3 slices deeper in the views, its size kept.
  dialog.SelectVoi(0);
  dialog.shiftAll->click();
  view.SetVoiRects(13, 33, 8, 23, 7, 17);
  ASSERT_TRUE(dialog.UpdateVoiFromSelection(-1, false));
  EXPECT_EQ(Box(List().entries[0]), (std::vector<int32_t>{13, 8, 7, 20, 15, 10}));
  EXPECT_EQ(Box(List().entries[1]), (std::vector<int32_t>{18, 12, 9, 20, 15, 10}));

  dialog.shiftAll->click();
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo);  // adapt to the current VOI
    dialog.sameVoi->click();
  }
  EXPECT_TRUE(dialog.Model().sameVoi);
  // Resizing one resizes all, each around its own centre.
  view.SetVoiRects(13, 29, 8, 23, 7, 17);
  ASSERT_TRUE(dialog.UpdateVoiFromSelection(0, false));
  EXPECT_EQ(Box(List().entries[0]), (std::vector<int32_t>{13, 8, 7, 16, 15, 10}));
  EXPECT_EQ(Box(List().entries[1]), (std::vector<int32_t>{20, 12, 9, 16, 15, 10}));
  {
    platform::PromptScript script;
    script.Cancel(platform::PromptKind::kMessageBox);
    dialog.sameVoi->click();  // unchecked: no question
    dialog.sameVoi->click();  // checked again, cancelled: stays unchecked
  }
  EXPECT_FALSE(dialog.sameVoi->isChecked());
}

// "Shift all" dragged far towards the far faces: the group stops where VOI2 keeps one voxel inside on
// each axis, the dragged VOI1 included, so that the list kept then loads back whole, VOI2 moved inside.
TEST_F(MultiVoiPaneTest, AGroupShiftedTowardsTheFacesIsKeptAndLoadsBackWhole) {
  C3DROIDlg& dialog = bar->Dialog();
  const std::string start = data.File("start.vlf"), kept = data.File("kept.vlf");
  WriteCubeList(start, {{"0 4 4 4 2 2 2", "VOI1"}, {"0 4 4 4 30 20 14", "VOI2"}});
  {
    platform::PromptScript script;
    script.AnswerFile({start});
    QTest::mouseClick(dialog.load, Qt::LeftButton);
  }
  ASSERT_EQ(List().count, 2);
  dialog.SelectVoi(0);
  dialog.shiftAll->click();
  // VOI1 dragged from (2, 2, 2) to (20, 12, 8): VOI2 could follow by 9, 9 and 5 only.
  frame.View()->SetVoiRects(20, 24, 12, 16, 8, 12);
  ASSERT_TRUE(dialog.UpdateVoiFromSelection(-1, false));
  EXPECT_EQ(Box(List().entries[0]), (std::vector<int32_t>{11, 11, 7, 4, 4, 4}));
  EXPECT_EQ(Box(List().entries[1]), (std::vector<int32_t>{39, 29, 19, 4, 4, 4}));
  EXPECT_EQ(frame.View()->CurrentVoiRects().tra.left, 11);  // the views show where the group stopped
  {
    platform::PromptScript script;
    script.AnswerFile({kept}).AnswerMessage(platform::kIdOk);
    QTest::mouseClick(dialog.keep, Qt::LeftButton);
  }
  QTest::mouseClick(dialog.removeAll, Qt::LeftButton);
  ASSERT_EQ(List().count, 0);
  platform::PromptScript script;
  script.AnswerFile({kept});
  QTest::mouseClick(dialog.load, Qt::LeftButton);
  ASSERT_EQ(script.Asked().size(), 1u) << script.Asked().back().message.text;
  ASSERT_EQ(List().count, 2);
  EXPECT_EQ(Box(List().entries[0]), (std::vector<int32_t>{11, 11, 7, 4, 4, 4}));
  EXPECT_EQ(Box(List().entries[1]), (std::vector<int32_t>{36, 26, 16, 4, 4, 4}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"VOI1", "VOI2"}));
}

TEST_F(MultiVoiPaneTest, HidingThePaneStopsDrawingTheVois) {
  bar->Dialog().AddVoi();
  ASSERT_GT(doc.View().iRoiState, 0);
  frame.ShowPane(FramePane::kMultiVoi, false);
  QApplication::processEvents();
  EXPECT_EQ(doc.View().iRoiState, 0);
  EXPECT_FALSE(bar->Dialog().UpdateVoiFromSelection(0, false));  // a hidden pane takes no boxes
  EXPECT_EQ(List().count, 1);  // the list stays with the document
}

}  // namespace
