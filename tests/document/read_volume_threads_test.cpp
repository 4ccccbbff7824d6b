// Reading a series into the document's 3D storage on one to four reader threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "document_fixture.h"
#include "progress_script.h"
#include "document/doc_access.h"
#include "formats/io_errors.h"
#include "platform/prompts.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
using testing_support::TempDir;

namespace {

// Each test gets a fresh document and a temporary folder that holds both the written series and
// the files behind the paged store. UsePages and UseMemory pick which target ReadVolumeParallel
// fills: paged planes that keep the raw values, or an in-RAM volume that receives window-mapped
// bytes.
class ReadVolumeTest : public DocumentTest {
 protected:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(nullptr);
  TempDir dir;

  // Sets up the paged main store with `pages` planes of width by height at `bytes` per pixel,
  // backed by the test folder. A failed setup records a fatal failure and returns from this helper
  // only.
  void UsePages(int pages, int width, int height, int bytes) {
    ASSERT_TRUE(MutableDataset(*doc).memMain.InitMemManager(pages, {width, height}, 1, bytes, dir.Path()));
  }
  // Replaces any earlier in-RAM volume with a new buffer of depth planes, each width by height
  // with `channels` bytes per pixel. It raises bVolumeInRam, so the next read fills this buffer,
  // which the tests then compare through VolumeBytes.
  void UseMemory(int depth, int width, int height, int channels = 1) {
    MutableDataset(*doc).pVolume = std::make_unique<VolumeBuffer>();
    ASSERT_TRUE(doc->Dataset().pVolume->AllocateVolume(depth, width, height, 1, 0, 0, 0, width, height, depth,
                                                       uint8_t(channels)));
    MutableDataset(*doc).bVolumeInRam = 1;
  }
};

// numpy's view of a series: the files read by tifffile, bottom row first, then down-sampled by block
// sums (truncating division), or mapped through a display window.
std::vector<uint8_t> NumpyVolume(const std::string& folder, const std::string& mode, const std::vector<std::string>& args) {
  // Builds the expected bytes from an independent reader. "stack" keeps the 16-bit values.
  // "window" maps v to 0 at or below lo, 255 at or above hi, and otherwise truncates (v - lo) *
  // 255 / (hi - lo): 20000 with 1000.5..40000 gives 124. Any other mode sums fx by fy blocks after
  // cropping, so 11 by 7 with 2, 2 gives 5 by 3. With avgz set it also sums fz slices; without it,
  // it keeps every fz-th slice.
  const auto result = testing_support::RunPython(R"(
import glob, sys
import numpy as np
import tifffile
folder, mode = sys.argv[1], sys.argv[2]
s = np.stack([tifffile.imread(f) for f in sorted(glob.glob(folder + "/s*.tif"))])[:, ::-1].astype(np.int64)
if mode == "stack":
    out = s.astype(np.uint16)
elif mode == "window":
    lo, hi = np.float32(sys.argv[3]), np.float32(sys.argv[4])
    v = s.astype(np.float32)
    out = np.where(v <= lo, 0, np.where(v >= hi, 255, ((v - lo) * np.float32(255) / (hi - lo)).astype(np.int64)))
    out = out.astype(np.uint8)
else:
    fx, fy, fz, avgz = map(int, sys.argv[3:7])
    z, h, w = s.shape
    b = s[:, :h // fy * fy, :w // fx * fx].reshape(z, h // fy, fy, w // fx, fx).sum(axis=(2, 4))
    if avgz:
        b = b[:z // fz * fz].reshape(z // fz, fz, h // fy, w // fx).sum(axis=1)
    else:
        b = b[::fz][:z // fz]
    out = (b // (fx * fy * (fz if avgz else 1))).astype(np.uint16)
sys.stdout.buffer.write(out.tobytes())
)",
                                                 [&] {
                                                   // The script's argv: folder and mode, followed by
                                                   // the mode's own numbers.
                                                   std::vector<std::string> a{folder, mode};
                                                   a.insert(a.end(), args.begin(), args.end());
                                                   return a;
                                                 }());
  // EXPECT rather than ASSERT, so a failed script still returns its partial output; the later
  // comparison then fails with the script's error already shown.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return {result.out.begin(), result.out.end()};
}

// Deterministic 16-bit values that differ in x, y and z, for example Noise(1, 0, 0) = 7919. The
// largest operand used here (8 * 1299709) stays well inside int before the modulo.
uint16_t Noise(int x, int y, int z) { return uint16_t((x * 7919 + y * 104729 + z * 1299709) % 65536); }

// Runs the same nine-slice series on one to four workers into both targets, and checks that the
// job's shared cells return to rest after each run.
TEST_F(ReadVolumeTest, OneToFourWorkersGiveTheTifffileStackAndTheWindowMapping) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  // Nine slices of 13 by 6 at 2 bytes per pixel; the argument order matches UsePages.
  const Series series = WriteTiffSeries(dir.Path(), "s", 9, 13, 6, 2, Noise);
  DescribeSeries(*doc, series);
  const auto stack = NumpyVolume(dir.Path(), "stack", {});
  // The view's window must equal the numbers passed to NumpyVolume on the next line, or the mapped
  // comparison cannot match.
  MutableView(*doc).fWindowLow = 1000.5f;
  MutableView(*doc).fWindowHigh = 40000.0f;
  const auto window = NumpyVolume(dir.Path(), "window", {"1000.5", "40000"});
  for (uint8_t workers = 1; workers <= 4; ++workers) {
    SCOPED_TRACE(int(workers));
    doc->SetWorkerCount(workers);
    // The previous pass left a RAM volume with bVolumeInRam raised, and that would divert this
    // paged read. Both targets are therefore cleared before the pages are set up again.
    MutableDataset(*doc).memMain.CloseMapping();
    MutableDataset(*doc).pVolume.reset();
    MutableDataset(*doc).bVolumeInRam = 0;
    UsePages(9, 13, 6, 2);
    // Slices 0 to 8 inclusive; the return value is the number of planes loaded. The paged target
    // keeps the unmapped 16-bit values.
    EXPECT_EQ(doc->ReadVolumeParallel(0, 8, 0, 255), 9);
    EXPECT_EQ(PageBytes(MutableDataset(*doc).memMain), stack);
    UseMemory(9, 13, 6);
    // The same read into the RAM volume stores the window mapping instead.
    EXPECT_EQ(doc->ReadVolumeParallel(0, 8, 0, 255), 9);
    EXPECT_EQ(VolumeBytes(*doc->Dataset().pVolume), window);
    // The job's cells are back at rest.
    EXPECT_EQ(doc->Jobs().JobBin.load(), 255);
    EXPECT_EQ(doc->Jobs().WorkerBusy.load(), 0);
    for (auto& word : doc->Jobs().WorkerProgress) EXPECT_EQ(word.load(), 0);
  }
}

// The memory volume's planes are the window mapping of their files whatever the files' layout:
// tifffile's strips of two rows, in both byte orders (big-endian rows cannot be mapped as they are
// read), on rows wider than the block the readers read at a time; and a file cut short is named.
TEST_F(ReadVolumeTest, EveryTiffLayoutMapsIntoTheMemoryVolumeAsNumpyWindowsIt) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  // 4096-pixel rows are wider than one block of the readers, so each row is mapped in pieces.
  const int width = 4096, height = 40, count = 6;
  // Odd slices are written big-endian, and every file uses strips of two rows, so both byte orders
  // and multi-strip layouts are read.
  const auto written = testing_support::RunPython(R"(
import sys
import numpy as np
import tifffile
folder, width, height, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
for z in range(count):
    a = (np.arange(width * height, dtype=np.int64).reshape(height, width) * 7919 + z * 1299709) % 65536
    tifffile.imwrite(f"{folder}/s{z:04d}.tif", a.astype(np.uint16), byteorder=">" if z % 2 else "<", rowsperstrip=2)
)",
                                                  {dir.Path(), std::to_string(width), std::to_string(height),
                                                   std::to_string(count)});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  DescribeSeries(*doc, Series{dir.File("s0000.tif"), width, height, count, 2});
  MutableView(*doc).fWindowLow = 1000.5f;
  MutableView(*doc).fWindowHigh = 40000.0f;
  const auto window = NumpyVolume(dir.Path(), "window", {"1000.5", "40000"});
  // One reader and three readers must give the same planes.
  for (uint8_t workers : {1, 3}) {
    SCOPED_TRACE(int(workers));
    doc->SetWorkerCount(workers);
    UseMemory(count, width, height);
    EXPECT_EQ(doc->ReadVolumeParallel(0, count - 1, 0, 255), count);
    // EXPECT_TRUE on the equality keeps a failure from printing the nearly 1 MB of volume bytes.
    EXPECT_TRUE(VolumeBytes(*doc->Dataset().pVolume) == window);
  }
  // Dropping the last byte of slice 4 makes that file unreadable, while slices 0 to 3 stay good.
  std::filesystem::resize_file(dir.File("s0004.tif"), std::filesystem::file_size(dir.File("s0004.tif")) - 1);
  doc->SetWorkerCount(1);
  UseMemory(count, width, height);
  platform::PromptScript script;
  // The warning that follows is answered with OK, so the read returns instead of waiting for
  // input.
  script.AnswerMessage(platform::kIdOk);
  // With a single worker, the read stops at slice 4 and keeps the four slices before it.
  EXPECT_EQ(doc->ReadVolumeParallel(0, count - 1, 0, 255), 4);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_NE(script.Asked()[0].message.text.find("Failed to read " + dir.File("s0004.tif")), std::string::npos);
}

TEST_F(ReadVolumeTest, DownSamplingEqualsNumpyBlockMeans) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  const Series series = WriteTiffSeries(dir.Path(), "s", 8, 11, 7, 2, Noise);
  struct Factors {
    int x, y, z, method;
  };
  // The cases are a 2 by 2 block sum, the same block sum with slice pairs averaged, and 3 by 1
  // blocks that keep every other slice (method 0).
  for (const Factors f : {Factors{2, 2, 1, 0}, Factors{2, 2, 2, 1}, Factors{3, 1, 2, 0}}) {
    SCOPED_TRACE(std::to_string(f.x) + std::to_string(f.y) + std::to_string(f.z) + " method " + std::to_string(f.method));
    DescribeSeries(*doc, series);
    MutableDataset(*doc).iResizeX = f.x;
    MutableDataset(*doc).iResizeY = f.y;
    MutableDataset(*doc).iResizeZ = f.z;
    MutableDataset(*doc).iDownsampleMethod = f.method;
    doc->SetWorkerCount(3);
    MutableDataset(*doc).memMain.CloseMapping();
    // Integer division mirrors the crop in numpy. For example, 11 / 3 gives 3 columns, and the
    // 11th column is dropped.
    UsePages(8 / f.z, 11 / f.x, 7 / f.y, 2);
    // The read asks for slices 0 to 7, but only 8 / z planes come back.
    EXPECT_EQ(doc->ReadVolumeParallel(0, 7, 0, 255), 8 / f.z);
    EXPECT_EQ(PageBytes(MutableDataset(*doc).memMain),
              NumpyVolume(dir.Path(), "blocks",
                          {std::to_string(f.x), std::to_string(f.y), std::to_string(f.z), std::to_string(f.method)}));
  }
}

