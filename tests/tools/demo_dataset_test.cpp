#include "demo_dataset.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "dataset/recognition.h"
#include "formats/tiff.h"
#include "test_support.h"

namespace {

using testing_support::RunPython;
using testing_support::TempDir;

int64_t ModificationNs(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

class DemoDataset : public ::testing::Test {
 protected:
  TempDir dir;
  std::string folder = dir.File("cache/pallaskop/demo");
};

TEST(DemoPhantom, InclusionsStandOutOfTheNoiseAndTheValuesSpanTheRange) {
  // Each inclusion's value differs from the cylinder and from air by far more than the noise.
  const uint16_t air = demo::PhantomValue(2, 2, 150), body = demo::PhantomValue(128, 40, 150);
  const uint16_t centre = demo::PhantomValue(128, 128, 150);
  EXPECT_GT(std::abs(int(body) - int(air)), 10 * demo::kNoiseAmplitude);
  EXPECT_GT(std::abs(int(centre) - int(body)), 10 * demo::kNoiseAmplitude);
  // Under the default window of the whole 16-bit range the air shows near black, the resin clearly grey
  // and the densest inclusion near white.
  uint16_t densest = 0;
  for (int32_t z = 0; z < demo::kSlices; z += 3)
    for (int32_t y = 0; y < demo::kHeight; y += 3)
      for (int32_t x = 0; x < demo::kWidth; x += 3) densest = std::max(densest, demo::PhantomValue(x, y, z));
  EXPECT_LT(air, 65535 * 5 / 100);
  EXPECT_GT(body, 65535 * 25 / 100);
  EXPECT_LT(body, 65535 * 45 / 100);
  EXPECT_GT(densest, 65535 * 85 / 100);
  EXPECT_EQ(demo::PhantomValue(128, 128, 5), air);  // beyond the cylinder's end
  for (int32_t x : {0, 77, 128, 255}) {
    const int diff = int(demo::DemoVoxel(x, 128, 150)) - int(demo::PhantomValue(x, 128, 150));
    EXPECT_LE(std::abs(diff), demo::kNoiseAmplitude);
  }
}

TEST_F(DemoDataset, WrittenOnceReadByIndependentToolsAndRecognised) {
  PK_REQUIRE_PYTHON("numpy", "tifffile");
  std::string error;
  ASSERT_EQ(demo::MakeDemoDataset(folder, nullptr, error), demo::Result::kWritten) << error;
  ASSERT_TRUE(demo::IsComplete(folder));

  // tifffile sees 300 slices of 256 x 256 uint16 with the writer's values, top row first.
  std::ostringstream points;
  const int32_t samples[][3] = {{2, 2, 0}, {128, 128, 150}, {80, 100, 90}, {175, 95, 210}, {95, 180, 200},
                                {170, 170, 110}, {128, 40, 299}, {255, 255, 150}, {128, 70, 150}};
  for (const auto& p : samples) points << p[0] << ',' << p[1] << ',' << p[2] << ';';
  const auto read = RunPython(R"(
import sys, glob, numpy, tifffile
files = sorted(glob.glob(sys.argv[1] + '/demo_rec*.tif'))
stack = numpy.stack([tifffile.imread(f) for f in files])
print(stack.shape, stack.dtype)
for p in sys.argv[2].strip(';').split(';'):
    x, y, z = map(int, p.split(','))
    print(stack[z, y, x])
)",
                              {folder, points.str()});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  std::ostringstream expected;
  expected << "(300, 256, 256) uint16\n";
  for (const auto& p : samples) expected << demo::DemoVoxel(p[0], p[1], p[2]) << '\n';
  EXPECT_EQ(read.out, expected.str());

  // The log is plain INI for other readers.
  const auto log = RunPython(R"(
import sys, configparser
c = configparser.RawConfigParser(strict=False, interpolation=None)
c.read(sys.argv[1] + '/demo_rec.log')
print(sorted(s for s in c.sections() if s in ('System', 'Acquisition', 'Reconstruction')))
print(c.get('Reconstruction', 'Reconstruction Program'))
)",
                             {folder});
  ASSERT_EQ(log.exitCode, 0) << log.err;
  EXPECT_EQ(log.out, "['Acquisition', 'Reconstruction', 'System']\npyramo\n");

