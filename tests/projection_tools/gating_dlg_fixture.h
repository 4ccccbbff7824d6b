// The sorting pane over a document that opened a series written by tifffile; GatingDlgTest's is a list-mode
// series (24 positions of 4 frames, 240 x 200, a blob that moves with the position and pulses with the frame).
#pragma once

#include <gtest/gtest.h>

#include "document_fixture.h"
#include "platform/prompts.h"
#include "projection_tools/gating_dlg.h"
#include "test_support.h"

namespace gating_dlg_fixture {

using testing_support::RunPython;
using testing_support::TempDir;

constexpr int32_t kPositions = 24, kFrames = 4;

// A list-mode scan: frames "scan~FFFF~PPPP.tif" of 240 x 200 pixels with a blob that moves with the
// position and pulses with the frame, and the scan's log; prints nothing.
constexpr const char* kSeriesScript = R"(
import sys, os
import numpy as np, tifffile
out = sys.argv[1]
W, H, P, F = 240, 200, 24, 4
rng = np.random.default_rng(3)
yy, xx = np.mgrid[0:H, 0:W]
with open(os.path.join(out, 'scan.log'), 'w') as f:
    f.write('[System]\r\nScanner=TARVOLT1172A\r\n[Acquisition]\r\nNumber Of Files=%d\r\nRotation Step (deg)=7.5\r\n'
            'Use 360 Rotation=NO\r\nObject to Source (mm)=100\r\nImage Pixel Size (um)=250\r\nList mode=%d\r\n' % (P, F))
for k in range(F):
    for p in range(P):
        cx, cy = 90 + 2 * p, 110 - p
        blob = (xx - cx) ** 2 + (yy - cy) ** 2 <= 15 ** 2
        img = (20000 - 40 * np.abs(xx - 100) + rng.integers(0, 200, (H, W))).astype(np.uint16)
        img[blob] = 30000 + 5000 * np.sin(k * np.pi / 2 + p) + rng.integers(0, 200, blob.sum())
        tifffile.imwrite(os.path.join(out, 'scan~%04d~%04d.tif' % (k, p)), img)
)";

// The pane attached to a document that opened a series written by a Python script (tifffile).
class GatingPaneTest : public DocumentTest {
 protected:
  // Writes the series with `script` into the folder and opens its file `first`.
  void OpenSeries(const char* script, const char* first) {
    PK_REQUIRE_PYTHON("numpy", "tifffile");
    ASSERT_EQ(RunPython(script, {dir.Path()}).exitCode, 0);
    doc->EditPrefs([&](Preferences& p) { p.sTempDir = dir.Path(); });
    platform::PromptScript quiet;
    ASSERT_EQ(doc->OpenDataset(dir.File(first).c_str(), -1, 0, 4, false, false), kOpenDone);
    pane.AttachDocument(doc.get());
  }
  void TearDown() override { pane.AttachDocument(nullptr); }

  TempDir dir;
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  CGatingDlg pane;
};

class GatingDlgTest : public GatingPaneTest {
 protected:
  void SetUp() override { OpenSeries(kSeriesScript, "scan~0000~0000.tif"); }
  std::string First() const { return dir.File("scan~0000~0000.tif"); }
  const GatingRoiList& List() const { return doc->View().gatingRois; }
  void Start() {
    doc->SetRoiShown(true);
    pane.StartSorting(true);
  }
};

}  // namespace gating_dlg_fixture
