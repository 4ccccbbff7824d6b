// The VOI list file: the first byte picks the reader (the whole list with its rotation, or one VOI into a
// target pixel size); the rest is the file. A list read is carried into a load, its names checked as the
// multi-VOI save takes them, and it is written and read back.
#include <cstdlib>

#include "fuzz_support.h"
#include "imaging/orientation_frame.h"
#include "platform/paths.h"
#include "voi_export/model/multi_voi_model.h"
#include "voi_export/model/voi_list.h"
#include "voi_export/model/voi_list_file.h"

namespace {

// The names of a list read: each names a sub-folder of the dataset's folder for a save, they come back
// the same through a write and a read, and unattended saving makes them unique.
void NamesChecks(VoiList& list, int32_t count) {
  const std::string folder = "/data/scan";
  for (int32_t i = 0; i < count; ++i) {
    const VoiOutputName out =
        VoiOutputNameFor(folder, "scan", VoiLabel(list.entries[static_cast<size_t>(i)]), true, true);
    const std::string own = out.folder.substr(std::min(out.folder.size(), folder.size() + 1));
    if (platform::FolderOf(out.folder) != folder + "/" || own.empty() || own == "." || own == "..") std::abort();
  }
  std::string messages, stem;
  const std::string again = fuzz::WriteInput("again.vlf", "");
  if (WriteVoiListFile(messages, again, list, nullptr) != count) std::abort();
  VoiList back;
  if (ReadVoiListFile(messages, again, back, stem, nullptr) != count) std::abort();
  for (int32_t i = 0; i < count; ++i) {
    const VoiRecord& a = list.entries[static_cast<size_t>(i)];
    const VoiRecord& b = back.entries[static_cast<size_t>(i)];
    if (VoiLabel(a) != VoiLabel(b) || a.flag != b.flag || a.sizeX != b.sizeX || a.sizeY != b.sizeY ||
        a.sizeZ != b.sizeZ || a.originX != b.originX || a.originY != b.originY || a.originZ != b.originZ)
      std::abort();
  }
  std::string note;
  CheckDuplicateLabels(list, false, note);
  note.clear();
  if (CheckDuplicateLabels(list, true, note) != 0) std::abort();
}

}  // namespace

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
    NamesChecks(list, count);
  }
  return 0;
}
