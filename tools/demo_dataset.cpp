#include "demo_dataset.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dataset/acquisition_record.h"
#include "dataset/reconstruction_record.h"
#include "formats/io_errors.h"
#include "formats/tiff.h"
#include "platform/file.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// Values spread over the 16-bit range, so that the default full-range window shows the specimen clearly:
// air near black, the resin mid-dark grey, the inclusions from a pore darker than the resin to a dense
// grain near white.
constexpr uint16_t kAir = 2000;
constexpr uint16_t kCylinder = 20000;

struct Inclusion {
  float x, y, z, radius;
  uint16_t value;
};
// Spheres of distinct densities, placed so that each of the three central planes cuts several of them:
// one at the centre, the others each on one or two of the planes.
constexpr Inclusion kInclusions[] = {
    {128, 128, 150, 30, 46000}, {128, 70, 150, 10, 27000},  {80, 160, 150, 16, 60000}, {185, 150, 150, 13, 9000},
    {70, 128, 85, 18, 32000},   {185, 128, 215, 20, 39000}, {128, 190, 230, 15, 55000}, {128, 80, 70, 12, 12000},
};

bool InCylinder(int32_t x, int32_t y, int32_t z) {
  const float dx = x + 0.5f - kWidth / 2.0f, dy = y + 0.5f - kHeight / 2.0f;
  return z >= 20 && z < kSlices - 20 && dx * dx + dy * dy <= 100.0f * 100.0f;
}

// A hash of the voxel position: the same noise at every run and in every reader.
uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

std::string SlicePath(const std::string& folder, int32_t z) {
  char name[64];
  std::snprintf(name, sizeof name, "/%s%04d.tif", kPrefix, z);
  return folder + name;
}

std::string LogPath(const std::string& folder) { return folder + "/" + kPrefix + ".log"; }

int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t{st.st_size} : -1;
}

// Slice z's rows bottom-up, as the TIFF writer takes them and the reader gives them.
void SliceRows(int32_t z, std::vector<uint16_t>& rows) {
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) rows[size_t(kHeight - 1 - y) * kWidth + x] = DemoVoxel(x, y, z);
}

// True when the file holds slice z as this writer writes it (an older writer's values are replaced).
bool HoldsSlice(const std::string& folder, int32_t z) {
  std::vector<uint16_t> expected(size_t(kWidth) * kHeight), read(expected.size());
  SliceRows(z, expected);
  int32_t err = 0;
  return ReadTiff(SlicePath(folder, z).c_str(), reinterpret_cast<uint8_t*>(read.data()), 2, kWidth, kHeight,
                  nullptr, nullptr, nullptr, nullptr, &err) == 1 &&
         read == expected;
}

bool WriteSlice(const std::string& folder, int32_t z, std::vector<uint16_t>& rows, std::string& error) {
  SliceRows(z, rows);
  int32_t err = 0;
  const std::string path = SlicePath(folder, z);
  platform::SetLastWriteError(0);
  if (WriteTiff(path.c_str(), reinterpret_cast<const uint8_t*>(rows.data()), 2, kWidth, kHeight, kPixelSizeUm,
                kPixelSizeUm, 0, nullptr, nullptr, nullptr, &err) != 1) {
    error = "Could not write " + path + ": " + WriteFailureReason(err);
    return false;
  }
  return true;
}

bool WriteLog(const std::string& folder, std::string& error) {
  AcquisitionRecord acquisition{};
  std::strcpy(acquisition.scannerLabel, "TARVOLT1172A");
  std::strcpy(acquisition.imageFormat, "tif");
  std::strcpy(acquisition.scanDescription, "Pallaskop demo specimen");
  acquisition.rotationDirection = 1;
  acquisition.imageKind = 1;
  acquisition.frameAveraging = 1;
  acquisition.columns = kWidth;
  acquisition.rows = kHeight;
  acquisition.rotationRange = 180.0f;
  acquisition.rotationStep = 0.4f;
  acquisition.objectToSource = 120.0f;
  acquisition.cameraToSource = 250.0f;
  acquisition.imagePixelSize = kPixelSizeUm;
  acquisition.cameraPixelSize = 2 * kPixelSizeUm;
  acquisition.imageRotation = 1000.0f;
  acquisition.sourceVoltage = 60.0f;
  acquisition.sourceCurrent = 160.0f;
  acquisition.exposure = 500.0f;
  ReconstructionRecord reconstruction{};
  std::strcpy(reconstruction.reconstructionProgram, "pyramo");
  std::strcpy(reconstruction.programVersion, "1.0");
  reconstruction.resultFileType = kResultTif;
  reconstruction.valueInversion = 1;
  reconstruction.sectionStep = 1;
  reconstruction.firstSection = 0;
  reconstruction.lastSection = kSlices - 1;
  reconstruction.roiWidth = kWidth;
  reconstruction.roiHeight = kHeight;
  reconstruction.conversionMinimum = 0.0f;
  reconstruction.conversionMaximum = 0.05f;
  int32_t err = 0;
  const std::string log = LogPath(folder);
  platform::SetLastWriteError(0);
  if (WriteLogAcquisition(log, acquisition, &err) != 1 ||
      WriteLogReconstruction(log, reconstruction, &err, true, 0) != 1) {
    error = "Could not write " + log + ": " + WriteFailureReason(err);
    return false;
  }
  return true;
}

