// Loading series without reader threads: LoadSliceRange into a volume (on the document's workers when
// nothing is averaged), LoadFromDisk into an Image3D.
#include <gtest/gtest.h>


#include <cmath>
#include <cstring>

#include "document_fixture.h"
#include "progress_script.h"
#include "volume_fixtures.h"

using namespace volume_fixtures;
using testing_support::TempDir;

namespace {

// Writes images with the given numbers, "<prefix>NNNN.tif", 16-bit unless `bytes` is 1.
std::string WriteNumbered(const std::string& folder, const std::vector<int>& numbers, int width, int height,
                          int bytes, float pixelMicrons, const SampleFn& sample) {
  // One pixel buffer is reused for every image and fully overwritten each time.
  std::vector<uint8_t> pixels(size_t(width) * height * bytes);
  for (int n : numbers) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // The third argument is the file's number n, not its position in the list. Expected values
        // can therefore be written with file numbers.
        const uint16_t v = sample(x, y, n);
        // Writes two bytes in the machine's own byte order, the same order At16 reads back.
        if (bytes == 2) std::memcpy(&pixels[(size_t(y) * width + x) * 2], &v, 2);
        else pixels[size_t(y) * width + x] = uint8_t(v);
      }
    // Files are named with a four-digit sequence index, so number 12 gives "s0012.tif".
    const std::string file = folder + "/s" + FormatSequenceIndex(n, 4, 0) + ".tif";
    int32_t err = 0;
    EXPECT_EQ(WriteTiff(file.c_str(), pixels.data(), bytes, width, height, pixelMicrons, pixelMicrons, 0, nullptr,
                        nullptr, nullptr, &err), 1);
  }
  // The first listed file names the series for the loaders.
  return folder + "/s" + FormatSequenceIndex(numbers.front(), 4, 0) + ".tif";
}

// Returns count numbers from first in steps of step. For example, Range(10, 4, 2) gives 10, 12,
// 14, 16.
std::vector<int> Range(int first, int count, int step = 1) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(first + i * step);
  return v;
}

// Reads the i-th 16-bit value via memcpy, so the byte buffer's alignment does not matter.
uint16_t At16(const std::vector<uint8_t>& block, size_t i) {
  uint16_t v;
  std::memcpy(&v, &block[2 * i], 2);
  return v;
}

// global describes the series on disk, image describes the wanted output, ds holds the file
// sequence and block backs the output. The document is built on a host that records calls.
class LoadSingleTest : public DocumentTest {
 public:
  std::unique_ptr<CPallaskopDoc> doc = MakeDocument(&host);
  TempDir dir;
  std::string messages;
  ImgDscp global{};
  Image3D image;
  DatasetInfo ds{};
  std::vector<uint8_t> block;

  // A dataset of w x h x d at 10 micrometres (0.01 mm), z step `step` files.
  void Describe(int w, int h, int d, int kind, int step = 1) {
    // The fields are width, height, slices, bytes per row (width × bytes per pixel), bytes per
    // pixel, a centre at half the size, then X, Y and Z sizes. Step 2 makes Z 0.02.
    global = ImgDscp{w, h, d, w * kind, kind, w * 0.5f, h * 0.5f, 0, 0.01f, 0.01f, 0.01f * step};
    image.pImgDscpGlobal = &global;
    // The total must equal the global slice count. The "count" case below shows the check that
    // enforces this.
    ds.iTotalSeq = d;
    ds.iSeqStep = step;
    ds.iFirstSeq = 0;
  }
  // The output: w x h x d in memory at pixel sizes px and pz (mm).
  void Want(int w, int h, int d, int kind, float px, float pz) {
    image.dscp = ImgDscp{w, h, d, w * kind, kind, w * 0.5f, h * 0.5f, 0, px, px, pz};
    // 0xEE marks every output byte, so any byte the load does not write stays visible.
    block.assign(size_t(w) * h * d * kind, 0xEE);
    image.pMemory = block.data();
  }
};