// Slice z holds the value z + 1 everywhere: a plane tells which slice reached it.
uint16_t SliceNumber(int, int, int z) { return uint16_t(z + 1); }

TEST_F(ReadVolumeTest, WorkersShareOutSlicesAndTheWindowFollowsTheJoin) {
  // 24 slices of 4 by 3 at 2 bytes; slice z holds z + 1.
  const Series series = WriteTiffSeries(dir.Path(), "s", 24, 4, 3, 2, SliceNumber);
  DescribeSeries(*doc, series);
  MutableDataset(*doc).iResizeZ = 2;  // every other slice, no averaging
  doc->SetWorkerCount(4);
  // Twelve planes, one for every other slice.
  UsePages(12, 4, 3, 2);
  // Allocating the histogram makes the read count one; the full 0..65535 window below leaves room
  // to see it narrow.
  MutableDataset(*doc).pHistogram3D = std::make_unique<uint32_t[]>(kHistogramBins);
  MutableView(*doc).fWindowLow = 0;
  MutableView(*doc).fWindowHigh = 65535;
  EXPECT_EQ(doc->ReadVolumeParallel(0, 23, 0, 255), 12);
  const auto bytes = PageBytes(MutableDataset(*doc).memMain);
  for (int plane = 0; plane < 12; ++plane) {
    uint16_t v;
    // Planes are 4 * 3 * 2 = 24 bytes apart; the first pixel is enough, because the whole plane is
    // uniform.
    std::memcpy(&v, &bytes[size_t(plane) * 4 * 3 * 2], 2);
    EXPECT_EQ(v, 2 * plane + 1) << "plane " << plane;  // plane p holds slice 2p
  }
  // Worker 1 took slices 2, 10 and 18 (planes 1, 5, 9); worker 0 alone counted its histogram.
  EXPECT_EQ(doc->Jobs().WorkerCount[1].load(), 3);
  // With four workers taking planes in turn, worker 0 has planes 0, 4 and 8, which are slices 0, 8
  // and 16. That gives 3 slices of 12 pixels, all below 256, so all 36 land in bin 0.
  EXPECT_EQ(doc->Dataset().pHistogram3D[0], 3u * 12u);
  // Its values (1, 9, 17) are far below 512: after the join the window narrows to them.
  EXPECT_EQ(doc->View().fWindowLow, 1.0f);
  EXPECT_EQ(doc->View().fWindowHigh, 17.0f);
}

