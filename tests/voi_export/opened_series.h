// A 16-bit TIFF series of 64 x 80 x 30 written by tifffile (sample x * 500 + r * 300 + z * 7 at column x,
// file row r from the top, image z) and opened for 3D in a document with a recording host.
#pragma once

#include <gtest/gtest.h>

#include "../document/recording_host.h"
#include "document/doc_sleep.h"
#include "document/pallaskop_doc.h"
#include "test_support.h"

// The sample at buffer row y (bottom row first, as the readers deliver rows).
inline uint16_t SeriesSample(int x, int y, int z) { return uint16_t(x * 500 + (79 - y) * 300 + z * 7); }

// A 16-bit series of 64 x 80 x 30 opened for 3D.
class OpenedSeriesTest : public testing::Test {
 protected:
  void SetUp() override {
    PK_REQUIRE_PYTHON("numpy", "tifffile");
    const auto made = testing_support::RunPython(R"(
import sys
import numpy as np, tifffile
z, y, x = np.mgrid[0:30, 0:80, 0:64]
v = (x * 500 + y * 300 + z * 7).astype(np.uint16)
for i in range(30):
    tifffile.imwrite('%s/scan_rec%04d.tif' % (sys.argv[1], i), v[i], resolution=(1000.0, 1000.0), resolutionunit='CENTIMETER')
)",
                                                 {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    SetDocSleeper([](int) {});
    doc.EditPrefs([&](Preferences& p) { p.sTempDir = dir.Path(); });
    ASSERT_EQ(doc.OpenDataset(dir.File("scan_rec0000.tif").c_str(), 1, 0, 4, false, false), kOpenDone);
    ASSERT_EQ(doc.Dataset().ViewingMode, kView3D);
    doc.SetRoiState(1);
  }
  void TearDown() override { SetDocSleeper({}); }
  testing_support::TempDir dir;
  RecordingHost recorder;
  CPallaskopDoc doc{&recorder};
};