void RemoveStaleTemporaries(const fs::path& target) {
  std::error_code ec;
  const std::string stem = target.filename().string() + ".part-";
  for (const auto& entry : fs::directory_iterator(target.parent_path(), ec))
    if (entry.path().filename().string().rfind(stem, 0) == 0) fs::remove_all(entry.path(), ec);
}

}  // namespace

uint16_t PhantomValue(int32_t x, int32_t y, int32_t z) {
  if (!InCylinder(x, y, z)) return kAir;
  for (const Inclusion& s : kInclusions) {
    const float dx = x + 0.5f - s.x, dy = y + 0.5f - s.y, dz = z + 0.5f - s.z;
    if (dx * dx + dy * dy + dz * dz <= s.radius * s.radius) return s.value;
  }
  return kCylinder;
}

uint16_t DemoVoxel(int32_t x, int32_t y, int32_t z) {
  const uint32_t h = Hash(uint32_t(x) | uint32_t(y) << 8 | uint32_t(z) << 16);
  const int32_t noise = int32_t(h % (2u * kNoiseAmplitude + 1)) - kNoiseAmplitude;
  const int32_t v = PhantomValue(x, y, z) + noise;
  return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

std::string DefaultDemoFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (cache && cache[0] == '/') {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && home[0] ? home : "/tmp") + "/.cache";
  }
  return base + "/pallaskop/demo";
}

std::string FirstImage(const std::string& folder) { return SlicePath(folder, 0); }

bool IsComplete(const std::string& folder) {
  const int64_t sliceBytes = FileSize(SlicePath(folder, 0));
  if (sliceBytes < int64_t{kWidth} * kHeight * 2 || FileSize(LogPath(folder)) <= 0) return false;
  for (int32_t z = 1; z < kSlices; ++z)
    if (FileSize(SlicePath(folder, z)) != sliceBytes) return false;
  return HoldsSlice(folder, kSlices / 2);
}

Result MakeDemoDataset(const std::string& folder, const std::atomic<bool>* stop, std::string& error) {
  if (IsComplete(folder)) return Result::kReused;
  const fs::path target(folder);
  std::error_code ec;
  // The folder the demo goes into, made first so that a failure names its own cause (a folder that
  // cannot be written, a full disk), not the missing folder that follows from it.
  if (!fs::create_directories(target.parent_path(), ec) && ec) {
    error = "Could not create the folder " + target.parent_path().string() + ": " + platform::SystemErrorText(ec.value());
    return Result::kFailed;
  }
  RemoveStaleTemporaries(target);
  std::string pattern = folder + ".part-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    error = "Could not create a folder beside " + folder + ": " + platform::SystemErrorText(errno);
    return Result::kFailed;
  }
  const std::string part = pattern;
  std::vector<uint16_t> rows(size_t(kWidth) * kHeight);
  bool ok = true;
  bool stopped = false;
  for (int32_t z = 0; ok && z < kSlices; ++z) {
    if (stop && stop->load()) {
      stopped = true;
      break;
    }
    ok = WriteSlice(part, z, rows, error);
  }
  ok = ok && !stopped && WriteLog(part, error);
  if (ok) {
    fs::remove_all(target, ec);  // an incomplete folder of an older writer
    fs::rename(part, target, ec);
    if (ec) {
      error = "Could not move the demo dataset into " + folder + ": " + platform::SystemErrorText(ec.value());
      ok = false;
    }
  }
  if (!ok) fs::remove_all(part, ec);
  if (stopped) return Result::kStopped;
  return ok ? Result::kWritten : Result::kFailed;
}

}  // namespace demo