TEST_F(ReadVolumeTest, EightBitHistogramCountsWorkerZerosSlicesWithoutBlack) {
  // Runs of equal values and black, on an odd width, as reconstructed slices have them.
  const auto sample = [](int x, int y, int z) { return uint16_t(x < 4 ? 0 : (x / 3 + y + z) % 5 * 60); };
  const Series series = WriteTiffSeries(dir.Path(), "s", 6, 13, 4, 1, sample);
  DescribeSeries(*doc, series);
  // With two workers taking slices in turn, worker 0 reads slices 0, 2 and 4.
  doc->SetWorkerCount(2);
  UsePages(6, 13, 4, 1);
  MutableDataset(*doc).pHistogram3D = std::make_unique<uint32_t[]>(kHistogramBins);
  EXPECT_EQ(doc->ReadVolumeParallel(0, 5, 0, 255), 6);
  std::vector<uint32_t> expected(kHistogramBins, 0);
  // Zero pixels are left out whether they come from the black columns or from the modulo wrapping
  // to 0.
  for (int z = 0; z < 6; z += 2)  // worker 0's slices
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 13; ++x)
        if (const int v = sample(x, y, z)) ++expected[size_t(v)];
  EXPECT_EQ(
      std::vector<uint32_t>(doc->Dataset().pHistogram3D.get(), doc->Dataset().pHistogram3D.get() + kHistogramBins),
      expected);
}

