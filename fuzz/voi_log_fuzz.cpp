// The VOI records of a dataset log as opening a dataset restores them: the general record, else the 3D
// registration's, read in voxels of the loaded volume and taken only when the box fits that volume. The
// first byte picks the voxel size and the volume; the rest is the log.
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "fuzz_support.h"
#include "imaging/orientation_frame.h"
#include "voi_export/model/voi_list.h"

namespace {

struct Load {
  float pixel[3];
  int32_t volume[3];
};
// Voxel sizes that are powers of two keep the micrometres of a written record exact in single precision.
constexpr Load kLoads[] = {{{10, 10, 10}, {10, 8, 3}}, {{0.5f, 2, 4}, {640, 480, 300}}, {{1, 1, 1}, {1, 1, 1}}};

bool Finite(const OrientationFrame& frame) {
  const auto& q = frame.rotation;
  return std::isfinite(q.w) && std::isfinite(q.v.x) && std::isfinite(q.v.y) && std::isfinite(q.v.z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const Load& load = kLoads[fuzz::TakeChoice(input, std::size(kLoads))];
  const std::string log = fuzz::WriteInput("scan.log", input);
  int32_t origin[3] = {-1, -1, -1}, boxSize[3] = {}, dims[3] = {};
  OrientationFrame frame;
  std::string messages;
  int kind = kVoiLogGeneral;
  if (!ReadVoiFromLog(messages, log, load.pixel, origin, boxSize, dims, &frame, kind)) {
    kind = kVoiLogRegistration;
    if (!ReadVoiFromLog(messages, log, load.pixel, origin, boxSize, dims, &frame, kind)) return 0;
  }
  if (!Finite(frame)) std::abort();
  if (LoggedVoiFits(origin, boxSize, dims, load.volume)) {
    // The three pane boxes that opening sets lie inside their panes.
    for (int axis = 0; axis < 3; ++axis) {
      const int64_t from = origin[axis], to = from + boxSize[axis];
      if (from < 0 || to <= from || to > load.volume[axis]) std::abort();
    }
  }
  // What a record holds is written back as it was read: exactly, while the micrometres stay exact in
  // single precision (as they are written).
  const int32_t* read[3] = {origin, boxSize, dims};
  for (int i = 0; i < 9; ++i)
    if (std::abs(int64_t{read[i / 3][i % 3]}) >= (1 << 20)) return 0;
  if (!WriteVoiToLog(messages, log, load.pixel, origin, boxSize, dims, nullptr, kind)) return 0;
  int32_t again[9] = {};
  if (!ReadVoiFromLog(messages, log, load.pixel, again, again + 3, again + 6, nullptr, kind)) std::abort();
  for (int i = 0; i < 9; ++i)
    if (again[i] != read[i / 3][i % 3]) std::abort();
  return 0;
}
