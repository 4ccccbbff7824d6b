// The sort's workers: list-mode means and continuous rewrites run several views at a time, each worker on
// its own buffers; every gated image must still be the one of its own position.
#include <gtest/gtest.h>

#include <vector>

#include "formats/tiff.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "projection_tools/gating/gating_sort.h"
#include "test_support.h"

namespace {

using platform::FormatC;
using testing_support::TempDir;

constexpr int32_t kW = 16, kH = 8, kPositions = 150, kFrames = 2;

// Every pixel of position p, frame f: 1000 p + 10 f + (pixel index mod 7).
std::vector<uint16_t> Pixels(int32_t p, int32_t f) {
  std::vector<uint16_t> v(size_t(kW * kH));
  for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(1000 * p + 10 * f + int32_t(i % 7));
  return v;
}

void Write(const std::string& path, const std::vector<uint16_t>& pixels) {
  int32_t err = 0;
  ASSERT_EQ(WriteTiff(path.c_str(), reinterpret_cast<const uint8_t*>(pixels.data()), 2, kW, kH, 10, 10, 0, nullptr,
                      nullptr, nullptr, &err),
            1);
}

std::vector<uint16_t> Read(const std::string& path) {
  std::vector<uint16_t> v(size_t(kW * kH));
  int32_t err = 0;
  EXPECT_EQ(ReadTiff(path.c_str(), reinterpret_cast<uint8_t*>(v.data()), 2, kW, kH, nullptr, nullptr, nullptr, nullptr,
                     &err),
            1)
      << path;
  return v;
}

TEST(GatingSortWorkers, EveryViewLandsInItsOwnFile) {
  TempDir dir;
  for (int32_t p = 0; p < kPositions; ++p) {
    for (int32_t f = 0; f < kFrames; ++f) Write(dir.File(FormatC("lm~%04d~%04d.tif", f, p)), Pixels(p, f));
    Write(dir.File(FormatC("ct%04d.tif", p)), Pixels(p, 0));
  }
  ASSERT_EQ(platform::WriteWholeFile(dir.File("lm.log"), "[Acquisition]\r\n"), 0);
  ASSERT_EQ(platform::WriteWholeFile(dir.File("ct.log"), "[Acquisition]\r\n"), 0);
  SortFileOps files;  // rewrites only: no copies
  std::string reason;

  // List mode, one gate: each position's two frames averaged.
  SortJob list;
  list.datasetPath = dir.File("lm~0000~0000.tif");
  list.outPrefix = dir.File("lm");
  list.curve.assign(size_t(kPositions * kFrames), 50.0f);
  list.gates = 1;
  list.gateEnabled = {1};
  list.divisions = {0};
  list.positions = kPositions;
  list.frames = kFrames;
  ASSERT_EQ(SortListmodeIntoBins(list, files, {}, reason, nullptr), kPositions) << reason;
  for (int32_t p = 0; p < kPositions; ++p) {
    std::vector<uint16_t> mean = Pixels(p, 0);
    for (uint16_t& v : mean) v = uint16_t(v + 5);  // (a + a + 10) / 2
    ASSERT_EQ(Read(dir.File(FormatC("lm~#0001~%04d.tif", p))), mean) << p;
  }

  // Continuous without the angle tag, two gates alternating: rewritten, numbered in order in each gate.
  SortJob cont = list;
  cont.datasetPath = dir.File("ct0000.tif");
  cont.outPrefix = dir.File("ct");
  cont.listMode = false;
  cont.frames = 1;
  cont.rotationStep = 0.5f;
  cont.gates = 2;
  cont.gateEnabled = {1, 1};
  cont.divisions = {0, 50};
  cont.curve.clear();
  for (int32_t p = 0; p < kPositions; ++p) cont.curve.push_back(p % 2 ? 75.0f : 25.0f);
  ASSERT_EQ(SortListmodeIntoBins(cont, files, {}, reason, nullptr), kPositions) << reason;
  for (int32_t p = 0; p < kPositions; ++p)
    ASSERT_EQ(Read(dir.File(FormatC("ct~#%02d02~%04d.tif", p % 2, p / 2))), Pixels(p, 0)) << p;
}

}  // namespace