// 16-bit pages: worker 0's slices are counted by the high byte, beside the readers on the processors
// they leave idle (or by worker 0 itself where there are none), and their range narrows the window.
TEST_F(ReadVolumeTest, SixteenBitHistogramAndRangeAreWorkerZerosWhoeverCountsThem) {
  // Columns 0 to 2 hold 7 and the others hold 11 to 510, so the high byte falls into bin 0 or bin
  // 1.
  const auto sample = [](int x, int y, int z) { return uint16_t(x < 3 ? 7 : (x * 13 + y * 7 + z * 29) % 500 + 11); };
  const Series series = WriteTiffSeries(dir.Path(), "s", 9, 37, 6, 2, sample);
  // With one worker, worker 0 reads every slice and counts them itself. With two, it reads slices
  // 0, 2, 4, 6 and 8.
  for (const uint8_t workers : {1, 2}) {
    SCOPED_TRACE(int(workers));
    DescribeSeries(*doc, series);
    doc->SetWorkerCount(workers);
    UsePages(9, 37, 6, 2);
    MutableDataset(*doc).pHistogram3D = std::make_unique<uint32_t[]>(kHistogramBins);
    MutableView(*doc).fWindowLow = 0;
    MutableView(*doc).fWindowHigh = 65535;
    EXPECT_EQ(doc->ReadVolumeParallel(0, 8, 0, 255), 9);
    std::vector<uint32_t> expected(kHistogramBins, 0);
    int low = 65535, high = 0;
    for (int z = 0; z < 9; z += workers)  // worker 0's slices
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 37; ++x) {
          const int v = sample(x, y, z);
          // Bin index is the high byte, so 300 >> 8 = 1.
          ++expected[size_t(v >> 8)];
          low = std::min(low, v);
          high = std::max(high, v);
        }
    EXPECT_EQ(std::vector<uint32_t>(doc->Dataset().pHistogram3D.get(),
                                    doc->Dataset().pHistogram3D.get() + kHistogramBins),
              expected);
    // The window becomes the lowest and highest values of worker 0's slices only, here 7 and at
    // most 510.
    EXPECT_EQ(doc->View().fWindowLow, float(low));
    EXPECT_EQ(doc->View().fWindowHigh, float(high));
  }
}

