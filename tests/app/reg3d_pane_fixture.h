// The "3D registration" pane in the main frame with the real view and document, on series that a Python
// script writes: pre-loading both sides by double-clicks and Load onto the common matrix.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "app/frame_commands.h"
#include "app/main_frame.h"
#include "display/pallaskop_view.h"
#include "document/pallaskop_doc.h"
#include "platform/prompts.h"
#include "gate.h"
#include "registration/reg3d_dlg.h"
#include "registration/registration_run.h"
#include "test_support.h"
#include "ui/sizing_control_bar_cf.h"

// Two 64^3 16-bit series by tifffile at 10 um with their logs: "ref" and "tar", the target the
// reference moved by (3, -2, 1) voxels; a bright inclusion makes the top of the range common enough
// that Load keeps the full range.
inline const char* kWriteSeries = R"(
import sys
import numpy as np
import tifffile
folder = sys.argv[1]
z, y, x = np.meshgrid(np.arange(64), np.arange(64), np.arange(64), indexing='ij')
def volume(dx, dy, dz):
    r = np.sqrt((x - 32 - dx) ** 2 + (y - 30 - dy) ** 2 + (z - 33 - dz) ** 2)
    v = np.clip(40000 - 1500 * r, 2000, 65535)
    v[r < 6] = 65535
    return v.astype(np.uint16)
for name, shift in (('ref', (0, 0, 0)), ('tar', (3, -2, 1))):
    vol = volume(*shift)
    for k in range(64):
        tifffile.imwrite('%s/%s%04d.tif' % (folder, name, k), vol[k], resolution=(1000, 1000),
                         resolutionunit='CENTIMETER')
    with open('%s/%s.log' % (folder, name), 'w', newline='\r\n') as f:
        f.write('[System]\nScanner=TARVOLT1172A\n[Reconstruction]\nReconstruction Program=pyramo\n')
)";

// Holds every registration search started while it lives at the start of its thread until Release: a
// Stop pressed at the run's first poll then always finds the search running, however soon it would end.
class HeldSearches {
 public:
  HeldSearches()
      : previous_(SetSearchThreadStarter([this](std::function<void()> body) {
          return std::thread([this, body = std::move(body)] {
            gate_.Wait();
            body();
          });
        })) {}
  ~HeldSearches() {
    gate_.Open();
    SetSearchThreadStarter(std::move(previous_));
  }
  HeldSearches(const HeldSearches&) = delete;
  HeldSearches& operator=(const HeldSearches&) = delete;
  void Release() { gate_.Open(); }

 private:
  testing_support::Gate gate_;
  SearchThreadStarter previous_;
};

inline std::array<int32_t, 4> Edges(const CImageWinEx& pane) {
  const IRect& r = pane.Model().roi.rect;
  return {r.left, r.top, r.right, r.bottom};
}

// `script` writes "ref" and "tar" series of `extension` files with their logs into the folder it is given.
class Reg3DPaneTest : public ::testing::Test {
 protected:
  explicit Reg3DPaneTest(const char* script = kWriteSeries, const char* extension = "tif")
      : script_(script), extension_(extension) {}

  const char* script_;
  const char* extension_;
  testing_support::TempDir config;
  testing_support::ScopedEnv env{"XDG_CONFIG_HOME", config.Path()};
  testing_support::TempDir data;
  CPallaskopDoc doc{nullptr};
  CMainFrame frame;
  C3DRegDlg* dlg = nullptr;

  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "tifffile");
    const auto written = testing_support::RunPython(script_, {data.Path()});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    StartFrame();
  }

  // The main frame with the document and the view, the pane shown.
  void StartFrame() {
    doc.EditPrefs([&](Preferences& p) {
      p.sTempDir = data.Path();
      p.fRegShiftStep = 0.5f;
      p.fRegRotationStep = 2.0f;
      p.iRegPreviewDim = 128;  // the volumes fit: full resolution
    });
    frame.SetDocument(&doc);
    frame.AttachView();
    frame.resize(1400, 1000);
    frame.show();
    QApplication::processEvents();
    ASSERT_TRUE(frame.Commands().Issue(32907));  // "3D Registration" shows the pane
    QApplication::processEvents();
    dlg = dynamic_cast<C3DRegDlg*>(frame.Bar(FramePane::kRegistration3D)->widget());
    ASSERT_NE(dlg, nullptr);
  }

  // Double-clicks row `row` of the dataset list.
  void DoubleClickRow(int row) {
    auto* list = static_cast<QTableWidget*>(dlg->Control(kIdDatasetList));
    const QRect cell = list->visualItemRect(list->item(row, 0));
    // As the system delivers a double click: press, release, double click, release.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, cell.center());
    QApplication::processEvents();
  }

  void PreloadAndLoad() {
    Preload();
    if (HasFatalFailure()) return;
    auto* load = static_cast<QPushButton*>(dlg->Control(kIdLoad));
    ASSERT_TRUE(load->isEnabled());
    QTest::mouseClick(load, Qt::LeftButton);
    QApplication::processEvents();
  }

  // Double-clicks "Reference" and "Target" and picks their first files (ref0000.tif and tar0000.tif).
  void Preload() {
    {
      platform::PromptScript script;
      script.AnswerFile({data.File(std::string("ref0000.") + extension_)});
      DoubleClickRow(0);  // "Reference"
      ASSERT_TRUE(script.Failures().empty());
    }
    ASSERT_EQ(dlg->Session().side[reg3d::kReference].state, 1) << dlg->Session().stateText;
    {
      platform::PromptScript script;
      script.AnswerFile({data.File(std::string("tar0000.") + extension_)});
      DoubleClickRow(1);  // "Target"
    }
    ASSERT_EQ(dlg->Session().side[reg3d::kTarget].state, 1) << dlg->Session().stateText;
    EXPECT_EQ(StateText(), "Pre-loaded. Choose options and then load to proceed.");
  }

  CPallaskopView& View() { return *frame.View(); }
  const RegTransform& Transform() { return dlg->Session().regTransform; }
  std::string StateText() { return static_cast<QLabel*>(dlg->Control(kIdStateText))->text().toStdString(); }
};