// Values stay below 60000, so they fit in 16 bits.
int Pattern(int x, int y, int z) { return (x * 37 + y * 101 + z * 1009) % 60000; }

TEST_F(LoadSingleTest, HalfResolutionIsTheRoundedMeanOfEachTwoByTwoBlock) {
  const std::string first = WriteNumbered(dir.Path(), Range(0, 3), 8, 6, 2, 10.0f, Pattern);
  Describe(8, 6, 3, 2);
  // An output pixel of 0.02 against a source of 0.01 makes each output value come from a 2 × 2
  // block.
  Want(4, 3, 3, 2, 0.02f, 0.01f);
  ASSERT_EQ(doc->LoadFromDisk(first, &ds, &image, messages, 0, 1, 0, nullptr, 0, 0), 1) << messages;
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const int sum = Pattern(2 * x, 2 * y, z) + Pattern(2 * x + 1, 2 * y, z) + Pattern(2 * x, 2 * y + 1, z) +
                        Pattern(2 * x + 1, 2 * y + 1, z);
        // The mean is rounded half up. For block (0,0,0) the values are 0, 37, 101 and 138, so the
        // sum is 276 and the result is 69.
        ASSERT_EQ(At16(block, (size_t(z) * 3 + y) * 4 + x), int(sum / 4.0 + 0.5)) << x << "," << y << "," << z;
      }
  // Every non-zero value counted once, in the bin of its high byte.
  float counted = 0;
  for (int b = 0; b < kHistogramBins; ++b) counted += image.pHistogram[b];
  // All 36 output voxels are non-zero, so the histogram total is 4 × 3 × 3.
  EXPECT_EQ(counted, 4 * 3 * 3);
  // When the load ends, the status bar is set back to its idle text.
  EXPECT_EQ(host.calls.back(), "SetStatusText 0|For Help, press F1");
}

TEST_F(LoadSingleTest, ZInterpolationFollowsARamp) {
  // Slice z holds 1000 z: an output slice distance of 1.4 slices gives 1400 per slice.
  const std::string first = WriteNumbered(dir.Path(), Range(0, 8), 4, 4, 2, 10.0f,
                                          [](int, int, int z) { return uint16_t(1000 * z); });
  Describe(4, 4, 8, 2);
  // A Z size of 0.014 against 0.01 puts output slice k at source position 1.4k. Five slices reach
  // 5.6, within the eight files.
  Want(4, 4, 5, 2, 0.01f, 0.014f);
  ASSERT_EQ(doc->LoadFromDisk(first, &ds, &image, messages, 0, 0, 0, nullptr, 0, 0), 1) << messages;
  // Index z × 16 + 5 is pixel (1,1) of a 4 × 4 plane. Slice 2 must read 1000 × 2.8 = 2800.
  for (int z = 0; z < 5; ++z) EXPECT_NEAR(At16(block, size_t(z) * 16 + 5), 1400.0 * z, 1.0) << z;
}

TEST_F(LoadSingleTest, TooLittleMemoryForTheInterpolationPlanesIsReportedNotLoopedOn) {
  const std::string first = WriteNumbered(dir.Path(), Range(0, 8), 4, 4, 2, 10.0f,
                                          [](int, int, int z) { return uint16_t(1000 * z); });
  Describe(4, 4, 8, 2);
  Want(4, 4, 5, 2, 0.01f, 0.014f);
  // The budget holds three planes of 32 bytes; interpolating 1.4 slices needs ceiling(1.4) + 2.
  doc->SetMemoryStatus([] { return platform::PhysicalMemory{1000, 100}; });
  // The load fails at once with a message, rather than retrying with a smaller block.
  EXPECT_EQ(doc->LoadFromDisk(first, &ds, &image, messages, 0, 0, 0, nullptr, 0, 0), 0);
  EXPECT_EQ(messages,
            "Failed in LoadFromDisk(): \n"
            "\n  Failed to allocate minimum intermediate 3D volume of 4 x 4 x 4 x 2 (0.00MB)"
            "\n  Current available memory is: 0.00 MB ");
  // Four planes are enough: the series is read in blocks of four.
  doc->SetMemoryStatus([] { return platform::PhysicalMemory{1000, 4 * 32}; });
  // 128 bytes hold exactly the four planes needed, and the result matches the unlimited load.
  ASSERT_EQ(doc->LoadFromDisk(first, &ds, &image, messages, 0, 0, 0, nullptr, 0, 0), 1) << messages;
  for (int z = 0; z < 5; ++z) EXPECT_NEAR(At16(block, size_t(z) * 16 + 5), 1400.0 * z, 1.0) << z;
}

