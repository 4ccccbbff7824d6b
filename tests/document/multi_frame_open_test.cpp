// Multi-frame DICOM files whose frame counts and frame numbers pass the small integers a reader might keep
// them in, written by pydicom and opened as a user opens them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/dataset_info.h"
#include "document_fixture.h"
#include "platform/prompts.h"
#include "pydicom_fixture.h"
#include "volume_fixtures.h"

namespace {

using testing_support::TempDir;

// `frames` frames of 3 x 2 8-bit samples; frame k holds k's three low bytes, then 7, 8, 9, so that every
// frame up to 2^24 differs from every other. SpacingBetweenSlices as given (mm, "-" for none).
// Prints the frames as the program keeps them: each one's rows bottom-up.
constexpr const char* kWriteFrames = R"(
import sys
import numpy as np
path, frames, spacing = sys.argv[1], int(sys.argv[2]), sys.argv[3]
k = np.arange(frames)
data = np.zeros((frames, 2, 3), np.uint8)
data[:, 0, 0], data[:, 0, 1], data[:, 0, 2] = k & 255, (k >> 8) & 255, (k >> 16) & 255
data[:, 1] = 7, 8, 9
ds = grey8('1.2.3.4', 2, 3)
if spacing != '-':
    ds.SpacingBetweenSlices = spacing
ds.NumberOfFrames = frames
ds.PixelData = data.tobytes()
ds.save_as(path, write_like_original=False)
sys.stdout.buffer.write(data[:, ::-1].tobytes())
)";

class MultiFrameOpen : public DocumentTest {
 protected:
  // Writes the file; the frames as the program keeps them.
  std::vector<uint8_t> Write(const std::string& name, int32_t frames, const char* spacing = "-") {
    const auto made = testing_support::RunPython(std::string(kPydicomGrey8) + kWriteFrames,
                                                 {dir.File(name), std::to_string(frames), spacing});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return {made.out.begin(), made.out.end()};
  }
  // The 2D pane's rows, bottom row first, without padding.
  std::vector<uint8_t> Shown() {
    const CDib& dib = host.PaneOf(DocPane::k2D).dib;
    std::vector<uint8_t> out;
    for (int y = 0; y < dib.GetDimensions().cy; ++y) {
      const uint8_t* row = dib.Pixels() + size_t(y) * dib.GetRowBytes();
      out.insert(out.end(), row, row + dib.GetDimensions().cx);
    }
    return out;
  }
  TempDir dir;
};

// 65,537 frames: the count in full, and each frame shown and loaded by its own number, 65,536 among them
// (not frame 0, as a count or number cut to 16 bits gives).
TEST_F(MultiFrameOpen, FramesPastSixteenBitsAreShownAndLoadedByTheirOwnNumber) {
  PK_REQUIRE_PYTHON("numpy", "pydicom");
  constexpr int32_t kFrames = 65537;
  const std::vector<uint8_t> frames = Write("many0000.dcm", kFrames);
  ASSERT_EQ(frames.size(), size_t{kFrames} * 6);
  const auto frame = [&](int32_t k) {
    return std::vector<uint8_t>(frames.begin() + 6 * k, frames.begin() + 6 * (k + 1));
  };
  const std::string file = dir.File("many0000.dcm");

  auto doc = MakeDocument(&host);
  ASSERT_EQ(doc->OpenDataset(file.c_str(), -1, 0, 4, false, true), kOpenDone) << doc->OpenFailureText();
  EXPECT_EQ(doc->Dataset().dsInfoOrig.iTotalSeq, kFrames);
  EXPECT_EQ(doc->Dataset().dsInfoOrig.iMaxSeq, kFrames - 1);
  std::string messages;
  for (const int32_t k : {65536, 65535, 1, 0}) {
    SCOPED_TRACE(k);
    ASSERT_EQ(doc->LoadSliceImage(k, messages, 0, 0, -1, 0), 1) << messages;
    EXPECT_EQ(doc->View().iCurSeq, k);
    EXPECT_EQ(Shown(), frame(k));
  }

  auto loaded = MakeDocument(&host);
  loaded->EditPrefs([](Preferences& p) { p.bKeepInMemory = 1; });
  ASSERT_EQ(loaded->OpenDataset(file.c_str(), 1, 0, 4, false, true), kOpenDone) << loaded->OpenFailureText();
  ASSERT_TRUE(loaded->Dataset().pVolume);
  EXPECT_EQ(loaded->Dataset().pVolume->m_depth, kFrames);
  EXPECT_TRUE(volume_fixtures::VolumeBytes(*loaded->Dataset().pVolume) == frames);
}

// Frames are numbered by the slice spacing over the pixel size: a spacing that numbers the last frame past
// 32 bits is refused by the file's name and why, in 2D and for 3D; up to 2^31 - 1 the file opens, and
// the dataset's information reads the numbers in full.
TEST_F(MultiFrameOpen, FrameNumbersPast32BitsAreRefusedByName) {
  PK_REQUIRE_PYTHON("numpy", "pydicom");
  Write("far0000.dcm", 300, "100000");  // 10^7 times the pixel: frame 299 is 2.99e9
  Write("near0000.dcm", 300, "70000");  // frame 299 is 2.093e9
  const std::string far = dir.File("far0000.dcm");
  for (const int32_t mode3D : {-1, 1}) {
    SCOPED_TRACE(mode3D);
    std::string told;
    platform::UnattendedPrompts prompts([&](const platform::PromptRecord& p, int) { told += p.message.text; });
    auto doc = MakeDocument(&host);
    EXPECT_EQ(doc->OpenDataset(far.c_str(), mode3D, 0, 4, false, true), kOpenFailedShown);
    EXPECT_EQ(told, "\nThe frames of " + far +
                        " are numbered in steps of its slice spacing over its pixel size, 10000000: its 300 frames "
                        "reach 2990000000, beyond the numbers 0 to 2147483647. ");
  }
  auto doc = MakeDocument(&host);
  ASSERT_EQ(doc->OpenDataset(dir.File("near0000.dcm").c_str(), -1, 0, 4, false, true), kOpenDone)
      << doc->OpenFailureText();
  std::string sequence;
  for (const auto& [name, value] : BuildDatasetInfo(*doc).dataset.rows)
    if (name.find("sequence") != std::string::npos) sequence += name + ": " + value + "\n";
  EXPECT_EQ(sequence, "Dataset File sequence: [0---2093000000], step: 7000000\n");
}

}  // namespace