// A read that ends before its window appears lets nothing run: Stop, pressed at the first pump, is never
// reached and every slice is read.
TEST_F(ReadVolumeTest, AReadEndingBeforeItsWindowAppearsIsNeverPumped) {
  const Series series = WriteTiffSeries(dir.Path(), "s", 40, 4, 4, 1, SliceNumber);
  DescribeSeries(*doc, series);
  doc->SetWorkerCount(4);
  UsePages(40, 4, 4, 1);
  ProgressScript progress(1, 0, std::chrono::hours(1));
  // Forty one-byte slices on four workers; the third argument is 1, so the run produces the
  // progress window checked below.
  EXPECT_EQ(doc->ReadVolumeParallel(0, 39, 1, 255), 40);
  ASSERT_EQ(progress.Windows().size(), 1u);
  EXPECT_TRUE(progress.Windows()[0].shown);
  // The window was shown but never pumped, so the scripted Stop never took effect and all 40
  // slices loaded.
  EXPECT_EQ(progress.Windows()[0].pumps, 0);
}

TEST_F(ReadVolumeTest, AStopEndsEveryWorkerWithoutAWarning) {
  const Series series = WriteTiffSeries(dir.Path(), "s", 40, 4, 4, 1, SliceNumber);
  DescribeSeries(*doc, series);
  doc->SetWorkerCount(4);
  UsePages(40, 4, 4, 1);
  // The workers begin only once the Stop button of the progress window has raised the interrupt cell.
  CPallaskopDoc* document = doc.get();
  // The launcher is swapped for one whose threads hold back until the interrupt is raised. The
  // wait is capped at 1000 times 10 ms, so a Stop that never comes costs ten seconds rather than a
  // hang.
  MutableJobs(*doc).startWorker = [document](std::function<void()> body) {
    return std::thread([document, body = std::move(body)] {
      for (int wait = 0; wait < 1000 && !document->Jobs().InterruptFlag.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      body();
    });
  };
  ProgressScript progress(1);
  platform::PromptScript script;  // no prompt is expected
  // Every worker sees the interrupt before reading, so no slice loads.
  EXPECT_EQ(doc->ReadVolumeParallel(0, 39, 1, 255), 0);
  ASSERT_EQ(progress.Windows().size(), 1u);
  EXPECT_EQ(progress.Windows()[0].title, " Load image ... ");
  EXPECT_EQ(progress.Windows()[0].texts.front(), " Reading data ..... 0% done");
  // A stopped job reports nothing through prompts.
  EXPECT_TRUE(script.Asked().empty());
  EXPECT_NE(std::find(sleeper.sleeps.begin(), sleeper.sleeps.end(), 500), sleeper.sleeps.end());
  // The interrupt cell is cleared again after the job, so the next read does not begin stopped.
  EXPECT_EQ(doc->Jobs().InterruptFlag.load(), 0);
}

TEST_F(ReadVolumeTest, AnUnreadableFileIsNamedInTheWarning) {
  const Series series = WriteTiffSeries(dir.Path(), "s", 8, 4, 4, 1, SliceNumber);
  DescribeSeries(*doc, series);
  const std::string broken = dir.File("s0005.tif");
  // Slice 5 becomes plain text, which makes it unreadable while slices 0 to 4 stay good.
  testing_support::WriteText(broken, "not an image");
  UsePages(8, 4, 4, 1);
  for (uint8_t workers : {1, 4}) {
    SCOPED_TRACE(int(workers));
    doc->SetWorkerCount(workers);
    platform::PromptScript script;
    script.AnswerMessage(platform::kIdOk);
    const int32_t count = doc->ReadVolumeParallel(0, 7, 0, 255);
    ASSERT_EQ(script.Asked().size(), 1u);
    const auto& box = script.Asked()[0].message;
    EXPECT_EQ(box.title, "Warning!");
    // The reason names the file, then the error code and its text, with the exact newlines and
    // spaces of the warning.
    const std::string reason = "\nFailed to read " + broken + ". \nError -4: " + IoErrorText(-4) + " ";
    EXPECT_EQ(box.text, "Only " + std::to_string(count) + " images out of 8 are loaded. Possible reason: " + reason);
    // With four workers the count depends on how far the others got when the job stopped, so only
    // its agreement with the message is checked.
    if (workers == 1) {
      EXPECT_EQ(count, 5);  // the slices already read stay
    }
  }
}

// A failed job keeps what was read without a gap from the first slice, and says so: the workers take
// slices in turn and stop at different places, so what lies beyond the first gap is not counted.
TEST_F(ReadVolumeTest, AFailedJobCountsOnlyTheUnbrokenRunFromTheFirstSlice) {
  // Sixty-four one-byte slices, with slice z holding z + 1; slice 40 is then overwritten with
  // text.
  const Series series = WriteTiffSeries(dir.Path(), "s", 64, 4, 4, 1, [](int, int, int z) { return uint16_t(z + 1); });
  DescribeSeries(*doc, series);
  testing_support::WriteText(dir.File("s0040.tif"), "truncated");
  UseMemory(64, 4, 4);
  doc->SetWorkerCount(4);
  // Worker 2 (slices 2, 6, 10, ...) begins only once the failure has stopped the job, so it reads nothing.
  CPallaskopDoc* document = doc.get();
  int starts = 0;
  MutableJobs(*doc).startWorker = [document, &starts](std::function<void()> body) {
    // Launches are counted as they happen, and `late` is captured by value for the third launch
    // only, because `starts` keeps changing afterwards.
    const bool late = starts++ == 2;
    return std::thread([document, late, body = std::move(body)] {
      for (int wait = 0; late && wait < 1000 && !document->Jobs().InterruptFlag.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      body();
    });
  };
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  const int32_t count = doc->ReadVolumeParallel(0, 63, 0, 255);
  // The late worker's first slice is 2, and it never reads it. The unbroken run from slice 0 can
  // therefore cover at most slices 0 and 1.
  EXPECT_LE(count, 2);
  ASSERT_EQ(script.Asked().size(), 1u);
  const std::string told = "Only " + std::to_string(count) + " images out of 64 are loaded.";
  // rfind at position 0 checks that the message starts with this sentence.
  EXPECT_EQ(script.Asked()[0].message.text.rfind(told, 0), 0u) << script.Asked()[0].message.text;
  const auto bytes = VolumeBytes(*doc->Dataset().pVolume);
  // Each 4 by 4 plane is 16 bytes, and its first byte identifies the slice, so plane p must hold p
  // + 1.
  for (int plane = 0; plane < count; ++plane) EXPECT_EQ(bytes[size_t(plane) * 16], plane + 1) << plane;
}

TEST_F(ReadVolumeTest, AThreadThatCannotStartFailsTheJobWithoutAHang) {
  const Series series = WriteTiffSeries(dir.Path(), "s", 8, 4, 4, 1, SliceNumber);
  DescribeSeries(*doc, series);
  UsePages(8, 4, 4, 1);
  doc->SetWorkerCount(2);
  int starts = 0;
  MutableJobs(*doc).startWorker = [&starts](std::function<void()> body) {
    // The second launch throws the same error that std::thread raises when it cannot create a
    // thread.
    if (starts++ == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  // Worker 0 is stopped as soon as the failure is seen; what it read by then stays.
  const int32_t count = doc->ReadVolumeParallel(0, 7, 0, 255);
  // Worker 0 may have read some slices before it saw the failure, but never all eight.
  EXPECT_LT(count, 8);
  ASSERT_EQ(script.Asked().size(), 1u);
  // The launch failure carries no file name, so the warning falls back to its generic reason.
  EXPECT_EQ(script.Asked()[0].message.text, "Only " + std::to_string(count) +
                                                " images out of 8 are loaded. Possible reason: \nUnspecified error caught. ");
}

TEST_F(ReadVolumeTest, AGatedSeriesAveragesOnlyItsOwnGate) {
  // Gate g of 2 holds 100 x (g + 1) + z; the ungated series beside it holds 7.
  for (int gate = 0; gate < 2; ++gate)
    WriteTiffSeries(dir.Path(), "s~#0" + std::to_string(gate) + "02~", 6, 4, 2, 2,
                    [gate](int, int, int z) { return uint16_t(100 * (gate + 1) + 10 * z); });
  // An ungated series of 7s sits in the same folder and must not enter any mean.
  WriteTiffSeries(dir.Path(), "s", 6, 4, 2, 2, [](int, int, int) { return uint16_t(7); });
  DescribeSeries(*doc, {dir.File("s~#0002~0000.tif"), 4, 2, 6, 2});
  MutableDataset(*doc).nBins = 2;
  MutableDataset(*doc).dsInfoOrig.nBins = 2;
  MutableDataset(*doc).binPresent[0] = 1;
  MutableDataset(*doc).binPresent[1] = 2;
  // Slices are averaged in pairs (method 1), so six slices give three planes.
  MutableDataset(*doc).iResizeZ = 2;
  MutableDataset(*doc).iDownsampleMethod = 1;
  doc->SetWorkerCount(2);
  MutableDataset(*doc).nMemBins = 1;
  MutableDataset(*doc).pMemBins = std::make_unique<MemManager[]>(1);
  ASSERT_TRUE(doc->Dataset().pMemBins[0].InitMemManager(3, {4, 2}, 1, 2, dir.Path()));
  UsePages(3, 4, 2, 2);
  // For plane 1 the expected value is (220 + 230) / 2 = 225; neither the other gate's values nor
  // the 7s may enter.
  EXPECT_EQ(doc->ReadVolumeParallel(0, 5, 0, 1), 3);
  const auto bytes = PageBytes(doc->Dataset().pMemBins[0]);
  for (int plane = 0; plane < 3; ++plane) {
    uint16_t v;
    // Planes are 4 * 2 pixels * 2 bytes = 16 bytes apart.
    std::memcpy(&v, &bytes[size_t(plane) * 8 * 2], 2);
    EXPECT_EQ(v, 200 + 10 * 2 * plane + 5) << plane;  // the mean of slices 2p and 2p + 1 of gate 1
  }
}

TEST_F(ReadVolumeTest, ARawVolumeOfMoreThan65535SlicesLoadsEverySlice) {
  // 65537 slices, more than a 16-bit count can hold, each 2 by 2 at one byte.
  constexpr int kSlices = 65537;
  std::vector<uint8_t> data(size_t(kSlices) * 4);
  // Byte i is (i / 4) * 31 + i % 4, truncated to 8 bits, so slice 1 starts at 31 and slice 9 at
  // 23.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i / 4 * 31 + i % 4);
  const std::string file = dir.File("volume.raw");
  testing_support::WriteBytes(file, data.data(), data.size());
  DescribeSeries(*doc, {dir.File("volume.hdr"), 2, 2, kSlices, 1});
  MutableDataset(*doc).pInterfile = std::make_unique<InterfileInfo>();
  // The raw file name is given relative to the header's folder, which is the same test folder.
  std::strcpy(doc->Dataset().pInterfile->dataFileName, "volume.raw");
  doc->Dataset().pInterfile->bytesPerPixel = 1;
  doc->Dataset().pInterfile->matrixSize[0] = doc->Dataset().pInterfile->matrixSize[1] = 2;
  doc->Dataset().pInterfile->totalImages = kSlices;
  doc->SetWorkerCount(4);
  UseMemory(kSlices, 2, 2);
  EXPECT_EQ(doc->ReadVolumeParallel(0, kSlices - 1, 0, 255), kSlices);
  EXPECT_EQ(VolumeBytes(*doc->Dataset().pVolume), data);
}

}  // namespace

namespace {

TEST_F(ReadVolumeTest, EdgesOfTheSliceRange) {
  // Fewer slices than workers: the surplus ones end at once.
  const Series series = WriteTiffSeries(dir.Path(), "s", 5, 4, 2, 2, SliceNumber);
  DescribeSeries(*doc, series);
  doc->SetWorkerCount(4);
  UsePages(5, 4, 2, 2);
  // Slices 0 and 1 go to workers 0 and 1, so worker 3 never gets a slice.
  EXPECT_EQ(doc->ReadVolumeParallel(0, 1, 0, 255), 2);
  EXPECT_EQ(doc->Jobs().WorkerCount[3].load(), 0);

  // Averaging in Z past the end of the series adds the last slice read again: (5 + 5) / 2.
  MutableDataset(*doc).memMain.CloseMapping();
  UsePages(3, 4, 2, 2);
  MutableDataset(*doc).iResizeZ = 2;
  MutableDataset(*doc).iDownsampleMethod = 1;
  EXPECT_EQ(doc->ReadVolumeParallel(0, 5, 0, 255), 3);
  uint16_t last;
  // Plane 2 begins 2 planes * 4 * 2 pixels * 2 bytes = 32 bytes in.
  std::memcpy(&last, &PageBytes(MutableDataset(*doc).memMain)[2 * 4 * 2 * 2], 2);
  EXPECT_EQ(last, 5);
}

TEST_F(ReadVolumeTest, ABinThatWasNotFoundIsSkippedButCounted) {
  WriteTiffSeries(dir.Path(), "s~0000~", 3, 4, 2, 1, SliceNumber);
  DescribeSeries(*doc, {dir.File("s~0000~0000.tif"), 4, 2, 3, 1});
  MutableDataset(*doc).nBins = 2;
  MutableDataset(*doc).dsInfoOrig.nBins = 2;
  MutableDataset(*doc).binPresent[0] = 1;  // bin 1 was not found
  MutableDataset(*doc).nMemBins = 1;
  MutableDataset(*doc).pMemBins = std::make_unique<MemManager[]>(1);
  ASSERT_TRUE(doc->Dataset().pMemBins[0].InitMemManager(3, {4, 2}, 1, 1, dir.Path()));
  platform::PromptScript script;  // no warning
  // All three slices are counted, yet nothing is written to the bin store, which stays 3 planes *
  // 8 bytes of zero.
  EXPECT_EQ(doc->ReadVolumeParallel(0, 2, 0, 1), 3);
  EXPECT_EQ(PageBytes(doc->Dataset().pMemBins[0]), std::vector<uint8_t>(3 * 8, 0));
}

// Composes plane s as the value s everywhere; fails for sequence number `failAt`.
class FakeOverlay : public IOverlayServices {
 public:
  // The default of -1 matches no sequence number, so every plane composes.
  int32_t failAt = -1;
  int32_t ComposeOverlayImages(CPallaskopDoc& doc, std::string&, const OverlaySetup&, int32_t first, int32_t,
                               const std::string&, uint8_t* destination, size_t, const OverlayMaskPlace*) override {
    // A return of 0 makes the job treat this sequence number as a failed read.
    if (first == failAt) return 0;
    // memset keeps only the low byte of `first`, which is enough for the sequence numbers 10 to 15
    // used here.
    std::memset(destination, first, size_t(doc.Dataset().pVolume->SliceBytes()));
    return 1;
  }
};

TEST_F(ReadVolumeTest, OverlayPlanesAreComposedAndABlankOneFailsTheJob) {
  DocumentServices services;
  auto overlay = std::make_unique<FakeOverlay>();
  FakeOverlay* fake = overlay.get();
  services.overlay = std::move(overlay);
  // The fixture's document is replaced by one that uses the fake overlay service.
  doc = std::make_unique<CPallaskopDoc>(nullptr, std::move(services));
  DescribeSeries(*doc, {dir.File("s0000.tif"), 4, 2, 6, 1});
  // With a first sequence number of 10, plane p is composed from sequence 10 + p.
  MutableDataset(*doc).dsInfoOrig.iFirstSeq = 10;
  MutableDataset(*doc).bOverlay = 1;
  MutableDataset(*doc).pOverlaySetup = std::make_unique<OverlaySetup>();
  MutableDataset(*doc).pOverlaySetup->PrimaryWidth = 4;
  MutableDataset(*doc).pOverlaySetup->PrimaryHeight = 2;
  doc->SetWorkerCount(3);
  // Three channels make each 4 by 2 plane 24 bytes, the stride used below.
  UseMemory(6, 4, 2, 3);
  EXPECT_EQ(doc->ReadVolumeParallel(0, 5, 0, 255), 6);
  const auto bytes = VolumeBytes(*doc->Dataset().pVolume);
  for (int plane = 0; plane < 6; ++plane) EXPECT_EQ(bytes[size_t(plane) * 24], 10 + plane) << plane;

  // Sequence 13 is plane 3, so planes 0 to 2 survive, and the warning names s0013.tif with error
  // -3.
  fake->failAt = 13;
  doc->SetWorkerCount(1);
  platform::PromptScript script;
  script.AnswerMessage(platform::kIdOk);
  EXPECT_EQ(doc->ReadVolumeParallel(0, 5, 0, 255), 3);
  ASSERT_EQ(script.Asked().size(), 1u);
  EXPECT_EQ(script.Asked()[0].message.text, "Only 3 images out of 6 are loaded. Possible reason: \nFailed to read " +
                                                dir.File("s0013.tif") + ". \nError -3: " + IoErrorText(-3) + " ");
}

}  // namespace
