// The VOI list file: the first byte picks the reader (the whole list with its rotation, or one VOI into a
// target pixel size); the rest is the file.
#include <cstdlib>

#include "fuzz_support.h"
#include "imaging/orientation_frame.h"
#include "voi_export/model/voi_list.h"
#include "voi_export/model/voi_list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const size_t choice = fuzz::TakeChoice(input, 2);
  const std::string path = fuzz::WriteInput("list.vlf", input);
  std::string messages;
  OrientationFrame frame;
  if (choice == 1) {
    const float pixels[3] = {5.0f, 5.0f, 7.5f};
    int32_t origin[3], boxSize[3], dims[3];
    ReadVoiFromListFile(messages, path, pixels, origin, boxSize, dims, &frame, 1);
    return 0;
  }
  VoiList list;
  std::string stem;
  const int32_t count = ReadVoiListFile(messages, path, list, stem, &frame);
  // What was read is a list of valid entries that the rest of the program can take as it is.
  if (count > 0) {
    if (list.count != count || list.entries.size() < static_cast<size_t>(count)) std::abort();
    for (int32_t i = 0; i < count; ++i) {
      const VoiRecord& v = list.entries[static_cast<size_t>(i)];
      if (v.sizeX < 1 || v.sizeY < 1 || v.sizeZ < 1 || !IsValidVoiLabel(VoiLabel(v))) std::abort();
    }
    VoiList into;
    for (int axis = 0; axis < 3; ++axis) {
      into.currentDims[axis] = 50, into.globalDims[axis] = 100, into.downsampling[axis] = 2;
      into.pixelSize[axis] = 5.0f;
    }
    if (CopyVoiList(list, into) == count)
      for (int32_t i = 0; i < count; ++i) {
        const VoiRecord& v = into.entries[static_cast<size_t>(i)];
        if (v.originX < 0 || v.originX + static_cast<int64_t>(v.sizeX) > 50) std::abort();
      }
    std::string text;
    DescribeVoiListFile(path, text);
  }
  return 0;
}