  DatasetInfo info{};
  std::string messages;
  ASSERT_EQ(IdentifyDataset(demo::FirstImage(folder), &info, messages, 1, nullptr, nullptr, nullptr, 4, 0), 1);
  EXPECT_EQ(info.iDatasetType, kDatasetCrossSection) << messages;
  EXPECT_EQ(info.iTotalSeq, demo::kSlices);

  // A second run finds it complete and rewrites nothing.
  const int64_t before = ModificationNs(demo::FirstImage(folder));
  EXPECT_EQ(demo::MakeDemoDataset(folder, nullptr, error), demo::Result::kReused);
  EXPECT_EQ(ModificationNs(demo::FirstImage(folder)), before);
}

TEST_F(DemoDataset, StoppedOrIncompleteRunsLeaveNoDemoFolder) {
  std::string error;
  const std::atomic<bool> stop{true};
  EXPECT_EQ(demo::MakeDemoDataset(folder, &stop, error), demo::Result::kStopped);
  const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::is_empty(parent)) << "a temporary folder was left behind";

  // A folder missing one slice is not taken as complete; it is replaced by a whole one, and a stale
  // temporary folder of a killed run is cleared.
  ASSERT_EQ(demo::MakeDemoDataset(folder, nullptr, error), demo::Result::kWritten) << error;
  std::filesystem::remove(folder + "/demo_rec0123.tif");
  std::filesystem::create_directory(folder + ".part-stale1");
  EXPECT_FALSE(demo::IsComplete(folder));
  EXPECT_EQ(demo::MakeDemoDataset(folder, nullptr, error), demo::Result::kWritten) << error;
  EXPECT_TRUE(demo::IsComplete(folder));
  EXPECT_FALSE(std::filesystem::exists(folder + ".part-stale1"));

  // Slices of the same size holding other values (an older writer's demo) are written anew.
  const std::vector<uint16_t> older(size_t(demo::kWidth) * demo::kHeight, 1000);
  ASSERT_EQ(WriteTiff((folder + "/demo_rec0150.tif").c_str(), reinterpret_cast<const uint8_t*>(older.data()), 2,
                      demo::kWidth, demo::kHeight, demo::kPixelSizeUm, demo::kPixelSizeUm, 0, nullptr, nullptr,
                      nullptr, nullptr),
            1);
  EXPECT_FALSE(demo::IsComplete(folder));
  EXPECT_EQ(demo::MakeDemoDataset(folder, nullptr, error), demo::Result::kWritten) << error;
  EXPECT_TRUE(demo::IsComplete(folder));
}

// A demo that cannot be written says why in the system's words: the cause of the call that failed, not
// of a later one that followed from it. On a read-only cache the folder cannot be made (the write that
// follows would find no folder); on a full disk a slice cannot be written.
TEST(DemoDatasetFailures, NameTheSystemsCause) {
  {
    testing_support::SmallDisk readOnly("64k");
    if (!readOnly.Mounted()) GTEST_SKIP() << readOnly.Why();
    ASSERT_EQ(::mount(nullptr, readOnly.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    std::string error;
    EXPECT_EQ(demo::MakeDemoDataset(readOnly.Path() + "/pallaskop/demo", nullptr, error), demo::Result::kFailed);
    EXPECT_EQ(error, "Could not create the folder " + readOnly.Path() + "/pallaskop: Read-only file system");
  }
  testing_support::SmallDisk full("1m");  // a few of the 300 slices of 128 KiB
  ASSERT_TRUE(full.Mounted()) << full.Why();
  const std::string folder = full.Path() + "/pallaskop/demo";
  std::string error;
  EXPECT_EQ(demo::MakeDemoDataset(folder, nullptr, error), demo::Result::kFailed);
  EXPECT_EQ(error.rfind("Could not write " + folder + ".part-", 0), 0u) << error;
  EXPECT_NE(error.find("demo_rec00"), std::string::npos) << error;
  ASSERT_GT(error.size(), 29u);
  EXPECT_EQ(error.substr(error.size() - 29), ".tif: No space left on device") << error;
  // Nothing of the failed run is left.
  EXPECT_TRUE(std::filesystem::is_empty(full.Path() + "/pallaskop"));
}

}  // namespace