TEST_F(LoadSingleTest, AStepOfTwoWithZSizesInRatioTwoLoadsEveryFile) {
  const std::string first = WriteNumbered(dir.Path(), Range(10, 4, 2), 4, 4, 1, 10.0f,
                                          [](int x, int, int z) { return uint16_t(x + 10 * z); });
  // A step of 2 makes the global Z size 0.02. With an output Z of 0.02, each file maps to one
  // output slice.
  Describe(4, 4, 4, 1, 2);
  ds.iFirstSeq = 10;
  Want(4, 4, 4, 1, 0.01f, 0.02f);
  ASSERT_EQ(doc->LoadFromDisk(first, &ds, &image, messages, 0, 0, 0, nullptr, 0, 0), 1) << messages;
  // Byte x = 3 of file 10 + 2z holds 3 + 10 × file. For z = 3 that is 3 + 160 = 163, which fits in
  // a byte.
  for (int z = 0; z < 4; ++z) EXPECT_EQ(block[z * 16 + 3], 3 + 10 * (10 + 2 * z)) << z;
}

TEST_F(LoadSingleTest, EqualSizesCopyEverySliceIntoPages) {
  const std::string first = WriteNumbered(dir.Path(), Range(0, 3), 6, 4, 2, 10.0f, Pattern);
  Describe(6, 4, 3, 2);
  Want(6, 4, 3, 2, 0.01f, 0.01f);
  MemManager pages;
  // Three pages for the 6 × 4 slices of 2 bytes, with the page file in the test directory.
  ASSERT_TRUE(pages.InitMemManager(3, {6, 4}, 4, 2, dir.Path()));
  // Only the pages stay as output, since setting both outputs is refused.
  image.pMemory = nullptr;
  image.pPages = &pages;
  ASSERT_EQ(doc->LoadFromDisk(first, &ds, &image, messages, 0, 0, 0, nullptr, 0, 0), 1) << messages;
  const std::vector<uint8_t> bytes = PageBytes(pages);
  // Three slices of 6 × 4 × 2 bytes make 144 bytes of pages.
  ASSERT_EQ(bytes.size(), 6u * 4 * 3 * 2);
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(At16(bytes, (size_t(z) * 4 + y) * 6 + x), Pattern(x, y, z));
}

