// A gated set without gate 0 in the program: gates 1 and 2 of 3, written by tifffile, each with a log
// naming its characteristic line. Whatever the user reads or writes about the gate shown carries the
// gate's number, never the index of the bin that holds it: the label over the image, quick navigation's
// T row, the names of screen pictures, the rename dialog and the link record.
#include <QApplication>
#include <QListWidget>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/frame_commands.h"
#include "app/frame_open.h"
#include "app/main_frame.h"
#include "display/nav_bar.h"
#include "display/nav_dlg.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "link_peer_process.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/qt/instance_channel.h"
#include "platform/qt/prompt_service.h"
#include "qt_drive.h"
#include "qt_wait.h"
#include "test_support.h"
#include "voi_export/rename_commands.h"

namespace {

// Gate g of 3: images 23, 25, 27 and 29 of 48 x 40, image z filled with 40 g + 5 z + 20, and its log.
constexpr const char* kGatesOneAndTwo = R"(
import sys
import numpy as np
import tifffile
folder = sys.argv[1]
for g in (1, 2):
    prefix = "%s/gx~#%02d03~_rec" % (folder, g)
    for z in range(4):
        tifffile.imwrite("%s%04d.tif" % (prefix, 23 + 2 * z), np.full((40, 48), 40 * g + 5 * z + 20, np.uint8),
                         resolution=(1000, 1000), resolutionunit="CENTIMETER")
    with open(prefix + ".log", "w", newline="\r\n") as log:
        log.write("[System]\nScanner=TARVOLT1172A\n[Acquisition]\nCharacteristic Lines=Line %d\n"
                  "[Reconstruction]\nReconstruction Program=pyramo\n" % g)
)";

class FrameGatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "tifffile");
    const auto written = testing_support::RunPython(kGatesOneAndTwo, {data.Path()});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = data.Path(); });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.show();
    QApplication::processEvents();
    ASSERT_EQ(doc.OpenDataset(data.File(Prefix(1) + "0023.tif").c_str(), 0, 0, 4, false, false), kOpenDone);
    QApplication::processEvents();
    ASSERT_EQ(doc.Dataset().ViewingMode, kView2D);
  }
  void TearDown() override { doc.CloseDataset(1, 1, 0); }

  static std::string Prefix(int gate) { return platform::FormatC("gx~#%02d03~_rec", gate); }
  CNavDlg& Controls() { return *qobject_cast<CNavBar*>(frame.Bar("Image control"))->Dialog(); }
  std::string TButton() { return Controls().Control(kNavButtonT)->property("text").toString().toStdString(); }
  // T moved to `gate` as the user drags the slider (its top is the last gate).
  void MoveT(int gate) {
    Controls().Logic().OnVScroll(kNavSliderT, kScrollEndScroll, 3 - 1 - gate);
    QApplication::processEvents();
  }
  // "Load for 3D" with all gates held.
  void LoadFor3D() {
    platform::PromptScript all;
    all.AnswerMessage(platform::kIdYes);
    frame.Open().OnLoadFor3D();
    QApplication::processEvents();
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
    ASSERT_EQ(doc.Dataset().nBins, 2);
  }
  // The gate whose images the volume panes show, read from the TRA slice (40 g + 5 z + 20).
  int GateOnScreen() const { return (doc.Dataset().pSliceTRA[0] - 5 * doc.View().iPoiZ - 20) / 40; }

  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data;
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
};

// Each gate's line labels that gate: over the 2D image, and as the label of the held bin shown in 3D.
TEST_F(FrameGatesTest, EachGateIsLabelledWithItsOwnLine) {
  const auto label2D = [&] { return frame.View()->pane2D.Model().sOverlayText[0]; };
  EXPECT_EQ(label2D(), "Line 1");
  MoveT(2);
  EXPECT_EQ(TButton(), "2");
  EXPECT_EQ(label2D(), "Line 2");
  MoveT(1);
  EXPECT_EQ(label2D(), "Line 1");
  LoadFor3D();
  for (int gate : {2, 1}) {
    MoveT(gate);
    ASSERT_EQ(GateOnScreen(), gate);
    EXPECT_EQ(doc.ChannelLabelOfHeldBin(doc.View().iCurFrame), "Line " + std::to_string(gate));
  }
}

