#include "voi_export/model/multi_voi_model.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include "dataset/settings.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "platform/utf8_text.h"
#include "voi_export/model/voi_list_file.h"

namespace {

constexpr const char* kApp = "Pallaskop";
constexpr const char* kSection = "Preferences";

struct Switch {
  const char* name;
  bool MultiVoiOptions::*field;
};
constexpr Switch kSwitches[] = {
    {"Multi-VOI Use Default VLF", &MultiVoiOptions::useDefaultList},
    {"Multi-VOI Save In Sub-folder", &MultiVoiOptions::saveInSubFolder},
    {"Multi-VOI Keep Prefix In File Name", &MultiVoiOptions::keepPrefix},
    {"Multi-VOI Remove Original Files", &MultiVoiOptions::removeOriginals},
    {"Multi-VOI Create SPR File", &MultiVoiOptions::createNavigation},
    {"Multi-VOI Shift All VOIs", &MultiVoiOptions::shiftAllStored},
    {"Multi-VOI Force Same VOI size", &MultiVoiOptions::sameSizeStored},
};

std::string ReadText(const char* name, const std::string& fallback) {
  char text[256] = {};  // up to 255 characters and the terminator
  ReadRegString(kApp, kSection, name, fallback.c_str(), text, sizeof text - 1);
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

int32_t& Origin(VoiRecord& v, int axis) { return axis == 0 ? v.originX : axis == 1 ? v.originY : v.originZ; }
int32_t& Size(VoiRecord& v, int axis) { return axis == 0 ? v.sizeX : axis == 1 ? v.sizeY : v.sizeZ; }
int32_t SizeOf(const VoiRecord& v, int axis) { return axis == 0 ? v.sizeX : axis == 1 ? v.sizeY : v.sizeZ; }
int32_t OriginOf(const VoiRecord& v, int axis) { return axis == 0 ? v.originX : axis == 1 ? v.originY : v.originZ; }

// The part of `wanted` along `axis` that every VOI but `moved` can follow and keep at least one voxel
// inside the volume: a kept list then always loads back. A VOI already outside blocks no move back.
int32_t GroupDisplacement(const VoiList& list, int32_t moved, int axis, int32_t wanted) {
  int64_t low = INT64_MIN, high = INT64_MAX;
  const int64_t dim = list.currentDims[axis];
  for (int32_t i = 0; i < list.count; ++i) {
    if (i == moved) continue;
    const VoiRecord& v = list.entries[static_cast<size_t>(i)];
    low = std::max(low, 1 - int64_t{OriginOf(v, axis)} - SizeOf(v, axis));
    high = std::min(high, dim - 1 - OriginOf(v, axis));
  }
  // Standing still is always allowed, also when a VOI outside makes the range empty.
  return static_cast<int32_t>(std::clamp<int64_t>(wanted, std::min<int64_t>(low, 0), std::max<int64_t>(high, 0)));
}

// The VOI's centre moved beside the reference along the first axis where it fits, else overlapping it by
// three quarters; the cross-hair itself when it is not inside the reference.
void PlaceBeside(const VoiRecord& reference, const int32_t poi[3], const int32_t dims[3], int32_t centre[3]) {
  bool inside = true;
  for (int axis = 0; axis < 3; ++axis) {
    centre[axis] = poi[axis];
    inside = inside && OriginOf(reference, axis) < poi[axis] &&
             poi[axis] < OriginOf(reference, axis) + SizeOf(reference, axis);
  }
  if (!inside) return;
  for (int axis = 0; axis < 3; ++axis) {
    const int32_t size = SizeOf(reference, axis);
    const int32_t beside = OriginOf(reference, axis) + size + size / 2;
    if (beside + size / 2 < dims[axis]) {
      centre[axis] = beside;
      return;
    }
  }
  for (int axis = 0; axis < 3; ++axis) centre[axis] = OriginOf(reference, axis) + 3 * SizeOf(reference, axis) / 4;
}

bool DefaultListExists(const MultiVoiOptions& o) {
  return o.defaultListPath.size() >= 5 && platform::IsFile(o.defaultListPath);
}

int AskOkCancel(const std::string& text, QWidget* owner) {
  return platform::MessageBox(text, "Attention!", platform::MsgButtons::kOkCancel, platform::MsgIcon::kNone, 1,
                              owner);
}

// The user picks a list file and it replaces the default list; a file that holds no VOI would leave the
// option on over a list that loads nothing, so it is refused and the default stays as it was.
void CopyChosenListToDefault(const std::string& defaultPath, QWidget* owner) {
  platform::FileDialogRequest request;
  request.title = "Select a VLF file as default(*.vlf)";
  request.filter = "Text file (*.vlf)|*.vlf||";
  request.defaultExtension = "vlf";
  request.fileName = defaultPath;
  const platform::FileDialogResult chosen = platform::ChooseFile(request, owner);
  if (chosen.answer != platform::kIdOk || chosen.paths.empty()) return;
  const std::string& path = chosen.paths.front();
  std::string description;
  if (DescribeVoiListFile(path, description) < 1) {
    platform::MessageBox(platform::FormatC("Failed to obtain VOI info from %s. ", path.c_str()), "Warning",
                         platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, owner);
    return;
  }
  // EINVAL: the chosen file is the default list itself.
  const int error = platform::CopyFile(path, defaultPath, true);
  if (error != 0 && error != EINVAL)
    platform::MessageBox(platform::FormatC("Failed updating the default VLF file: \n   %s", defaultPath.c_str()),
                         "Attention!", platform::MsgButtons::kOk, platform::MsgIcon::kNone, 1, owner);
}

// The default label is a label and the stem of new VOIs' labels: valid also with a number behind it.
bool IsValidDefaultLabel(const std::string& label) { return IsValidVoiLabel(label) && IsValidVoiLabel(label + "1"); }

// A default label of up to 14 letters is kept as the stem it leads, cut at a whole letter to what leaves
// room for a number (fewer letters in other scripts than ASCII).
std::string FittedDefaultLabel(const std::string& label) {
  return platform::CountCharacters(label) > 14 ? label : VoiLabelStem(label);
}

}  // namespace

void ConfigureDefaultVoiList(MultiVoiOptions& o, bool boxChecked, const VoiList& current, QWidget* owner) {
  if (!boxChecked || o.defaultListPath.size() < 5) {
    o.useDefaultList = false;
    return;
  }
  if (o.useDefaultList && DefaultListExists(o)) return;
  const std::string& path = o.defaultListPath;
  std::string description;
  const std::string question =
      DescribeVoiListFile(path, description) > 0
          ? platform::FormatC(
                "Use default VOI list is switched on. This means: \n    By starting multi-VOI, if no previously "
                "used list is found, the default list will be loaded from %s. \nThis default list is configured "
                "as: \n%s\n\nTo apply this list now, use the load button.\n\nYou can also reconfigure it by "
                "updating with current list, or select from a different file.\nRec-configure now?\n\n",
                path.c_str(), description.c_str())
          : platform::FormatC(
                "The default VOI list file is not found: %s\n\nYou can manually copy a properly configured VOI "
                "list to it; then try again afterwards.\n\nOr, do you want to configure it now? ",
                path.c_str());
  if (AskOkCancel(question, owner) == platform::kIdOk) {
    platform::ValuePromptRequest request;
    request.caption = "Configure default VLF file.";
    request.message = "Two options available. Please select one.";
    request.showCheck[0] = request.showCheck[1] = true;
    request.checkText[0] = platform::FormatC("Save current list with %d VOI's as default", current.count);
    request.checkText[1] = "Select an existing VLF file as default";
    request.check[0] = 1;
    if (platform::AskValues(request) == platform::kIdOk) {
      bool choose = request.check[1] != 0;
      if (request.check[0] != 0) {
        // A list without VOIs is not written: it would replace a default that loads something.
        std::string messages;
        const bool written = current.count > 0 && WriteVoiListFile(messages, path, current, nullptr) == current.count;
        if (!written && AskOkCancel("Failed to update default VLF file with current VOI list.\nDo you want to "
                                    "select an existing VLF file as default? ",
                                    owner) == platform::kIdOk)
          choose = true;
      }
      if (choose) CopyChosenListToDefault(path, owner);
    }
  }
  o.useDefaultList = DefaultListExists(o);
}

std::string DefaultVoiListPath(const std::string& systemFolder) {
  return systemFolder.empty() ? std::string() : platform::JoinPath(systemFolder, kDefaultVoiListName);
}

void ReadMultiVoiOptions(MultiVoiOptions& o, const std::string& systemFolder) {
  o.lastUsedLabel = ReadText("Multi-VOI Lastused VOI Name", o.lastUsedLabel);
  if (o.lastUsedLabel.empty()) o.lastUsedLabel = o.defaultLabel;
  for (const Switch& s : kSwitches) o.*s.field = ReadRegInt(kApp, kSection, s.name, o.*s.field ? 1 : 0) != 0;
  o.defaultListPath = DefaultVoiListPath(systemFolder);
  o.useDefaultList = o.useDefaultList && o.defaultListPath.size() >= 5 && platform::IsFile(o.defaultListPath);
  std::string label = ReadText("Multi-VOI Default VOI Name", o.defaultLabel);
  // A stored label that cannot name a file or lead new labels (written by hand into the store) falls
  // back to "VOI".
  label = FittedDefaultLabel(label);
  if (!IsValidDefaultLabel(label)) label = "VOI";
  o.defaultLabel = label;
  WriteRegString(kApp, kSection, "Multi-VOI Default VOI Name", label.c_str());
}

void WriteMultiVoiOptions(const MultiVoiOptions& o, const std::string& stem) {
  WriteRegString(kApp, kSection, "Multi-VOI Lastused VOI Name", stem.c_str());
  for (const Switch& s : kSwitches) WriteRegInt(kApp, kSection, s.name, o.*s.field ? 1 : 0);
  WriteRegString(kApp, kSection, "Multi-VOI Default VOI Name", o.defaultLabel.c_str());
}

DrawnVoiBox BoxFromSelection(const int32_t tra[4], int32_t traHeight, const int32_t cor[4], int32_t corHeight) {
  DrawnVoiBox box;
  box.origin[0] = tra[0];
  box.size[0] = tra[2] - tra[0];
  box.origin[1] = traHeight - tra[3];
  box.size[1] = tra[3] - tra[1];
  box.origin[2] = corHeight - cor[3];
  box.size[2] = cor[3] - cor[1];
  return box;
}

std::vector<MultiVoiRow> MultiVoiModel::Rows(VoiList& list) const {
  std::vector<MultiVoiRow> rows;
  const int32_t count = std::min<int32_t>(list.count, static_cast<int32_t>(list.entries.size()));
  const int32_t* d = list.downsampling;
  for (int32_t i = 0; i < count; ++i) {
    const VoiRecord& v = list.entries[static_cast<size_t>(i)];
    if (v.sizeX < 1 || v.sizeY < 1 || v.sizeZ < 1) {
      list.count = i;
      break;
    }
    rows.push_back({platform::FormatC(i == current ? " %d* " : " %d ", i + 1), VoiLabel(v),
                    platform::FormatC("%dx%dx%d@(%d,%d,%d)", v.sizeX * d[0], v.sizeY * d[1], v.sizeZ * d[2],
                                      v.originX * d[0], v.originY * d[1], v.originZ * d[2])});
  }
  if (list.count > count) list.count = count;
  return rows;
}

int32_t MultiVoiModel::AddVoi(VoiList& list, const int32_t poi[3], const VoiListGeometry* fill) const {
  if (list.entries.empty()) {
    if (!fill || InitVoiList(list, 64, fill) < 1) return -1;
  }
  if (list.count >= list.capacity) GrowVoiList(64, list);
  if (list.count >= list.capacity || list.entries.size() <= static_cast<size_t>(list.count)) return -1;

  const int32_t index = list.count;
  const int32_t reference = current >= 0 && current < list.count ? current : list.count - 1;
  VoiRecord voi;
  SetVoiLabel(voi, stem + std::to_string(index + 1));
  int32_t centre[3];
  if (reference < 0) {
    for (int axis = 0; axis < 3; ++axis) {
      Size(voi, axis) = list.currentDims[axis] / 2;
      centre[axis] = poi[axis];
    }
  } else {
    const VoiRecord& ref = list.entries[static_cast<size_t>(reference)];
    for (int axis = 0; axis < 3; ++axis) Size(voi, axis) = SizeOf(ref, axis);
    voi.flag = ref.flag;
    PlaceBeside(ref, poi, list.currentDims, centre);
  }
  for (int axis = 0; axis < 3; ++axis) {
    // Kept inside the volume, so that every VOI added can be saved.
    const int32_t dim = std::max(list.currentDims[axis], 1);
    int32_t& size = Size(voi, axis);
    size = std::clamp(size, 1, dim);
    Origin(voi, axis) = std::clamp(centre[axis] - size / 2, 0, dim - size);
  }
  list.entries[static_cast<size_t>(index)] = voi;
  list.count = index + 1;
  return index;
}

void MultiVoiModel::Relabel(VoiList& list) const {
  for (int32_t i = 0; i < list.count && static_cast<size_t>(i) < list.entries.size(); ++i)
    SetVoiLabel(list.entries[static_cast<size_t>(i)], stem + std::to_string(i + 1));
}

int32_t MultiVoiModel::Remove(VoiList& list, int32_t row) {
  if (row < 0 || row >= list.count || static_cast<size_t>(list.count) > list.entries.size()) return -1;
  for (int32_t i = row; i + 1 < list.count; ++i) {
    list.entries[static_cast<size_t>(i)] = list.entries[static_cast<size_t>(i) + 1];
    if (autoLabel) SetVoiLabel(list.entries[static_cast<size_t>(i)], stem + std::to_string(i + 1));
  }
  list.count -= 1;
  list.entries[static_cast<size_t>(list.count)] = VoiRecord{};
  current = -1;
  return row < list.count ? row : row - 1;
}

void MultiVoiModel::RemoveAll(VoiList& list) {
  std::fill(list.entries.begin(), list.entries.end(), VoiRecord{});
  list.count = 0;
  current = -1;
}

bool MultiVoiModel::UpdateFromBox(VoiList& list, int32_t index, const DrawnVoiBox& box) const {
  if (index < 0 || index >= list.count || list.entries.size() < static_cast<size_t>(list.count)) return false;
  VoiRecord& voi = list.entries[static_cast<size_t>(index)];
  int32_t origin[3] = {box.origin[0], box.origin[1], box.origin[2]};
  int32_t size[3] = {box.size[0], box.size[1], box.size[2]};
  bool shift = false;
  int32_t displacement[3] = {};
  if (shiftAll && list.count > 1 && size[0] == voi.sizeX && size[1] == voi.sizeY) {
    // A move keeps the transaxial size: the others follow by the same displacement, and the group stops
    // where one of them would leave the volume.
    if (size[2] != 0) {
      shift = true;
      for (int axis = 0; axis < 3; ++axis) {
        displacement[axis] = GroupDisplacement(list, index, axis, origin[axis] - OriginOf(voi, axis));
        origin[axis] = OriginOf(voi, axis) + displacement[axis];
      }
    }
  }
  const bool resized = size[0] != voi.sizeX || size[1] != voi.sizeY || size[2] != voi.sizeZ;
  for (int axis = 0; axis < 3; ++axis) {
    Origin(voi, axis) = origin[axis];
    Size(voi, axis) = size[axis];
  }
  if (shift)
    for (int32_t i = 0; i < list.count; ++i)
      if (i != index)
        for (int axis = 0; axis < 3; ++axis) Origin(list.entries[static_cast<size_t>(i)], axis) += displacement[axis];
  if (sameVoi && resized) EqualizeVoiSizes(list, index, true);
  return true;
}

bool MultiVoiModel::SwitchSameVoi(VoiList& list, bool toLargest) {
  sameVoi = EqualizeVoiSizes(list, toLargest ? -1 : current, true);
  return sameVoi;
}

LabelEditStep CheckLabelEdit(std::string& value, bool autoBox, const std::string& shownValue, bool shownAuto,
                             std::string& message) {
  value = Trimmed(value);
  if (autoBox == shownAuto && platform::EqualsNoCase(value, shownValue)) return LabelEditStep::kUnchanged;
  const size_t letters = platform::CountCharacters(value);
  if (value.empty() || letters > 15) {
    message = "VOI label should have a length between 1 and 15 letters!";
    return LabelEditStep::kInvalid;
  }
  // A stem is checked with a number behind it, as every label made from it carries one: a stem of 15
  // letters would lose the number to the cut and give every VOI the same label.
  if (autoBox && letters > 14) {
    message = "VOI label should have a length between 1 and 14 letters!";
    return LabelEditStep::kInvalid;
  }
  // Letters beyond what the record holds (fewer than 15 in other scripts than ASCII) are cut here, so
  // that the value checked is the one kept.
  value = autoBox ? VoiLabelStem(value) : std::string(platform::CutToBytes(value, kVoiLabelBytes));
  if (!IsValidVoiLabel(autoBox ? value + "1" : value)) {
    message = kInvalidVoiLabelText;
    return LabelEditStep::kInvalid;
  }
  return autoBox ? LabelEditStep::kAskRelabel : LabelEditStep::kSetLabel;
}

bool CheckDefaultLabel(std::string& value, std::string& message) {
  value.erase(0, std::min(value.size(), value.find_first_not_of(" \t")));
  value = FittedDefaultLabel(value);
  if (!IsValidDefaultLabel(value)) {
    message = "Invalid default VOI label. Please input again.";
    return false;
  }
  return true;
}

std::string VoiNameOfLabel(std::string_view label) {
  // A label from a list written on Windows may hold bytes of its code page: the names made from it are
  // UTF-8 (whole letters, so they may be longer than the label), while the label keeps its bytes.
  return platform::NameAsUtf8(OutputLabel(label));
}

VoiOutputName VoiOutputNameFor(const std::string& sourceFolder, const std::string& prefix, const std::string& label,
                               bool subFolder, bool keepPrefix) {
  const std::string name = VoiNameOfLabel(label);
  VoiOutputName out;
  out.folder = subFolder ? platform::JoinPath(sourceFolder, name) : sourceFolder;
  out.name = platform::JoinPath(out.folder, keepPrefix ? prefix + "_" + name + "_" : name + "_");
  return out;
}

int32_t CheckDuplicateLabels(VoiList& list, bool showMessages, std::string& note) {
  const auto key = [&](int32_t i) { return Lower(VoiNameOfLabel(VoiLabel(list.entries[static_cast<size_t>(i)]))); };
  const int32_t count = std::min<int32_t>(list.count, static_cast<int32_t>(list.entries.size()));
  int32_t pairs = 0;
  for (int32_t j = 1; j < count; ++j) {
    bool equal = false;
    for (int32_t i = 0; i < j; ++i)
      if (key(i) == key(j)) {
        note += platform::FormatC("VOI %d and %d have identical label.\n", i + 1, j + 1);
        equal = true;
        if (showMessages) ++pairs;
      }
    if (!equal || showMessages) continue;
    VoiRecord& later = list.entries[static_cast<size_t>(j)];
    const std::string base = OutputLabel(VoiLabel(later));
    const auto taken = [&] {
      for (int32_t k = 0; k < count; ++k)
        if (k != j && key(k) == key(j)) return true;
      return false;
    };
    SetVoiLabel(later, base + "R");
    // Still equal to another label (the "R" cut off, or that label taken too): a number makes it unique,
    // its own 1-based one first, then the next ones (another VOI may already carry it).
    for (int32_t number = j + 1; taken(); ++number) {
      const std::string suffix = "R" + std::to_string(number);
      SetVoiLabel(later, std::string(platform::CutToBytes(base, kVoiLabelBytes - suffix.size())) + suffix);
    }
  }
  return pairs;
}

int32_t VoiOutputFileType(bool sixteenBit, const std::string& ext) {
  if (sixteenBit) return 1;
  if (platform::EqualsNoCase(ext, "bmp")) return 0;
  if (platform::EqualsNoCase(ext, "jpg")) return 2;
  return 3;
}

std::string AutoMultiVoiBusyText(const AutoTaskRequest& r) {
  std::string text = "Automatic task: multi-VOI procedure. ";
  if (r.listFile.size() > 4) {
    text += platform::FormatC("Use %s. ", platform::NameOf(r.listFile).c_str());
  } else {
    const size_t cut = size_t(std::max(r.digits, 0)) + 4;
    const std::string stem = r.currentFile.size() > cut ? r.currentFile.substr(0, r.currentFile.size() - cut) : "";
    if (!stem.empty() && platform::IsFile(stem + "_VOIList.vlf"))
      text += "Use previously-used VLF. ";
    else if (r.useDefaultList && r.defaultListPath.size() > 4 && platform::IsFile(r.defaultListPath))
      text += "Use default VLF. ";
  }
  if (r.mode == 2) {
    text += "Save VOI's. ";
    if (r.removeOriginals) text += "Remove original data! ";
    if (r.exitAfter) text += "Exit. ";
  }
  return text;
}