TEST_F(LoadSingleTest, EveryCheckOfTheInputHasItsText) {
  const std::string first = WriteNumbered(dir.Path(), Range(0, 2), 4, 4, 1, 10.0f, Pattern);
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::function<void(LoadSingleTest&)> spoil;
    const char* text;
  };
  // Each case spoils one input field, and the message names the first check that fails. With step
  // 2, a Z/X ratio of 0.025/0.01 = 2.5 is not the required 2.
  const Case cases[] = {
      {"no global", [](LoadSingleTest& t) { t.image.pImgDscpGlobal = nullptr; },
       "  Global image description in img3D is not initialized!"},
      {"global width", [](LoadSingleTest& t) { t.global.width = 0; },
       "  Global image description in img3D is not properly defined!"},
      {"global size NaN", [nan](LoadSingleTest& t) { t.global.pixelSizeX = nan; },
       "  Global image description in img3D is not properly defined!"},
      {"own slices", [](LoadSingleTest& t) { t.image.dscp.NrSlice = 0; },
       "  Image description in img3D is not properly defined!"},
      {"own size tiny", [](LoadSingleTest& t) { t.image.dscp.pixelSizeZ = 1e-7f; },
       "  Image description in img3D is not properly defined!"},
      {"own offset infinite", [](LoadSingleTest& t) { t.image.dscp.offsetX = INFINITY; },
       "  Image description in img3D is not properly defined!"},
      {"count", [](LoadSingleTest& t) { t.ds.iTotalSeq = 3; },
       "  Inconsistent input (dsInfoOrig.iTotalSeq != img3D.pImgDscpGlobal->NrSlice)!"},
      {"step 2, ratio 2.5", [](LoadSingleTest& t) { t.ds.iSeqStep = 2, t.global.pixelSizeZ = 0.025f; },
       "  Inconsistent input (z-pixel is not multiple of x/y-pixel; or sequence step does not correspond to "
       "z/x-pixel ratio)!"},
      {"global anisotropic", [](LoadSingleTest& t) { t.global.pixelSizeY = 0.02f; },
       "  Non isotropical 2D pixel (global)!"},
      {"own anisotropic", [](LoadSingleTest& t) { t.image.dscp.pixelSizeY = 0.03f; },
       "  Non isotropical 2D pixel (global)!"},
      {"both outputs", [](LoadSingleTest& t) { t.image.pPages = reinterpret_cast<MemManager*>(&t.block); },
       "  Confusion, Both output arrays (in RAM and MemManager) are initialized! "},
      {"no output", [](LoadSingleTest& t) { t.image.pMemory = nullptr; },
       "  Output array (RAM or MemManager) is not initialized. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a valid setup. pPages is reset as well, since Describe and Want leave
    // it as the "both outputs" case set it.
    Describe(4, 4, 2, 1);
    Want(4, 4, 2, 1, 0.01f, 0.01f);
    image.pPages = nullptr;
    c.spoil(*this);
    EXPECT_EQ(doc->LoadFromDisk(first, &ds, &image, messages, 0, 0, 0, nullptr, 0, 0), 0);
    // The same string is reused across cases and compared whole, which shows that each load
    // replaces messages rather than appending.
    EXPECT_EQ(messages, std::string("Failed in LoadFromDisk(): \n") + c.text);
  }
}

TEST_F(LoadSingleTest, StopEndsTheLoadWithCancelled) {
  const std::string first = WriteNumbered(dir.Path(), Range(0, 2), 4, 4, 1, 10.0f, Pattern);
  Describe(4, 4, 2, 1);
  Want(4, 4, 2, 1, 0.01f, 0.01f);
  ProgressScript progress(1);  // Stop, pressed at the first pump
  EXPECT_EQ(doc->LoadFromDisk(first, &ds, &image, messages, 0, 0, 0, nullptr, 0, 0), 0);
  EXPECT_EQ(messages, "Failed in LoadFromDisk(): \n\nCancelled.");
  ASSERT_EQ(progress.Windows().size(), 1u);
  EXPECT_TRUE(progress.Windows()[0].shown);
  // The progress window is shown and titled with the first file's name.
  EXPECT_EQ(progress.Windows()[0].texts[0], "Load " + first);
}

class SliceRangeTest : public LoadSingleTest {
 protected:
  // The 8-bit or 16-bit volume that LoadSliceRange fills.
  VolumeBuffer volume;
  // An 8-bit or 16-bit output volume of w x h x d at pixel size px (mm) and Z/X ratio rz.
  void Output(int w, int h, int d, bool wide, float px, float rz) {
    if (wide) volume.AllocateVolume<uint16_t>(d, w, h, 1, 0, 0, 0, 0, 0, 0, 1);
    else volume.AllocateVolume<uint8_t>(d, w, h, 1, 0, 0, 0, 0, 0, 0, 1);
    volume.m_pixelSize = px;
    // The pixel size and the Z/X ratio together set the X and Z down-sampling factors.
    volume.m_ratioZX = rz;
  }
};

