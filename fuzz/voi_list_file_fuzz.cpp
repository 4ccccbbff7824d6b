// The VOI list file: the first byte picks the reader (the whole list with its rotation, or one VOI into a
// target pixel size, as the view's "Load VOI from file" reads it) or the multi-VOI pane's label editor; the
// rest is the file, or the stem typed into the editor. A list read is carried into a load, its names
// checked as the multi-VOI save takes them, and it is written and read back; a VOI the view takes gives
// rectangles inside its panes; a stem the editor takes labels every VOI apart.
#include <cctype>
#include <cstdlib>
#include <set>

#include "display/model/voi_selection.h"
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

// The view's load of one VOI: a box that the view takes (inside its own dimensions) becomes rectangles
// inside the panes of a volume of another size.
void LoadedVoiChecks(const int32_t origin[3], const int32_t size[3], const int32_t dims[3]) {
  const VoiFrame f{100, 80, 40};
  const LoadedVoiCheck check = CheckLoadedVoi({dims[0], dims[1], dims[2]}, f, false, false);
  if (!check.error.empty() || !LoggedVoiFits(origin, size, dims, dims)) return;
  const VoiRects r =
      RectsFromLoadedVoi({origin[0], origin[1], origin[2]}, {size[0], size[1], size[2]}, check.factor, f);
  const auto inside = [](const IRect& rect, int32_t width, int32_t height) {
    return rect.left >= 0 && rect.left <= rect.right && rect.right <= width && rect.top >= 0 &&
           rect.top <= rect.bottom && rect.bottom <= height;
  };
  if (!inside(r.tra, f.width, f.height) || !inside(r.cor, f.width, f.depth) || !inside(r.sag, f.depth, f.height))
    std::abort();
}

// A stem that the label editor takes labels nine VOIs apart, each a label that names its own folder.
void EditedStemChecks(std::string typed) {
  std::string message;
  if (CheckLabelEdit(typed, true, "VOI", true, message) != LabelEditStep::kAskRelabel) return;
  MultiVoiModel model;
  model.stem = typed;
  // Nine VOIs of a loaded volume, as the pane's list holds them when the stem is typed.
  VoiListGeometry geometry;
  for (int axis = 0; axis < 3; ++axis)
    geometry.currentDims[axis] = geometry.globalDims[axis] = 100, geometry.downsampling[axis] = 1;
  VoiList list;
  if (InitVoiList(list, 9, &geometry) != 9) std::abort();
  list.count = 9;
  model.Relabel(list);
  std::set<std::string> names;
  for (int32_t i = 0; i < list.count; ++i) {
    const std::string label = VoiLabel(list.entries[static_cast<size_t>(i)]);
    std::string name = OutputLabel(label);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!IsValidVoiLabel(label) || !names.insert(name).second) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::AsText(data, size);
  const size_t choice = fuzz::TakeChoice(input, 3);
  if (choice == 2) {
    EditedStemChecks(std::string(input));
    return 0;
  }
  const std::string path = fuzz::WriteInput("list.vlf", input);
  std::string messages;
  OrientationFrame frame;
  if (choice == 1) {
    const float pixels[3] = {5.0f, 5.0f, 7.5f};
    int32_t origin[3], boxSize[3], dims[3];
    if (ReadVoiFromListFile(messages, path, pixels, origin, boxSize, dims, &frame, 1)) LoadedVoiChecks(origin, boxSize, dims);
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