// The T row shows the gate shown and takes a gate; a gate that is not held is refused, naming the held
// ones, and nothing moves.
TEST_F(FrameGatesTest, QuickNavigationShowsAndTakesTheGateNumber) {
  LoadFor3D();
  MoveT(1);
  const auto typeGate = [](const char* gate) {
    return [gate](platform::ValuePromptRequest& r) {
      r.value[3] = gate;
      return platform::kIdOk;
    };
  };
  {
    platform::PromptScript script;
    script.AnswerValues(typeGate("2"));
    Controls().Logic().QuickNavigate(kNavAxisT);
    QApplication::processEvents();
    ASSERT_EQ(script.Asked().size(), 1u);
    EXPECT_EQ(script.Asked()[0].values.label[3], "Load image T(gate number): ");
    EXPECT_EQ(script.Asked()[0].values.value[3], "1");
  }
  EXPECT_EQ(GateOnScreen(), 2);
  EXPECT_EQ(TButton(), "2");
  EXPECT_EQ(frame.windowTitle().toStdString(), "Pallaskop - " + Prefix(2));
  platform::PromptScript script;
  script.AnswerValues(typeGate("0")).AnswerMessage(platform::kIdOk);
  Controls().Logic().QuickNavigate(kNavAxisT);
  QApplication::processEvents();
  ASSERT_EQ(script.Asked().size(), 2u);
  EXPECT_EQ(script.Asked()[0].values.value[3], "2");
  EXPECT_EQ(script.Asked()[1].message.text, "\nGate 0 is not loaded. Gates loaded: 1, 2.\nIgnore editing. ");
  EXPECT_EQ(GateOnScreen(), 2);
  EXPECT_EQ(TButton(), "2");
}

// A picture of the screen is named after the gate shown, and so is each picture of a series through
// the gates; the rename dialog gives the gate shown as the current one.
TEST_F(FrameGatesTest, ScreenPicturesAndTheRenameDialogNameTheGateShown) {
  LoadFor3D();
  MoveT(2);
  ASSERT_EQ(GateOnScreen(), 2);
  const ViewState& v = doc.View();
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdNo).Cancel(platform::PromptKind::kFile);
    ASSERT_TRUE(frame.Commands().Issue(32896));
    ASSERT_EQ(script.Asked().size(), 2u);
    EXPECT_EQ(platform::NameOf(script.Asked()[1].file.fileName),
              Prefix(2) + platform::FormatC("_T2X%dY%dZ%d.bmp", v.iPoiX, v.iPoiY, 23 + 2 * v.iPoiZ));
  }
  doc.EditPrefs([](Preferences& p) { p.iAnimationAxis = 3; });
  {
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdYes).AnswerFile({data.File("gates.bmp")});
    ASSERT_TRUE(frame.Commands().Issue(32896));
  }
  EXPECT_FALSE(platform::IsFile(data.File("gates0000.bmp")));
  EXPECT_TRUE(platform::IsFile(data.File("gates0001.bmp")));
  EXPECT_TRUE(platform::IsFile(data.File("gates0002.bmp")));

  std::string gatesLine;
  testing_support::WhenShown<CRenameDatasetDlg> read([&](CRenameDatasetDlg& dialog) {
    for (int i = 0; i < dialog.list->count(); ++i)
      if (dialog.list->item(i)->text().startsWith("Nr gates")) gatesLine = dialog.list->item(i)->text().toStdString();
    dialog.reject();
  });
  ASSERT_TRUE(frame.Commands().Issue(32935));
  EXPECT_EQ(read.Acted(), 1);
  EXPECT_EQ(gatesLine, "Nr gates:           3 (current: " + std::to_string(GateOnScreen()) + ")");
}

// Linked with an instance that holds all three gates: the record carries the gate shown, and a gate
// received is shown from the bin that holds it; a gate not held moves the point and keeps the gate.
TEST_F(FrameGatesTest, TheLinkRecordCarriesTheGate) {
  LoadFor3D();
  MoveT(1);
  testing_support::TempDir runtime;
  frame.SetInstanceChannel(std::make_unique<platform::InstanceChannel>(runtime.File("pallaskop")));
  Peer complete(runtime.Path(), {"--code", "0", "--size", "48,40,4,3", "--loaded", "48,40,4"});
  ASSERT_TRUE(complete.Open());
  std::string message;
  ASSERT_TRUE(doc.FillLinkMessage(message, 123456, false, false)) << message;
  const ViewState& v = doc.View();
  const std::string point = platform::FormatC("%d %d %d", v.iPoiX, v.iPoiY, v.iPoiZ);
  EXPECT_EQ(complete.Next("applied "), "applied " + point + " 1");
  MoveT(2);
  EXPECT_EQ(complete.Next("applied "), "applied " + point + " 2");

  complete.Send("move 5 6 1 1");
  ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return v.iPoiX == 5; }));
  EXPECT_EQ(std::vector<int>({v.iPoiX, v.iPoiY, v.iPoiZ}), std::vector<int>({5, 6, 1}));
  EXPECT_EQ(GateOnScreen(), 1);
  EXPECT_EQ(TButton(), "1");
  complete.Send("move 7 8 2 0");
  ASSERT_TRUE(testing_support::ProcessEventsUntil([&] { return v.iPoiX == 7; }));
  EXPECT_EQ(GateOnScreen(), 1);
  EXPECT_EQ(TButton(), "1");
}

}  // namespace