TEST_F(SliceRangeTest, DownSamplingFactorsOutsideTheCountAreRefused) {
  // Pixels of 1000 micrometres, as an unknown resolution counts them: an output pixel of 0.2 mm would
  // be 0 pixels, one of 256 mm 256.
  const std::string unknown = WriteNumbered(dir.Path(), Range(0, 2), 4, 4, 1, 1000.0f, Pattern);
  struct Case {
    float px, rz;
    const char* text;
  };
  // With 1 mm source pixels, 0.2 gives factor 0 and 256 gives 256, and both are refused. A ratio
  // of 0.1 at 1 mm also gives a Z factor of 0.
  for (const Case c : {Case{0.2f, 1, "\nInvalid down-sampling factor 0. "},
                       Case{256.0f, 1, "\nInvalid down-sampling factor 256. "},
                       Case{1.0f, 0.1f, "\nInvalid down-sampling factor 0. "}}) {
    SCOPED_TRACE(c.px);
    Output(2, 2, 2, false, c.px, c.rz);
    EXPECT_EQ(doc->LoadSliceRange(messages, unknown, 2, 0, 0, &volume, nullptr, 0, 255, 1, nullptr, 0, nullptr,
                                  nullptr, 0), 0);
    EXPECT_EQ(messages, c.text);
  }
}

TEST_F(SliceRangeTest, SixteenBitSourcesIntoEightBits) {
  const std::string first = WriteNumbered(dir.Path(), Range(0, 2), 4, 4, 2, 10.0f,
                                          [](int x, int, int z) { return uint16_t(x * 20000 + z); });
  struct Case {
    int low, high;
    int expected[4];
  };
  // The whole range takes the high byte; a window maps with rounding and clamps.
  for (const Case c : {Case{0, 65535, {0, 20000 >> 8, 40000 >> 8, 60000 >> 8}},
                       Case{10000, 50000, {0, int(10000 * 255.0 / 40000 + 0.5), int(30000 * 255.0 / 40000 + 0.5), 255}}}) {
    SCOPED_TRACE(c.low);
    Output(4, 4, 2, false, 0.01f, 1);
    ASSERT_EQ(doc->LoadSliceRange(messages, first, 2, 0, 0, &volume, nullptr, c.low, c.high, 0, nullptr, 0, nullptr,
                                  nullptr, 0), 1) << messages;
    // Row 1 of slice 0 holds the values x × 20000 from file 0.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(volume.Row<uint8_t>(1, 0)[x], c.expected[x]) << x;
  }
}

// Without binning each plane is one file's region: read on four workers the volume is the same as on
// one, the region starts at the volume's origin, and what it does not cover (columns past the images,
// row padding) and the planes past the series are zero, also in a block that held other data.
TEST_F(SliceRangeTest, WorkersFillThePlanesAsOneReaderDoes) {
  const auto sample = [](int x, int y, int z) { return uint16_t(1000 * z + 40 * y + x); };
  const std::string first = WriteNumbered(dir.Path(), Range(0, 10), 24, 10, 2, 10.0f, sample);
  struct Case {
    bool wide;
    int low, high;
    uint32_t (*expected)(uint16_t);
  };
  const Case cases[] = {
      {true, 0, 65535, [](uint16_t v) { return uint32_t(v); }},
      {false, 0, 65535, [](uint16_t v) { return uint32_t(v >> 8); }},
      {false, 2000, 9000, [](uint16_t v) {
         // Values at or below 2000 map to 0 and values at or above 9000 map to 255. For example,
         // 5500 maps to 3500 × 255 / 7000 + 0.5, which is 128.
         return v <= 2000 ? 0u : v >= 9000 ? 255u : uint32_t(double(v - 2000) * 255.0 / 7000.0 + 0.5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.high - c.low);
    std::vector<std::vector<uint8_t>> blocks;
    // The same case is loaded on one worker and then on four, and the two blocks are kept for
    // comparison.
    for (uint8_t workers : {1, 4}) {
      doc->SetWorkerCount(workers);
      // 23 columns from column 3 (the last two past the images), rows from 2, rows padded to 4 bytes.
      VolumeBuffer v;
      if (c.wide) v.AllocateVolume<uint16_t>(12, 23, 6, 4, 3, 2, 0, 24, 10, 12, 1);
      else v.AllocateVolume<uint8_t>(12, 23, 6, 4, 3, 2, 0, 24, 10, 12, 1);
      v.m_pixelSize = 0.01f;
      const size_t bytes = size_t(v.SliceBytes()) * size_t(v.m_depth);
      // Filling with 0xAB shows that the zeros checked below were written by the load.
      std::memset(v.m_data, 0xAB, bytes);
      ASSERT_EQ(doc->LoadSliceRange(messages, first, 12, 0, 0, c.wide ? nullptr : &v, c.wide ? &v : nullptr, c.low,
                                    c.high, 0, nullptr, 0, nullptr, nullptr, 0), 1) << messages;
      const auto at = [&](int x, int y, int z) {
        return c.wide ? uint32_t(v.Row<uint16_t>(y, z)[x]) : uint32_t(v.Row<uint8_t>(y, z)[x]);
      };
      // The region starts at column 3, row 2, so volume pixel (10,4) reads source pixel (13,6) of
      // file 7.
      EXPECT_EQ(at(10, 4, 7), c.expected(sample(13, 6, 7)));
      EXPECT_EQ(at(0, 0, 9), c.expected(sample(3, 2, 9)));
      // Column 21 is source column 24, one past the 24-column images.
      EXPECT_EQ(at(21, 4, 7), 0u);   // past the images
      // Planes 10 and 11 lie past the ten files.
      EXPECT_EQ(at(10, 4, 10), 0u);  // past the series
      // The last byte of each padded row is padding and must be zeroed.
      EXPECT_EQ(v.Row<uint8_t>(0, 3)[v.m_stride - 1], 0u);
      blocks.emplace_back(v.m_data, v.m_data + bytes);
    }
    EXPECT_TRUE(blocks[0] == blocks[1]);
  }
}

TEST_F(SliceRangeTest, ZAveragingCountsMissingFilesInTheDivisor) {
  // Files 0, 1 and 2 exist: the block of files 2 and 3 has one of its two.
  const std::string first = WriteNumbered(dir.Path(), {0, 1, 2}, 4, 4, 2, 10.0f,
                                          [](int, int, int z) { return uint16_t(100 * (z + 1)); });
  // A Z/X ratio of 2 averages files in pairs: 0 with 1, and 2 with the absent 3.
  Output(4, 4, 2, true, 0.01f, 2);
  ASSERT_EQ(doc->LoadSliceRange(messages, first, 2, 0, 0, nullptr, &volume, 0, 65535, 1, nullptr, 0, nullptr, nullptr,
                                0), 1) << messages;
  EXPECT_EQ(volume.Row<uint16_t>(0, 0)[0], 150);  // (100 + 200) / 2
  EXPECT_EQ(volume.Row<uint16_t>(0, 1)[0], 150);  // (300 + nothing) / 2
}

TEST_F(SliceRangeTest, ARegionCroppedOffTheImagesReadsNothing) {
  const std::string first = WriteNumbered(dir.Path(), Range(0, 2), 8, 8, 1, 10.0f, Pattern);
  Output(4, 4, 2, false, 0.01f, 1);
  // An X offset of 8 on 8-wide images leaves no columns to read, so the call returns 0.
  const CropOffset crop{8, 0, 0};
  EXPECT_EQ(doc->LoadSliceRange(messages, first, 2, 0, 0, &volume, nullptr, 0, 65535, 0, nullptr, 0, &crop, nullptr,
                                0), 0);
}

}  // namespace
